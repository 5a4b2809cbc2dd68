// How long the UI thread goes without serving its events while the window talks to a slow server, and how soon
// Cancel ends a call.
//
// The listing is felt the whole way, as the user sees it: a Refresh of the desktop's list control, the folder read
// and sorted on the worker while a server sends it in twenty pieces over a second, then shown until the last row
// has been scrolled to and painted (show_ms: that display alone). "worker:0" is the engine called on the UI thread
// itself, as the views once did.
//
// The floor is the same meter over the same window, connected and idle, for as long as the previous run took: it
// is measured right before each run, so that a neighbour who loads the shared machine raises both. Each figure is
// printed as min / median / max over the repetitions; stall_to_floor is each run's stall over its own floor.

#include "connection/ListCtrlEx.h"
#include "connection/ServerConnection.h"
#include "fixtures/ReportRecorder.h"
#include "fixtures/ScriptedServer.h"
#include "helpers/LoopbackSite.h"
#include "platform/ImageList.h"
#include "platform/WaitCursor.h"

#include "Spread.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int kRepetitions = 5;
// Every wait on the scripted servers ends by then, whatever they do.
constexpr int kSiteTimeoutSeconds = 10;

double MsSince(Clock::time_point tStart)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - tStart).count();
}

// The longest time between two ticks of a 1 ms timer on the UI thread, up to now.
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

// The meter over an event loop with nothing to do for msWindow.
double IdleStallMs(double msWindow)
{
    const CStallMeter meter;
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(msWindow), &loop, &QEventLoop::quit);
    loop.exec();
    return meter.LongestMs();
}

// The floor's window: as long as the run before it, kept between half a second and five.
double FloorWindowMs(double msLastRun)
{
    return std::clamp(msLastRun, 500.0, 5000.0);
}

void ScriptLogon(nsTest::CScriptedServer& server)
{
    server.On("USER ann", "331 pw").On("PASS secret", "230 in").On("FEAT", "500 no").On("PWD", "257 \"/\"");
}

// nCount UNIX lines, every 20th a folder, sent in 20 pieces 50 ms apart: a second's trickle whatever the size.
void ScriptSlowListing(nsTest::CScriptedServer& server, int nCount)
{
    std::string strListing;
    strListing.reserve(static_cast<size_t>(nCount) * 72);
    char szLine[160];
    for (int n = 0; n < nCount; ++n)
    {
        const bool fFolder = n % 20 == 0;
        const int nLength = std::snprintf(
            szLine, sizeof szLine, "%s   1 ann      ann      %10d Mar 05 14:07 %s%d%s\r\n",
            fFolder ? "drwxr-xr-x" : "-rw-r--r--", 1000 + n, fFolder ? "dir" : "file", n, fFolder ? "" : ".dat");
        strListing.append(szLine, static_cast<size_t>(nLength));
    }
    server.Expect("PASV").ReplyPassive().AcceptData().On("LIST /", "150 here it comes");
    constexpr size_t kPieces = 20;
    const size_t nPiece = strListing.size() / kPieces + 1;
    for (size_t nAt = 0; nAt < strListing.size(); nAt += nPiece)
        server.SendData(strListing.substr(nAt, nPiece)).Pause(50);
    server.CloseData().Reply("226 done");
}

// The desktop's window around the list: folder combo, the filter bar's three controls, the list with its five
// columns, the image lists.
class CWindowRig
{
public:
    CWindowRig() : m_list(EProgramKind::Desktop)
    {
        m_kind.addItems({"Show Files and Directories", "Show Only Files", "Show Only Directories"});
        m_type.addItem("Show All Types");
        m_connection.SetFilterControls(&m_text, &m_kind, &m_type);
        for (const char* szColumn : {"Name", "Time", "Size", "Attributes", "Owner"})
            m_list.InsertColumn(m_list.GetColumnCount(), QString::fromLatin1(szColumn));
        m_list.resize(800, 600);
        m_list.show();
    }
    // Scrolls to the last row and paints it: the listing has reached the screen.
    void ShowLastRow()
    {
        if (m_list.GetItemCount() > 0) m_list.EnsureVisible(m_list.GetItemCount() - 1);
        QCoreApplication::processEvents();
        m_list.CurrentView()->viewport()->repaint();
    }

    CServerConnection m_connection;
    QComboBox m_folders, m_kind, m_type;
    QLineEdit m_text;
    CListCtrlEx m_list;
    CImageList m_large{CImageList::kLarge}, m_small{CImageList::kSmall};
};

// The engine on the UI thread into the connection's listing; unsorted, which only spares it work.
void ReadDirect(CWindowRig& rig)
{
    nsFTP::TFileStatusSequence vEntries;
    rig.m_connection.GetEngine().ListDirectory(L"/", vEntries, true);
    std::vector<CListingRecord> vListing;
    vListing.reserve(vEntries.size());
    for (const auto& pStatus : vEntries)
        vListing.push_back(CServerConnection::MakeRecord(pStatus));
    rig.m_connection.SetListing(std::move(vListing));
}

struct CSpreads
{
    std::vector<double> vStallMs, vFloorMs, vRatios, vRunMs;

    void Add(double msStall, double msFloor, double msRun)
    {
        vStallMs.push_back(msStall);
        vFloorMs.push_back(msFloor);
        vRatios.push_back(msStall / msFloor);
        vRunMs.push_back(msRun);
    }
    void Report(benchmark::State& state, const std::string& strRun) const
    {
        nsBench::ReportSpread(state, "stall_ms", vStallMs);
        nsBench::ReportSpread(state, "floor_ms", vFloorMs);
        nsBench::ReportSpread(state, "stall_to_floor", vRatios);
        nsBench::ReportSpread(state, strRun, vRunMs);
    }
};

// range(0): entries; range(1): 1 through the connection (worker, window alive), 0 the engine on the UI thread.
void BM_UiStallFillingView(benchmark::State& state)
{
    const int nCount = static_cast<int>(state.range(0));
    const bool fThroughConnection = state.range(1) != 0;
    nsTest::CReportRecorder report;
    CSpreads spreads;
    std::vector<double> vShowMs;
    double msLastRun = 1000;
    for (auto _ : state)
    {
        nsTest::CScriptedServer server;
        server.Reply("220 hi");
        ScriptLogon(server);
        ScriptSlowListing(server, nCount);
        server.Start();
        CWindowRig rig;
        CSiteRecord site = LoopbackSite(server.Port());
        site.SetTimeout(kSiteTimeoutSeconds);
        if (!rig.m_connection.Connect(site))
        {
            state.SkipWithError("no logon");
            return;
        }
        rig.ShowLastRow();
        const double msFloor = IdleStallMs(FloorWindowMs(msLastRun));

        const CStallMeter meter;
        const auto tStart = Clock::now();
        {
            // What Refresh does, in its two steps, so that the display's share of the stall can be told apart: the
            // display is one slice of the UI thread.
            const CWaitCursor wait;
            if (fThroughConnection)
                rig.m_connection.ReadListing();
            else
                ReadDirect(rig);
            const auto tShow = Clock::now();
            rig.m_connection.ShowListing(rig.m_folders, rig.m_list, rig.m_large, rig.m_small);
            rig.ShowLastRow();
            vShowMs.push_back(MsSince(tShow));
        }
        msLastRun = MsSince(tStart);
        const double msStall = meter.LongestMs();
        // Figures of a listing that never arrived would time the time-out.
        if (rig.m_list.GetItemCount() != nCount || rig.m_list.GetItemText(nCount - 1, 0).isEmpty() ||
            !server.Errors().empty())
        {
            const std::string strWhy =
                "the listing did not reach the screen whole: " + std::to_string(rig.m_list.GetItemCount()) + " of " +
                std::to_string(nCount) + " rows" + (server.Errors().empty() ? "" : "; server: " + server.Errors()[0]);
            state.SkipWithError(strWhy.c_str());
            return;
        }
        state.SetIterationTime(msLastRun / 1000.0);
        spreads.Add(msStall, msFloor, msLastRun);
    }
    state.counters["rows"] = nCount;
    spreads.Report(state, "fill_ms");
    nsBench::ReportSpread(state, "show_ms", vShowMs);
}
BENCHMARK(BM_UiStallFillingView)
    ->ArgNames({"entries", "worker"})
    ->Args({2000, 1})
    ->Args({20000, 1})
    ->Args({100000, 1})
    ->Args({2000, 0})
    ->Iterations(kRepetitions)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A greeting of 60 bytes, one every 20 ms (1.2 s), then the logon. range(0) as above.
void BM_UiStallDuringSlowLogon(benchmark::State& state)
{
    const bool fThroughConnection = state.range(0) != 0;
    nsTest::CReportRecorder report;
    CSpreads spreads;
    double msLastRun = 1000;
    for (auto _ : state)
    {
        nsTest::CScriptedServer server;
        server.Trickle("220 Welcome to a server that takes its time to say hello!\r\n", 20);
        ScriptLogon(server);
        server.Start();
        CWindowRig rig;
        CSiteRecord site = LoopbackSite(server.Port());
        site.SetTimeout(kSiteTimeoutSeconds);
        rig.ShowLastRow();
        const double msFloor = IdleStallMs(FloorWindowMs(msLastRun));

        const CStallMeter meter;
        const auto tStart = Clock::now();
        bool fLoggedOn = false;
        if (fThroughConnection)
            fLoggedOn = rig.m_connection.Connect(site);
        else
        {
            nsFTP::CLogonParameters logon;
            logon.m_strHost = L"127.0.0.1";
            logon.m_nPort = server.Port();
            logon.m_strUser = L"ann";
            logon.m_strPassword = L"secret";
            logon.m_fExtensions = true;
            fLoggedOn = rig.m_connection.GetEngine().LogOn(logon, kSiteTimeoutSeconds);
        }
        msLastRun = MsSince(tStart);
        const double msStall = meter.LongestMs();
        if (!fLoggedOn)
        {
            state.SkipWithError("no logon");
            return;
        }
        state.SetIterationTime(msLastRun / 1000.0);
        spreads.Add(msStall, msFloor, msLastRun);
    }
    spreads.Report(state, "logon_ms");
}
BENCHMARK(BM_UiStallDuringSlowLogon)
    ->ArgName("worker")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(kRepetitions)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// From the busy dialog's Cancel to the call's return, on a server that has stopped sending: range(0) 1 in the
// middle of a listing (aborted, the connection kept), 0 waiting for the greeting (the connection closed).
void BM_CancelLatency(benchmark::State& state)
{
    const bool fListing = state.range(0) != 0;
    nsTest::CReportRecorder report;
    std::vector<double> vLatencyMs;
    int nConnectedAfter = 0;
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
            // The engine makes sure of where the replies stand before it gives the connection back.
            server.On("NOOP", "200 ok");
        }
        else
            server.Pause(4000);
        server.Start();
        CServerConnection connection;
        CSiteRecord site = LoopbackSite(server.Port());
        site.SetTimeout(kSiteTimeoutSeconds);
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
        if (cancelled == Clock::time_point{})
        {
            state.SkipWithError("the busy dialog never offered Cancel");
            return;
        }
        const double msLatency = MsSince(cancelled);
        state.SetIterationTime(msLatency / 1000.0);
        vLatencyMs.push_back(msLatency);
        nConnectedAfter += connection.IsConnected() ? 1 : 0;
    }
    nsBench::ReportSpread(state, "cancel_to_return_ms", vLatencyMs);
    state.counters["connected_after"] = nConnectedAfter;
}
BENCHMARK(BM_CancelLatency)
    ->ArgName("listing")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(kRepetitions)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
