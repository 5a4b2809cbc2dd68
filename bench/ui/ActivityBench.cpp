// What the program's activity hook costs a download: 256 MiB through the engine's open transfer interface in the
// jobs' 1 KiB blocks on a worker thread, with the hook installed and the UI thread running its event loop as it
// does behind a progress dialog, next to a 1 KiB poll-and-recv copy loop (no hook, no read-ahead) over the same kind
// of data connection on the same worker thread, in the same run. The second run adds busy threads, as on a machine
// whose cores are taken. The executable's main (with the QApplication) is in BenchMain.cpp.

#include "connection/KeepAliveTimer.h"
#include "connection/ServerConnection.h"
#include "fixtures/PyFtpServer.h"
#include "fixtures/TestClient.h"
#include "platform/ActivityHook.h"

#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

namespace
{

constexpr std::int64_t kFileSize = std::int64_t{256} * 1024 * 1024;
constexpr int kBlock = 1024;

// Runs fnLoop on a worker thread while this (the UI) thread serves events; returns the loop's result and its
// wall time in seconds.
std::int64_t OnWorker(const std::function<std::int64_t()>& fnLoop, double& fSeconds)
{
    std::atomic<bool> fDone{false};
    std::int64_t nResult = -1;
    QEventLoop loop;
    const auto t0 = std::chrono::steady_clock::now();
    std::thread worker(
        [&]
        {
            nResult = fnLoop();
            fDone = true;
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
    if (!fDone) loop.exec();
    worker.join();
    fSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return nResult;
}

// What a view installs: the hook, and the keep-alive timer that looks at it (armed with the program's interval;
// the connection it would probe is not connected).
class CProgramHook
{
public:
    CProgramHook() { m_timer.Start(); }

private:
    CActivityHook m_hook;
    CServerConnection m_connection;
    CKeepAliveTimer m_timer{m_connection, m_hook};
};

void BM_WorkerDownload256MiB(benchmark::State& state)
{
    nsTest::CPyFtpServer server;
    if (!server.Start())
    {
        state.SkipWithError(server.Error().c_str());
        return;
    }
    {
        std::ofstream out(server.Root() + "/big.bin", std::ios::binary);
        const std::string strChunk(1024 * 1024, '\x5a');
        for (std::int64_t n = 0; n < kFileSize; n += static_cast<std::int64_t>(strChunk.size()))
            out.write(strChunk.data(), static_cast<std::streamsize>(strChunk.size()));
    }
    nsTest::CTestClient client(30);
    if (!client.LogOnTo(server.Port(), L"ann", L"secret", 30))
    {
        state.SkipWithError("logon failed");
        return;
    }
    const CProgramHook hook;

    std::atomic<bool> fStopBusy{false};
    std::vector<std::thread> vBusy;
    for (int i = 0; i < state.range(0); ++i)
        vBusy.emplace_back(
            [&]
            {
                while (!fStopBusy.load(std::memory_order_relaxed))
                {
                }
            });

    double fEngineSec = 0, fBareSec = 0;
    int nRounds = 0;
    bool fShort = false;
    for (auto _ : state)
    {
        // Alternate the order, so that neither loop always runs first (warmer page cache, quieter machine).
        double fBare = 0, fEngine = 0;
        std::int64_t nBare = 0, nEngine = 0;
        if (nRounds % 2 == 0)
        {
            nBare = OnWorker([&] { return client.CountDownloadBare(L"/big.bin", true, kBlock); }, fBare);
            nEngine = OnWorker([&] { return client.CountDownload(L"/big.bin", true, kBlock); }, fEngine);
        }
        else
        {
            nEngine = OnWorker([&] { return client.CountDownload(L"/big.bin", true, kBlock); }, fEngine);
            nBare = OnWorker([&] { return client.CountDownloadBare(L"/big.bin", true, kBlock); }, fBare);
        }
        if (nBare != kFileSize || nEngine != kFileSize)
        {
            fShort = true;
            break;
        }
        fBareSec += fBare;
        fEngineSec += fEngine;
        ++nRounds;
    }
    fStopBusy = true;
    for (std::thread& t : vBusy)
        t.join();
    if (fShort || nRounds == 0)
    {
        state.SkipWithError("short download");
        return;
    }
    const double fMiB = static_cast<double>(kFileSize) / (1024.0 * 1024.0) * nRounds;
    state.counters["engine_MiB_per_s"] = fMiB / fEngineSec;
    state.counters["copy_loop_MiB_per_s"] = fMiB / fBareSec;
    // The copy loop is a reference, not a floor: the engine reads ahead and may well beat it, hook and all.
    state.counters["engine_to_copy_loop"] = fBareSec / fEngineSec;
}
BENCHMARK(BM_WorkerDownload256MiB)->ArgName("busy_threads")->Arg(0)->Arg(2)->Iterations(4)->Unit(benchmark::kSecond);

} // namespace
