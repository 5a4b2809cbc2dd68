// The site manager connecting through a real server connection to pyftpdlib: by the button, Enter and a double
// click, the start folder, the title it leaves, and a failed logon that keeps it open.

#include "connection/ServerConnection.h"
#include "sites/SiteManager.h"
#include "sites/SiteStore.h"

#include "fixtures/PyFtpServer.h"
#include "fixtures/ReportRecorder.h"
#include "helpers/DialogDriver.h"
#include "helpers/LoopbackSite.h"
#include "helpers/TempRegistry.h"
#include "platform/ControlIds.h"

#include <QListWidget>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <functional>

namespace
{

namespace man = nsIds::SiteManager;
using nsDialogDriver::Control;

// The mouse's full sequence: a list reports a double click only on the item the first click pressed.
void DoubleClickFirstEntry(CSiteManager& dlg)
{
    // An ASSERT in this helper returns only from the helper, so the test goes on and then fails on
    // its own expectations. Requiring a count above zero makes item(0) exist before its rectangle
    // is taken.
    auto* pList = Control<QListWidget>(dlg, man::kSiteList);
    ASSERT_NE(pList, nullptr);
    ASSERT_GT(pList->count(), 0);
    QWidget* pViewport = pList->viewport();
    // The centre of the first item, in viewport coordinates, because the events go to the viewport
    // and not to the list widget.
    const QPoint pt = pList->visualItemRect(pList->item(0)).center();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                    QEvent::MouseButtonRelease})
    {
        // A release reports no button still held; the press and the double click report the left
        // button held, as a real mouse does.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, pt, pViewport->mapToGlobal(pt), Qt::LeftButton, buttons, Qt::NoModifier);
        // sendEvent delivers at once, so the dialog has reacted to all four events when the helper
        // returns.
        QCoreApplication::sendEvent(pViewport, &event);
    }
}

void PressEnterInTheList(CSiteManager& dlg)
{
    auto* pList = Control<QListWidget>(dlg, man::kSiteList);
    ASSERT_NE(pList, nullptr);
    // The key goes to the list itself, so this case tests the list's Enter and not a click on the
    // dialog's button.
    nsDialogDriver::PressKey(*pList, Qt::Key_Return);
}

class SiteManagerConnect : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The server must be running before StoreHome reads its port; Error() says why a start
        // failed.
        ASSERT_TRUE(m_server.Start()) << m_server.Error();
        // The folder must exist for the stored start folder "pub" to be entered.
        m_server.MakeFolder("pub");
    }
    void StoreHome(const std::wstring& strPassword)
    {
        // The password decides the outcome: the first test stores the one pyftpdlib accepts, the
        // second one it refuses.
        CSiteRecord site = LoopbackSite(m_server.Port(), L"ann", strPassword);
        site.SetLabel(L"Home");
        // A relative start folder; after connecting, the connection reports it as "/pub".
        site.SetFtpDirectory(L"pub");
        ASSERT_TRUE(CSiteStore().SaveSite(L"Home", site));
    }

    CTempRegistry m_registry;
    nsTest::CReportRecorder m_report;
    nsTest::CPyFtpServer m_server;
    // Members are destroyed in reverse order, so the connection goes before the server and the
    // registry. One connection serves every dialog in a test.
    CServerConnection m_connection;
};

TEST_F(SiteManagerConnect, ButtonEnterAndDoubleClickConnectAndOpenTheStartFolder)
{
    StoreHome(L"secret");
    const struct
    {
        const char* pszName;
        EProgramKind kind;
        std::function<void(CSiteManager&)> fnConnect;
    } kCases[] = {
        {"button", EProgramKind::Desktop, [](CSiteManager& dlg) { nsDialogDriver::Click(dlg, man::kConnect); }},
        {"Enter", EProgramKind::Desktop, PressEnterInTheList},
        {"double click", EProgramKind::Desktop, DoubleClickFirstEntry},
        {"Enter on the handheld", EProgramKind::Handheld, PressEnterInTheList},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        // Each case starts disconnected; the first case calls this before anything has connected.
        m_connection.Disconnect();
        CSiteManager dlg(&m_connection, nullptr, c.kind);
        // -1 is neither Accepted nor Rejected, so a result still at -1 shows that the dialog never
        // ended.
        dlg.setResult(-1);
        dlg.show();
        c.fnConnect(dlg);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.Title(), QStringLiteral("Home (127.0.0.1:%1)").arg(m_server.Port()));
        EXPECT_TRUE(m_connection.IsConnected());
        EXPECT_EQ(m_connection.GetSite().GetLabel(), L"Home");
        EXPECT_EQ(m_connection.GetCurrentFolder(), L"/pub");
        EXPECT_EQ(CSiteStore().LastSiteLabel(), L"Home") << "offered first next time";
    }
    // Checked once after all four cases: none of them recorded an error.
    EXPECT_TRUE(m_report.Errors().empty());
}

TEST_F(SiteManagerConnect, AFailedLogonKeepsTheDialogOpen)
{
    // A password the server refuses, so the logon fails.
    StoreHome(L"wrong");
    CSiteManager dlg(&m_connection, nullptr, EProgramKind::Desktop);
    dlg.setResult(-1);
    dlg.show();
    nsDialogDriver::Click(dlg, man::kConnect);
    EXPECT_TRUE(dlg.isVisible());
    // Still the -1 set before the click: the dialog neither accepted nor rejected.
    EXPECT_EQ(dlg.result(), -1);
    EXPECT_TRUE(dlg.Title().isEmpty());
    EXPECT_EQ(m_connection.GetSite().GetLabel(), L"") << "no site was taken";
    EXPECT_EQ(CSiteStore().LastSiteLabel(), L"") << "only a site that connected is remembered";
    ASSERT_FALSE(m_report.Errors().empty()) << "the engine says why";
    // 530 is the FTP reply for a refused logon, so the first error carries the server's own reply.
    EXPECT_TRUE(m_report.Errors()[0].starts_with(L"530"));
}

} // namespace
