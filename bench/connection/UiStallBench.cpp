// How long the UI thread goes without serving its events while the connection talks to a slow server: a folder of
// 20 000 entries sent at about 100 KB/s, and a logon whose greeting trickles in. The floor is the same measure of
// an idle event loop in the same run; "direct" is the engine called on the UI thread itself, as the views once did.

#include "connection/ServerCall.h"
#include "connection/ServerConnection.h"
#include "fixtures/ReportRecorder.h"
#include "fixtures/ScriptedServer.h"
#include "helpers/LoopbackSite.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace
{

using Clock = std::chrono::steady_clock;

// The longest time between two ticks of a 1 ms timer on the UI thread.
class CStallMeter
{
public:
    CStallMeter() : m_last(Clock::now())
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer,
                         [this]
                         {
                             const auto now = Clock::now();
                             m_longest = std::max(m_longest, now - m_last);
                             m_last = now;
                         });
        m_timer.start(1);
    }
    double LongestMs() const
    {
        return std::chrono::duration<double, std::milli>(std::max(m_longest, Clock::now() - m_last)).count();
    }

private:
    QTimer m_timer;
    Clock::time_point m_last;
    Clock::duration m_longest{};
};

double IdleFloorMs()
{
    const CStallMeter meter;
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    return meter.LongestMs();
}

void ScriptLogon(nsTest::CScriptedServer& server)
{
    server.On("USER ann", "331 pw").On("PASS secret", "230 in").On("FEAT", "500 no").On("PWD", "257 \"/\"");
}

// nCount UNIX lines, sent in 10 KB pieces ten times a second.
void ScriptSlowListing(nsTest::CScriptedServer& server, int nCount)
{
    std::string strListing;
    for (int n = 0; n < nCount; ++n)
        strListing += "-rw-r--r--   1 ann      ann          " + std::to_string(1000 + n) + " Mar 05 14:07 file" +
                      std::to_string(n) + ".dat\r\n";
    server.Expect("PASV").ReplyPassive().AcceptData().On("LIST /", "150 here it comes");
    constexpr size_t kPiece = 10 * 1024;
    for (size_t nAt = 0; nAt < strListing.size(); nAt += kPiece)
        server.SendData(strListing.substr(nAt, kPiece)).Pause(100);
    server.CloseData().Reply("226 done");
}

// range(0): entries; range(1): 1 through the connection (worker, window alive), 0 the engine on the UI thread.
void BM_UiStallDuringSlowListing(benchmark::State& state)
{
    const int nCount = static_cast<int>(state.range(0));
    const bool fThroughConnection = state.range(1) != 0;
    nsTest::CReportRecorder report;
    const double fFloorMs = IdleFloorMs();
    double fStallMs = 0, fSeconds = 0;
    size_t nEntries = 0;
    for (auto _ : state)
    {
        nsTest::CScriptedServer server;
        server.Reply("220 hi");
        ScriptLogon(server);
        ScriptSlowListing(server, nCount);
        server.Start();
        CServerConnection connection;
        CSiteRecord site = LoopbackSite(server.Port());
        site.SetTimeout(30);
        if (!connection.Connect(site))
        {
            state.SkipWithError("no logon");
            return;
        }
        const CStallMeter meter;
        const auto start = Clock::now();
        if (fThroughConnection)
        {
            connection.ReadListing();
            nEntries = connection.GetListing().size();
        }
        else
        {
            nsFTP::TFileStatusSequence vEntries;
            connection.GetEngine().ListDirectory(L"/", vEntries, true);
            nEntries = vEntries.size();
        }
        fSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        fStallMs = meter.LongestMs();
    }
    state.counters["entries"] = static_cast<double>(nEntries);
    state.counters["listing_s"] = fSeconds;
    state.counters["stall_ms"] = fStallMs;
    state.counters["floor_ms"] = fFloorMs;
    state.counters["stall_to_floor"] = fStallMs / fFloorMs;
}
BENCHMARK(BM_UiStallDuringSlowListing)
    ->Args({20000, 1})
    ->Args({2000, 1})
    ->Args({2000, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A greeting of 60 bytes, one every 40 ms (2.4 s), then the logon. range(0) as above.
void BM_UiStallDuringSlowLogon(benchmark::State& state)
{
    const bool fThroughConnection = state.range(0) != 0;
    nsTest::CReportRecorder report;
    const double fFloorMs = IdleFloorMs();
    double fStallMs = 0, fSeconds = 0;
    for (auto _ : state)
    {
        nsTest::CScriptedServer server;
        server.Trickle("220 Welcome to a server that takes its time to say hello!\r\n", 40);
        ScriptLogon(server);
        server.Start();
        CServerConnection connection;
        CSiteRecord site = LoopbackSite(server.Port());
        site.SetTimeout(30);
        const CStallMeter meter;
        const auto start = Clock::now();
        bool fLoggedOn = false;
        if (fThroughConnection)
            fLoggedOn = connection.Connect(site);
        else
        {
            nsFTP::CLogonParameters logon;
            logon.m_strHost = L"127.0.0.1";
            logon.m_nPort = server.Port();
            logon.m_strUser = L"ann";
            logon.m_strPassword = L"secret";
            logon.m_fExtensions = true;
            fLoggedOn = connection.GetEngine().LogOn(logon, 30);
        }
        fSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        fStallMs = meter.LongestMs();
        if (!fLoggedOn)
        {
            state.SkipWithError("no logon");
            return;
        }
    }
    state.counters["logon_s"] = fSeconds;
    state.counters["stall_ms"] = fStallMs;
    state.counters["floor_ms"] = fFloorMs;
    state.counters["stall_to_floor"] = fStallMs / fFloorMs;
}
BENCHMARK(BM_UiStallDuringSlowLogon)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

// From the busy dialog's Cancel to the call's return, on a server that has stopped sending: range(0) 1 in the
// middle of a listing (aborted, the connection kept), 0 waiting for the greeting (the connection closed).
void BM_CancelLatency(benchmark::State& state)
{
    const bool fListing = state.range(0) != 0;
    nsTest::CReportRecorder report;
    double fLatencyMs = 0;
    bool fConnectedAfter = false;
    for (auto _ : state)
    {
        nsTest::CScriptedServer server;
        if (fListing)
        {
            server.Reply("220 hi");
            ScriptLogon(server);
            server.Expect("PASV").ReplyPassive().AcceptData().On("LIST /", "150 here it comes");
            server.SendData("-rw-r--r--   1 ann      ann          1 Mar 05 14:07 a\r\n-rw-r");
            server.Expect("ABOR").Reply("426 Transfer aborted.").Reply("226 ABOR command successful.");
        }
        else
            server.Pause(4000);
        server.Start();
        CServerConnection connection;
        CSiteRecord site = LoopbackSite(server.Port());
        site.SetTimeout(30);
        if (fListing && !connection.Connect(site))
        {
            state.SkipWithError("no logon");
            return;
        }
        Clock::time_point cancelled{};
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &watch,
                         [&]
                         {
                             QWidget* pModal = QApplication::activeModalWidget();
                             if (pModal == nullptr || cancelled != Clock::time_point{}) return;
                             if (auto* pCancel = pModal->findChild<QAbstractButton*>(QStringLiteral("2")))
                             {
                                 cancelled = Clock::now();
                                 pCancel->click();
                             }
                         });
        watch.start(1);
        if (fListing)
            connection.ReadListing();
        else
            connection.Connect(site);
        fLatencyMs = std::chrono::duration<double, std::milli>(Clock::now() - cancelled).count();
        fConnectedAfter = connection.IsConnected();
    }
    state.counters["cancel_to_return_ms"] = fLatencyMs;
    state.counters["connected_after"] = fConnectedAfter ? 1 : 0;
}
BENCHMARK(BM_CancelLatency)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
