// Throughput of the listing parser on the lines a UNIX server sends most: files and folders, times and years,
// the odd link. A large listing is parsed line by line into one reused record, as the listing code does.

#include "ListingServer.h"
#include "ftp/ListParser.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace
{

const std::vector<std::wstring>& UnixLines()
{
    static const std::vector<std::wstring> vLines = {
        L"-rw-r--r--   1 ann      ann          1024 Mar 05 14:07 notes.txt",
        L"drwxr-xr-x   2 ann      ann          4096 Jan 01  2001 old",
        L"-rw-r--r--   1 ann      staff     5368709120 Jul 15 09:30 backup-2023-07-15.tar.gz",
        L"lrwxrwxrwx   1 root     root            7 Jan 10  2020 bin -> usr/bin",
        L"-rwxr-xr-x   1 ann      ann         18432 Dec 31 23:59 build script with spaces.sh",
        L"drwxrwxr-x   5 www-data www-data     4096 Oct 12 08:15 htdocs",
        L"-rw-------   1 ann      ann           220 Feb 28  2019 .bash_logout",
        L"-rw-r--r--   1 ann      ann      104857600 Nov 30 17:42 video.mp4",
    };
    return vLines;
}

void BM_ParseUnixLines(benchmark::State& state)
{
    const std::vector<std::wstring>& vLines = UnixLines();
    nsFTP::CFTPFileStatus status;
    for (auto _ : state)
        for (const std::wstring& strLine : vLines)
        {
            benchmark::DoNotOptimize(nsFTP::ParseListLine(strLine, status, 2023));
            benchmark::ClobberMemory();
        }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(vLines.size()));
}
BENCHMARK(BM_ParseUnixLines);

// The worst rejection: the scan runs through every column and only fails where the name should begin.
void BM_RejectUnixLineWithoutName(benchmark::State& state)
{
    const std::wstring strLine = L"-rw-r--r--   1 ann      ann          1024 Mar 05 14:07";
    nsFTP::CFTPFileStatus status;
    for (auto _ : state)
        benchmark::DoNotOptimize(nsFTP::ParseListLine(strLine, status, 2023));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RejectUnixLineWithoutName);

// The same 100 000 lines with TZ set (to the file the system's zone comes from) and with TZ unset, as desktops
// run: the figures of both and their ratio, from one run; the records must be the same.
std::vector<std::wstring> ListingLines(int nCount)
{
    const std::string strListing = nsBench::MakeUnixListing(nCount);
    std::vector<std::wstring> vLines;
    size_t nStart = 0;
    for (size_t nEnd; (nEnd = strListing.find("\r\n", nStart)) != std::string::npos; nStart = nEnd + 2)
        vLines.emplace_back(strListing.begin() + static_cast<long>(nStart),
                            strListing.begin() + static_cast<long>(nEnd));
    return vLines;
}
void SetZone(const char* pszZone)
{
    if (pszZone)
        setenv("TZ", pszZone, 1);
    else
        unsetenv("TZ");
    tzset();
}
void BM_ParseTzUnsetAgainstSet(benchmark::State& state)
{
    const std::vector<std::wstring> vLines = ListingLines(100000);
    std::optional<std::string> strOld;
    if (const char* psz = std::getenv("TZ")) strOld = psz;
    double fSetSec = 0, fUnsetSec = 0;
    bool fSame = true;
    std::vector<std::int64_t> vSet(vLines.size()), vUnset(vLines.size());
    for (auto _ : state)
    {
        for (const char* pszZone : {":/etc/localtime", static_cast<const char*>(nullptr)})
        {
            SetZone(pszZone);
            std::vector<std::int64_t>& vTimes = pszZone ? vSet : vUnset;
            nsFTP::CFTPFileStatus status;
            timespec ts0{}, ts1{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts0);
            for (size_t i = 0; i < vLines.size(); ++i)
            {
                nsFTP::ParseListLine(vLines[i], status, 2023);
                vTimes[i] = status.m_tModified;
            }
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts1);
            (pszZone ? fSetSec : fUnsetSec) +=
                static_cast<double>(ts1.tv_sec - ts0.tv_sec) + static_cast<double>(ts1.tv_nsec - ts0.tv_nsec) * 1e-9;
        }
        fSame = fSame && vSet == vUnset;
    }
    SetZone(strOld ? strOld->c_str() : nullptr);
    const double fLines = static_cast<double>(vLines.size()) * static_cast<double>(state.iterations());
    state.counters["set_Mlines_per_s"] = fLines / fSetSec / 1e6;
    state.counters["unset_Mlines_per_s"] = fLines / fUnsetSec / 1e6;
    state.counters["unset_to_set"] = fSetSec / fUnsetSec;
    state.counters["same_results"] = fSame ? 1 : 0;
}
BENCHMARK(BM_ParseTzUnsetAgainstSet)->Iterations(5)->Unit(benchmark::kMillisecond);
} // namespace
