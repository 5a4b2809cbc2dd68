// Cost of one registry call on a large file, next to the floor of reading the same file into memory, measured in
// the same run: listing every name, querying one value, and changing one value (which rewrites the file).

#include "platform/Registry.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace
{

const std::wstring kKey = L"SOFTWARE\\Ravelin FTPClient\\Sites";

class CBenchFolder
{
public:
    CBenchFolder()
    {
        std::string strTemplate = (std::filesystem::temp_directory_path() / "ravelin-bench-XXXXXX").string();
        if (::mkdtemp(strTemplate.data()) != nullptr) m_strFolder = strTemplate;
        ::setenv(CRegistry::kFileVariable, File().c_str(), 1);
    }
    ~CBenchFolder()
    {
        ::unsetenv(CRegistry::kFileVariable);
        std::error_code ec;
        if (!m_strFolder.empty()) std::filesystem::remove_all(m_strFolder, ec);
    }
    bool IsValid() const { return !m_strFolder.empty(); }
    std::string File() const { return m_strFolder + "/registry"; }

private:
    std::string m_strFolder;
};

// The text of a file as the registry writes it: one key holding nValues values of nBytes bytes each (4 gives
// dwords).
std::string MakeText(int nValues, std::size_t nBytes)
{
    std::string strText = "[SOFTWARE\\Ravelin FTPClient\\Sites]\n";
    char szLine[64];
    for (int i = 0; i < nValues; ++i)
    {
        if (nBytes == 4)
        {
            std::snprintf(szLine, sizeof szLine, "\"Value %07d\"=dword:%08x\n", i, static_cast<unsigned>(i));
            strText += szLine;
            continue;
        }
        std::snprintf(szLine, sizeof szLine, "\"Site %07d\"=hex:", i);
        strText += szLine;
        for (std::size_t n = 0; n < nBytes; ++n)
            strText += n == 0 ? "a7" : ",a7";
        strText += '\n';
    }
    return strText;
}

// Puts strText in place as another program would: a new file renamed over the old one.
bool ReplaceFile(const std::string& strPath, const std::string& strText)
{
    const std::string strNew = strPath + ".new";
    std::FILE* pFile = std::fopen(strNew.c_str(), "wb");
    if (!pFile) return false;
    const bool fWritten = std::fwrite(strText.data(), 1, strText.size(), pFile) == strText.size();
    return std::fclose(pFile) == 0 && fWritten && std::rename(strNew.c_str(), strPath.c_str()) == 0;
}

std::size_t ReadWholeFile(const std::string& strPath)
{
    std::string strBytes;
    const int nFd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (nFd < 0) return 0;
    char szBuffer[65536];
    ssize_t nRead;
    while ((nRead = ::read(nFd, szBuffer, sizeof szBuffer)) > 0)
        strBytes.append(szBuffer, static_cast<std::size_t>(nRead));
    ::close(nFd);
    return strBytes.size();
}

double Seconds(std::chrono::steady_clock::time_point t0, std::chrono::steady_clock::time_point t1)
{
    return std::chrono::duration<double>(t1 - t0).count();
}

// Per round: the floor; listing the names right after another program replaced the file (it must be read and
// parsed); listing them again (unchanged file); querying one value; changing one value (the file is rewritten).
void RunCalls(benchmark::State& state, std::size_t nBytes)
{
    CBenchFolder folder;
    const int nValues = static_cast<int>(state.range(0));
    const std::string strText = MakeText(nValues, nBytes);
    if (!folder.IsValid())
    {
        state.SkipWithError("no temporary folder");
        return;
    }
    wchar_t szName[32];
    std::swprintf(szName, std::size(szName), nBytes == 4 ? L"Value %07d" : L"Site %07d", nValues / 2);
    const std::wstring strName = szName;
    double fFloor = 0, fChanged = 0, fUnchanged = 0, fQuery = 0, fSet = 0;
    std::uint32_t nRound = 0;
    for (auto _ : state)
    {
        if (!ReplaceFile(folder.File(), strText))
        {
            state.SkipWithError("cannot write the file");
            return;
        }
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ReadWholeFile(folder.File()));
        const auto t1 = std::chrono::steady_clock::now();
        const auto vNames = CRegistry::EnumValueNames(kKey);
        const auto t2 = std::chrono::steady_clock::now();
        const auto vAgain = CRegistry::EnumValueNames(kKey);
        const auto t3 = std::chrono::steady_clock::now();
        const auto value = CRegistry::QueryValue(kKey, strName);
        const auto t4 = std::chrono::steady_clock::now();
        const bool fSetDone = CRegistry::SetDword(kKey, L"Changed", ++nRound);
        const auto t5 = std::chrono::steady_clock::now();
        if (vNames.size() != static_cast<std::size_t>(nValues) || vAgain != vNames || !value || !fSetDone)
        {
            state.SkipWithError("the registry did not give back what the file holds");
            return;
        }
        fFloor += Seconds(t0, t1);
        fChanged += Seconds(t1, t2);
        fUnchanged += Seconds(t2, t3);
        fQuery += Seconds(t3, t4);
        fSet += Seconds(t4, t5);
    }
    const double fRounds = static_cast<double>(state.iterations());
    state.counters["floor_ms"] = fFloor / fRounds * 1000;
    state.counters["enum_new_file_ms"] = fChanged / fRounds * 1000;
    state.counters["enum_same_file_ms"] = fUnchanged / fRounds * 1000;
    state.counters["query_ms"] = fQuery / fRounds * 1000;
    state.counters["set_ms"] = fSet / fRounds * 1000;
    state.counters["enum_new_file_to_floor"] = fChanged / fFloor;
    state.counters["set_to_floor"] = fSet / fFloor;
}

void BM_RegistryDwords(benchmark::State& state)
{
    RunCalls(state, 4);
}
BENCHMARK(BM_RegistryDwords)->Arg(10000)->Arg(20000)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

// Site-sized values: the file grows by about 3.6 KB per value.
void BM_RegistrySites(benchmark::State& state)
{
    RunCalls(state, 1192);
}
BENCHMARK(BM_RegistrySites)->Arg(1000)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
