// CKeepAliveTimer with a short interval and real socket traffic: the probe (PWD) goes out only after a whole
// interval of silence, never while traffic flows, and never while a worker holds the connection.

#include "connection/KeepAliveTimer.h"
#include "connection/ServerConnection.h"
#include "fixtures/ReportRecorder.h"
#include "fixtures/ScriptedServer.h"
#include "helpers/EventLoopWait.h"
#include "helpers/LoopbackSite.h"
#include "platform/ActivityHook.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <thread>

using nsTest::CReportRecorder;
using nsTest::CScriptedServer;

namespace
{

using namespace std::chrono_literals;
using Clock = CActivityHook::Clock;

class KeepAliveTimer : public ::testing::Test
{
protected:
    // Logged on, with nProbes PWD replies ready for the probes.
    void Connect(int nProbes)
    {
        m_server.Reply("220 hi")
            .On("USER ann", "331 pw")
            .On("PASS secret", "230 in")
            .On("FEAT", "500 not understood")
            .On("PWD", "257 \"/home/ann\"");
        for (int i = 0; i < nProbes; ++i)
            m_server.On("PWD", "257 \"/home/ann\"");
        m_server.Start();
        ASSERT_TRUE(m_connection.Connect(LoopbackSite(m_server.Port())));
    }
    // The probes the server has seen since the logon.
    long Probes() const
    {
        const std::vector<std::string> v = m_server.Received();
        return std::count(v.begin() + std::min<long>(4, static_cast<long>(v.size())), v.end(), std::string("PWD"));
    }

    CReportRecorder m_report;
    CScriptedServer m_server;
    const CActivityHook m_hook; // made before the logon, so the logon's traffic is recorded
    CServerConnection m_connection;
};

TEST_F(KeepAliveTimer, ProbesAfterAWholeIntervalOfSilenceAndAgainAfterTheNext)
{
    Connect(2);
    const Clock::time_point tLastTraffic = m_hook.LastActivity();
    constexpr auto kInterval = 300ms;
    CKeepAliveTimer timer(m_connection, m_hook, kInterval);
    timer.Start();

    Clock::time_point tFirstSeen{};
    ASSERT_TRUE(nsTest::SpinUntil(
        [&]
        {
            const long n = Probes();
            if (n >= 1 && tFirstSeen == Clock::time_point{}) tFirstSeen = Clock::now();
            return n >= 2;
        },
        10s));
    // A lower bound only: the probe may come late on a busy machine, never early.
    EXPECT_GE(tFirstSeen - tLastTraffic, kInterval);
    EXPECT_TRUE(m_report.Errors().empty());
    EXPECT_TRUE(m_server.Errors().empty());
}

TEST_F(KeepAliveTimer, NoProbeWhileTrafficFlowsOnAnyThread)
{
    Connect(1);
    // Another connection of the process, busy on a worker thread: every send is activity.
    CScriptedServer other;
    other.Start();
    std::atomic<bool> fTrafficDone{false};
    std::atomic<bool> fTrafficFailed{false};
    std::thread traffic(
        [&]
        {
            nsSocket::CBlockingSocket socket;
            try
            {
                socket.Create();
                sockaddr_in addr{};
                addr.sin_family = AF_INET;
                addr.sin_port = htons(other.Port());
                addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                socket.Connect(addr, 5);
                const auto until = Clock::now() + 2400ms;
                while (Clock::now() < until)
                {
                    socket.Write("NOOP\r\n", 6, 5);
                    std::this_thread::sleep_for(5ms);
                }
            }
            catch (const nsSocket::CBlockingSocketException&)
            {
                fTrafficFailed = true;
            }
            socket.CloseQuietly();
            fTrafficDone = true;
        });
    CKeepAliveTimer timer(m_connection, m_hook, 600ms);
    timer.Start();
    const bool fDone = nsTest::SpinUntil([&] { return fTrafficDone.load(); }, 20s);
    traffic.join();
    ASSERT_TRUE(fDone);
    ASSERT_FALSE(fTrafficFailed);
    EXPECT_EQ(Probes(), 0);
    EXPECT_TRUE(timer.IsActive());

    // Silence now: the probe follows.
    EXPECT_TRUE(nsTest::SpinUntil([&] { return Probes() == 1; }, 10s));
}

TEST_F(KeepAliveTimer, NoProbeWhileAWorkerHoldsTheConnection)
{
    Connect(1);
    CKeepAliveTimer timer(m_connection, m_hook, 100ms);
    timer.Start();
    {
        const CConnectionOwner::CHold hold = m_connection.Owner().Take(CConnectionOwner::EHolder::Job);
        ASSERT_TRUE(hold);
        // Ten intervals of silence, and the timer fires through all of them.
        nsTest::SpinUntil([] { return false; }, 1s);
        EXPECT_EQ(Probes(), 0);
        EXPECT_TRUE(timer.IsActive());
    }
    EXPECT_TRUE(nsTest::SpinUntil([&] { return Probes() == 1; }, 10s));
    timer.Stop();
    EXPECT_FALSE(timer.IsActive());
}

} // namespace
