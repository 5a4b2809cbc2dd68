// Logon sequences against the scripted server: the exact command lines of every firewall type.

#include "fixtures/ReportRecorder.h"
#include "fixtures/ScriptedServer.h"
#include "fixtures/TestClient.h"

#include <gtest/gtest.h>

#include <chrono>

using nsFTP::EResult;
using nsTest::CReportRecorder;
using nsTest::CScriptedServer;
using nsTest::CTestClient;

namespace
{

// One scripted step: the exact command line the client must send and the reply the server answers
// it with. A case lists its steps in sending order, and the same order is compared against
// server.Received().
struct Exchange
{
    std::string strCommand;
    std::string strReply;
};

struct LogonCase
{
    // Becomes the instantiated test's name through the lambda in INSTANTIATE_TEST_SUITE_P, so it
    // must be unique among the cases and hold only letters, digits and underscores.
    const char* szName;
    nsFTP::EFirewallType eType;
    unsigned short nHostPort; // port of the FTP server behind the firewall (enters the host designation)
    std::vector<Exchange> vSteps;
    // Whether LogOn must return true. It also picks the tail of the expected commands: PWD after a
    // success, QUIT or nothing after a failure.
    bool fSuccess;
    // Compared as the whole error list. A refusal shows the server's reply text, e.g. "530 Login
    // incorrect.", while an unexpected reply class shows "Logon failed.", e.g. after "332 again"
    // to ACCT.
    const wchar_t* szError; // the one message shown, or null for none
};

// Host "ftp.example.com" is only ever named inside firewall commands; the connection goes to the firewall.
const LogonCase kLogonCases[] = {
    {"none", nsFTP::FW_NONE, 21, {{"USER ann", "331 pw"}, {"PASS secret", "230 in"}}, true, nullptr},
    {"none_user_accepted_at_once", nsFTP::FW_NONE, 21, {{"USER ann", "230 in"}}, true, nullptr},
    {"none_account_then_fail",
     nsFTP::FW_NONE,
     21,
     {{"USER ann", "331 pw"}, {"PASS secret", "332 acct"}, {"ACCT acc", "332 again"}},
     false,
     L"Logon failed."},
    {"none_refused_password",
     nsFTP::FW_NONE,
     21,
     {{"USER ann", "331 pw"}, {"PASS secret", "530 Login incorrect."}},
     false,
     L"530 Login incorrect."},
    {"none_class1_reply", nsFTP::FW_NONE, 21, {{"USER ann", "150 what"}}, false, L"150 what"},
    {"site",
     nsFTP::FW_SITE,
     2121,
     {{"USER fwu", "331 pw"},
      {"PASS fwp", "230 fw ok"},
      {"SITE ftp.example.com:2121", "331 go"},
      {"USER ann", "331 pw"},
      {"PASS secret", "230 in"}},
     true,
     nullptr},
    {"site_firewall_user_accepted_at_once",
     nsFTP::FW_SITE,
     21,
     {{"USER fwu", "230 fw ok"}, {"SITE ftp.example.com", "331 go"}, {"USER ann", "230 in"}},
     true,
     nullptr},
    {"site_class2_fails",
     nsFTP::FW_SITE,
     21,
     {{"USER fwu", "331 pw"}, {"PASS fwp", "230 fw ok"}, {"SITE ftp.example.com", "200 ok"}},
     false,
     L"Logon failed."},
    {"site_firewall_password_class3_fails",
     nsFTP::FW_SITE,
     21,
     {{"USER fwu", "331 pw"}, {"PASS fwp", "332 ?"}},
     false,
     L"Logon failed."},
    {"user_at_host_after_logon",
     nsFTP::FW_USER_AT_HOST_AFTER_LOGON,
     2121,
     {{"USER fwu", "331 pw"},
      {"PASS fwp", "230 fw ok"},
      {"USER ann@ftp.example.com:2121", "331 pw"},
      {"PASS secret", "230 in"}},
     true,
     nullptr},
    {"open_port_21",
     nsFTP::FW_OPEN,
     21,
     {{"OPEN ftp.example.com", "220 ok"}, {"USER ann", "331 pw"}, {"PASS secret", "230 in"}},
     true,
     nullptr},
    {"open_port_2121",
     nsFTP::FW_OPEN,
     2121,
     {{"OPEN ftp.example.com:2121", "331 ok"}, {"USER ann", "331 pw"}, {"PASS secret", "230 in"}},
     true,
     nullptr},
    {"transparent",
     nsFTP::FW_TRANSPARENT_LOGON,
     21,
     {{"USER fwu", "331 pw"}, {"PASS fwp", "230 fw ok"}, {"USER ann", "331 pw"}, {"PASS secret", "230 in"}},
     true,
     nullptr},
    {"user_at_host",
     nsFTP::FW_USER_AT_HOST,
     21,
     {{"USER ann@ftp.example.com", "331 pw"}, {"PASS secret", "230 in"}},
     true,
     nullptr},
    {"fwuser_at_host",
     nsFTP::FW_FWUSER_AT_HOST,
     2121,
     {{"USER fwu@ftp.example.com:2121", "331 pw"},
      {"PASS fwp", "230 fw ok"},
      {"USER ann", "331 pw"},
      {"PASS secret", "230 in"}},
     true,
     nullptr},
    {"user_at_host_fwuser",
     nsFTP::FW_USER_AT_HOST_FWUSER,
     21,
     {{"USER ann@ftp.example.com fwu", "331 pw"}, {"PASS secret", "230 in"}},
     true,
     nullptr},
    {"user_at_host_fwuser_class2_fails",
     nsFTP::FW_USER_AT_HOST_FWUSER,
     21,
     {{"USER ann@ftp.example.com fwu", "230 in"}},
     false,
     L"Logon failed."},
    {"user_at_fwuser_at_host",
     nsFTP::FW_USER_AT_FWUSER_AT_HOST,
     2121,
     {{"USER ann@fwu@ftp.example.com:2121", "331 pw"}, {"PASS secret@fwp", "230 in"}},
     true,
     nullptr},
    {"user_at_fwuser_at_host_account",
     nsFTP::FW_USER_AT_FWUSER_AT_HOST,
     21,
     {{"USER ann@fwu@ftp.example.com", "331 pw"}, {"PASS secret@fwp", "332 acct"}, {"ACCT acc", "230 in"}},
     true,
     nullptr},
};

class LogonSequence : public ::testing::TestWithParam<LogonCase>
{
};

// Scripts the greeting and each step's reply, builds the command list the client must send, runs
// LogOn against the scripted server, then checks the sent lines, the shown errors, the connection
// state and the folder.
TEST_P(LogonSequence, SendsTheTableCommands)
{
    const LogonCase& c = GetParam();
    CReportRecorder report;
    CScriptedServer server;
    server.Reply("220 hello");
    std::vector<std::string> vExpected;
    for (const Exchange& e : c.vSteps)
    {
        server.On(e.strCommand, e.strReply);
        vExpected.push_back(e.strCommand);
    }
    // After a successful logon the client sends PWD. The path in this reply is what
    // CurrentDirectory returns later, without a second command.
    if (c.fSuccess)
    {
        server.On("PWD", "257 \"/home/ann\" is the current directory");
        vExpected.push_back("PWD");
    }
    // A refusal in good order is answered with QUIT; after a preliminary reply more is owed, and the connection
    // is simply closed.
    else if (c.vSteps.back().strReply[0] != '1')
        vExpected.push_back("QUIT");
    server.Start();

    CTestClient client;
    nsFTP::CLogonParameters logon;
    logon.m_nFwType = c.eType;
    logon.m_strUser = L"ann";
    logon.m_strPassword = L"secret";
    logon.m_strFwUser = L"fwu";
    logon.m_strFwPassword = L"fwp";
    logon.m_strAccount = L"acc";
    // Without a firewall the connection goes straight to the server. With any other type it goes
    // to m_strFwHost and m_nFwPort, and m_strHost with nHostPort appears only inside commands:
    // "SITE ftp.example.com:2121" for port 2121, but plain "SITE ftp.example.com" for 21.
    if (c.eType == nsFTP::FW_NONE)
    {
        logon.m_strHost = L"127.0.0.1";
        logon.m_nPort = server.Port();
    }
    else
    {
        logon.m_strHost = L"ftp.example.com";
        logon.m_nPort = c.nHostPort;
        logon.m_strFwHost = L"127.0.0.1";
        logon.m_nFwPort = server.Port();
    }
    EXPECT_EQ(client.LogOn(logon, 5), c.fSuccess);
    // Waits until the server's script has ended, so Received() holds every line the client sent,
    // including a closing QUIT.
    ASSERT_TRUE(server.WaitDone());
    // The text after << is streamed only when the check fails, so front() is read only from a
    // non-empty list.
    EXPECT_TRUE(server.Errors().empty()) << server.Errors().front();
    EXPECT_EQ(server.Received(), vExpected);
    if (c.szError)
        EXPECT_EQ(report.Errors(), std::vector<std::wstring>{c.szError});
    else
        EXPECT_TRUE(report.Errors().empty());

    // A failed logon closes the connection, so that nothing the server still sends is read as a later reply; a
    // successful one knows its folder without asking again.
    EXPECT_EQ(client.IsConnected(), c.fSuccess);
    // The received count staying at vExpected.size() shows CurrentDirectory answered from the path
    // read during logon, sending no second PWD.
    if (c.fSuccess)
    {
        std::wstring strDir;
        EXPECT_EQ(client.CurrentDirectory(strDir), EResult::Accepted);
        EXPECT_EQ(strDir, L"/home/ann");
        EXPECT_EQ(server.Received().size(), vExpected.size());
    }
}

// Each instance is named after its case, e.g. FirewallTypes/LogonSequence.site_class2_fails.
INSTANTIATE_TEST_SUITE_P(FirewallTypes, LogonSequence, ::testing::ValuesIn(kLogonCases),
                         [](const auto& info) { return std::string(info.param.szName); });

// A class 1 greeting ("120") ends the logon at once: the greeting text is the one error shown, and
// the connection is dropped.
TEST(Logon, GreetingThatIsNotClass2FailsAndShowsIt)
{
    CReportRecorder report;
    CScriptedServer server;
    server.Reply("120 wait a bit").Start();
    CTestClient client;
    EXPECT_FALSE(client.LogOnTo(server.Port()));
    EXPECT_EQ(report.Errors(), std::vector<std::wstring>{L"120 wait a bit"});
    EXPECT_FALSE(client.IsConnected());
}

TEST(Logon, UnknownFirewallTypeSendsNothing)
{
    CReportRecorder report;
    CScriptedServer server;
    server.Start();
    // Both -1 and 9 lie outside the firewall types. Each attempt fails before connecting and adds
    // one error, giving two errors in all and zero connections at the server.
    for (int nType : {-1, 9})
    {
        CTestClient client;
        nsFTP::CLogonParameters logon;
        logon.m_strHost = logon.m_strFwHost = L"127.0.0.1";
        logon.m_nPort = logon.m_nFwPort = server.Port();
        logon.m_nFwType = static_cast<nsFTP::EFirewallType>(nType);
        EXPECT_FALSE(client.LogOn(logon, 5));
        EXPECT_FALSE(client.IsConnected());
    }
    EXPECT_EQ(report.Errors().size(), 2u);
    EXPECT_EQ(server.Connections(), 0);
}

TEST(Logon, LogOnWhileLoggedOnSendsQuitFirst)
{
    CReportRecorder report;
    CScriptedServer first;
    // Only the first server scripts QUIT. A second LogOnTo on a connected client must end the
    // first session with QUIT before it logs on to the second server, whose "/two" then becomes
    // the current folder.
    first.Reply("220 one").On("USER ann", "230 in").On("PWD", "257 \"/\"").On("QUIT", "221 bye").Start();
    CScriptedServer second;
    second.Reply("220 two").On("USER ann", "230 in").On("PWD", "257 \"/two\"").Start();

    CTestClient client;
    ASSERT_TRUE(client.LogOnTo(first.Port()));
    ASSERT_TRUE(client.LogOnTo(second.Port()));
    ASSERT_TRUE(first.WaitDone());
    ASSERT_TRUE(second.WaitDone());
    EXPECT_EQ(first.Received(), (std::vector<std::string>{"USER ann", "PWD", "QUIT"}));
    std::wstring strDir;
    EXPECT_EQ(client.CurrentDirectory(strDir), EResult::Accepted);
    EXPECT_EQ(strDir, L"/two");
    EXPECT_TRUE(report.Errors().empty());
}

// "no..such..host" cannot be resolved, and the second name holds U+0100. Either way exactly one
// error must appear, containing the host as typed inside single quotes.
TEST(Logon, UnreachableServerShowsTheSocketText)
{
    // The second name has no 8-bit form at all; it must be named as typed, not as an empty text.
    for (const std::wstring& strHost : {std::wstring(L"no..such..host"), std::wstring(L"h\u0100st.example")})
    {
        CReportRecorder report;
        CTestClient client;
        nsFTP::CLogonParameters logon;
        logon.m_strHost = strHost;
        EXPECT_FALSE(client.LogOn(logon, 5));
        EXPECT_FALSE(client.IsConnected());
        ASSERT_EQ(report.Errors().size(), 1u);
        EXPECT_NE(report.Errors()[0].find(L"'" + strHost + L"'"), std::wstring::npos);
    }
}

TEST(Logon, ZeroBytesInTheGreetingNeitherCutItNorHoldTheLogon)
{
    CReportRecorder report;
    CScriptedServer server;
    // The explicit length 29 keeps both zero bytes. Built from the literal alone, the string would
    // end at the first zero, after "220-Hello".
    server.Send(std::string("220-Hello\0World\r\n220 ready\0\r\n", 29)).On("USER ann", "230 in");
    server.On("PWD", "257 \"/\"").Start();
    CTestClient client;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(client.LogOnTo(server.Port()));
    // The time bound catches a logon that stalls on the zero bytes, waiting for a reply end it
    // never sees.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_TRUE(report.Errors().empty()) << ::testing::PrintToString(report.Errors());
    const std::vector<std::wstring> vReplies = report.Replies();
    ASSERT_FALSE(vReplies.empty());
    // Each zero byte shows as U+FFFD, and both lines of the multi-line greeting stay in one
    // recorded reply, nothing cut after a zero.
    EXPECT_EQ(vReplies[0], L"220-Hello\uFFFDWorld\r\n220 ready\uFFFD");
}

} // namespace
