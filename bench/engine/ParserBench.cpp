// Throughput of the listing parser on the lines a UNIX server sends most: files and folders, times and years,
// the odd link. Lines are parsed as a listing parses them: bytes from the wire, one parser for the listing, one
// reused record.

#include "ListingServer.h"
#include "ftp/ListParser.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace
{

// 2023-07-01 12:00 UTC, so that "h:mm" entries do not depend on the day the benchmark runs.
constexpr std::int64_t kNow = 1688212800;

std::vector<std::string> ListingLines(int nCount)
{
    const std::string strListing = nsBench::MakeUnixListing(nCount);
    std::vector<std::string> vLines;
    size_t nStart = 0;
    for (size_t nEnd; (nEnd = strListing.find("\r\n", nStart)) != std::string::npos; nStart = nEnd + 2)
        vLines.push_back(strListing.substr(nStart, nEnd - nStart));
    return vLines;
}

double ThreadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void SetZone(const char* pszZone)
{
    if (pszZone)
        setenv("TZ", pszZone, 1);
    else
        unsetenv("TZ");
    tzset();
}

void BM_ParseUnixLines(benchmark::State& state)
{
    const std::vector<std::string> vLines = ListingLines(1000);
    nsFTP::CListParser parser(kNow);
    nsFTP::CFTPFileStatus status;
    for (auto _ : state)
        for (const std::string& strLine : vLines)
        {
            benchmark::DoNotOptimize(parser.Parse(std::string_view(strLine), status));
            benchmark::ClobberMemory();
        }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(vLines.size()));
}
BENCHMARK(BM_ParseUnixLines);

// The same lines as a site on "Automatic" reads them: each text is decoded as UTF-8 where it is not ASCII.
void BM_ParseUnixLinesUtf8(benchmark::State& state)
{
    const std::vector<std::string> vLines = ListingLines(1000);
    nsFTP::CListParser parser(kNow, nsFTP::EWireCharset::Utf8);
    nsFTP::CFTPFileStatus status;
    for (auto _ : state)
        for (const std::string& strLine : vLines)
        {
            benchmark::DoNotOptimize(parser.Parse(std::string_view(strLine), status));
            benchmark::ClobberMemory();
        }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(vLines.size()));
}
BENCHMARK(BM_ParseUnixLinesUtf8);

// The worst rejection: the scan runs through every column and only fails where the name should begin.
void BM_RejectUnixLineWithoutName(benchmark::State& state)
{
    const std::string_view strLine = "-rw-r--r--   1 ann      ann          1024 Mar 05 14:07";
    nsFTP::CListParser parser(kNow);
    nsFTP::CFTPFileStatus status;
    for (auto _ : state)
        benchmark::DoNotOptimize(parser.Parse(strLine, status));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RejectUnixLineWithoutName);

// The same 100 000 lines with TZ set (to the file the system's zone comes from) and with TZ unset, as desktops
// run, each as one listing: lines per second of both (thread CPU time) and their ratio from one run, and
// whether both gave the same records. Before the zone was settled once per listing, TZ unset cost a stat of
// /etc/localtime per line and ran at a third of the speed.
void BM_ParseTzUnsetAgainstSet(benchmark::State& state)
{
    const std::vector<std::string> vLines = ListingLines(100000);
    std::optional<std::string> strOld;
    if (const char* psz = std::getenv("TZ")) strOld = psz;
    double fSetSec = 0, fUnsetSec = 0;
    bool fSame = true;
    std::vector<nsFTP::CFTPFileStatus> vSet(vLines.size()), vUnset(vLines.size());
    for (auto _ : state)
    {
        for (const char* pszZone : {":/etc/localtime", static_cast<const char*>(nullptr)})
        {
            SetZone(pszZone);
            std::vector<nsFTP::CFTPFileStatus>& vRecords = pszZone ? vSet : vUnset;
            const double fStart = ThreadSeconds();
            nsFTP::CListParser parser(kNow);
            for (size_t i = 0; i < vLines.size(); ++i)
                parser.Parse(std::string_view(vLines[i]), vRecords[i]);
            (pszZone ? fSetSec : fUnsetSec) += ThreadSeconds() - fStart;
        }
        fSame = fSame && vSet == vUnset;
    }
    SetZone(strOld ? strOld->c_str() : nullptr);
    const double fLines = static_cast<double>(vLines.size()) * static_cast<double>(state.iterations());
    state.counters["set_Mlines_per_s"] = fLines / fSetSec / 1e6;
    state.counters["unset_Mlines_per_s"] = fLines / fUnsetSec / 1e6;
    state.counters["unset_to_set"] = fSetSec / fUnsetSec;
    state.counters["goal_unset_to_set"] = 0.9;
    state.counters["same_results"] = fSame ? 1 : 0;
}
BENCHMARK(BM_ParseTzUnsetAgainstSet)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
