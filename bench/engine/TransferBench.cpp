// Download throughput of the engine's open transfer interface with the jobs' 1024-byte blocks, next to a 1 KiB
// poll-and-recv copy loop over the same kind of data connection, from the same loopback server in the same run. The
// copy loop is no floor (the engine reads ahead, and the jobs move plain files in the kernel): it is what a client
// that copies every KiB through a system call costs. The file is random bytes, and after the timed rounds one
// download by each way is checked against the file's SHA-256.

#include "Digest.h"
#include "EngineDigest.h"

#include "fixtures/PyFtpServer.h"
#include "fixtures/TestClient.h"

#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>

namespace
{

constexpr std::int64_t kFileSize = std::int64_t{256} * 1024 * 1024;
constexpr int kBlock = 1024;

// The SHA-256 of what the bare 1 KiB poll-and-recv copy loop delivers.
std::string CopyLoopDigest(nsTest::CTestClient& client)
{
    auto pData = client.OpenTransfer(L"/big.bin", true, false);
    if (!pData) return {};
    nsBench::CSha256 digest;
    char buffer[kBlock];
    const int fd = pData->GetHandle();
    for (;;)
    {
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, 10000) <= 0) break;
        const ssize_t n = ::recv(fd, buffer, kBlock, 0);
        if (n <= 0) break;
        digest.Add(buffer, static_cast<size_t>(n));
    }
    int nEnd = -1;
    client.ReadTransfer(*pData, buffer, kBlock, nEnd);
    return client.CloseTransfer(std::move(pData)) && nEnd == 0 ? digest.Hex() : std::string();
}

void BM_Download256MiB(benchmark::State& state)
{
    nsTest::CPyFtpServer server;
    if (!server.Start())
    {
        state.SkipWithError(server.Error().c_str());
        return;
    }
    nsBench::WriteRandomFile(server.Root() + "/big.bin", kFileSize, 256);
    const std::string strDigest = nsBench::Sha256OfFile(server.Root() + "/big.bin");
    nsTest::CTestClient client(30);
    if (!client.LogOnTo(server.Port(), L"ann", L"secret", 30))
    {
        state.SkipWithError("logon failed");
        return;
    }
    double fEngineSec = 0, fCopyLoopSec = 0;
    int nRounds = 0;
    for (auto _ : state)
    {
        // Alternate, so that neither loop always runs on a warmer page cache.
        auto t0 = std::chrono::steady_clock::now();
        const std::int64_t nCopyLoop = client.CountDownloadBare(L"/big.bin", true, kBlock);
        auto t1 = std::chrono::steady_clock::now();
        const std::int64_t nEngine = client.CountDownload(L"/big.bin", true, kBlock);
        auto t2 = std::chrono::steady_clock::now();
        if (nCopyLoop != kFileSize || nEngine != kFileSize)
        {
            state.SkipWithError("short download");
            return;
        }
        fCopyLoopSec += std::chrono::duration<double>(t1 - t0).count();
        fEngineSec += std::chrono::duration<double>(t2 - t1).count();
        ++nRounds;
    }
    const double fMiB = static_cast<double>(kFileSize) / (1024.0 * 1024.0) * nRounds;
    state.counters["engine_MiB_per_s"] = fMiB / fEngineSec;
    state.counters["copy_loop_MiB_per_s"] = fMiB / fCopyLoopSec;
    state.counters["engine_to_copy_loop"] = fCopyLoopSec / fEngineSec;
    if (EngineDigest(client) != strDigest || CopyLoopDigest(client) != strDigest)
        state.SkipWithError("a download is not the server's file");
}
BENCHMARK(BM_Download256MiB)->Iterations(3)->Unit(benchmark::kSecond);

} // namespace
