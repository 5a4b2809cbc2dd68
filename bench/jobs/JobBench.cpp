// Transfer jobs through CUploadDlg (offscreen) against vsftpd on loopback (on tmpfs where there is one), next to
// curl, lftp, 1 KiB poll-and-recv and poll-and-send copy loops and (for one large file) splice and sendfile loops
// over the same kind of data connection in the same run, in rotated order: one large file of random bytes down and
// up, plain and over TLS, every copy checked by its SHA-256; 10 000 small files; a tree of 2 000 files against
// lftp's mirror, sequential and with four connections; how long a Cancel at full speed takes to close the dialog;
// and what a download taken up again after a Cancel costs against a whole one.
//
// Argument "hook", where there is one: 0 runs without an activity hook, 1 with the program's own (CActivityHook).

#include "Peers.h"
#include "Vsftpd.h"

#include "connection/ServerConnection.h"
#include "fixtures/PyFtpServer.h"
#include "fixtures/TestCertificate.h"
#include "fixtures/TestClient.h"
#include "ftp/UniqueFd.h"
#include "jobs/UploadDlg.h"
#include "jobs/work/JobHost.h"
#include "jobs/work/LocalFile.h"
#include "jobs/work/LocalPath.h"
#include "platform/ActivityHook.h"
#include "platform/MessageBridge.h"
#include "sites/SiteSettings.h"

#include <QTimer>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <thread>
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

// ---- the copy loops: the engine opens and closes the transfer, plain poll and recv or send of 1 KiB blocks move the
// data, the local file is written or read 64 KiB at a time. What a client that copies through its own buffers
// costs at least; no floor for one that does not ----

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
    // The engine closes a download in order only once it has seen the end itself (else it aborts).
    int nEnd = -1;
    client.ReadTransfer(*pData, buffer, kBlock, nEnd);
    return client.CloseTransfer(std::move(pData)) && fClosed && nEnd == 0 ? nTotal : -1;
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

// ---- the kernel loops: the floor of a plain transfer that never passes through this process. The engine opens and
// closes the transfer; splice (socket, pipe, file) or sendfile (file, socket) move the bytes in steps of 1 MiB,
// waiting with poll when the socket has nothing or no room ----

bool WaitFor(int fd, short nEvents)
{
    pollfd pfd{fd, nEvents, 0};
    return ::poll(&pfd, 1, 10000) > 0;
}

bool MakeNonBlocking(int fd)
{
    const int nFlags = ::fcntl(fd, F_GETFL);
    return nFlags >= 0 && ::fcntl(fd, F_SETFL, nFlags | O_NONBLOCK) == 0;
}

std::int64_t KernelDownloadToFile(nsTest::CTestClient& client, const std::wstring& strPath, const std::string& strFile)
{
    auto pData = client.OpenTransfer(strPath, true, false);
    const CUniqueFd file(::open(strFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    int aPipe[2] = {-1, -1};
    if (!pData || !file.IsOpen() || ::pipe2(aPipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    const CUniqueFd pipeRead(aPipe[0]), pipeWrite(aPipe[1]);
    ::fcntl(aPipe[1], F_SETPIPE_SZ, 1 << 20);
    const int fd = pData->GetHandle();
    std::int64_t nTotal = 0;
    bool fFailed = !MakeNonBlocking(fd);
    while (!fFailed)
    {
        const ssize_t n = ::splice(fd, nullptr, aPipe[1], nullptr, 1 << 20, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (n == 0) break;
        if (n < 0)
        {
            fFailed = errno != EAGAIN || !WaitFor(fd, POLLIN);
            continue;
        }
        for (ssize_t nLeft = n; nLeft > 0 && !fFailed;)
        {
            const ssize_t nWritten =
                ::splice(aPipe[0], nullptr, file.Get(), nullptr, static_cast<size_t>(nLeft), SPLICE_F_MOVE);
            fFailed = nWritten <= 0;
            nLeft -= nWritten;
        }
        nTotal += n;
    }
    char buffer[kBlock];
    int nEnd = -1;
    if (!fFailed) client.ReadTransfer(*pData, buffer, kBlock, nEnd);
    return client.CloseTransfer(std::move(pData)) && !fFailed && nEnd == 0 ? nTotal : -1;
}

std::int64_t KernelUploadFromFile(nsTest::CTestClient& client, const std::wstring& strPath, const std::string& strFile)
{
    auto pData = client.OpenTransfer(strPath, true, true);
    const CUniqueFd file(::open(strFile.c_str(), O_RDONLY | O_CLOEXEC));
    if (!pData || !file.IsOpen()) return -1;
    const int fd = pData->GetHandle();
    std::int64_t nTotal = 0;
    bool fFailed = !MakeNonBlocking(fd);
    while (!fFailed)
    {
        const ssize_t n = ::sendfile(fd, file.Get(), nullptr, 1 << 20);
        if (n == 0) break;
        if (n < 0)
            fFailed = errno != EAGAIN || !WaitFor(fd, POLLOUT);
        else
            nTotal += n;
    }
    return client.CloseTransfer(std::move(pData)) && !fFailed ? nTotal : -1;
}

// ---- the program's side ----

// A vsftpd (with TLS offered when asked), a connection logged on to it as the program would, a plain engine client
// for the bare loops, the message boxes answered, and the program's activity hook unless told otherwise.
class CBench
{
public:
    // fTransferLog: the server logs every transfer with the bytes it moved (TransferLogFile).
    explicit CBench(benchmark::State& state, bool fHook = true, bool fTls = false, bool fTransferLog = false)
    {
        if (fTls && !m_certificate.Create(m_temp.Path(), "bench"))
        {
            state.SkipWithError(m_certificate.Error().c_str());
            return;
        }
        if (fTls) m_pTrust.emplace(m_certificate.CaFile());
        if (!(fTls ? m_server.Start(m_certificate.CertFile(), m_certificate.KeyFile(), fTransferLog)
                   : m_server.Start({}, {}, fTransferLog)))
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
        CSiteSettings settings = CSiteSettings::StoredBefore();
        if (fTls) settings.m_eEncryption = nsFTP::EEncryption::Required;
        if (!m_connection.Connect(site, settings) || !m_client.LogOnTo(m_server.Port(), L"anonymous", L"x", 60))
        {
            state.SkipWithError("logon failed");
            return;
        }
        if (fTls && !m_connection.GetEngine().IsEncrypted())
        {
            state.SkipWithError("the connection is not encrypted");
            return;
        }
        if (fHook) m_pHook.emplace();
        m_peer = {m_server.Port(), fTls, fTls ? m_certificate.CaFile() : std::string()};
        m_strLocal = m_temp.Path() + "/local";
        fs::create_directories(m_strLocal);
        m_fReady = true;
    }

    bool Ready() const { return m_fReady; }
    const std::string& Remote() const { return m_server.Root(); }
    std::string TransferLogFile() const { return m_server.TransferLogFile(); }
    const std::string& Local() const { return m_strLocal; }
    // Where the peers write what they print.
    std::string Log() const { return m_temp.Path() + "/peers.log"; }
    const nsBench::CPeerServer& Peer() const { return m_peer; }
    nsTest::CTestClient& Client() { return m_client; }
    CServerConnection& Connection() { return m_connection; }

private:
    nsTest::CTempFolder m_temp;
    nsTest::CTestCertificate m_certificate;
    std::optional<nsTest::CTrustStoreOverride> m_pTrust;
    CVsftpd m_server;
    CServerConnection m_connection;
    nsTest::CTestClient m_client{60};
    std::string m_strLocal;
    nsBench::CPeerServer m_peer;
    CMessageBridge m_bridge;
    nsUi::CMessageBoxAutoAnswer m_answer;
    std::optional<CActivityHook> m_pHook;
    bool m_fReady = false;
};

struct CDialogRun
{
    double fSeconds = 0;
    double fUiCpuSeconds = 0;
    // Every thread of the process: the UI thread and the job's worker.
    double fCpuSeconds = 0;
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
    const double fProcessCpu0 = nsBench::ProcessCpuSeconds();
    const auto t0 = Clock::now();
    run.nResult = dlg.exec();
    run.fSeconds = Seconds(Clock::now() - t0);
    run.fUiCpuSeconds = ThreadCpuSeconds() - fCpu0;
    run.fCpuSeconds = nsBench::ProcessCpuSeconds() - fProcessCpu0;
    run.nUpdates = dlg.ProgressUpdates();
    run.vResults = dlg.Results();
    return run;
}

bool HasPeers(benchmark::State& state)
{
    for (const char* szProgram : {"curl", "lftp"})
        if (!nsBench::HasProgram(szProgram))
        {
            state.SkipWithError((std::string(szProgram) + " is missing: install Debian's " + szProgram).c_str());
            return false;
        }
    return true;
}

std::int64_t FileSize(const std::string& strPath)
{
    std::error_code error;
    const auto nSize = fs::file_size(strPath, error);
    return error ? -1 : static_cast<std::int64_t>(nSize);
}

// One file of 256 MiB of random bytes down (argument "up" 0) or up (1), in plain FTP or over TLS ("tls"), by the
// program's job through its dialog, by curl, by lftp and, in plain FTP, by the copy loop and the kernel loop (the
// floor of a transfer that never copies), in rotated order, five times; every copy's SHA-256 must be the source's.
// Each repetition gives the client's speed against each other's (above 1: the client is faster) and the CPU time
// the client spent against curl's; each figure is printed as min, median and max, and the goals (speed and
// CPU against curl) once more as lines of their own.
void BM_OneFile256MiB(benchmark::State& state)
{
    const bool fUpload = state.range(0) != 0;
    const bool fTls = state.range(1) != 0;
    if (!HasPeers(state)) return;
    // A server that hangs up mid-sendfile must fail the run, not end the process.
    ::signal(SIGPIPE, SIG_IGN);
    CBench bench(state, true, fTls);
    if (!bench.Ready()) return;
    const std::string strBig = "big.bin";
    const std::string strSource = fUpload ? bench.Local() + "/" + strBig : bench.Remote() + "/" + strBig;
    nsBench::WriteRandomFile(strSource, kBigSize, 256);
    const std::string strSourceDigest = nsBench::Sha256OfFile(strSource);
    fs::create_directories(bench.Remote() + "/up");
    fs::create_directories(bench.Local() + "/client");
    enum
    {
        kClient,
        kCurl,
        kLftp,
        kCopyLoop,
        kKernelLoop,
        kParticipants
    };
    const char* const kNames[] = {"client", "curl", "lftp", "copy loop", "kernel loop"};
    // No loops over TLS: the engine's TLS is the only one at hand, and TLS has no zero copy.
    const int nParticipants = fTls ? kCopyLoop : kParticipants;
    constexpr int kRepetitions = 5;
    std::vector<double> vToCurl, vToLftp, vToCopyLoop, vToKernelLoop, vCpuToCurl, vCpuToKernelLoop, vClientMiBs,
        vClientCpuPerGiB, vCurlCpuPerGiB;
    for (auto _ : state)
    {
        for (int nRepetition = 0; nRepetition < kRepetitions; ++nRepetition)
        {
            nsBench::CTimedRun aRuns[kParticipants];
            for (const int nWho : nsBench::RotatedOrder(nParticipants, nRepetition))
            {
                nsBench::CTimedRun& run = aRuns[nWho];
                std::string strResult;
                switch (nWho)
                {
                case kClient:
                {
                    auto pList = NewTransferList(&bench.Connection());
                    pList->Add(false, Wide(strBig), Wide(strSource), kBigSize, 0);
                    const std::string strTo = fUpload ? bench.Remote() + "/up" : bench.Local() + "/client";
                    const CDialogRun dialog = RunDialog(bench.Connection(), std::move(pList), Wide(strTo),
                                                        fUpload ? JOB_UPLOAD : JOB_DOWNLOAD);
                    run = {dialog.nResult == QDialog::Accepted && dialog.vResults.size() == 1 &&
                               dialog.vResults[0].eResult == EItemResult::Done,
                           dialog.fSeconds, dialog.fCpuSeconds};
                    strResult = strTo + "/" + strBig;
                    break;
                }
                case kCopyLoop:
                case kKernelLoop:
                {
                    const char* const szName = nWho == kCopyLoop ? "copy.bin" : "kernel.bin";
                    strResult = fUpload ? bench.Remote() + "/up/" + szName : bench.Local() + "/" + szName;
                    const double fCpu0 = nsBench::ProcessCpuSeconds();
                    const auto t0 = Clock::now();
                    std::int64_t nMoved = -1;
                    if (nWho == kCopyLoop)
                        nMoved = fUpload ? BareUploadFromFile(bench.Client(), Wide(strResult), strSource)
                                         : BareDownloadToFile(bench.Client(), Wide(strSource), strResult);
                    else
                        nMoved = fUpload ? KernelUploadFromFile(bench.Client(), Wide(strResult), strSource)
                                         : KernelDownloadToFile(bench.Client(), Wide(strSource), strResult);
                    run = {nMoved == kBigSize, Seconds(Clock::now() - t0), nsBench::ProcessCpuSeconds() - fCpu0};
                    break;
                }
                case kCurl:
                    strResult = fUpload ? bench.Remote() + "/up/curl.bin" : bench.Local() + "/curl.bin";
                    run = nsBench::RunProcess(fUpload ? nsBench::CurlUpload(bench.Peer(), strSource, "up/curl.bin")
                                                      : nsBench::CurlDownload(bench.Peer(), strBig, strResult),
                                              bench.Log());
                    break;
                case kLftp:
                    strResult = fUpload ? bench.Remote() + "/up/lftp.bin" : bench.Local() + "/lftp.bin";
                    run = nsBench::RunProcess(fUpload ? nsBench::LftpUpload(bench.Peer(), strSource, "up/lftp.bin")
                                                      : nsBench::LftpDownload(bench.Peer(), strBig, strResult),
                                              bench.Log());
                    break;
                default:
                    break;
                }
                // A figure of a transfer that did not happen, or moved other bytes, would be worse than none.
                if (!run.fOk || nsBench::Sha256OfFile(strResult) != strSourceDigest)
                {
                    state.SkipWithError(
                        (std::string(kNames[nWho]) + " did not move the same bytes (see " + bench.Log() + ")").c_str());
                    return;
                }
                fs::remove(strResult);
            }
            const double fClient = aRuns[kClient].fWallSeconds;
            const double fGiB = static_cast<double>(kBigSize) / (1024.0 * 1024.0 * 1024.0);
            vToCurl.push_back(aRuns[kCurl].fWallSeconds / fClient);
            vToLftp.push_back(aRuns[kLftp].fWallSeconds / fClient);
            if (!fTls)
            {
                vToCopyLoop.push_back(aRuns[kCopyLoop].fWallSeconds / fClient);
                vToKernelLoop.push_back(aRuns[kKernelLoop].fWallSeconds / fClient);
                vCpuToKernelLoop.push_back(aRuns[kClient].fCpuSeconds / aRuns[kKernelLoop].fCpuSeconds);
            }
            vCpuToCurl.push_back(aRuns[kClient].fCpuSeconds / aRuns[kCurl].fCpuSeconds);
            vClientMiBs.push_back(static_cast<double>(kBigSize) / (1024.0 * 1024.0) / fClient);
            vClientCpuPerGiB.push_back(aRuns[kClient].fCpuSeconds / fGiB);
            vCurlCpuPerGiB.push_back(aRuns[kCurl].fCpuSeconds / fGiB);
        }
    }
    nsBench::ReportSpread(state, "to_curl", vToCurl);
    nsBench::ReportSpread(state, "to_lftp", vToLftp);
    nsBench::ReportSpread(state, "to_copy_loop", vToCopyLoop);
    nsBench::ReportSpread(state, "to_kernel_loop", vToKernelLoop);
    nsBench::ReportSpread(state, "cpu_to_curl", vCpuToCurl);
    nsBench::ReportSpread(state, "cpu_to_kernel_loop", vCpuToKernelLoop);
    nsBench::ReportSpread(state, "client_MiB_per_s", vClientMiBs);
    nsBench::ReportSpread(state, "client_cpu_s_per_GiB", vClientCpuPerGiB);
    nsBench::ReportSpread(state, "curl_cpu_s_per_GiB", vCurlCpuPerGiB);
    // The goals: plain download speed >= 1.1 and CPU <= 0.7 of curl's; plain upload >= 1.2 and <= 0.6; TLS
    // download CPU <= 1.0.
    const std::string strWhat = std::string(fTls ? "TLS" : "plain") + (fUpload ? " upload" : " download");
    nsBench::PrintGoal(strWhat + ": client / curl speed", vToCurl);
    nsBench::PrintGoal(strWhat + ": client / curl CPU", vCpuToCurl);
}
BENCHMARK(BM_OneFile256MiB)
    ->ArgNames({"up", "tls"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The bytes of every download the server logged, in order. A line of the xferlog format: the date (five fields),
// the seconds, the host, the bytes moved, the file, the type, the action, the direction ("o": to the client), ...
std::vector<std::int64_t> LoggedDownloads(const std::string& strLog)
{
    std::vector<std::int64_t> vBytes;
    std::ifstream log(strLog);
    for (std::string strLine; std::getline(log, strLine);)
    {
        std::istringstream fields(strLine);
        std::vector<std::string> vFields;
        for (std::string strField; fields >> strField;)
            vFields.push_back(strField);
        if (vFields.size() > 11 && vFields[11] == "o") vBytes.push_back(std::stoll(vFields[7]));
    }
    return vBytes;
}

// Waits (bounded) until the server has logged nCount downloads: it writes a line once the transfer has ended on its
// side, which may be a moment after the client has its reply.
std::vector<std::int64_t> WaitForLoggedDownloads(const std::string& strLog, size_t nCount)
{
    std::vector<std::int64_t> vBytes = LoggedDownloads(strLog);
    for (int n = 0; n < 500 && vBytes.size() < nCount; ++n)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        vBytes = LoggedDownloads(strLog);
    }
    return vBytes;
}

// A download of 256 MiB of random bytes stopped by the dialog's Cancel once half the file has arrived, then taken up
// again from the partial file the Cancel left, against the whole download, all through the dialog. What the server
// sent for each is the server's own count (vsftpd's transfer log), not the job's; the resumed file's SHA-256 must
// be the source's, and the server must have sent exactly what the partial file lacked.
void BM_ResumedDownload256MiB(benchmark::State& state)
{
    CBench bench(state, state.range(0) != 0, false, true);
    if (!bench.Ready()) return;
    const std::string strRemote = bench.Remote() + "/big.bin";
    nsBench::WriteRandomFile(strRemote, kBigSize, 257);
    const std::string strDigest = nsBench::Sha256OfFile(strRemote);
    double fFullSec = 0, fResumedSec = 0;
    std::int64_t nFullSent = 0, nResumedSent = 0, nKept = 0;
    for (auto _ : state)
    {
        const std::string strFull = bench.Local() + "/full";
        const std::string strResumed = bench.Local() + "/resumed";
        for (const std::string& strFolder : {strFull, strResumed})
        {
            fs::remove_all(strFolder);
            fs::create_directories(strFolder);
        }
        const size_t nLogged = LoggedDownloads(bench.TransferLogFile()).size();
        auto List = [&]
        {
            auto pList = NewTransferList(&bench.Connection());
            pList->Add(false, L"big.bin", Wide(strRemote), kBigSize, 0);
            return pList;
        };
        const CDialogRun full = RunDialog(bench.Connection(), List(), Wide(strFull), JOB_DOWNLOAD);

        // The Cancel, pressed while the data flows at full speed.
        const std::string strPartial = strResumed + "/big.bin.partial";
        {
            CUploadDlg dlg(&bench.Connection(), List(), Wide(strResumed), JOB_DOWNLOAD);
            dlg.SetReplaceHook([](const CUploadDlg::CReplaceTexts&) { return true; });
            QTimer watch;
            watch.setInterval(1);
            QObject::connect(&watch, &QTimer::timeout, &dlg,
                             [&]
                             {
                                 if (FileSize(strPartial) >= kBigSize / 2) dlg.reject();
                             });
            watch.start();
            if (dlg.exec() != QDialog::Rejected)
            {
                state.SkipWithError("the download ended before the Cancel");
                return;
            }
        }
        const std::int64_t nPartial = FileSize(strPartial);
        const CDialogRun resumed = RunDialog(bench.Connection(), List(), Wide(strResumed), JOB_DOWNLOAD);
        for (const CDialogRun* pRun : {&full, &resumed})
            if (pRun->nResult != QDialog::Accepted || pRun->vResults.size() != 1 ||
                pRun->vResults[0].eResult != EItemResult::Done)
            {
                state.SkipWithError("download failed");
                return;
            }
        // Full, cancelled, resumed.
        const std::vector<std::int64_t> vSent = WaitForLoggedDownloads(bench.TransferLogFile(), nLogged + 3);
        if (vSent.size() != nLogged + 3)
        {
            state.SkipWithError("the server did not log three downloads");
            return;
        }
        const std::int64_t nSentFull = vSent[nLogged];
        const std::int64_t nSentResumed = vSent[nLogged + 2];
        if (nPartial <= 0 || resumed.vResults[0].nResumedAt != static_cast<std::uint64_t>(nPartial) ||
            nSentFull != kBigSize || nSentResumed != kBigSize - nPartial)
        {
            state.SkipWithError(("the server's counts do not add up: partial " + std::to_string(nPartial) +
                                 ", resumed at " + std::to_string(resumed.vResults[0].nResumedAt) + ", sent " +
                                 std::to_string(nSentFull) + " and " + std::to_string(nSentResumed))
                                    .c_str());
            return;
        }
        if (nsBench::Sha256OfFile(strFull + "/big.bin") != strDigest ||
            nsBench::Sha256OfFile(strResumed + "/big.bin") != strDigest)
        {
            state.SkipWithError("a download is not the server's file");
            return;
        }
        fFullSec += full.fSeconds;
        fResumedSec += resumed.fSeconds;
        nFullSent += nSentFull;
        nResumedSent += nSentResumed;
        nKept += nPartial;
    }
    const double fMiB = 1024.0 * 1024.0 * static_cast<double>(state.iterations());
    state.counters["full_MiB_sent"] = static_cast<double>(nFullSent) / fMiB;
    state.counters["resumed_MiB_sent"] = static_cast<double>(nResumedSent) / fMiB;
    state.counters["kept_at_cancel_MiB"] = static_cast<double>(nKept) / fMiB;
    state.counters["sent_resumed_to_full"] = static_cast<double>(nResumedSent) / static_cast<double>(nFullSent);
    state.counters["time_resumed_to_full"] = fResumedSec / fFullSec;
}
BENCHMARK(BM_ResumedDownload256MiB)->ArgName("hook")->Arg(1)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

// Cancel pressed while a download runs at full speed (an eighth of the file has arrived, so the data is flowing
// whatever the machine's speed): from the press to the dialog's end.
void BM_CancelAtFullSpeed(benchmark::State& state)
{
    CBench bench(state, state.range(0) != 0);
    if (!bench.Ready()) return;
    const std::string strRemote = bench.Remote() + "/big.bin";
    WriteBigFile(strRemote);
    const std::string strPartial = bench.Local() + "/big.bin.partial";
    double fTotalMs = 0, fMaxMs = 0;
    int nRounds = 0;
    for (auto _ : state)
    {
        // Each round from the beginning: a partial file left by the last one would be gone on from.
        fs::remove(strPartial);
        fs::remove(bench.Local() + "/big.bin");
        auto pList = NewTransferList(&bench.Connection());
        pList->Add(false, L"big.bin", Wide(strRemote), kBigSize, 0);
        CUploadDlg dlg(&bench.Connection(), std::move(pList), Wide(bench.Local()), JOB_DOWNLOAD);
        dlg.SetReplaceHook([](const CUploadDlg::CReplaceTexts&) { return true; });
        double fMs = -1;
        QTimer watch;
        watch.setInterval(1);
        QObject::connect(&watch, &QTimer::timeout, &dlg,
                         [&]
                         {
                             if (fMs >= 0 || FileSize(strPartial) < kBigSize / 8) return;
                             const auto t0 = Clock::now();
                             dlg.reject();
                             fMs = Seconds(Clock::now() - t0) * 1000;
                         });
        watch.start();
        const int nResult = dlg.exec();
        watch.stop();
        if (nResult != QDialog::Rejected || fMs < 0)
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

// Sockets in TIME_WAIT on this machine. Every file moved leaves one behind for a minute; tens of thousands of them
// slow down every new connection, so the phases that follow a busy one pay for it: the order of the participants
// rotates, and the count at the start of each phase is printed.
int TimeWaitSockets()
{
    int nCount = 0;
    for (const char* szTable : {"/proc/net/tcp", "/proc/net/tcp6"})
    {
        std::ifstream table(szTable);
        std::string strLine;
        std::getline(table, strLine); // the heading
        while (std::getline(table, strLine))
        {
            // "  sl  local_address rem_address   st ...": the state is the fourth column, 06 for TIME_WAIT.
            std::istringstream fields(strLine);
            std::string strSlot, strLocal, strRemote, strState;
            if (fields >> strSlot >> strLocal >> strRemote >> strState && strState == "06") ++nCount;
        }
    }
    return nCount;
}

// 10 000 files of 1 KiB down (a folder walk, then one RETR each) or up (argument "up"), by the program's job
// through its dialog, by one bare loop per file (the engine opening and closing each transfer, plain poll and
// recv or send moving its kilobyte) and by lftp's mirror (one file after the other), in rotated order, three
// times: files per second, and the client's speed against each (above 1: the client is faster) as min, median and
// max of the repetitions.
void BM_SmallFiles10k(benchmark::State& state)
{
    const bool fUpload = state.range(0) != 0;
    if (!HasPeers(state)) return;
    CBench bench(state);
    if (!bench.Ready()) return;
    const std::string strServerFolder = bench.Remote() + "/small";
    const std::string strLocalFolder = bench.Local() + "/small";
    WriteSmallFiles(fUpload ? strLocalFolder : strServerFolder);
    enum
    {
        kClient,
        kBare,
        kLftp,
        kParticipants
    };
    constexpr int kRepetitions = 3;
    std::vector<double> vToBare, vToLftp, vClientFiles, vBareFiles, vLftpFiles;
    int nMostTimeWait = 0;
    double fUiCpu = 0, fClientSeconds = 0;
    for (auto _ : state)
    {
        for (int nRepetition = 0; nRepetition < kRepetitions; ++nRepetition)
        {
            double aSeconds[kParticipants] = {};
            for (const int nWho : nsBench::RotatedOrder(kParticipants, nRepetition))
            {
                nMostTimeWait = std::max(nMostTimeWait, TimeWaitSockets());
                // Each participant's own destination, emptied first.
                const std::string strTo = (fUpload ? bench.Remote() : bench.Local()) + "/to" + std::to_string(nWho);
                fs::remove_all(strTo);
                fs::create_directories(strTo);
                const auto t0 = Clock::now();
                bool fOk = true;
                switch (nWho)
                {
                case kClient:
                {
                    auto pList = NewTransferList(&bench.Connection());
                    pList->Add(true, L"small", Wide(fUpload ? strLocalFolder : strServerFolder), 0, 0);
                    const CDialogRun run = RunDialog(bench.Connection(), std::move(pList), Wide(strTo),
                                                     fUpload ? JOB_UPLOAD : JOB_DOWNLOAD);
                    fOk = run.nResult == QDialog::Accepted;
                    fUiCpu += run.fUiCpuSeconds;
                    fClientSeconds += run.fSeconds;
                    break;
                }
                case kBare:
                    fs::create_directories(strTo + "/small");
                    for (int n = 0; n < kSmallCount && fOk; ++n)
                    {
                        const std::string strName = "/small/f" + std::to_string(n);
                        fOk = (fUpload
                                   ? BareUploadFromFile(bench.Client(), Wide(strTo + strName), bench.Local() + strName)
                                   : BareDownloadToFile(bench.Client(), Wide(bench.Remote() + strName),
                                                        strTo + strName)) == kSmallSize;
                    }
                    break;
                case kLftp:
                    fOk = nsBench::RunProcess(fUpload
                                                  ? nsBench::LftpMirror(bench.Peer(), "to2/small", strLocalFolder, true)
                                                  : nsBench::LftpMirror(bench.Peer(), "small", strTo + "/small", false),
                                              bench.Log())
                              .fOk;
                    break;
                default:
                    break;
                }
                aSeconds[nWho] = Seconds(Clock::now() - t0);
                // Every file, whole.
                for (int n = 0; n < kSmallCount && fOk; n += 997)
                    fOk = FileSize(strTo + "/small/f" + std::to_string(n)) == kSmallSize;
                if (!fOk || FileSize(strTo + "/small/f" + std::to_string(kSmallCount - 1)) != kSmallSize)
                {
                    const char* const kNames[] = {"client", "bare loop", "lftp"};
                    state.SkipWithError(
                        (std::string(kNames[nWho]) + " did not move every file (see " + bench.Log() + ")").c_str());
                    return;
                }
            }
            vToBare.push_back(aSeconds[kBare] / aSeconds[kClient]);
            vToLftp.push_back(aSeconds[kLftp] / aSeconds[kClient]);
            vClientFiles.push_back(kSmallCount / aSeconds[kClient]);
            vBareFiles.push_back(kSmallCount / aSeconds[kBare]);
            vLftpFiles.push_back(kSmallCount / aSeconds[kLftp]);
        }
    }
    nsBench::ReportSpread(state, "to_loop_per_file", vToBare);
    nsBench::ReportSpread(state, "to_lftp", vToLftp);
    nsBench::ReportSpread(state, "client_files_per_s", vClientFiles);
    nsBench::ReportSpread(state, "bare_files_per_s", vBareFiles);
    nsBench::ReportSpread(state, "lftp_files_per_s", vLftpFiles);
    state.counters["time_wait_most"] = nMostTimeWait;
    state.counters["ui_thread_cores"] = fUiCpu / fClientSeconds;
}
BENCHMARK(BM_SmallFiles10k)->ArgName("up")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// ---- a tree of small files: one connection after the other against several at once ----

constexpr int kTreeFolders = 10;
constexpr int kTreeFilesPerFolder = 200;
constexpr int kTreeFiles = kTreeFolders * kTreeFilesPerFolder;
constexpr int kTreeFileSize = 4096;

std::string TreeFile(int n)
{
    return "d" + std::to_string(n / kTreeFilesPerFolder) + "/f" + std::to_string(n % kTreeFilesPerFolder);
}

// 2 000 files of 4 KiB of random bytes in ten folders below strRoot.
void WriteTree(const std::string& strRoot)
{
    std::mt19937_64 random(32);
    std::string strBytes(kTreeFileSize, '\0');
    for (int n = 0; n < kTreeFiles; ++n)
    {
        if (n % kTreeFilesPerFolder == 0)
            fs::create_directories(strRoot + "/d" + std::to_string(n / kTreeFilesPerFolder));
        for (std::size_t i = 0; i < strBytes.size(); i += sizeof(std::uint64_t))
        {
            const std::uint64_t nWord = random();
            std::memcpy(&strBytes[i], &nWord, sizeof nWord);
        }
        std::ofstream(strRoot + "/" + TreeFile(n), std::ios::binary) << strBytes;
    }
}

// The sha256 of every file of the tree below strRoot; an empty digest where a file is missing.
std::vector<std::string> TreeDigests(const std::string& strRoot)
{
    std::vector<std::string> v;
    v.reserve(kTreeFiles);
    for (int n = 0; n < kTreeFiles; ++n)
        v.push_back(nsBench::Sha256OfFile(strRoot + "/" + TreeFile(n)));
    return v;
}

// A tree of 2 000 files of 4 KiB of random bytes down (argument "up" 0) or up (1): by the program's job through its
// dialog (with as many connections as the program's setting gives: 3 unless set otherwise), by lftp's mirror one
// file after the other and with four at once (-P 4), and by a bare loop over the same files on one connection (the
// engine opening and closing each transfer, poll and recv or send moving the bytes, the local file opened, written
// or read, and closed): in rotated order, five times, the sha256 of every file compared with the source's after
// each. Ratios above 1: the client is faster; cpu_per_file_to_bare is the client's CPU time (every thread of the
// process) per file against the bare loop's.
void BM_Tree2000(benchmark::State& state)
{
    const bool fUpload = state.range(0) != 0;
    if (!HasPeers(state)) return;
    CBench bench(state);
    if (!bench.Ready()) return;
    // The program's settings come from a registry file of the benchmark's own, without any: the defaults.
    const std::string strRegistry = bench.Local() + "/../registry";
    ::setenv("RAVELIN_REGISTRY_FILE", strRegistry.c_str(), 1);
    const std::string strServerTree = bench.Remote() + "/tree";
    const std::string strLocalTree = bench.Local() + "/tree";
    const std::string strSource = fUpload ? strLocalTree : strServerTree;
    WriteTree(strSource);
    const std::vector<std::string> vSource = TreeDigests(strSource);
    enum
    {
        kClient,
        kLftp,
        kLftp4,
        kBare,
        kParticipants
    };
    const char* const kNames[] = {"client", "lftp mirror", "lftp mirror -P 4", "bare loop"};
    constexpr int kRepetitions = 5;
    std::vector<double> vToLftp, vToLftp4, vToBare, vCpuToBare, vClientFiles;
    int nMostTimeWait = 0;
    for (auto _ : state)
    {
        for (int nRepetition = 0; nRepetition < kRepetitions; ++nRepetition)
        {
            double aSeconds[kParticipants] = {};
            double fClientCpu = 0, fBareCpu = 0;
            for (const int nWho : nsBench::RotatedOrder(kParticipants, nRepetition))
            {
                nMostTimeWait = std::max(nMostTimeWait, TimeWaitSockets());
                // Each participant's own destination, emptied first; the tree arrives as "tree" inside it.
                const std::string strToName = "to" + std::to_string(nWho);
                const std::string strTo = (fUpload ? bench.Remote() : bench.Local()) + "/" + strToName;
                fs::remove_all(strTo);
                fs::create_directories(strTo);
                const double fCpu0 = nsBench::ProcessCpuSeconds();
                const auto t0 = Clock::now();
                bool fOk = true;
                switch (nWho)
                {
                case kClient:
                {
                    auto pList = NewTransferList(&bench.Connection());
                    pList->Add(true, L"tree", Wide(fUpload ? strLocalTree : strServerTree), 0, 0);
                    const CDialogRun run = RunDialog(bench.Connection(), std::move(pList), Wide(strTo),
                                                     fUpload ? JOB_UPLOAD : JOB_DOWNLOAD);
                    fOk = run.nResult == QDialog::Accepted;
                    fClientCpu = run.fCpuSeconds;
                    break;
                }
                case kLftp:
                case kLftp4:
                {
                    const int nParallel = nWho == kLftp ? 1 : 4;
                    fOk = nsBench::RunProcess(
                              fUpload ? nsBench::LftpMirror(bench.Peer(), strToName + "/tree", strLocalTree, true,
                                                            nParallel)
                                      : nsBench::LftpMirror(bench.Peer(), "tree", strTo + "/tree", false, nParallel),
                              bench.Log())
                              .fOk;
                    break;
                }
                case kBare:
                    for (int n = 0; n < kTreeFiles && fOk; ++n)
                    {
                        const std::string strName = "/tree/" + TreeFile(n);
                        if (n % kTreeFilesPerFolder == 0)
                        {
                            const std::string strFolder = "/tree/d" + std::to_string(n / kTreeFilesPerFolder);
                            if (fUpload)
                            {
                                // Made before the first file of each folder; an existing one is fine.
                                (void)bench.Client().NewDirectory(Wide(strTo + "/tree"), false);
                                (void)bench.Client().NewDirectory(Wide(strTo + strFolder), false);
                            }
                            else
                            {
                                fs::create_directories(strTo + strFolder);
                            }
                        }
                        fOk = (fUpload
                                   ? BareUploadFromFile(bench.Client(), Wide(strTo + strName), bench.Local() + strName)
                                   : BareDownloadToFile(bench.Client(), Wide(bench.Remote() + strName),
                                                        strTo + strName)) == kTreeFileSize;
                    }
                    fBareCpu = nsBench::ProcessCpuSeconds() - fCpu0;
                    break;
                default:
                    break;
                }
                aSeconds[nWho] = Seconds(Clock::now() - t0);
                if (!fOk || TreeDigests(strTo + "/tree") != vSource)
                {
                    state.SkipWithError((std::string(kNames[nWho]) + " did not bring every file byte for byte (see " +
                                         bench.Log() + ")")
                                            .c_str());
                    return;
                }
            }
            vToLftp.push_back(aSeconds[kLftp] / aSeconds[kClient]);
            vToLftp4.push_back(aSeconds[kLftp4] / aSeconds[kClient]);
            vToBare.push_back(aSeconds[kBare] / aSeconds[kClient]);
            vCpuToBare.push_back(fClientCpu / fBareCpu);
            vClientFiles.push_back(kTreeFiles / aSeconds[kClient]);
        }
    }
    nsBench::ReportSpread(state, "to_lftp_mirror", vToLftp);
    nsBench::ReportSpread(state, "to_lftp_mirror_P4", vToLftp4);
    nsBench::ReportSpread(state, "to_bare_one_connection", vToBare);
    nsBench::ReportSpread(state, "cpu_per_file_to_bare", vCpuToBare);
    nsBench::ReportSpread(state, "client_files_per_s", vClientFiles);
    state.counters["time_wait_most"] = nMostTimeWait;
}
BENCHMARK(BM_Tree2000)->ArgName("up")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
