// Resuming transfers against the scripted server: where REST goes, what a refused REST turns into, SIZE replies,
// and which FEAT lines offer restarts.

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

// Waits for the script to finish, then drops the first two commands received (USER and PWD in the
// scripts here). With two commands or fewer, it returns an empty list.
std::vector<std::string> AfterLogon(CScriptedServer& server)
{
    EXPECT_TRUE(server.WaitDone());
    std::vector<std::string> v = server.Received();
    return v.size() > 2 ? std::vector<std::string>(v.begin() + 2, v.end()) : std::vector<std::string>{};
}

// Each case gets its own server and client. A null pszRestReply means the script holds no REST
// step. nOffsetAfter is the offset the call must leave behind: 0 when a refused REST turns a
// download into a full one, and 1500 when a refused REST turns STOR into APPE.
TEST(OpenTransferAt, RestGoesRightBeforeTheCommandAndARefusalLosesNothing)
{
    const struct
    {
        const char* pszCase;
        nsFTP::EDataCommand eCommand;
        std::uint64_t nOffset;
        const char* pszRestReply; // null: no REST expected
        const char* pszCommandLine;
        std::uint64_t nOffsetAfter;
    } kCases[] = {
        {"download resumed", nsFTP::DC_RETR, 1500, "350 Restarting at 1500.", "RETR /f", 1500},
        {"download, REST refused: from the start", nsFTP::DC_RETR, 1500, "502 REST not implemented.", "RETR /f", 0},
        {"upload resumed", nsFTP::DC_STOR, 1500, "350 Restarting at 1500.", "STOR /f", 1500},
        {"upload, REST refused: appended", nsFTP::DC_STOR, 1500, "501 No.", "APPE /f", 1500},
        {"append takes no REST", nsFTP::DC_APPE, 1500, nullptr, "APPE /f", 1500},
        {"no offset, no REST", nsFTP::DC_RETR, 0, nullptr, "RETR /f", 0},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszCase);
        CReportRecorder report;
        CScriptedServer server;
        server.Reply("220 hi").On("USER ann", "230 in").On("PWD", "257 \"/\"");
        server.On("TYPE I", "200 ok").Expect("PASV").ReplyPassive().AcceptData();
        // The script only accepts commands in the order given: TYPE I, PASV, then REST if
        // expected, then the data command.
        if (c.pszRestReply != nullptr) server.On("REST " + std::to_string(c.nOffset), c.pszRestReply);
        server.On(c.pszCommandLine, "150 go").CloseData().Reply("226 done");
        server.Start();
        CTestClient client;
        ASSERT_TRUE(client.LogOnTo(server.Port()));

        std::uint64_t nOffset = c.nOffset;
        // nOffset is passed by reference, and the call writes back the offset the transfer really
        // starts from.
        auto pData = client.OpenTransferAt(L"/f", true, c.eCommand, nOffset);
        ASSERT_TRUE(pData);
        EXPECT_EQ(nOffset, c.nOffsetAfter);
        char buffer[16];
        int nReceived = 0;
        // Only downloads read. The script closes the data connection right after its 150 reply.
        if (c.eCommand == nsFTP::DC_RETR)
        {
            EXPECT_TRUE(client.ReadTransfer(*pData, buffer, sizeof buffer, nReceived));
        }
        EXPECT_TRUE(client.CloseTransfer(std::move(pData)));

        std::vector<std::string> vExpected{"TYPE I", "PASV"};
        if (c.pszRestReply != nullptr) vExpected.push_back("REST " + std::to_string(c.nOffset));
        vExpected.emplace_back(c.pszCommandLine);
        EXPECT_EQ(AfterLogon(server), vExpected);
        // The message is built only on failure, so Errors()[0] exists whenever it is read.
        EXPECT_TRUE(server.Errors().empty()) << server.Errors()[0];
        EXPECT_TRUE(report.Errors().empty()) << "a refused REST is no error";
    }
}

// A 200 reply to REST is neither acceptance nor refusal. The opening fails, the reply is reported
// once, and no RETR goes out. The NOOP round trip afterwards proves no reply is left unread.
TEST(OpenTransferAt, RestAnsweredOutsideItsClassesFailsTheOpening)
{
    CReportRecorder report;
    CScriptedServer server;
    server.Reply("220 hi").On("USER ann", "230 in").On("PWD", "257 \"/\"");
    server.On("TYPE I", "200 ok").Expect("PASV").ReplyPassive().AcceptData().On("REST 10", "200 whatever");
    server.On("NOOP", "200 ok");
    server.Start();
    CTestClient client;
    ASSERT_TRUE(client.LogOnTo(server.Port()));

    std::uint64_t nOffset = 10;
    EXPECT_FALSE(client.OpenTransferAt(L"/f", true, nsFTP::DC_RETR, nOffset));
    EXPECT_EQ(report.Errors(), std::vector<std::wstring>{L"200 whatever"});
    // No data command went out, and the control connection is still in step.
    ASSERT_TRUE(client.SendCommandLine(L"NOOP", true));
    nsFTP::CReply reply;
    ASSERT_TRUE(client.ReadReply(reply, true));
    EXPECT_EQ(reply.Code(), L"200");
    EXPECT_EQ(AfterLogon(server), (std::vector<std::string>{"TYPE I", "PASV", "REST 10", "NOOP"}));
}

// The cases cover UINT64_MAX exactly, one past it, non-digits and an empty number, each of which
// must fail. A 5xx reply must be a refusal, and the size stays 0 except on acceptance.
TEST(GetFileSize, ReadsTheExactSizeInImageType)
{
    const struct
    {
        const char* pszReply;
        EResult eResult;
        std::uint64_t nSize;
    } kCases[] = {
        {"213 5000", EResult::Accepted, 5000},
        {"213 0", EResult::Accepted, 0},
        {"213 18446744073709551615", EResult::Accepted, UINT64_MAX},
        {"213 18446744073709551616", EResult::Failed, 0},
        {"213 12ab", EResult::Failed, 0},
        {"213 ", EResult::Failed, 0},
        {"550 Could not get file size.", EResult::Refused, 0},
        {"500 SIZE not understood", EResult::Refused, 0},
    };
    CReportRecorder report;
    CScriptedServer server;
    server.Reply("220 hi").On("USER ann", "230 in").On("PWD", "257 \"/\"").On("TYPE I", "200 ok");
    // The script queues one SIZE reply per case, in the same order the loop below asks.
    for (const auto& c : kCases)
        server.On("SIZE /a b", c.pszReply);
    server.Start();
    CTestClient client;
    ASSERT_TRUE(client.LogOnTo(server.Port()));
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszReply);
        std::uint64_t nSize = 0;
        EXPECT_EQ(client.GetFileSize(L"/a b", nSize), c.eResult);
        EXPECT_EQ(nSize, c.nSize);
    }
    EXPECT_TRUE(server.WaitDone());
    EXPECT_TRUE(server.Errors().empty()) << server.Errors()[0];
    // TYPE I once, before the first SIZE; refusals are not shown.
    EXPECT_EQ(server.Received().at(2), "TYPE I");
    EXPECT_TRUE(report.Errors().empty());
}

// The FEAT line must read REST STREAM, in any case. Bare REST, RESTART STREAM, REST BLOCK and a
// refused FEAT all mean no restarts.
TEST(CanRestartStream, OnlyTheStreamModeOfRestCounts)
{
    const struct
    {
        const char* pszFeat;
        bool fRestart;
    } kCases[] = {
        {"211-Features:\r\n SIZE\r\n REST STREAM\r\n211 End", true},
        {"211-Features:\r\n rest stream\r\n211 End", true},
        {"211-Features:\r\n REST\r\n211 End", false},
        {"211-Features:\r\n RESTART STREAM\r\n211 End", false},
        {"211-Features:\r\n REST BLOCK\r\n211 End", false},
        {"500 FEAT not understood", false},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszFeat);
        CReportRecorder report;
        CScriptedServer server;
        server.Reply("220 hi").On("USER ann", "230 in").On("FEAT", c.pszFeat).On("PWD", "257 \"/\"");
        server.Start();
        CTestClient client;
        nsFTP::CLogonParameters logon;
        logon.m_strHost = L"127.0.0.1";
        logon.m_nPort = server.Port();
        logon.m_strUser = L"ann";
        // Extensions make the logon send FEAT, which the script expects between USER and PWD.
        logon.m_fExtensions = true;
        ASSERT_TRUE(client.LogOn(logon, 5));
        EXPECT_EQ(client.CanRestartStream(), c.fRestart);
    }
}

} // namespace
