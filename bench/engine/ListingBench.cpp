// ListDirectory of a large folder against curl's LIST of the same folder from the same loopback server, in one
// run: time, and the memory the listing takes at its peak next to the size of the listing itself; and the same
// folder read with MLSD against LIST: the CPU time each costs the client.

#include "ListingServer.h"
#include "Spread.h"
#include "fixtures/ReportRecorder.h"
#include "fixtures/TestClient.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <vector>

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

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// One folder of Arg entries listed with MLSD by one client and with LIST by another (a site set to list with LIST),
// in alternating order, five times: the CPU time the listing costs the client's thread (the parse, the records; the
// server answers from memory), MLSD over LIST per repetition as min, median and max.
void BM_MachineListingAgainstList(benchmark::State& state)
{
    const int nEntries = static_cast<int>(state.range(0));
    nsBench::CListingServer server(nsBench::MakeUnixListing(nEntries), nsBench::MakeMachineListing(nEntries));
    nsTest::CReportRecorder report;
    nsTest::CTestClient machine(30), list(30);
    nsFTP::CLogonParameters logon;
    logon.m_strHost = L"127.0.0.1";
    logon.m_nPort = server.Port();
    logon.m_strUser = L"ann";
    logon.m_strPassword = L"secret";
    logon.m_eEncryption = nsFTP::EEncryption::Plain;
    logon.m_fExtensions = true;
    const bool fMachine = server.Port() != 0 && machine.LogOn(logon, 30);
    logon.m_fListWithList = true;
    if (!fMachine || !list.LogOn(logon, 30) || !machine.UsesMachineListings() || list.UsesMachineListings())
    {
        state.SkipWithError("logon failed, or MLSD not used where it should be");
        return;
    }
    constexpr int kRepetitions = 5;
    std::vector<double> vRatios, vMachineMs, vListMs;
    for (auto _ : state)
    {
        for (int nRepetition = 0; nRepetition < kRepetitions; ++nRepetition)
        {
            double aCpu[2] = {};
            for (int i = 0; i < 2; ++i)
            {
                const int nWhich = nsBench::RotatedOrder(2, nRepetition)[static_cast<size_t>(i)]; // 0 MLSD, 1 LIST
                nsFTP::TFileStatusSequence vEntries;
                const double fCpu0 = ThreadCpuSeconds();
                const bool fListed = (nWhich == 0 ? machine : list).ListDirectory(L"/", vEntries, true);
                aCpu[nWhich] = ThreadCpuSeconds() - fCpu0;
                // Every entry, and the facts of the last one: a listing that went wrong measures nothing.
                const nsFTP::CFTPFileStatus* pLast = vEntries.empty() ? nullptr : &*vEntries.back();
                if (!fListed || vEntries.size() != static_cast<size_t>(nEntries) || !pLast ||
                    pLast->m_nSizeKnown != 1 || pLast->m_tModified == 0 || pLast->m_strOwner != L"ann" ||
                    pLast->m_strAttributes.size() != 10)
                {
                    state.SkipWithError(nWhich == 0 ? "the MLSD listing is not whole"
                                                    : "the LIST listing is not whole");
                    return;
                }
            }
            vRatios.push_back(aCpu[0] / aCpu[1]);
            vMachineMs.push_back(aCpu[0] * 1000);
            vListMs.push_back(aCpu[1] * 1000);
        }
    }
    state.counters["entries"] = nEntries;
    nsBench::ReportSpread(state, "mlsd_cpu_ms", vMachineMs);
    nsBench::ReportSpread(state, "list_cpu_ms", vListMs);
    nsBench::ReportSpread(state, "mlsd_to_list", vRatios);
}
BENCHMARK(BM_MachineListingAgainstList)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
