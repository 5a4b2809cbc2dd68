#pragma once
// Bollard's main window: the menu, the toolbar, the filter bar and the status bar around the view, and the
// window's layout, restored at start and saved at close.
//
// Commands. The frame owns one action per command id. Menus, toolbar buttons, keys, the filter bar and the list's
// context menu all end in OnCommand: the frame runs the commands of its bars, Exit and About itself and hands
// every other id to the view's command target, which also says whether each of those is available. Without a
// target those commands are greyed.
//
// Layout. The key SOFTWARE\Ravelin FTPClient\Layout holds the window's placement ("Main", 44 bytes), the bars'
// visibility ("ToolBar", "Filter", "StatusBar") and the list's view mode and column widths ("View", "Col0" to
// "Col4"), and beside them whether the user sized the Name column ("NameWidthSet") and the column the list is
// sorted by ("Sort"). A missing or unusable value
// is skipped; a window without a usable "Main" opens in the middle of the screen, about two thirds of it and wide
// enough for the whole toolbar, never larger than the screen.

#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>

#include "platform/CommandTarget.h"

#include <chrono>

class CCommandActions;
class CDialogBarEx;
class CListCtrlEx;
class CServerConnection;
class CStatusBarPanes;
class CToolBarEx;

class CMainFrame : public QMainWindow, public ICommandTarget
{
    Q_OBJECT

public:
    static constexpr const wchar_t* kLayoutKey = L"SOFTWARE\\Ravelin FTPClient\\Layout";
    static constexpr const char* kAppTitle = "Ravelin FTP Client";
    static constexpr const char* kReadyText = "Ready";
    static constexpr int kLayoutColumns = 5;
    // Where the window opens without a stored placement (client area): DefaultGeometryOn for the primary screen's
    // free area and this window's toolbar.
    QRect DefaultGeometry() const;
    // In the middle of rcAvailable: two thirds of its width, or the toolbar's width when that is more, and two
    // thirds of its height; never more than rcAvailable less room for the window manager's frame.
    static QRect DefaultGeometryOn(const QRect& rcAvailable, int nToolBarWidth);

    explicit CMainFrame(QWidget* pParent = nullptr);
    ~CMainFrame() override;

    // The view fills the window below the bars and becomes the frame's child. pTarget receives the commands the
    // frame does not run itself; pList is the list whose view mode and column widths the layout keeps, and whose
    // context menu then sends its commands through the frame. Either may be null. All must live as long as the
    // frame or until the next call.
    void SetView(QWidget* pView, ICommandTarget* pTarget, CListCtrlEx* pList);
    // Hands the filter bar's edit and combos to the connection, which filters the listing by them.
    void AttachFilterControls(CServerConnection& connection) const;
public slots:
    // The caption becomes "<title> - Ravelin FTP Client".
    void SetDocumentTitle(const QString& strTitle);

public:
    void RestoreLayout();
    void SaveLayout() const;

    // How often "Ready" is put back into the message pane.
    void SetReadyInterval(std::chrono::milliseconds interval);

    CCommandActions& Actions() const { return *m_pActions; }
    CToolBarEx& ToolBar() const { return *m_pToolBar; }
    CDialogBarEx& FilterBar() const { return *m_pFilterBar; }
    CStatusBarPanes& StatusPanes() const { return *m_pStatusPanes; }

    // ICommandTarget
    bool OnCommand(int nId) override;
    void UpdateCommand(int nId, CCommandState& state) override;

signals:
    // The window closes: the layout has been saved.
    void Closing();

protected:
    void closeEvent(QCloseEvent* pEvent) override;

private:
    void CreateMenus();
    void ToggleFilterBar();

    // Children of the frame.
    CCommandActions* m_pActions = nullptr;
    CToolBarEx* m_pToolBar = nullptr;
    CDialogBarEx* m_pFilterBar = nullptr;
    CStatusBarPanes* m_pStatusPanes = nullptr;
    QTimer m_timerReady;

    ICommandTarget* m_pTarget = nullptr;
    QPointer<CListCtrlEx> m_pList;
};
