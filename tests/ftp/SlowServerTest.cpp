// Servers that trickle: every single receive comes in time, but a reply or a listing must still end within a
// bound made from the time-out, while a listing that is merely large and slow is read to its end.

#include "fixtures/ReportRecorder.h"
#include "fixtures/ScriptedServer.h"
#include "fixtures/TestClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using nsFTP::EResult;
using nsTest::CReportRecorder;
using nsTest::CScriptedServer;
using nsTest::CTestClient;
using Clock = std::chrono::steady_clock;

namespace
{

constexpr int kTimeoutSec = 1;
// A byte well within each receive's time-out, far too few for any bound made from it.
constexpr int kTricklePauseMs = 400;
// Generous: the bound is one time-out; the test proves that nothing waits for the whole trickle.
constexpr auto kWellWithin = std::chrono::seconds(3);

std::string Lines(int nCount)
{
    std::string str;
    for (int n = 0; n < nCount; ++n)
        str += "-rw-r--r--   1 ann      ann          1024 Mar 05 14:07 file" + std::to_string(1000 + n) + ".txt\r\n";
    return str;
}

const std::wstring kTimeoutText = L"Unable to receive data (receive timeout).";

TEST(SlowServer, TricklingRepliesEndWithinTheTimeout)
{
    // The greeting, and a multi-line reply whose every line arrives in time but whose end never does.
    for (const bool fGreeting : {true, false})
    {
        SCOPED_TRACE(fGreeting ? "greeting" : "multi-line reply");
        CReportRecorder report;
        CScriptedServer server;
        if (fGreeting)
            server.Trickle("220 Welcome to the slowest server in the world\r\n", kTricklePauseMs);
        else
            server.Reply("220 hi")
                .Expect("USER ann")
                .Trickle("331-Nearly\r\n331-there\r\n331-now\r\n331 Go on\r\n", kTricklePauseMs);
        server.Start();
        CTestClient client;
        const auto start = Clock::now();
        EXPECT_FALSE(client.LogOnTo(server.Port(), L"ann", L"secret", kTimeoutSec));
        EXPECT_LT(Clock::now() - start, kWellWithin);
        EXPECT_FALSE(client.IsConnected());
        const std::vector<std::wstring> vErrors = report.Errors();
        ASSERT_EQ(vErrors.size(), 1u) << ::testing::PrintToString(vErrors);
        EXPECT_EQ(vErrors[0].rfind(kTimeoutText, 0), 0u);
    }
}

class SlowListing : public ::testing::Test
{
protected:
    SlowListing() { m_server.Reply("220 hi").On("USER ann", "230 in").On("PWD", "257 \"/\""); }

    CReportRecorder m_report;
    CScriptedServer m_server;
    CTestClient m_client{kTimeoutSec};
    nsFTP::TFileStatusSequence m_vEntries;
};

TEST_F(SlowListing, TricklingListingEndsWithinTheTimeout)
{
    m_server.Expect("PASV").ReplyPassive().AcceptData().On("LIST", "150 here it comes");
    m_server.Trickle(Lines(3), kTricklePauseMs, true);
    m_server.Start();
    ASSERT_TRUE(m_client.LogOnTo(m_server.Port(), L"ann", L"secret", kTimeoutSec));
    const auto start = Clock::now();
    EXPECT_FALSE(m_client.ListDirectory(L"", m_vEntries, true));
    // The listing itself ends at the time-out; what follows is the wait for the server's word on it, itself
    // bounded by one.
    EXPECT_LT(Clock::now() - start, kWellWithin);
    const std::vector<std::wstring> vErrors = m_report.Errors();
    ASSERT_FALSE(vErrors.empty());
    EXPECT_EQ(vErrors[0].rfind(kTimeoutText, 0), 0u);
    EXPECT_FALSE(m_client.IsTransferRunning());
}

TEST_F(SlowListing, LargeListingSlowerThanTheTimeoutIsReadToItsEnd)
{
    // About 1.5 KiB every half time-out, for three time-outs in all: slow, but never stuck.
    m_server.Expect("PASV").ReplyPassive().AcceptData().On("LIST", "150 here it comes");
    constexpr int kChunks = 6;
    for (int n = 0; n < kChunks; ++n)
        m_server.SendData(Lines(20)).Pause(500);
    m_server.CloseData().Reply("226 done");
    m_server.Start();
    ASSERT_TRUE(m_client.LogOnTo(m_server.Port(), L"ann", L"secret", kTimeoutSec));
    const auto start = Clock::now();
    EXPECT_TRUE(m_client.ListDirectory(L"", m_vEntries, true));
    EXPECT_GT(Clock::now() - start, std::chrono::seconds(kTimeoutSec));
    EXPECT_EQ(m_vEntries.size(), static_cast<size_t>(kChunks * 20));
    EXPECT_TRUE(m_report.Errors().empty()) << ::testing::PrintToString(m_report.Errors());
}

} // namespace
