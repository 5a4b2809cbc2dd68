#pragma once
// The whole handheld program in a test: a private registry with one stored site for pyftpdlib on loopback, a
// private folder as the device's root, and the application started as main() starts it, its site manager
// answered as a user would. Message boxes are recorded and answered with OK, so nothing a test does not expect
// can stop it.

#include "handheld/CapstanApp.h"
#include "handheld/CapstanDoc.h"
#include "handheld/CapstanView.h"
#include "handheld/MainFrame.h"

#include "connection/ListCtrlEx.h"
#include "fixtures/LocalFiles.h"
#include "fixtures/PyFtpServer.h"
#include "helpers/DialogDriver.h"
#include "helpers/EventLoopWait.h"
#include "helpers/LoopbackSite.h"
#include "helpers/TempRegistry.h"
#include "platform/CommandActions.h"
#include "platform/ControlIds.h"
#include "platform/MessageBridge.h"
#include "platform/ProgramKind.h"
#include "sites/SiteStore.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace nsCapstanTest
{

inline constexpr const wchar_t* kSiteLabel = L"Test";
namespace ids = nsIds::Handheld;

// Answers the next text prompt (CTextDlg) with strText and OK, or cancels it when there is no text. pstrShown:
// "title: text" as it opened; pstrPrompt: the line above the edit and, after " | ", the part of the text selected.
inline void AnswerTextPrompt(std::optional<QString> strText, QString* pstrShown = nullptr,
                             QString* pstrPrompt = nullptr)
{
    nsTest::HandleNextDialog(
        [=](QDialog& dlg)
        {
            auto* pEdit = nsDialogDriver::Control<QLineEdit>(dlg, nsIds::TextDlg::kEdit.nHandheld);
            ASSERT_NE(pEdit, nullptr);
            if (pstrShown) *pstrShown = dlg.windowTitle() + ": " + pEdit->text();
            if (pstrPrompt)
                *pstrPrompt = nsDialogDriver::LabelText(dlg, nsIds::TextDlg::kPrompt) + " | " + pEdit->selectedText();
            if (!strText)
            {
                nsDialogDriver::Click(dlg, nsIds::kCancel);
                return;
            }
            pEdit->setText(*strText);
            // The handheld prompt has no OK button of its own: Enter confirms it.
            nsDialogDriver::PressKey(*pEdit, Qt::Key_Return);
        });
}

// Counts the dialogs shown, by template id, for as long as it lives.
class CShownDialogs : public QObject
{
public:
    CShownDialogs() { qApp->installEventFilter(this); }
    int Count(int nTemplate) const { return m_vShown.count(QString::number(nTemplate)); }

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::Show && qobject_cast<QDialog*>(pWatched) != nullptr)
            m_vShown.append(pWatched->objectName());
        return false;
    }

private:
    QStringList m_vShown;
};

// While it lives, every replace question a job asks is answered with OK (replace).
class CReplaceAnswer : public QObject
{
public:
    CReplaceAnswer() { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        auto* pDialog = qobject_cast<QDialog*>(pWatched);
        if (pEvent->type() == QEvent::Show && pDialog != nullptr &&
            pDialog->objectName() == QString::number(nsIds::AskReplaceDlg::kTemplate.nHandheld))
            QTimer::singleShot(0, pDialog, [pDialog] { nsDialogDriver::Click(*pDialog, nsIds::kOk); });
        return false;
    }
};

class CapstanTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetProgramKind(EProgramKind::Handheld);
        m_root = std::filesystem::path(m_device.Path());
    }

    void TearDown() override
    {
        // The program logs out while the test's server is still there.
        m_pApp.reset();
        SetProgramKind(EProgramKind::Desktop);
    }

    // Starts the pyftpdlib server with a small tree and stores the site for it.
    void StartServer()
    {
        ASSERT_TRUE(m_server.Start()) << m_server.Error();
        m_server.MakeFolder("docs/sub");
        m_server.WriteFile("docs/readme.txt", "read me");
        m_server.WriteFile("a.txt", "a");
        m_server.WriteFile("b.txt", "bb");
        StoreSite(m_server.Port());
    }

    static void StoreSite(unsigned short nPort, bool fKeepAlive = true)
    {
        CSiteRecord site = LoopbackSite(nPort);
        site.SetLabel(kSiteLabel);
        site.SetKeepAlive(fKeepAlive);
        ASSERT_TRUE(CSiteStore().SaveSite(kSiteLabel, site));
    }

    // Starts the program with the device's root in a private folder; the site manager, which opens before the
    // start-up ends, is answered with Connect (the stored site is selected) or Cancel.
    void Start(bool fConnect, std::chrono::milliseconds keepAlive = std::chrono::milliseconds(nsIds::kKeepAliveMs))
    {
        m_fSiteManagerSeen = false;
        nsTest::HandleNextDialog(
            [this, fConnect](QDialog& dlg)
            {
                m_fSiteManagerSeen = dlg.windowTitle() == QStringLiteral("Site Manager");
                if (fConnect)
                    nsDialogDriver::Click(dlg, nsIds::SiteManager::kConnect);
                else
                    nsDialogDriver::EndDialog(dlg, nsDialogDriver::EEnd::EscapeKey);
            });
        m_pApp = std::make_unique<CCapstanApp>();
        m_pApp->SetDeviceRoot(m_root.wstring());
        m_pApp->SetKeepAliveInterval(keepAlive);
        ASSERT_TRUE(m_pApp->InitInstance());
        ASSERT_TRUE(m_fSiteManagerSeen) << "the site manager did not open at start";
        ASSERT_EQ(Remote().IsConnected(), fConnect);
        QApplication::processEvents();
    }

    // A command as the command bar, the menu or a key gives it: only when it is enabled.
    bool Command(int nId) { return Frame().Actions().OnCommand(nId); }
    bool Enabled(int nId)
    {
        Frame().Actions().UpdateAll();
        return Action(nId).isEnabled();
    }

    CMainFrame& Frame() const { return m_pApp->MainFrame(); }
    CCapstanView& View() const { return m_pApp->View(); }
    CListCtrlEx& Remote() const { return View().RemoteList(); }
    CListCtrlEx& Local() const { return View().LocalList(); }
    CServerConnection& Connection() const { return m_pApp->Document().GetConnection(); }

    // A missing action fails the test (GoogleTest reports the exception).
    QAction& Action(int nId) const
    {
        QAction* pAction = Frame().Actions().Action(nId);
        if (pAction == nullptr) throw std::runtime_error("no action " + std::to_string(nId));
        return *pAction;
    }

    void ShowPane(CCapstanView::EPane pane)
    {
        View().ShowPane(pane);
        QApplication::processEvents();
    }

    static QStringList Rows(const CListCtrlEx& list)
    {
        QStringList v;
        for (int i = 0; i < list.GetItemCount(); ++i)
            v.append(list.GetItemText(i, 0));
        return v;
    }
    static QStringList Items(const QComboBox& combo)
    {
        QStringList v;
        for (int i = 0; i < combo.count(); ++i)
            v.append(combo.itemText(i));
        return v;
    }
    static QStringList Selected(const CListCtrlEx& list)
    {
        QStringList v;
        for (const int nRow : list.GetSelectedItems())
            v.append(list.GetItemText(nRow, 0));
        return v;
    }
    static void Select(CListCtrlEx& list, const QStringList& vNames)
    {
        list.SetItemState(-1, 0, CListCtrlEx::kStateSelected);
        for (const QString& strName : vNames)
        {
            const int nRow = list.FindItem(strName);
            ASSERT_GE(nRow, 0) << strName.toStdString();
            list.SetItemState(nRow, CListCtrlEx::kStateSelected, CListCtrlEx::kStateSelected);
        }
    }

    // The device root's path as the local pane shows it, and a path below it.
    QString LocalPath(const std::string& strRelative = {}) const
    {
        return QString::fromStdString(strRelative.empty() ? m_root.string() : (m_root / strRelative).string());
    }

    std::vector<QString> MessageTexts() const
    {
        std::vector<QString> v;
        for (const nsUi::CShownMessage& message : m_answer.Messages())
            v.push_back(message.strText);
        return v;
    }

    CTempRegistry m_registry;
    nsUi::CMessageBoxAutoAnswer m_answer{QMessageBox::Ok};
    CShownDialogs m_shown;
    nsTest::CPyFtpServer m_server;
    nsTest::CTempFolder m_device;
    std::filesystem::path m_root;
    std::unique_ptr<CCapstanApp> m_pApp;
    bool m_fSiteManagerSeen = false;
};

} // namespace nsCapstanTest
