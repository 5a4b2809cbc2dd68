#pragma once
// The whole program in a test: a private registry with one stored site for a test server on loopback, the
// application started as main() starts it, and the site manager it opens answered as a user would. Message
// boxes are recorded and answered with OK, so nothing a test does not expect can stop it.

#include "desktop/BollardApp.h"
#include "desktop/BollardDoc.h"
#include "desktop/BollardView.h"
#include "desktop/MainFrame.h"

#include "connection/ListCtrlEx.h"
#include "fixtures/ScriptedServer.h"
#include "helpers/DialogDriver.h"
#include "helpers/EventLoopWait.h"
#include "helpers/LoopbackSite.h"
#include "helpers/TempRegistry.h"
#include "platform/CommandActions.h"
#include "platform/ControlIds.h"
#include "platform/MessageBridge.h"
#include "sites/SiteStore.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace nsBollardTest
{

inline constexpr const wchar_t* kSiteLabel = L"Test";

// A script for the scripted server: the logon of LoopbackSite with "/" as the home folder, and one listing.
inline void ScriptLogon(nsTest::CScriptedServer& server)
{
    server.Reply("220 hi")
        .On("USER ann", "331 pw")
        .On("PASS secret", "230 in")
        .On("FEAT", "500 not understood")
        .On("PWD", "257 \"/\"");
}

inline void ScriptListing(nsTest::CScriptedServer& server, const std::string& strPath = "/")
{
    server.Expect("PASV").ReplyPassive().AcceptData().On("LIST " + strPath, "150 ok");
    server.SendData("drwxr-xr-x   2 ann      ann          4096 Mar 05 14:07 docs\r\n"
                    "-rw-r--r--   1 ann      ann             1 Mar 05 14:07 a.txt\r\n"
                    "-rw-r--r--   1 ann      ann             2 Mar 05 14:07 b.log\r\n");
    server.CloseData().Reply("226 done");
}

class BollardTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The program logs out while the test's servers are still there.
        m_pApp.reset();
    }

    void StoreSite(unsigned short nPort, bool fKeepAlive = true)
    {
        CSiteRecord site = LoopbackSite(nPort);
        site.SetLabel(kSiteLabel);
        site.SetKeepAlive(fKeepAlive);
        ASSERT_TRUE(CSiteStore().SaveSite(kSiteLabel, site));
    }

    // Starts the program; the site manager opens once the event loop runs.
    void Start(std::chrono::milliseconds keepAlive = std::chrono::milliseconds(nsIds::kKeepAliveMs))
    {
        m_pApp = std::make_unique<CBollardApp>();
        m_pApp->SetKeepAliveInterval(keepAlive);
        ASSERT_TRUE(m_pApp->InitInstance());
    }

    // Answers the next site manager: Connect (the stored site is selected) or Cancel. Returns its title.
    QString AnswerSiteManager(bool fConnect)
    {
        QString strTitle;
        bool fHandled = false;
        nsTest::HandleNextDialog(
            [&](QDialog& dlg)
            {
                strTitle = dlg.windowTitle();
                if (fConnect)
                    nsDialogDriver::Click(dlg, nsIds::SiteManager::kConnect);
                else
                    nsDialogDriver::EndDialog(dlg, nsDialogDriver::EEnd::EscapeKey);
                fHandled = true;
            });
        EXPECT_TRUE(nsTest::SpinUntil(
            [&] {
                return fHandled && QApplication::activeModalWidget() == nullptr &&
                       View().List().IsConnected() == fConnect;
            }))
            << "the site manager did not end as asked";
        return strTitle;
    }

    // Connect from the running program, as the menu does: posted, since the site manager's own loop would
    // otherwise run before the answer is set up.
    QString ConnectAgain(bool fConnect = true)
    {
        CMainFrame* pFrame = &Frame();
        QMetaObject::invokeMethod(
            pFrame, [pFrame] { pFrame->Actions().OnCommand(nsIds::kConnect); }, Qt::QueuedConnection);
        return AnswerSiteManager(fConnect);
    }

    void StartConnected(std::chrono::milliseconds keepAlive = std::chrono::milliseconds(nsIds::kKeepAliveMs))
    {
        Start(keepAlive);
        EXPECT_EQ(AnswerSiteManager(true), QStringLiteral("Site Manager"));
    }

    CMainFrame& Frame() const { return m_pApp->MainFrame(); }
    CBollardView& View() const { return m_pApp->View(); }
    CListCtrlEx& List() const { return View().List(); }
    CServerConnection& Connection() const { return m_pApp->Document().GetConnection(); }

    // A missing action fails the test (GoogleTest reports the exception).
    QAction& Action(int nId) const
    {
        QAction* pAction = Frame().Actions().Action(nId);
        if (pAction == nullptr) throw std::runtime_error("no action " + std::to_string(nId));
        return *pAction;
    }

    QStringList Rows() const
    {
        QStringList v;
        for (int i = 0; i < List().GetItemCount(); ++i)
            v.append(List().GetItemText(i, 0));
        return v;
    }
    QStringList ComboItems() const
    {
        QStringList v;
        for (int i = 0; i < View().FolderCombo().count(); ++i)
            v.append(View().FolderCombo().itemText(i));
        return v;
    }
    void Select(const QStringList& vNames) const
    {
        List().SetItemState(-1, 0, CListCtrlEx::kStateSelected);
        for (const QString& strName : vNames)
        {
            const int nRow = List().FindItem(strName);
            ASSERT_GE(nRow, 0) << strName.toStdString();
            List().SetItemState(nRow, CListCtrlEx::kStateSelected, CListCtrlEx::kStateSelected);
        }
    }
    void PressKey(int nKey) const { nsDialogDriver::PressKey(*List().CurrentView(), nKey); }

    std::vector<QString> MessageTexts() const
    {
        std::vector<QString> v;
        for (const nsUi::CShownMessage& message : m_answer.Messages())
            v.push_back(message.strText);
        return v;
    }

    CTempRegistry m_registry;
    nsUi::CMessageBoxAutoAnswer m_answer{QMessageBox::Ok};
    std::unique_ptr<CBollardApp> m_pApp;
};

} // namespace nsBollardTest
