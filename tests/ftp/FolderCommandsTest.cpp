// Working folder and single-reply commands against the scripted server.

#include "fixtures/ReportRecorder.h"
#include "fixtures/ScriptedServer.h"
#include "fixtures/TestClient.h"

#include <gtest/gtest.h>

using nsFTP::EResult;
using nsTest::CReportRecorder;
using nsTest::CScriptedServer;
using nsTest::CTestClient;

namespace
{

// A scripted server that has already let the client in; the test adds its own steps after the logon.
class LoggedOn : public ::testing::Test
{
protected:
    // Scripts only the logon. USER is answered with 230, so no PASS step is needed, followed by
    // the PWD reply under test. Further steps go in before Go.
    void LogOnWithPwd(const std::string& strPwdReply)
    {
        m_server.Reply("220 hi").On("USER ann", "230 in").On("PWD", strPwdReply);
    }
    // Starts the script and logs on, so every step must be added before this call. An ASSERT here
    // returns only from the helper, and the test body carries on after it.
    void Go(bool fExpectSuccess = true)
    {
        m_server.Start();
        ASSERT_EQ(m_client.LogOnTo(m_server.Port()), fExpectSuccess);
    }
    // The command lines after the logon's USER and PWD.
    std::vector<std::string> After()
    {
        // Waits for the script to finish before reading what the server received.
        EXPECT_TRUE(m_server.WaitDone());
        std::vector<std::string> v = m_server.Received();
        // Drops USER and PWD. With two lines or fewer, nothing came after the logon.
        return v.size() > 2 ? std::vector<std::string>(v.begin() + 2, v.end()) : std::vector<std::string>{};
    }

    CReportRecorder m_report;
    CScriptedServer m_server;
    CTestClient m_client;
};

struct PwdCase
{
    const char* szReply;
    const wchar_t* szDirectory; // null: the logon fails with the reply shown
};

class PwdText : public LoggedOn, public ::testing::WithParamInterface<PwdCase>
{
};

TEST_P(PwdText, GivesTheDirectory)
{
    LogOnWithPwd(GetParam().szReply);
    // The logon is expected to succeed exactly when the case names a directory.
    Go(GetParam().szDirectory != nullptr);
    std::wstring strDir;
    if (GetParam().szDirectory)
    {
        EXPECT_EQ(m_client.CurrentDirectory(strDir), EResult::Accepted);
        EXPECT_EQ(strDir, GetParam().szDirectory);
        EXPECT_TRUE(m_report.Errors().empty());
    }
    else
    {
        // The failed logon must report just the one reply.
        ASSERT_EQ(m_report.Errors().size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, PwdText,
                         ::testing::Values(PwdCase{"257 \"/home/ann\" is the current directory", L"/home/ann"},
                                           PwdCase{"257 /home/ann is the current directory", L"/home/ann"},
                                           PwdCase{"257 \"/home/ann smith\" is the current directory",
                                                   L"/home/ann smith"},
                                           PwdCase{"257 \"/say \"\"hi\"\" there\" is current", L"/say \"hi\" there"},
                                           PwdCase{"257 \"/it's\"", L"/it's"}, PwdCase{"257 '/quoted'", L"/quoted"},
                                           PwdCase{"257-\"/multi\" is\r\n257 current", L"/multi"},
                                           // No folder to be had: the session starts at the root.
                                           PwdCase{"257 \"/no/closing/quote", L"/"}, PwdCase{"257 \"\"", L"/"},
                                           PwdCase{"257", L"/"}, PwdCase{"550 no folder", L"/"}));

// The cached folder is the CWD argument as given, not joined with /home/ann. No PWD follows the
// CWD, so CurrentDirectory answers from the cache.
TEST_F(LoggedOn, RelativeCwdIsCachedAsGiven)
{
    LogOnWithPwd("257 \"/home/ann\"");
    m_server.On("CWD pub", "250 ok");
    Go();
    EXPECT_EQ(m_client.ChangeDirectory(L"pub"), EResult::Accepted);
    std::wstring strDir;
    EXPECT_EQ(m_client.CurrentDirectory(strDir), EResult::Accepted);
    EXPECT_EQ(strDir, L"pub");
    EXPECT_EQ(After(), std::vector<std::string>{"CWD pub"});
}

// A refused CWD leaves the folder from the logon in place and reports the server's reply.
TEST_F(LoggedOn, RefusedCwdKeepsTheCache)
{
    LogOnWithPwd("257 \"/home/ann\"");
    m_server.On("CWD nowhere", "550 No such directory.");
    Go();
    EXPECT_EQ(m_client.ChangeDirectory(L"nowhere"), EResult::Refused);
    std::wstring strDir;
    EXPECT_EQ(m_client.CurrentDirectory(strDir), EResult::Accepted);
    EXPECT_EQ(strDir, L"/home/ann");
    EXPECT_EQ(m_report.Errors(), std::vector<std::wstring>{L"550 No such directory."});
}

// The false argument keeps a refusal out of the report but does not stop an accepted CWD from
// updating the cache.
TEST_F(LoggedOn, ATriedCwdIsRefusedQuietlyAndStillCachedWhenAccepted)
{
    LogOnWithPwd("257 \"/home/ann\"");
    m_server.On("CWD /gone", "550 No such directory.").On("CWD /pub", "250 ok");
    Go();
    EXPECT_EQ(m_client.ChangeDirectory(L"/gone", false), EResult::Refused);
    EXPECT_TRUE(m_report.Errors().empty());
    EXPECT_EQ(m_client.ChangeDirectory(L"/pub", false), EResult::Accepted);
    std::wstring strDir;
    EXPECT_EQ(m_client.CurrentDirectory(strDir), EResult::Accepted);
    EXPECT_EQ(strDir, L"/pub");
    EXPECT_EQ(After(), (std::vector<std::string>{"CWD /gone", "CWD /pub"}));
}

// RNTO goes out only after a class-3 reply to RNFR. The 550 gives Refused, and the class-2 "250
// odd" gives Failed. Both are reported, and only /c is renamed.
TEST_F(LoggedOn, RefusedRnfrNeverSendsRnto)
{
    LogOnWithPwd("257 \"/\"");
    m_server.On("RNFR /a", "550 No such file.")
        .On("RNFR /b", "250 odd")
        .On("RNFR /c", "350 ready")
        .On("RNTO /d", "250 done");
    Go();
    EXPECT_EQ(m_client.RenameRemote(L"/a", L"/x"), EResult::Refused);
    EXPECT_EQ(m_client.RenameRemote(L"/b", L"/x"), EResult::Failed);
    EXPECT_EQ(m_client.RenameRemote(L"/c", L"/d"), EResult::Accepted);
    EXPECT_EQ(After(), (std::vector<std::string>{"RNFR /a", "RNFR /b", "RNFR /c", "RNTO /d"}));
    EXPECT_EQ(m_report.Errors(), (std::vector<std::wstring>{L"550 No such file.", L"250 odd"}));
}

// The second argument decides whether a refusal is reported. The same 550 is quiet the first time
// and shown the second.
TEST_F(LoggedOn, NewDirectoryShowsErrorsOnlyWhenAsked)
{
    LogOnWithPwd("257 \"/\"");
    m_server.On("MKD old", "550 exists").On("MKD old", "550 exists").On("MKD new", "257 \"new\" created");
    Go();
    EXPECT_EQ(m_client.NewDirectory(L"old", false), EResult::Refused);
    EXPECT_TRUE(m_report.Errors().empty());
    EXPECT_EQ(m_client.NewDirectory(L"old", true), EResult::Refused);
    EXPECT_EQ(m_report.Errors(), std::vector<std::wstring>{L"550 exists"});
    EXPECT_EQ(m_client.NewDirectory(L"new", false), EResult::Accepted);
}

// RMD, DELE and SITE expect a class-2 reply. The two replies at the end break that rule in
// different ways. After() then counts all five command lines.
TEST_F(LoggedOn, SingleReplyCommandsSendTheirLines)
{
    LogOnWithPwd("257 \"/\"");
    m_server.On("RMD /pub/old", "250 ok")
        .On("DELE /pub/a.txt", "250 ok")
        .On("SITE CHMOD 644 /pub/a.txt", "200 ok")
        .On("DELE /pub/b.txt", "150 what")
        .On("DELE /pub/c.txt", "600 nonsense");
    Go();
    EXPECT_EQ(m_client.DeleteDirectory(L"/pub/old"), EResult::Accepted);
    EXPECT_EQ(m_client.DeleteRemoteFile(L"/pub/a.txt"), EResult::Accepted);
    EXPECT_EQ(m_client.SendSiteCommand(L"CHMOD 644 /pub/a.txt"), EResult::Accepted);
    EXPECT_TRUE(m_report.Errors().empty());
    // Class 1 where 2 is expected, and a reply without a valid code: both -1 and shown, connection kept.
    EXPECT_EQ(m_client.DeleteRemoteFile(L"/pub/b.txt"), EResult::Failed);
    EXPECT_EQ(m_client.DeleteRemoteFile(L"/pub/c.txt"), EResult::Failed);
    EXPECT_EQ(m_report.Errors(), (std::vector<std::wstring>{L"150 what", L"600 nonsense"}));
    EXPECT_TRUE(m_client.IsConnected());
    EXPECT_EQ(After().size(), 5u);
}

// SendKeepAlive sends PWD and maps the reply to the result: 257 gives Accepted, 550 gives Refused,
// and a closed connection gives Failed. None of these is reported or recorded.
TEST_F(LoggedOn, KeepAliveNeverReports)
{
    LogOnWithPwd("257 \"/home/ann\"");
    // Three keep-alive PWD steps after the logon's own PWD. The last one closes the connection
    // instead of replying.
    m_server.On("PWD", "257 \"/elsewhere\"").On("PWD", "550 refused").Expect("PWD").Close();
    Go();
    // Drops what the logon recorded, so the checks below see only the keep-alive probes.
    m_report.Clear();
    EXPECT_EQ(m_client.SendKeepAlive(), EResult::Accepted);
    EXPECT_EQ(m_client.SendKeepAlive(), EResult::Refused);
    // The probe's answer never replaces the cached folder.
    std::wstring strDir;
    EXPECT_EQ(m_client.CurrentDirectory(strDir), EResult::Accepted);
    EXPECT_EQ(strDir, L"/home/ann");
    EXPECT_EQ(m_client.SendKeepAlive(), EResult::Failed); // the server hung up
    EXPECT_EQ(m_client.SendKeepAlive(), EResult::Failed); // and now nothing is connected
    EXPECT_TRUE(m_report.Errors().empty());
    EXPECT_TRUE(m_report.Replies().empty());
    // A dropped connection takes the folder with it, quietly.
    EXPECT_EQ(m_client.CurrentDirectory(strDir), EResult::Failed);
    EXPECT_TRUE(m_report.Errors().empty());
}

// A 221 to QUIT counts as Accepted and leaves the client disconnected.
TEST_F(LoggedOn, LogOffWithClass2Disconnects)
{
    LogOnWithPwd("257 \"/\"");
    m_server.On("QUIT", "221 Goodbye.");
    Go();
    EXPECT_EQ(m_client.LogOff(), EResult::Accepted);
    EXPECT_FALSE(m_client.IsConnected());
    EXPECT_TRUE(m_report.Errors().empty());
    // Commands on a disconnected client fail quietly.
    EXPECT_EQ(m_client.DeleteRemoteFile(L"/x"), EResult::Failed);
    EXPECT_TRUE(m_report.Errors().empty());
}

} // namespace
