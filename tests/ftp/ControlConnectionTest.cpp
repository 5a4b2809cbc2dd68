// The control connection against the scripted server: how replies are read, split, joined and judged.

#include "fixtures/ReportRecorder.h"
#include "fixtures/ScriptedServer.h"
#include "fixtures/TestClient.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

using nsFTP::EResult;
using nsTest::CReportRecorder;
using nsTest::CScriptedServer;
using nsTest::CTestClient;

namespace
{

using namespace std::string_literals;

// One parameter row: the bytes the scripted server sends, whether it then closes, and what each
// successive ReadReply call should hand out.
struct ReplyCase
{
    const char* szName;
    std::vector<std::string> vPieces; // sent with a pause between them, then the connection stays open
    // When true the server closes after the last piece; this is how "unterminated_line_at_close"
    // yields "220 partial" although no CRLF ever comes.
    bool fCloseAfter;
    // Expected replies in order; an empty text means "ReadReply fails here".
    std::vector<std::wstring> vReplies;
};

// Worked rules the rows pin down: a reply opened by "220-" ends only at a line starting "220 ", so
// "221 b" and "220-b" are swallowed into it; codes 600 and 260 and the one-character "2" fail the
// read; byte 0xE9 becomes U+00E9.
const ReplyCase kReplyCases[] = {
    {"single", {"220 ready\r\n"}, false, {L"220 ready"}},
    {"multi_line", {"220-Welcome\r\n220-more\r\n220 ready\r\n"}, false, {L"220-Welcome\r\n220-more\r\n220 ready"}},
    {"multi_line_other_code_does_not_end_it", {"220-a\r\n221 b\r\n220 c\r\n"}, false, {L"220-a\r\n221 b\r\n220 c"}},
    {"multi_line_dash_in_last_line_does_not_end_it",
     {"220-a\r\n220-b\r\n220 c\r\n"},
     false,
     {L"220-a\r\n220-b\r\n220 c"}},
    {"split_into_pieces", {"22", "0 re", "ady\r", "\n"}, false, {L"220 ready"}},
    {"multi_line_split_mid_line", {"220-Wel", "come\r\n220 re", "ady\r\n"}, false, {L"220-Welcome\r\n220 ready"}},
    {"two_replies_in_one_receive", {"220 a\r\n331 b\r\n"}, true, {L"220 a", L"331 b"}},
    // A zero byte is shown as the replacement character and the line goes on to its end.
    {"zero_byte_ends_a_receive_but_not_its_line",
     {"220 first\r\n331 a\0"s, "b\r\n"},
     false,
     {L"220 first", L"331 a\uFFFDb"}},
    {"zero_bytes_in_a_multi_line_reply",
     {"220-Hello\0World\r\n220 ready\0\r\n"s},
     false,
     {L"220-Hello\uFFFDWorld\r\n220 ready\uFFFD"}},
    {"lone_line_feed_is_kept", {"220 x\n"}, false, {L"220 x\n"}},
    {"unterminated_line_at_close", {"220 partial"}, true, {L"220 partial"}},
    {"code_600_is_not_valid", {"600 bad\r\n"}, false, {L""}},
    {"second_digit_6_is_not_valid", {"260 bad\r\n"}, false, {L""}},
    {"single_character", {"2\r\n"}, false, {L""}},
    {"latin1_byte", {"220 caf\xe9\r\n"}, false, {L"220 caf\u00e9"}},
};

class ReplyReading : public ::testing::TestWithParam<ReplyCase>
{
};

TEST_P(ReplyReading, HandsOutRepliesAsSent)
{
    const ReplyCase& c = GetParam();
    CReportRecorder report;
    CScriptedServer server;
    // The pause between pieces lets the client meet each split as a separate arrival, so ReadReply
    // must join partial receives such as "22" and "0 re".
    server.SendPieces(c.vPieces, 60);
    if (c.fCloseAfter) server.Close();
    server.Start();

    CTestClient client;
    // Only the connection is opened; no greeting is read here, so the first ReadReply takes the
    // server's first piece.
    ASSERT_TRUE(client.OpenControl(L"127.0.0.1", server.Port()));
    for (const std::wstring& strExpected : c.vReplies)
    {
        nsFTP::CReply reply;
        const bool fOk = client.ReadReply(reply, true);
        if (strExpected.empty())
        {
            EXPECT_FALSE(fOk) << reply.Value().size();
            continue;
        }
        ASSERT_TRUE(fOk);
        EXPECT_EQ(reply.Value(), strExpected);
        EXPECT_EQ(reply.Code(), strExpected.substr(0, 3));
    }
    // The status line saw each reply, valid or not.
    EXPECT_EQ(report.Replies().size(), c.vReplies.size());
    // An empty error list means the server ran its script to the end as written.
    EXPECT_TRUE(server.Errors().empty());
}

INSTANTIATE_TEST_SUITE_P(Replies, ReplyReading, ::testing::ValuesIn(kReplyCases),
                         [](const auto& info) { return std::string(info.param.szName); });

// The server closes before sending any byte: the read fails, the client drops the connection, and
// exactly one error with this fixed text is reported.
TEST(ControlConnection, ServerThatClosesFailsTheReadAndDisconnects)
{
    CReportRecorder report;
    CScriptedServer server;
    server.Close().Start();
    CTestClient client;
    ASSERT_TRUE(client.OpenControl(L"127.0.0.1", server.Port()));
    nsFTP::CReply reply;
    EXPECT_FALSE(client.ReadReply(reply, true));
    EXPECT_FALSE(client.IsConnected());
    ASSERT_EQ(report.Errors().size(), 1u);
    EXPECT_EQ(report.Errors()[0], L"The server closed the connection.");
}

TEST(ControlConnection, ReceiveTimeoutShowsTheSocketTextAndDisconnects)
{
    CReportRecorder report;
    CScriptedServer server;
    // The client's time-out of 1 runs out well before the server's pause of 3000, so the read ends
    // by time-out rather than by data or close.
    server.Pause(3000).Start();
    CTestClient client(1);
    ASSERT_TRUE(client.OpenControl(L"127.0.0.1", server.Port()));
    nsFTP::CReply reply;
    EXPECT_FALSE(client.ReadReply(reply, true));
    EXPECT_FALSE(client.IsConnected());
    ASSERT_EQ(report.Errors().size(), 1u);
    // The shown error is the socket's message, a blank line, then "Error code: " and the numeric
    // value of ETIMEDOUT.
    EXPECT_EQ(report.Errors()[0],
              L"Unable to receive data (receive timeout).\n\nError code: " + std::to_wstring(ETIMEDOUT));
}

TEST(ControlConnection, EndlessRepliesAreCutOffAtTheCap)
{
    const std::string strLong(nsFTP::CFTPClient::kMaxReplySize + 4096, 'x');
    std::string strManyLines = "220-start\r\n";
    while (strManyLines.size() <= nsFTP::CFTPClient::kMaxReplySize)
        strManyLines += "220-more of the same, and it never ends\r\n";
    for (const std::string& strBytes : {"220 " + strLong, strManyLines})
    {
        CReportRecorder report;
        CScriptedServer server;
        // The pause keeps the connection open, so the failure can only come from the cap, whose
        // error names "1 MiB".
        server.Send(strBytes).Pause(3000).Start();
        CTestClient client;
        ASSERT_TRUE(client.OpenControl(L"127.0.0.1", server.Port()));
        nsFTP::CReply reply;
        EXPECT_FALSE(client.ReadReply(reply, true));
        EXPECT_FALSE(client.IsConnected());
        ASSERT_EQ(report.Errors().size(), 1u);
        EXPECT_NE(report.Errors()[0].find(L"1 MiB"), std::wstring::npos);
    }
}

TEST(ControlConnection, SendsCommandLinesWithCrLfAndLatin1Bytes)
{
    CReportRecorder report;
    CScriptedServer server;
    // Each argument-less Expect takes one command line of any text and records it.
    server.Expect().Expect().Start();
    CTestClient client;
    ASSERT_TRUE(client.OpenControl(L"127.0.0.1", server.Port()));
    EXPECT_TRUE(client.SendCommandLine(L"NOOP", true));
    // U+00E9 must go out as the single byte 0xE9, as the expected "DELE caf\xe9" shows, not as a
    // multi-byte sequence.
    EXPECT_TRUE(client.SendCommandLine(L"DELE caf\u00e9", true));
    ASSERT_TRUE(server.WaitDone());
    EXPECT_EQ(server.Received(), (std::vector<std::string>{"NOOP", "DELE caf\xe9"}));
}

TEST(ControlConnection, CommandsThatCannotGoOnTheWireAreNotSent)
{
    // Characters above U+00FF have no byte, and a line break would smuggle in a second command.
    for (const std::wstring& strCommand :
         {std::wstring(L"DELE \u0100.txt"), std::wstring(L"DELE a\r\nRMD b"), std::wstring(L"DELE a\nRMD b")})
    {
        CReportRecorder report;
        CScriptedServer server;
        server.Start();
        CTestClient client;
        ASSERT_TRUE(client.OpenControl(L"127.0.0.1", server.Port()));
        // The refused command reports one error yet leaves the connection up; after CloseControl
        // the server's empty record shows no part of the line was sent.
        EXPECT_FALSE(client.SendCommandLine(strCommand, true));
        EXPECT_TRUE(client.IsConnected());
        EXPECT_EQ(report.Errors().size(), 1u);
        client.CloseControl();
        ASSERT_TRUE(server.WaitClientClosed());
        EXPECT_TRUE(server.Received().empty());
    }
}

TEST(ControlConnection, PeerThatClosedMakesTheSendFailWithoutSigpipe)
{
    CReportRecorder report;
    CScriptedServer server;
    server.Close().Start();
    CTestClient client;
    ASSERT_TRUE(client.OpenControl(L"127.0.0.1", server.Port()));
    // WaitDone ensures the server has already closed its side before the client starts sending.
    ASSERT_TRUE(server.WaitDone());
    // The first send may still be taken by the system; a later one meets the reset. The process must live.
    bool fFailed = false;
    // Up to 50 tries, 10 ms apart, give the reset time to come back; the loop stops at the first
    // failed send.
    for (int i = 0; i < 50 && !fFailed; ++i)
    {
        fFailed = !client.SendCommandLine(L"NOOP", true);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(fFailed);
    EXPECT_FALSE(client.IsConnected());
    ASSERT_FALSE(report.Errors().empty());
    // rfind at position 0 is a prefix test: the error code that follows may be EPIPE or
    // ECONNRESET.
    EXPECT_EQ(report.Errors()[0].rfind(L"Unable to send data.\n\nError code: ", 0), 0u);
}

TEST(ControlConnection, ClassifyReplyByClass)
{
    struct
    {
        const wchar_t* szReply;
        EResult eResult;
        // Whether a report is expected when ClassifyReply is asked to show problems: 2xx are
        // accepted silently, 4xx and 5xx are refused and shown, 1xx and 3xx count as failed and
        // shown.
        bool fShown;
    } const kCases[] = {
        {L"200 ok", EResult::Accepted, false},   {L"250 done", EResult::Accepted, false},
        {L"450 busy", EResult::Refused, true},   {L"550 no such file", EResult::Refused, true},
        {L"150 opening", EResult::Failed, true}, {L"331 more", EResult::Failed, true},
    };
    CTestClient client;
    for (const auto& c : kCases)
    {
        CReportRecorder report;
        nsFTP::CReply reply;
        reply.Set(c.szReply);
        EXPECT_EQ(client.ClassifyReply(reply, true), c.eResult) << c.szReply;
        EXPECT_EQ(report.Errors().size(), c.fShown ? 1u : 0u) << c.szReply;
        // Cleared so the quiet call's check sees only what it itself reported; with false no case
        // may report anything.
        report.Clear();
        EXPECT_EQ(client.ClassifyReply(reply, false), c.eResult);
        EXPECT_TRUE(report.Errors().empty());
    }
}

} // namespace
