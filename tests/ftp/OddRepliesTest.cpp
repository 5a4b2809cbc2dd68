// Replies that real but odd servers send, against the scripted server: a refused or chatty PWD, 421 at any
// point, a greeting from another service, a server asking for an account, a server that gives up on an active
// connection, EPSV refused or unreachable, a broken listing, and a name lookup that takes its time.

#include "fixtures/ReportRecorder.h"
#include "fixtures/ScriptedServer.h"
#include "fixtures/TestClient.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using nsFTP::EResult;
using nsTest::CReportRecorder;
using nsTest::CScriptedServer;
using nsTest::CTestClient;
using Clock = std::chrono::steady_clock;

namespace
{

// Returns true as soon as any text holds strPart as a substring. An empty vector gives false; an
// empty strPart matches the first text there is.
bool Contains(const std::vector<std::wstring>& vTexts, const std::wstring& strPart)
{
    for (const std::wstring& strText : vTexts)
        if (strText.find(strPart) != std::wstring::npos) return true;
    return false;
}

// ---- logon: the greeting, the sequence and the home folder ----

struct LogonCase
{
    // Also names the instantiated test through the lambda passed to INSTANTIATE_TEST_SUITE_P, so
    // it may hold only letters, digits and underscores.
    const char* szName;
    std::string strGreeting;                                 // raw bytes
    // Each pair is registered with server.On in table order, and each command is also expected in
    // that order in server.Received().
    std::vector<std::pair<std::string, std::string>> vSteps; // command, reply (raw bytes, CR LF added)
    // Copied into m_strAccount before logon. An empty text means no account is set, which is why
    // "account_asked_none_set" ends with an error after the 332.
    const wchar_t* szAccount;
    // Checked against both LogOn's result and IsConnected() afterwards.
    bool fLoggedOn;
    // Left null in the failing cases, since the test returns before reading it.
    const wchar_t* szFolder; // the home folder after logon
    // Compared with IsHomeFolderKnown() only for a successful logon. The cases whose PWD reply is
    // refused or cannot be read expect false here, together with "/" as the folder.
    bool fHomeKnown;
    // Must occur inside exactly one reported error. With null, no error may be reported at all.
    const wchar_t* szError; // part of the one error shown; null: none
};

// The PWD cases cover refusals (500, 502, a class-3 reply), words before the quotes, doubled
// quotes, blanks, an unquoted path, a missing closing quote and control bytes. The doubled-quote
// reply "/a ""b"" c" yields /a "b" c. The zero-byte reply is built with an explicit length of 10
// because a plain C string would end at the zero.
const LogonCase kLogonCases[] = {
    {"pwd_refused_502",
     "220 hi\r\n",
     {{"USER ann", "230 in"}, {"PWD", "502 Command not implemented."}},
     L"",
     true,
     L"/",
     false,
     nullptr},
    {"pwd_refused_500", "220 hi\r\n", {{"USER ann", "230 in"}, {"PWD", "500 What?"}}, L"", true, L"/", false, nullptr},
    {"pwd_class_3", "220 hi\r\n", {{"USER ann", "230 in"}, {"PWD", "350 pending"}}, L"", true, L"/", false, nullptr},
    {"pwd_words_before_the_quotes",
     "220 hi\r\n",
     {{"USER ann", "230 in"}, {"PWD", "257 you are now in \"/srv/pub/data\""}},
     L"",
     true,
     L"/srv/pub/data",
     true,
     nullptr},
    {"pwd_doubled_quotes",
     "220 hi\r\n",
     {{"USER ann", "230 in"}, {"PWD", "257 \"/a \"\"b\"\" c\" is current"}},
     L"",
     true,
     L"/a \"b\" c",
     true,
     nullptr},
    {"pwd_blank_inside_quotes",
     "220 hi\r\n",
     {{"USER ann", "230 in"}, {"PWD", "257 \"/My Files\" is current"}},
     L"",
     true,
     L"/My Files",
     true,
     nullptr},
    {"pwd_unquoted",
     "220 hi\r\n",
     {{"USER ann", "230 in"}, {"PWD", "257 /home/ann is current"}},
     L"",
     true,
     L"/home/ann",
     true,
     nullptr},
    {"pwd_no_closing_quote",
     "220 hi\r\n",
     {{"USER ann", "230 in"}, {"PWD", "257 \"/srv/pub is current"}},
     L"",
     true,
     L"/",
     false,
     nullptr},
    {"pwd_zero_byte_inside",
     "220 hi\r\n",
     {{"USER ann", "230 in"}, {"PWD", std::string("257 \"/a\0b\"", 10)}},
     L"",
     true,
     L"/",
     false,
     nullptr},
    {"pwd_escape_inside",
     "220 hi\r\n",
     {{"USER ann", "230 in"}, {"PWD", "257 \"/a\x1b[2Jb\""}},
     L"",
     true,
     L"/",
     false,
     nullptr},
    {"account_asked_none_set",
     "220 hi\r\n",
     {{"USER ann", "331 pw"}, {"PASS secret", "332 Need account."}},
     L"",
     false,
     nullptr,
     true,
     L"asks for an account"},
    {"account_asked_and_sent",
     "220 hi\r\n",
     {{"USER ann", "331 pw"}, {"PASS secret", "332 Need account."}, {"ACCT sales", "230 in"}, {"PWD", "257 \"/\""}},
     L"sales",
     true,
     L"/",
     true,
     nullptr},
    {"password_refused",
     "220 hi\r\n",
     {{"USER ann", "331 pw"}, {"PASS secret", "530 Login incorrect."}},
     L"",
     false,
     nullptr,
     true,
     L"530 Login incorrect."},
    {"greeting_of_another_service",
     "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n",
     {},
     L"",
     false,
     nullptr,
     true,
     L"not an FTP server"},
    {"greeting_of_a_web_server",
     "HTTP/1.1 400 Bad Request\r\nServer: nginx\r\nContent-Length: 0\r\n\r\n",
     {},
     L"",
     false,
     nullptr,
     true,
     L"not an FTP server"},
    {"greeting_421",
     "421 Too many connections, try later.\r\n",
     {},
     L"",
     false,
     nullptr,
     true,
     L"421 Too many connections"},
};

// Empty fixture: it only lets TEST_P take a LogonCase as its parameter.
class OddLogon : public ::testing::TestWithParam<LogonCase>
{
};

TEST_P(OddLogon, EndsLoggedOnOrDisconnected)
{
    const LogonCase& c = GetParam();
    CReportRecorder report;
    CScriptedServer server;
    // The greeting is queued before any command rule, so it is the first thing the client reads.
    server.Send(c.strGreeting);
    std::vector<std::string> vExpected;
    // Registration order is the order the server expects, so vExpected mirrors the script exactly.
    for (const auto& [strCommand, strReply] : c.vSteps)
    {
        server.On(strCommand, strReply);
        vExpected.push_back(strCommand);
    }
    // A server that refused the logon in good order hears QUIT; one that is no FTP server, or closing, does not.
    if (!c.fLoggedOn && !c.vSteps.empty()) vExpected.push_back("QUIT");
    // Started only after the whole script, including QUIT handling, is in place.
    server.Start();

    CTestClient client;
    nsFTP::CLogonParameters logon = nsTest::LoopbackLogon(server.Port());
    logon.m_strAccount = c.szAccount;
    EXPECT_EQ(client.LogOn(logon, 5), c.fLoggedOn);
    // Waits until the script has run out, so Received() below holds every command.
    ASSERT_TRUE(server.WaitDone());
    // gtest evaluates a streamed message only on failure, so front() is never called on an empty
    // vector.
    EXPECT_TRUE(server.Errors().empty()) << server.Errors().front();
    // Compares the full command sequence, order included. An extra QUIT or a retried command fails
    // here.
    EXPECT_EQ(server.Received(), vExpected);
    if (c.szError)
    {
        ASSERT_EQ(report.Errors().size(), 1u) << ::testing::PrintToString(report.Errors());
        // On failure, prints the length of the error rather than its text.
        EXPECT_NE(report.Errors()[0].find(c.szError), std::wstring::npos) << report.Errors()[0].size();
    }
    else
        EXPECT_TRUE(report.Errors().empty()) << ::testing::PrintToString(report.Errors());

    // A failed logon never leaves a half-open session whose leftovers the next command would read.
    EXPECT_EQ(client.IsConnected(), c.fLoggedOn);
    // A failed logon has nothing more to check, and szFolder may be null from here on.
    if (!c.fLoggedOn) return;
    EXPECT_EQ(client.IsHomeFolderKnown(), c.fHomeKnown);
    std::wstring strDir;
    // Succeeds even when the home folder is unknown: the expected folder is then "/".
    EXPECT_EQ(client.CurrentDirectory(strDir), EResult::Accepted);
    EXPECT_EQ(strDir, c.szFolder);
    EXPECT_EQ(server.Received().size(), vExpected.size()); // known without asking again
}

// The lambda names each case after szName, giving names such as
// Replies/OddLogon.EndsLoggedOnOrDisconnected/pwd_unquoted.
INSTANTIATE_TEST_SUITE_P(Replies, OddLogon, ::testing::ValuesIn(kLogonCases),
                         [](const auto& info) { return std::string(info.param.szName); });

// ---- 421: the server is closing the connection ----

struct ClosingCase
{
    // Becomes the suffix of the instantiated test name.
    const char* szName;
    std::function<void(CScriptedServer&)> fnScript; // after the logon, ending with the 421
    std::function<bool(CTestClient&)> fnCommand;    // true when the command succeeded
};

const ClosingCase kClosingCases[] = {
    {"cwd", [](CScriptedServer& s) { s.On("CWD /pub", "421 Timeout!"); },
     [](CTestClient& c) { return c.ChangeDirectory(L"/pub") == EResult::Accepted; }},
    {"type_before_a_download", [](CScriptedServer& s) { s.On("TYPE I", "421 Timeout!"); },
     [](CTestClient& c) { return c.OpenTransfer(L"a", true, false) != nullptr; }},
    {"retr",
     [](CScriptedServer& s) { s.On("TYPE I", "200 ok").Expect("PASV").ReplyPassive().On("RETR a", "421 Timeout!"); },
     [](CTestClient& c) { return c.OpenTransfer(L"a", true, false) != nullptr; }},
    {"end_of_a_listing",
     [](CScriptedServer& s)
     { s.Expect("PASV").ReplyPassive().AcceptData().On("LIST", "150 here").CloseData().Reply("421 Timeout!"); },
     [](CTestClient& c)
     {
         // The entries are discarded; only the result of ListDirectory counts.
         nsFTP::TFileStatusSequence vEntries;
         return c.ListDirectory(L"", vEntries, true);
     }},
    {"multi_line", [](CScriptedServer& s) { s.On("MKD x", "421-Service closing\r\n421 Timeout!"); },
     [](CTestClient& c) { return c.NewDirectory(L"x", true) == EResult::Accepted; }},
};

// Empty fixture carrying a ClosingCase as its parameter.
class ServerClosing : public ::testing::TestWithParam<ClosingCase>
{
};

TEST_P(ServerClosing, EndsTheSessionAtOnceWithTheServersText)
{
    const ClosingCase& c = GetParam();
    CReportRecorder report;
    CScriptedServer server;
    // The common logon script. Each case appends its own steps, ending with the 421.
    server.Reply("220 hi").On("USER ann", "230 in").On("PWD", "257 \"/\"");
    c.fnScript(server);
    server.Start();
    CTestClient client;
    ASSERT_TRUE(client.LogOnTo(server.Port()));
    // USER and PWD are the two commands the logon sends here. Requiring nSent to exceed this shows
    // the case's own command reached the server.
    const size_t nBefore = 2;
    EXPECT_FALSE(c.fnCommand(client));
    ASSERT_TRUE(server.WaitDone());
    EXPECT_FALSE(client.IsConnected());
    // Uses Contains because the 421 text only has to appear within some reported error.
    EXPECT_TRUE(Contains(report.Errors(), L"421 Timeout!")) << ::testing::PrintToString(report.Errors());
    // Nothing more goes out: no ABOR, NOOP or QUIT after the server said it is closing.
    const size_t nSent = server.Received().size();
    EXPECT_EQ(client.ChangeDirectory(L"/"), EResult::Failed);
    EXPECT_EQ(client.SendKeepAlive(), EResult::Failed);
    // Gives any stray bytes time to reach the scripted server before the count is compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(server.Received().size(), nSent);
    EXPECT_GT(nSent, nBefore);
    // After the 421 the client no longer claims to know its folder.
    EXPECT_FALSE(client.KnowsCurrentDirectory());
}

INSTANTIATE_TEST_SUITE_P(Replies, ServerClosing, ::testing::ValuesIn(kClosingCases),
                         [](const auto& info) { return std::string(info.param.szName); });

// A 421 met by the keep-alive: the result is Refused and the session ends, yet no error is
// reported.
TEST(ServerClosing, KeepAliveMeetsIt)
{
    CReportRecorder report;
    CScriptedServer server;
    // The second PWD rule is the script's answer to the keep-alive, since it is the only command
    // sent after logon.
    server.Reply("220 hi").On("USER ann", "230 in").On("PWD", "257 \"/\"").On("PWD", "421 Timeout!");
    server.Start();
    CTestClient client;
    ASSERT_TRUE(client.LogOnTo(server.Port()));
    EXPECT_EQ(client.SendKeepAlive(), EResult::Refused);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_TRUE(report.Errors().empty()); // the keep-alive stays silent; the program sees the disconnection
}

// ---- active mode: the server gives up instead of connecting ----

struct ActiveCase
{
    // Used as the suffix of the instantiated test name.
    const char* szName;
    // Two replies in one text: the preliminary 150, then the final reply that ends the wait.
    std::string strAfterCommand; // raw bytes sent after the data command came
    // True when the final reply is a plain refusal (425), so the control connection must remain
    // usable. False for 421.
    bool fStaysConnected;
    // The only error expected, compared exactly.
    const wchar_t* szError;
};

const ActiveCase kActiveCases[] = {
    {"refused_after_150", "150 Opening data connection.\r\n425 Can't open data connection.\r\n", true,
     L"425 Can't open data connection."},
    {"closing_after_150", "150 Opening data connection.\r\n421 Timeout!\r\n", false, L"421 Timeout!"},
};

class ActiveGivenUp : public ::testing::TestWithParam<ActiveCase>
{
};

// The server answers the data command but never connects back. The client must stop waiting on the
// final reply rather than on its own time-out.
TEST_P(ActiveGivenUp, EndsTheWaitAtOnce)
{
    const ActiveCase& c = GetParam();
    // Each case runs twice: both replies in one write, and split into two writes with a pause
    // between them.
    for (const bool fSplit : {false, true})
    {
        SCOPED_TRACE(fSplit ? "replies apart" : "replies in one piece");
        CReportRecorder report;
        CScriptedServer server;
        server.Reply("220 hi").On("USER ann", "230 in").On("PWD", "257 \"/\"");
        // The 200 answers the active-mode address command sent before LIST.
        server.Expect().Reply("200 PORT ok").Expect("LIST");
        if (fSplit)
        {
            // The index just past the first CR LF. For "150 Opening data connection.\r\n..." find
            // returns 28, so nFirst is 30 and the first write is the whole 150 line.
            const size_t nFirst = c.strAfterCommand.find("\r\n") + 2;
            // The 300 ms gap makes the client read the 150 on its own before the final reply
            // arrives.
            server.Send(c.strAfterCommand.substr(0, nFirst)).Pause(300).Send(c.strAfterCommand.substr(nFirst));
        }
        else
            server.Send(c.strAfterCommand);
        // Registered only when the session survives; a 421 would leave this step unused.
        if (c.fStaysConnected) server.On("CWD /pub", "250 ok");
        server.Start();
        // A time-out far beyond the bound below: the wait must end with the reply, not with the time-out.
        CTestClient client(10);
        ASSERT_TRUE(client.LogOnTo(server.Port(), L"ann", L"secret", 10));
        nsFTP::TFileStatusSequence vEntries;
        // Times only the listing, not the logon.
        const auto start = Clock::now();
        EXPECT_FALSE(client.ListDirectory(L"", vEntries, false));
        // 5 s is half the client's 10 s time-out, so passing here shows the reply, not the
        // time-out, ended the wait.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(report.Errors(), std::vector<std::wstring>{c.szError});
        EXPECT_EQ(client.IsConnected(), c.fStaysConnected);
        // In step: the next command gets its own reply.
        if (c.fStaysConnected)
        {
            EXPECT_EQ(client.ChangeDirectory(L"/pub"), EResult::Accepted);
        }
        // Checked in both passes, so no scripted step may be left over or received out of order.
        EXPECT_TRUE(server.WaitDone());
        EXPECT_TRUE(server.Errors().empty()) << server.Errors().front();
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, ActiveGivenUp, ::testing::ValuesIn(kActiveCases),
                         [](const auto& info) { return std::string(info.param.szName); });

// ---- EPSV ----

nsFTP::CLogonParameters ExtendedLogon(unsigned short nPort)
{
    // m_fExtensions is the only change from the loopback logon; with FEAT listing EPSV, the client
    // tries EPSV first.
    nsFTP::CLogonParameters logon = nsTest::LoopbackLogon(nPort);
    logon.m_fExtensions = true;
    return logon;
}

// Refusals of several classes (500, 502, 425, 504, 550). Each must switch the session to PASV
// without reporting an error.
TEST(ExtendedPassiveFallBack, AnyRefusalMeansPasvForTheRestOfTheSession)
{
    for (const char* szRefusal : {"500 EPSV not understood", "502 EPSV not implemented", "425 no ports left",
                                  "504 not for this family", "550 Permission denied."})
    {
        SCOPED_TRACE(szRefusal);
        CReportRecorder report;
        CScriptedServer server;
        // The multi-line FEAT reply advertises EPSV, so the first listing asks for it.
        server.Reply("220 hi").On("USER ann", "230 in").On("FEAT", "211-Features:\r\n EPSV\r\n211 End");
        server.On("PWD", "257 \"/\"").On("EPSV", szRefusal);
        // The script holds one EPSV rule but two PASV listings, so a second EPSV attempt would
        // break the expected sequence.
        for (int i = 0; i < 2; ++i)
            server.Expect("PASV").ReplyPassive().AcceptData().On("LIST", "150 here").CloseData().Reply("226 done");
        server.Start();
        CTestClient client;
        ASSERT_TRUE(client.LogOn(ExtendedLogon(server.Port()), 5));
        nsFTP::TFileStatusSequence vEntries;
        EXPECT_TRUE(client.ListDirectory(L"", vEntries, true));
        EXPECT_TRUE(client.ListDirectory(L"", vEntries, true));
        EXPECT_TRUE(server.WaitDone());
        // Reports the first scripted-server error only when the check fails.
        EXPECT_TRUE(server.Errors().empty()) << server.Errors()[0];
        EXPECT_TRUE(report.Errors().empty()) << ::testing::PrintToString(report.Errors());
    }
}

// EPSV names a port where nothing listens. The first listing recovers through PASV without an
// error; the second goes straight to PASV and fails once.
TEST(ExtendedPassiveFallBack, UnreachablePortTriesPasvOnce)
{
    // A port where nothing listens: the listener is closed again at once.
    unsigned short nDeadPort = 0;
    // Passes nDeadPort so the port the listener received can be read back after it is closed.
    const int fd = nsTest::ListenLoopback(nDeadPort);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // The extended form leaves the address fields empty, as in |||port|, so only the port is
    // given.
    const std::string strDead = "229 Entering Extended Passive Mode (|||" + std::to_string(nDeadPort) + "|)";

    CReportRecorder report;
    CScriptedServer server;
    server.Reply("220 hi").On("USER ann", "230 in").On("FEAT", "211-Features:\r\n EPSV\r\n211 End");
    server.On("PWD", "257 \"/\"").On("EPSV", strDead);
    // Within the first listing, the failed EPSV connection is followed by one PASV, which this
    // rule serves normally.
    server.Expect("PASV").ReplyPassive().AcceptData().On("LIST", "150 here").CloseData().Reply("226 done");
    // The next listing goes to PASV straight away; when PASV's port fails too, that is the failure shown.
    server.Expect("PASV").Reply("227 Entering Passive Mode (127,0,0,1," + std::to_string(nDeadPort >> 8) + "," +
                                std::to_string(nDeadPort & 0xFF) + ")");
    server.Start();
    CTestClient client;
    ASSERT_TRUE(client.LogOn(ExtendedLogon(server.Port()), 5));
    nsFTP::TFileStatusSequence vEntries;
    // The fallback succeeds quietly: no error from the EPSV failure.
    EXPECT_TRUE(client.ListDirectory(L"", vEntries, true));
    EXPECT_TRUE(report.Errors().empty()) << ::testing::PrintToString(report.Errors());
    // The second PASV reply splits the dead port into a high and a low byte: port 40000 gives
    // 156,64, since 156*256+64 = 40000. Connecting there fails, and that failure is the one error
    // reported.
    EXPECT_FALSE(client.ListDirectory(L"", vEntries, true));
    EXPECT_EQ(report.Errors().size(), 1u);
    // A data-connection failure leaves the control connection in use.
    EXPECT_TRUE(client.IsConnected());
    EXPECT_TRUE(server.WaitDone());
    EXPECT_TRUE(server.Errors().empty()) << server.Errors()[0];
}

// ---- PASV numbers ----

TEST(PassiveNumbers, OutOfRangeIsMalformed)
{
    // Each reply has a field beyond 255: in the address (300, 999), in the high port byte (256),
    // in the low port byte (300), or a number wider than 32 bits.
    for (const char* szReply : {"227 Entering Passive Mode (300,1,2,999,4,5)", "227 (127,0,0,1,256,1)",
                                "227 (127,0,0,1,4,300)", "227 (127,0,0,1,4,1000000000000)"})
    {
        SCOPED_TRACE(szReply);
        CReportRecorder report;
        CScriptedServer server;
        server.Reply("220 hi").On("USER ann", "230 in").On("PWD", "257 \"/\"").On("PASV", szReply);
        server.On("CWD /pub", "250 ok");
        server.Start();
        CTestClient client;
        ASSERT_TRUE(client.LogOnTo(server.Port()));
        nsFTP::TFileStatusSequence vEntries;
        // The PASV reply is rejected before any data command, so LIST never reaches the server.
        EXPECT_FALSE(client.ListDirectory(L"", vEntries, true));
        ASSERT_EQ(report.Errors().size(), 1u);
        EXPECT_NE(report.Errors()[0].find(L"malformed"), std::wstring::npos);
        // The error quotes the reply. Each byte is widened on its own, which works because these
        // replies are plain ASCII.
        EXPECT_NE(report.Errors()[0].find(std::wstring(szReply, szReply + strlen(szReply))), std::wstring::npos);
        // No data command went out, so nothing is owed: the session goes on.
        EXPECT_EQ(client.ChangeDirectory(L"/pub"), EResult::Accepted);
        EXPECT_TRUE(server.WaitDone());
    }
}

// ---- a listing the server breaks off ----

TEST(BrokenListing, ResetIsSaidInWords)
{
    CReportRecorder report;
    CScriptedServer server;
    server.Reply("220 hi").On("USER ann", "230 in").On("PWD", "257 \"/\"");
    server.Expect("PASV").ReplyPassive().AcceptData().On("LIST", "150 here");
    // One complete listing line is sent, then after 100 ms the data connection is reset instead of
    // closed.
    server.SendData("-rw-r--r--   1 ann      ann          1024 Mar 05 14:07 a.txt\r\n").Pause(100).ResetData();
    // The 426 after the reset must be consumed as the listing's final reply, so that CWD then gets
    // its own 250.
    server.Reply("426 Connection closed; transfer aborted.").On("CWD /pub", "250 ok");
    server.Start();
    CTestClient client;
    ASSERT_TRUE(client.LogOnTo(server.Port()));
    nsFTP::TFileStatusSequence vEntries;
    EXPECT_FALSE(client.ListDirectory(L"", vEntries, true));
    // The reported error is this fixed sentence, not the server's 426 text.
    EXPECT_EQ(report.Errors(),
              std::vector<std::wstring>{L"The server closed the connection while sending the folder."});
    EXPECT_EQ(client.ChangeDirectory(L"/pub"), EResult::Accepted);
    EXPECT_TRUE(server.WaitDone());
}

// ---- a name lookup that takes its time ----

// Looks every name up as 127.0.0.1 at the given port, after a pause no cancel can shorten (as getaddrinfo's).
class CSlowLookUpSocket : public nsSocket::CBlockingSocket
{
public:
    // m_pause is how long every look-up blocks before answering.
    explicit CSlowLookUpSocket(std::chrono::milliseconds pause) : m_pause(pause) {}

protected:
    // The look-up ignores the name asked for. It sleeps for the whole pause, adds one address and
    // returns 0, as getaddrinfo does on success.
    TLookUp GetLookUp() const override
    {
        // pause is captured by value, so the callable does not depend on the socket that created
        // it.
        return [pause = m_pause](const std::string&, std::vector<nsSocket::CSocketAddress>& vAddresses)
        {
            std::this_thread::sleep_for(pause);
            vAddresses.push_back(*nsSocket::CSocketAddress::FromNumericHost("127.0.0.1", 0));
            return 0;
        };
    }

private:
    std::chrono::milliseconds m_pause;
};

// A client that resolves every host name through CSlowLookUpSocket.
class CSlowLookUpClient : public nsFTP::CFTPClient
{
public:
    explicit CSlowLookUpClient(std::chrono::milliseconds pause)
        : CFTPClient(std::make_unique<CSlowLookUpSocket>(pause), 5, 2048, 0)
    {
    }
};

// A host name rather than a numeric address, so logon has to go through the slow look-up. No
// password is set.
nsFTP::CLogonParameters NamedLogon(unsigned short nPort)
{
    nsFTP::CLogonParameters logon;
    logon.m_strHost = L"slow.example";
    logon.m_nPort = nPort;
    logon.m_strUser = L"ann";
    return logon;
}

// The look-up takes 3 s and the cancel comes at 200 ms. Logon must give up well before the look-up
// would finish, count as cancelled and report no error.
TEST(SlowLookUp, CancelEndsTheWait)
{
    CReportRecorder report;
    CSlowLookUpClient client(std::chrono::milliseconds(3000));
    nsSocket::CCancelSignal cancel;
    // The scope lasts for the rest of the test, so it covers the LogOn call below.
    const nsFTP::CCancelScope scope(client, cancel);
    std::thread canceller(
        [&cancel]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            cancel.Signal();
        });
    const auto start = Clock::now();
    // Port 21 is never reached, because the look-up does not complete before the cancel.
    EXPECT_FALSE(client.LogOn(NamedLogon(21), 10));
    const auto elapsed = Clock::now() - start;
    // Joined before the checks, so the thread always ends even when an expectation fails.
    canceller.join();
    EXPECT_LT(elapsed, std::chrono::milliseconds(2000));
    EXPECT_TRUE(client.WasCancelled());
    EXPECT_FALSE(client.IsConnected());
    EXPECT_TRUE(report.Errors().empty()) << ::testing::PrintToString(report.Errors());
}

// With 1 as the logon limit and a 4 s look-up, the logon must fail in under 3 s. The one error
// names the host in quotes, and the failure is not counted as a cancel.
TEST(SlowLookUp, LogonTimeOutBoundsIt)
{
    CReportRecorder report;
    CSlowLookUpClient client(std::chrono::milliseconds(4000));
    const auto start = Clock::now();
    EXPECT_FALSE(client.LogOn(NamedLogon(21), 1));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(3000));
    ASSERT_EQ(report.Errors().size(), 1u);
    EXPECT_NE(report.Errors()[0].find(L"'slow.example'"), std::wstring::npos);
    EXPECT_FALSE(client.WasCancelled());
}

// The look-up gives port 0, yet the logon reaches the scripted server, so the port comes from
// m_nPort in the logon parameters.
TEST(SlowLookUp, AnAnswerInTimeIsUsed)
{
    CReportRecorder report;
    CScriptedServer server;
    server.Reply("220 hi").On("USER ann", "230 in").On("PWD", "257 \"/\"").Start();
    CSlowLookUpClient client(std::chrono::milliseconds(50));
    EXPECT_TRUE(client.LogOn(NamedLogon(server.Port()), 5));
    EXPECT_TRUE(report.Errors().empty()) << ::testing::PrintToString(report.Errors());
}

} // namespace
