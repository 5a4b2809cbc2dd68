// Logging on to a real server (pyftpdlib) with a site whose password is in the keyring: taken from there, and
// asked of the user in a small dialog when the keyring will not give it.

#include "KeyringFixture.h"

#include "connection/ServerCall.h"
#include "connection/ServerConnection.h"
#include "platform/ControlIds.h"
#include "sites/SiteManager.h"

#include "fixtures/PyFtpServer.h"
#include "fixtures/ReportRecorder.h"
#include "helpers/DialogDriver.h"
#include "helpers/EventLoopWait.h"
#include "helpers/LoopbackSite.h"

#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace
{

using nsDialogDriver::Click;
using nsDialogDriver::Control;
using nsKeyringTest::CKeyringDaemon;
namespace man = nsIds::SiteManager;
namespace ask = nsIds::PasswordDlg;

class KeyringLogon : public nsKeyringTest::KeyringFixture
{
protected:
    void SetUp() override
    {
        KeyringFixture::SetUp();
        // The only dialog to come up is the question for the password: no busy dialog of a slow build.
        CServerCall::SetShowDelay(std::chrono::minutes(1));
        CPasswordStore::SetWaits(std::chrono::minutes(1), CPasswordStore::kTimeLimit);
        ASSERT_TRUE(m_server.Start()) << m_server.Error();
        // A site as the site manager stores it with a keyring: the record without the password.
        CSiteRecord site = LoopbackSite(m_server.Port(), L"ann", L"");
        site.SetLabel(L"Home");
        CSiteSettings settings;
        settings.m_eEncryption = nsFTP::EEncryption::Plain;
        settings.m_fPasswordInKeyring = true;
        ASSERT_TRUE(m_store.SaveSite(L"Home", site));
        ASSERT_TRUE(m_store.SaveSettings(L"Home", settings));
    }

    void TearDown() override
    {
        CServerCall::SetShowDelay(CServerCall::kShowDelay);
        KeyringFixture::TearDown();
    }

    // Connect in the site manager; fnAsked answers the password dialog if one comes. True when connected.
    bool ConnectHome(const std::function<void(QDialog&)>& fnAsked, bool& fAsked)
    {
        fAsked = false;
        nsTest::HandleNextDialog(
            [&](QDialog& dlg)
            {
                fAsked = true;
                fnAsked(dlg);
            });
        CSiteManager dlg(&m_connection, nullptr, EProgramKind::Desktop);
        dlg.setResult(-1);
        dlg.show();
        Click(dlg, man::kConnect);
        const bool fConnected = dlg.result() == QDialog::Accepted && m_connection.IsConnected();
        EXPECT_EQ(dlg.isVisible(), !fConnected) << "the site manager stays open until a logon works";
        nsTest::StopModalWatchers();
        return fConnected;
    }

    nsTest::CReportRecorder m_report;
    nsTest::CPyFtpServer m_server;
    CServerConnection m_connection;
};

TEST_F(KeyringLogon, TheLogonTakesThePasswordFromTheKeyring)
{
    ASSERT_EQ(
        CPasswordStore::Write(L"Home", QString::fromLatin1(nsTest::CPyFtpServer::kPassword).toStdWString()).eResult,
        CPasswordStore::EResult::Done);
    bool fAsked = false;
    EXPECT_TRUE(ConnectHome([](QDialog& dlg) { dlg.reject(); }, fAsked));
    EXPECT_FALSE(fAsked);
    EXPECT_TRUE(m_report.Errors().empty());
}

TEST_F(KeyringLogon, WhenTheKeyringWillNotGiveThePasswordTheLogonAsksForIt)
{
    const struct
    {
        const char* pszName;
        std::function<bool(CKeyringDaemon&)> fnPrepare;
    } kCases[] = {
        {"the entry is gone", [](CKeyringDaemon&) { return true; }},
        {"the keyring stays locked",
         [](CKeyringDaemon& daemon)
         {
             return CPasswordStore::Write(L"Home", L"secret").eResult == CPasswordStore::EResult::Done &&
                    daemon.Ensure(CKeyringDaemon::EState::Locked);
         }},
        {"no secret service", [](CKeyringDaemon& daemon) { return daemon.Ensure(CKeyringDaemon::EState::Stopped); }},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        ASSERT_TRUE(Daemon().Reset());
        ASSERT_TRUE(Daemon().Ensure(CKeyringDaemon::EState::Unlocked));
        ASSERT_TRUE(c.fnPrepare(Daemon()));

        // Cancel: no logon, and nothing to tell.
        bool fAsked = false;
        EXPECT_FALSE(ConnectHome([](QDialog& dlg) { Click(dlg, nsIds::kCancel); }, fAsked));
        EXPECT_TRUE(fAsked);
        EXPECT_TRUE(m_report.Errors().empty());

        // The password typed in: logged on with it.
        QString strPrompt;
        QString strTitle;
        EXPECT_TRUE(ConnectHome(
            [&](QDialog& dlg)
            {
                strTitle = dlg.windowTitle();
                strPrompt = nsDialogDriver::LabelText(dlg, ask::kPrompt);
                auto* pEdit = Control<QLineEdit>(dlg, ask::kPassword);
                ASSERT_NE(pEdit, nullptr);
                EXPECT_EQ(pEdit->echoMode(), QLineEdit::Password);
                pEdit->setText(QString::fromLatin1(nsTest::CPyFtpServer::kPassword));
                Click(dlg, nsIds::kOk);
            },
            fAsked));
        EXPECT_TRUE(fAsked);
        EXPECT_EQ(strTitle, "Password");
        EXPECT_EQ(strPrompt, QStringLiteral("The keyring did not give the password of the site \"Home\".\n\n"
                                            "Password for ann on 127.0.0.1:"));
        EXPECT_TRUE(m_report.Errors().empty());
        m_connection.Disconnect();
    }
}

} // namespace
