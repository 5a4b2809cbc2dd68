// Transfer jobs through CUploadDlg (offscreen) against vsftpd on loopback, next to bare 1 KiB poll-and-recv and
// poll-and-send loops over the same kind of data connection in the same run: the ratio of the two, how many
// progress updates the dialog showed and how busy its UI thread was, how long a Cancel at full speed takes to
// close the dialog, files per second for 10 000 small files, and what a download taken up again half-way costs
// against a whole one.
//
// Argument "hook": 0 runs without an activity hook, 1 with the program's own (CActivityHook) installed.

#include "Vsftpd.h"

#include "connection/ServerConnection.h"
#include "fixtures/PyFtpServer.h"
#include "fixtures/TestClient.h"
#include "jobs/UploadDlg.h"
#include "jobs/work/JobHost.h"
#include "jobs/work/LocalFile.h"
#include "jobs/work/LocalPath.h"
#include "platform/ActivityHook.h"
#include "platform/MessageBridge.h"

#include <QTimer>

#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kBigSize = std::int64_t{256} * 1024 * 1024;
constexpr int kSmallCount = 10000;
constexpr int kSmallSize = 1024;
constexpr int kBlock = 1024;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::wstring Wide(const std::string& str)
{
    return WideFromLocalBytes(str);
}

void WriteBigFile(const std::string& strPath)
{
    std::ofstream out(strPath, std::ios::binary);
    const std::string strChunk(1024 * 1024, '\x5a');
    for (std::int64_t n = 0; n < kBigSize; n += static_cast<std::int64_t>(strChunk.size()))
        out.write(strChunk.data(), static_cast<std::streamsize>(strChunk.size()));
}

void WriteSmallFiles(const std::string& strFolder)
{
    fs::create_directories(strFolder);
    const std::string strContent(kSmallSize, 's');
    for (int n = 0; n < kSmallCount; ++n)
        std::ofstream(strFolder + "/f" + std::to_string(n), std::ios::binary) << strContent;
}

// ---- the bare loops: the engine opens and closes the transfer, plain poll and recv or send move the data ----

std::int64_t BareDownload(nsTest::CTestClient& client, const std::wstring& strPath)
{
    auto pData = client.OpenTransfer(strPath, true, false);
    if (!pData) return -1;
    char buffer[kBlock];
    std::int64_t nTotal = 0;
    const int fd = pData->GetHandle();
    for (;;)
    {
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, 10000) <= 0) break;
        const ssize_t n = ::recv(fd, buffer, kBlock, 0);
        if (n <= 0) break;
        nTotal += n;
    }
    return client.CloseTransfer(std::move(pData)) ? nTotal : -1;
}

std::int64_t BareUpload(nsTest::CTestClient& client, const std::wstring& strPath, const char* pData, std::int64_t nSize)
{
    auto pSocket = client.OpenTransfer(strPath, true, true);
    if (!pSocket) return -1;
    const int fd = pSocket->GetHandle();
    std::int64_t nTotal = 0;
    while (nTotal < nSize)
    {
        const int nBlock = static_cast<int>(std::min<std::int64_t>(kBlock, nSize - nTotal));
        int nSent = 0;
        while (nSent < nBlock)
        {
            pollfd pfd{fd, POLLOUT, 0};
            if (::poll(&pfd, 1, 10000) <= 0) break;
            const ssize_t n = ::send(fd, pData + (nTotal + nSent) % kBlock, nBlock - nSent, MSG_NOSIGNAL);
            if (n <= 0) break;
            nSent += static_cast<int>(n);
        }
        if (nSent < nBlock) break;
        nTotal += nSent;
    }
    return client.CloseTransfer(std::move(pSocket)) ? nTotal : -1;
}

// The same loops with the job's local file work: writing what arrives, reading what goes, 64 KiB at a time.
std::int64_t BareDownloadToFile(nsTest::CTestClient& client, const std::wstring& strPath, const std::string& strFile)
{
    CLocalFile file;
    auto pData = client.OpenTransfer(strPath, true, false);
    if (!pData || !file.OpenWrite(strFile)) return -1;
    char buffer[kBlock];
    std::int64_t nTotal = 0;
    const int fd = pData->GetHandle();
    for (;;)
    {
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, 10000) <= 0) break;
        const ssize_t n = ::recv(fd, buffer, kBlock, 0);
        if (n <= 0 || !file.Write(buffer, static_cast<size_t>(n))) break;
        nTotal += n;
    }
    const bool fClosed = file.Close();
    return client.CloseTransfer(std::move(pData)) && fClosed ? nTotal : -1;
}

std::int64_t BareUploadFromFile(nsTest::CTestClient& client, const std::wstring& strPath, const std::string& strFile)
{
    CLocalFile file;
    auto pSocket = client.OpenTransfer(strPath, true, true);
    if (!pSocket || !file.OpenRead(strFile)) return -1;
    const int fd = pSocket->GetHandle();
    char buffer[kBlock];
    std::int64_t nTotal = 0;
    for (long nRead; (nRead = file.Read(buffer, kBlock)) > 0;)
    {
        long nSent = 0;
        while (nSent < nRead)
        {
            pollfd pfd{fd, POLLOUT, 0};
            if (::poll(&pfd, 1, 10000) <= 0) break;
            const ssize_t n = ::send(fd, buffer + nSent, static_cast<size_t>(nRead - nSent), MSG_NOSIGNAL);
            if (n <= 0) break;
            nSent += n;
        }
        if (nSent < nRead) break;
        nTotal += nSent;
    }
    return client.CloseTransfer(std::move(pSocket)) ? nTotal : -1;
}

// ---- the program's side ----

// A vsftpd, a connection logged on to it as the program would, the message boxes answered, and the activity
// hook as the argument says.
class CBench
{
public:
    explicit CBench(benchmark::State& state)
    {
        if (!m_server.Start())
        {
            state.SkipWithError(m_server.Error().c_str());
            return;
        }
        CSiteRecord site;
        site.SetHost(L"127.0.0.1");
        site.SetPort(m_server.Port());
        site.SetAnonymous(true);
        site.SetPassive(true);
        site.SetTimeout(60);
        if (!m_connection.Connect(site) || !m_client.LogOnTo(m_server.Port(), L"anonymous", L"x", 60))
        {
            state.SkipWithError("logon failed");
            return;
        }
        if (state.range(0) != 0) m_pHook.emplace();
        m_strLocal = m_temp.Path();
        m_fReady = true;
    }

    bool Ready() const { return m_fReady; }
    const std::string& Remote() const { return m_server.Root(); }
    const std::string& Local() const { return m_strLocal; }
    nsTest::CTestClient& Client() { return m_client; }
    CServerConnection& Connection() { return m_connection; }

private:
    CVsftpd m_server;
    CServerConnection m_connection;
    nsTest::CTestClient m_client{60};
    nsTest::CTempFolder m_temp;
    std::string m_strLocal;
    CMessageBridge m_bridge;
    nsUi::CMessageBoxAutoAnswer m_answer;
    std::optional<CActivityHook> m_pHook;
    bool m_fReady = false;
};

struct CDialogRun
{
    double fSeconds = 0;
    double fUiCpuSeconds = 0;
    std::uint64_t nUpdates = 0;
    int nResult = -1;
    std::vector<CItemResult> vResults;
};

CDialogRun RunDialog(CServerConnection& connection, std::unique_ptr<CTransferList> pList,
                     const std::wstring& strDestination, int nKind)
{
    CUploadDlg dlg(&connection, std::move(pList), strDestination, nKind);
    dlg.SetReplaceHook([](const CUploadDlg::CReplaceTexts&) { return true; });
    CDialogRun run;
    const double fCpu0 = ThreadCpuSeconds();
    const auto t0 = Clock::now();
    run.nResult = dlg.exec();
    run.fSeconds = Seconds(Clock::now() - t0);
    run.fUiCpuSeconds = ThreadCpuSeconds() - fCpu0;
    run.nUpdates = dlg.ProgressUpdates();
    run.vResults = dlg.Results();
    return run;
}

void Report(benchmark::State& state, double fMiB, double fBareSec, double fBareFileSec, const CDialogRun& total)
{
    state.counters["dialog_MiB_per_s"] = fMiB / total.fSeconds;
    state.counters["bare_MiB_per_s"] = fMiB / fBareSec;
    state.counters["dialog_to_bare"] = fBareSec / total.fSeconds;
    state.counters["dialog_to_bare_with_file"] = fBareFileSec / total.fSeconds;
    state.counters["updates_per_s"] = static_cast<double>(total.nUpdates) / total.fSeconds;
    state.counters["ui_thread_cores"] = total.fUiCpuSeconds / total.fSeconds;
}

void Accumulate(CDialogRun& total, const CDialogRun& run)
{
    total.fSeconds += run.fSeconds;
    total.fUiCpuSeconds += run.fUiCpuSeconds;
    total.nUpdates += run.nUpdates;
}

void BM_Download256MiB(benchmark::State& state)
{
    CBench bench(state);
    if (!bench.Ready()) return;
    const std::string strRemote = bench.Remote() + "/big.bin";
    WriteBigFile(strRemote);
    double fBareSec = 0, fBareFileSec = 0;
    CDialogRun total;
    int nRounds = 0;
    for (auto _ : state)
    {
        auto t0 = Clock::now();
        const std::int64_t nBare = BareDownload(bench.Client(), Wide(strRemote));
        fBareSec += Seconds(Clock::now() - t0);
        t0 = Clock::now();
        const std::int64_t nBareFile = BareDownloadToFile(bench.Client(), Wide(strRemote), bench.Local() + "/bare.bin");
        fBareFileSec += Seconds(Clock::now() - t0);
        auto pList = NewTransferList(&bench.Connection());
        pList->Add(false, L"big.bin", Wide(strRemote), kBigSize, 0);
        const CDialogRun run = RunDialog(bench.Connection(), std::move(pList), Wide(bench.Local()), JOB_DOWNLOAD);
        if (nBare != kBigSize || nBareFile != kBigSize || run.nResult != QDialog::Accepted ||
            fs::file_size(bench.Local() + "/big.bin") != kBigSize)
        {
            state.SkipWithError("short download");
            return;
        }
        Accumulate(total, run);
        ++nRounds;
    }
    Report(state, 256.0 * nRounds, fBareSec, fBareFileSec, total);
}
BENCHMARK(BM_Download256MiB)->ArgName("hook")->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

void BM_Upload256MiB(benchmark::State& state)
{
    CBench bench(state);
    if (!bench.Ready()) return;
    const std::string strLocal = bench.Local() + "/big.bin";
    WriteBigFile(strLocal);
    const std::string strBlock(kBlock, '\x5a');
    double fBareSec = 0, fBareFileSec = 0;
    CDialogRun total;
    int nRounds = 0;
    for (auto _ : state)
    {
        auto t0 = Clock::now();
        const std::int64_t nBare =
            BareUpload(bench.Client(), Wide(bench.Remote() + "/bare.bin"), strBlock.data(), kBigSize);
        fBareSec += Seconds(Clock::now() - t0);
        t0 = Clock::now();
        const std::int64_t nBareFile = BareUploadFromFile(bench.Client(), Wide(bench.Remote() + "/bare.bin"), strLocal);
        fBareFileSec += Seconds(Clock::now() - t0);
        auto pList = NewTransferList(&bench.Connection());
        pList->Add(false, L"big.bin", Wide(strLocal), kBigSize, 0);
        const CDialogRun run = RunDialog(bench.Connection(), std::move(pList), Wide(bench.Remote()), JOB_UPLOAD);
        if (nBare != kBigSize || nBareFile != kBigSize || run.nResult != QDialog::Accepted ||
            fs::file_size(bench.Remote() + "/big.bin") != kBigSize)
        {
            state.SkipWithError("short upload");
            return;
        }
        Accumulate(total, run);
        ++nRounds;
    }
    Report(state, 256.0 * nRounds, fBareSec, fBareFileSec, total);
}
BENCHMARK(BM_Upload256MiB)->ArgName("hook")->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

bool SameContent(const std::string& strA, const std::string& strB)
{
    std::ifstream a(strA, std::ios::binary);
    std::ifstream b(strB, std::ios::binary);
    std::vector<char> vA(1024 * 1024), vB(1024 * 1024);
    for (;;)
    {
        a.read(vA.data(), static_cast<std::streamsize>(vA.size()));
        b.read(vB.data(), static_cast<std::streamsize>(vB.size()));
        if (a.gcount() != b.gcount() || !std::equal(vA.begin(), vA.begin() + a.gcount(), vB.begin())) return false;
        if (a.gcount() == 0) return true;
    }
}

// A download taken up again where an earlier one stopped (a partial file of 128 MiB of the job's own), against the
// whole download, both through the dialog: the bytes the server sends for each (the job counts what arrives on
// the data connection; the rest comes from the partial file), the time, and the two results compared byte for
// byte.
void BM_ResumedDownload256MiB(benchmark::State& state)
{
    CBench bench(state);
    if (!bench.Ready()) return;
    const std::string strRemote = bench.Remote() + "/big.bin";
    WriteBigFile(strRemote);
    constexpr std::int64_t kHave = kBigSize / 2;
    double fFullSec = 0, fResumedSec = 0;
    std::uint64_t nFullSent = 0, nResumedSent = 0;
    for (auto _ : state)
    {
        const std::string strFull = bench.Local() + "/full";
        const std::string strResumed = bench.Local() + "/resumed";
        for (const std::string& strFolder : {strFull, strResumed})
        {
            fs::remove_all(strFolder);
            fs::create_directories(strFolder);
        }
        {
            std::ofstream partial(strResumed + "/big.bin.partial", std::ios::binary);
            const std::string strChunk(1024 * 1024, '\x5a');
            for (std::int64_t n = 0; n < kHave; n += static_cast<std::int64_t>(strChunk.size()))
                partial.write(strChunk.data(), static_cast<std::streamsize>(strChunk.size()));
        }
        fs::permissions(strResumed + "/big.bin.partial", fs::perms::owner_read | fs::perms::owner_write);

        CDialogRun runs[2];
        for (int n = 0; n < 2; ++n)
        {
            auto pList = NewTransferList(&bench.Connection());
            pList->Add(false, L"big.bin", Wide(strRemote), kBigSize, 0);
            runs[n] =
                RunDialog(bench.Connection(), std::move(pList), Wide(n == 0 ? strFull : strResumed), JOB_DOWNLOAD);
            if (runs[n].nResult != QDialog::Accepted || runs[n].vResults.size() != 1 ||
                runs[n].vResults[0].eResult != EItemResult::Done)
            {
                state.SkipWithError("download failed");
                return;
            }
        }
        if (runs[1].vResults[0].nResumedAt != static_cast<std::uint64_t>(kHave) ||
            !SameContent(strFull + "/big.bin", strResumed + "/big.bin"))
        {
            state.SkipWithError("the resumed download is not the whole one");
            return;
        }
        fFullSec += runs[0].fSeconds;
        fResumedSec += runs[1].fSeconds;
        nFullSent += runs[0].vResults[0].nSize - runs[0].vResults[0].nResumedAt;
        nResumedSent += runs[1].vResults[0].nSize - runs[1].vResults[0].nResumedAt;
    }
    state.counters["full_MiB_sent"] = static_cast<double>(nFullSent) / (1024.0 * 1024.0) / state.iterations();
    state.counters["resumed_MiB_sent"] = static_cast<double>(nResumedSent) / (1024.0 * 1024.0) / state.iterations();
    state.counters["sent_resumed_to_full"] = static_cast<double>(nResumedSent) / static_cast<double>(nFullSent);
    state.counters["time_resumed_to_full"] = fResumedSec / fFullSec;
}
BENCHMARK(BM_ResumedDownload256MiB)->ArgName("hook")->Arg(1)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

// Cancel pressed while a download runs at full speed: from the press to the dialog's end.
void BM_CancelAtFullSpeed(benchmark::State& state)
{
    CBench bench(state);
    if (!bench.Ready()) return;
    const std::string strRemote = bench.Remote() + "/big.bin";
    WriteBigFile(strRemote);
    double fTotalMs = 0, fMaxMs = 0;
    int nRounds = 0;
    for (auto _ : state)
    {
        auto pList = NewTransferList(&bench.Connection());
        pList->Add(false, L"big.bin", Wide(strRemote), kBigSize, 0);
        CUploadDlg dlg(&bench.Connection(), std::move(pList), Wide(bench.Local()), JOB_DOWNLOAD);
        dlg.SetReplaceHook([](const CUploadDlg::CReplaceTexts&) { return true; });
        double fMs = -1;
        QTimer::singleShot(300, &dlg,
                           [&]
                           {
                               const auto t0 = Clock::now();
                               dlg.reject();
                               fMs = Seconds(Clock::now() - t0) * 1000;
                           });
        if (dlg.exec() != QDialog::Rejected || fMs < 0)
        {
            state.SkipWithError("the job ended before the Cancel");
            return;
        }
        fTotalMs += fMs;
        fMaxMs = std::max(fMaxMs, fMs);
        ++nRounds;
    }
    state.counters["cancel_ms_mean"] = fTotalMs / nRounds;
    state.counters["cancel_ms_max"] = fMaxMs;
}
BENCHMARK(BM_CancelAtFullSpeed)->ArgName("hook")->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

// 10 000 files of 1 KiB down (a folder walk, then one RETR each) and up, against one bare loop per file.
void BM_SmallFiles10k(benchmark::State& state)
{
    CBench bench(state);
    if (!bench.Ready()) return;
    const std::string strServerFolder = bench.Remote() + "/small";
    const std::string strLocalFolder = bench.Local() + "/small";
    WriteSmallFiles(strServerFolder);
    WriteSmallFiles(strLocalFolder);
    const std::string strBlock(kSmallSize, 's');
    double fBareDownSec = 0, fBareUpSec = 0;
    CDialogRun down, up;
    int nRounds = 0;
    for (auto _ : state)
    {
        auto t0 = Clock::now();
        for (int n = 0; n < kSmallCount; ++n)
            if (BareDownload(bench.Client(), Wide(strServerFolder + "/f" + std::to_string(n))) != kSmallSize)
            {
                state.SkipWithError("short bare download");
                return;
            }
        fBareDownSec += Seconds(Clock::now() - t0);
        fs::create_directories(bench.Remote() + "/bare");
        t0 = Clock::now();
        for (int n = 0; n < kSmallCount; ++n)
        {
            const std::string strName = "/f" + std::to_string(n);
            char buffer[kSmallSize];
            std::ifstream(strLocalFolder + strName, std::ios::binary).read(buffer, kSmallSize);
            if (BareUpload(bench.Client(), Wide(bench.Remote() + "/bare" + strName), buffer, kSmallSize) != kSmallSize)
            {
                state.SkipWithError("short bare upload");
                return;
            }
        }
        fBareUpSec += Seconds(Clock::now() - t0);

        const std::string strDown = bench.Local() + "/down";
        fs::remove_all(strDown);
        fs::create_directories(strDown);
        auto pDown = NewTransferList(&bench.Connection());
        pDown->Add(true, L"small", Wide(strServerFolder), 0, 0);
        const CDialogRun runDown = RunDialog(bench.Connection(), std::move(pDown), Wide(strDown), JOB_DOWNLOAD);
        const std::string strUp = bench.Remote() + "/up";
        fs::create_directories(strUp);
        auto pUp = NewTransferList(&bench.Connection());
        pUp->Add(true, L"small", Wide(strLocalFolder), 0, 0);
        const CDialogRun runUp = RunDialog(bench.Connection(), std::move(pUp), Wide(strUp), JOB_UPLOAD);
        if (runDown.nResult != QDialog::Accepted || runUp.nResult != QDialog::Accepted ||
            fs::file_size(strDown + "/small/f9999") != kSmallSize ||
            fs::file_size(strUp + "/small/f9999") != kSmallSize)
        {
            state.SkipWithError("small files did not all arrive");
            return;
        }
        Accumulate(down, runDown);
        Accumulate(up, runUp);
        ++nRounds;
    }
    const double fFiles = static_cast<double>(kSmallCount) * nRounds;
    state.counters["down_dialog_files_per_s"] = fFiles / down.fSeconds;
    state.counters["down_bare_files_per_s"] = fFiles / fBareDownSec;
    state.counters["down_dialog_to_bare"] = fBareDownSec / down.fSeconds;
    state.counters["up_dialog_files_per_s"] = fFiles / up.fSeconds;
    state.counters["up_bare_files_per_s"] = fFiles / fBareUpSec;
    state.counters["up_dialog_to_bare"] = fBareUpSec / up.fSeconds;
    state.counters["ui_thread_cores"] = (down.fUiCpuSeconds + up.fUiCpuSeconds) / (down.fSeconds + up.fSeconds);
}
BENCHMARK(BM_SmallFiles10k)->ArgName("hook")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
