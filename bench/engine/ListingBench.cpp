// ListDirectory of a large folder against curl's LIST of the same folder from the same loopback server, in one
// run: time, and the memory the listing takes at its peak next to the size of the listing itself.

#include "ListingServer.h"
#include "fixtures/ReportRecorder.h"
#include "fixtures/TestClient.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{

void BM_ListDirectoryAgainstCurl(benchmark::State& state)
{
    const int nEntries = static_cast<int>(state.range(0));
    nsBench::CListingServer server(nsBench::MakeUnixListing(nEntries));
    if (server.Port() == 0)
    {
        state.SkipWithError("no listening port");
        return;
    }
    nsTest::CReportRecorder report;
    nsTest::CTestClient client(30);
    if (!client.LogOnTo(server.Port(), L"ann", L"secret", 30))
    {
        state.SkipWithError("logon failed");
        return;
    }
    double fEngineSec = 0, fCurlSec = 0;
    long nPeakKiB = 0, nCurlKiB = 0;
    size_t nListed = 0;
    for (auto _ : state)
    {
        const nsBench::CCurlRun curl = nsBench::RunCurlList(server.Port());
        if (!curl.fOk)
        {
            state.SkipWithError("curl failed");
            return;
        }
        fCurlSec += curl.fSeconds;
        nCurlKiB = std::max(nCurlKiB, curl.nMaxRssKiB);

        nsBench::ResetPeakMemory();
        const long nBefore = nsBench::ResidentKiB();
        const auto t0 = std::chrono::steady_clock::now();
        {
            nsFTP::TFileStatusSequence vEntries;
            if (!client.ListDirectory(L"/", vEntries, true))
            {
                state.SkipWithError("listing failed");
                return;
            }
            nListed = vEntries.size();
            // The peak is taken with the entries still held, as a caller holds them.
            nPeakKiB = std::max(nPeakKiB, nsBench::PeakResidentKiB() - nBefore);
        }
        fEngineSec += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const double fRounds = static_cast<double>(state.iterations());
    const double fListingMiB = static_cast<double>(server.ListingSize()) / (1024.0 * 1024.0);
    state.counters["entries"] = static_cast<double>(nListed);
    state.counters["engine_s"] = fEngineSec / fRounds;
    state.counters["curl_s"] = fCurlSec / fRounds;
    state.counters["engine_to_curl"] = fEngineSec / fCurlSec;
    state.counters["listing_MiB"] = fListingMiB;
    state.counters["peak_MiB"] = static_cast<double>(nPeakKiB) / 1024.0;
    state.counters["peak_to_listing"] = static_cast<double>(nPeakKiB) / 1024.0 / fListingMiB;
    state.counters["curl_rss_MiB"] = static_cast<double>(nCurlKiB) / 1024.0;
}
BENCHMARK(BM_ListDirectoryAgainstCurl)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

// A hostile listing: 16 MiB of three-byte lines, each one an entry, well within the byte cap. What it costs
// before the listing stops (at the entry cap) or ends: time, peak memory, entries.
void BM_ListDirectoryTinyLines(benchmark::State& state)
{
    std::string strListing;
    while (strListing.size() < 16 * 1024 * 1024)
        strListing += "+\t\n";
    nsBench::CListingServer server(std::move(strListing));
    nsTest::CReportRecorder report;
    nsTest::CTestClient client(30);
    if (server.Port() == 0 || !client.LogOnTo(server.Port(), L"ann", L"secret", 30))
    {
        state.SkipWithError("no server");
        return;
    }
    double fSec = 0;
    long nPeakKiB = 0;
    size_t nListed = 0;
    bool fListed = false;
    for (auto _ : state)
    {
        nsBench::ResetPeakMemory();
        const long nBefore = nsBench::ResidentKiB();
        const auto t0 = std::chrono::steady_clock::now();
        {
            nsFTP::TFileStatusSequence vEntries;
            fListed = client.ListDirectory(L"/", vEntries, true);
            nListed = fListed ? vEntries.size() : 0;
            nPeakKiB = std::max(nPeakKiB, nsBench::PeakResidentKiB() - nBefore);
        }
        fSec += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // Listed in full (1), or stopped with a message (0).
    state.counters["listed"] = fListed ? 1 : 0;
    state.counters["messages"] = static_cast<double>(report.Errors().size());
    state.counters["entries"] = static_cast<double>(nListed);
    state.counters["s"] = fSec / static_cast<double>(state.iterations());
    state.counters["peak_MiB"] = static_cast<double>(nPeakKiB) / 1024.0;
    state.counters["listing_MiB"] = static_cast<double>(server.ListingSize()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ListDirectoryTinyLines)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
