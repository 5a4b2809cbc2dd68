// ReadListing (the server's listing into sorted records) against curl's LIST of the same folder from the same
// loopback server, in one run; and a folder of a million entries: time and peak memory.

#include "connection/ServerConnection.h"
#include "engine/ListingServer.h"
#include "fixtures/ReportRecorder.h"
#include "helpers/LoopbackSite.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{

// One ReadListing's figures: its wall time, the growth of resident memory at its peak above the
// level before it, and how many records it produced.
struct CRound
{
    double fSeconds = 0;
    long nPeakKiB = 0;
    size_t nRecords = 0;
};

bool ReadOnce(CServerConnection& connection, CRound& round)
{
    // The previous listing goes first, so that the peak is this listing's alone.
    connection.SetListing({});
    // The peak is reset so that PeakResidentKiB reports only the maximum reached during this
    // listing; subtracting nBefore leaves the listing's own growth.
    nsBench::ResetPeakMemory();
    const long nBefore = nsBench::ResidentKiB();
    const auto t0 = std::chrono::steady_clock::now();
    if (!connection.ReadListing()) return false;
    round.fSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    round.nPeakKiB = nsBench::PeakResidentKiB() - nBefore;
    // When ReadListing fails, the round keeps the figures of the previous call.
    round.nRecords = connection.GetListing().size();
    return true;
}

void BM_ReadListingAgainstCurl(benchmark::State& state)
{
    // range(0) is the number of entries in the folder the loopback server sends.
    nsBench::CListingServer server(nsBench::MakeUnixListing(static_cast<int>(state.range(0))));
    nsTest::CReportRecorder report;
    CServerConnection connection;
    // Port 0 means the server could not listen; either failure skips the benchmark before any
    // round.
    if (server.Port() == 0 || !connection.Connect(LoopbackSite(server.Port())))
    {
        state.SkipWithError("no server");
        return;
    }
    double fReadSec = 0, fCurlSec = 0;
    long nPeakKiB = 0;
    CRound round;
    for (auto _ : state)
    {
        // Each round runs curl's LIST first, against the same server, so both reads of a round are
        // close together in time.
        const nsBench::CCurlRun curl = nsBench::RunCurlList(server.Port());
        if (!curl.fOk || !ReadOnce(connection, round))
        {
            state.SkipWithError("listing failed");
            return;
        }
        fCurlSec += curl.fSeconds;
        fReadSec += round.fSeconds;
        // Times are summed over the rounds, while the peak is the largest of any round.
        nPeakKiB = std::max(nPeakKiB, round.nPeakKiB);
    }
    const double fRounds = static_cast<double>(state.iterations());
    const double fListingMiB = static_cast<double>(server.ListingSize()) / (1024.0 * 1024.0);
    state.counters["records"] = static_cast<double>(round.nRecords);
    state.counters["read_s"] = fReadSec / fRounds;
    state.counters["curl_s"] = fCurlSec / fRounds;
    // A ratio of summed times: three reads of 0.3 s each against curl's 0.1 s each give 0.9 / 0.3
    // = 3.
    state.counters["read_to_curl"] = fReadSec / fCurlSec;
    state.counters["peak_MiB"] = static_cast<double>(nPeakKiB) / 1024.0;
    // Peak growth over the listing's size: a 70 MiB peak on a 7 MiB listing gives 10.
    state.counters["peak_to_listing"] = static_cast<double>(nPeakKiB) / 1024.0 / fListingMiB;
}
// 100000 entries, three rounds, times shown in milliseconds.
BENCHMARK(BM_ReadListingAgainstCurl)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

// Goal: within 10 s and under 1 GiB.
void BM_ReadListingMillion(benchmark::State& state)
{
    nsBench::CListingServer server(nsBench::MakeUnixListing(1000000));
    nsTest::CReportRecorder report;
    CServerConnection connection;
    if (server.Port() == 0 || !connection.Connect(LoopbackSite(server.Port())))
    {
        state.SkipWithError("no server");
        return;
    }
    CRound round;
    double fSec = 0;
    long nPeakKiB = 0;
    for (auto _ : state)
    {
        if (!ReadOnce(connection, round))
        {
            state.SkipWithError("listing failed");
            return;
        }
        fSec += round.fSeconds;
        nPeakKiB = std::max(nPeakKiB, round.nPeakKiB);
    }
    state.counters["records"] = static_cast<double>(round.nRecords);
    state.counters["read_s"] = fSec / static_cast<double>(state.iterations());
    // The limits are recorded beside the figures for comparison; nothing here fails when they are
    // exceeded.
    state.counters["limit_s"] = 10;
    state.counters["peak_MiB"] = static_cast<double>(nPeakKiB) / 1024.0;
    state.counters["limit_MiB"] = 1024;
    state.counters["listing_MiB"] = static_cast<double>(server.ListingSize()) / (1024.0 * 1024.0);
}
// A single round of the million-entry folder.
BENCHMARK(BM_ReadListingMillion)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // When no platform is chosen, Qt runs offscreen, so no display is needed; a value already set
    // by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The QApplication is created before any benchmark runs and lives until all have finished.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
