#pragma once
// Capstan's main window: the command bar above the view. The command bar is one row of finger-sized buttons: an
// unlabelled button that starts a new document, "Menu", which opens the program's menu (File, Edit, View, Tools,
// Help), and the toolbar's commands. Buttons that do not fit a narrow screen are behind the bar's extension
// arrow; every command is in the menu as well.
//
// Commands. The frame owns one action per command id. The bar, the menu, the keys and the lists' context menus
// all end in OnCommand: the frame runs New, Exit and About itself and hands every other id to the view's command
// target, which also says whether each is available. Without a target those commands are greyed.
//
// The window opens at a handheld's size, within the screen, and stays usable on the narrowest phones.

#include "platform/CommandTarget.h"

#include <QMainWindow>
#include <QSize>
#include <QString>

#include <initializer_list>

class CCommandActions;
class CListCtrlEx;
class QMenu;
class QToolBar;
class QToolButton;

class CMainFrame : public QMainWindow, public ICommandTarget
{
    Q_OBJECT

public:
    static constexpr const char* kAppTitle = "Ravelin FTP Client";
    // A portrait handheld screen; a smaller screen gets what it has.
    static constexpr QSize kDefaultSize{480, 640};

    explicit CMainFrame(QWidget* pParent = nullptr);
    ~CMainFrame() override;

    // The view fills the window below the command bar. pTarget receives the commands the frame does not run
    // itself; the lists' context menus send their commands through the frame. All must live as long as the frame.
    void SetView(QWidget* pView, ICommandTarget* pTarget, std::initializer_list<CListCtrlEx*> lists);

    // Opens the window at its first size, as large as kDefaultSize where the screen allows.
    void ShowAtStart();

public slots:
    // The caption becomes "<title> - Ravelin FTP Client".
    void SetDocumentTitle(const QString& strTitle);

public:
    CCommandActions& Actions() const { return *m_pActions; }
    QToolBar& CommandBar() const { return *m_pCommandBar; }
    // The "Menu" button's menu: one pop-up per menu of the program.
    QMenu& MainMenu() const { return *m_pMenu; }

    // ICommandTarget
    bool OnCommand(int nId) override;
    void UpdateCommand(int nId, CCommandState& state) override;

signals:
    // The new-document command: the document is to be reset and the view made anew.
    void NewDocument();
    // The window closes.
    void Closing();

protected:
    void closeEvent(QCloseEvent* pEvent) override;

private:
    void CreateCommandBar();
    void CreateMenu();

    // Children of the frame.
    CCommandActions* m_pActions = nullptr;
    QToolBar* m_pCommandBar = nullptr;
    QToolButton* m_pMenuButton = nullptr;
    QMenu* m_pMenu = nullptr;

    ICommandTarget* m_pTarget = nullptr;
};
