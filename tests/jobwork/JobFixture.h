#pragma once
// The fixture of the job tests that run against pyftpdlib: a server, a client logged on to it, a local folder, and
// the job's host and stop event; with helpers that add caller's items and make file contents.

#include "JobTestHost.h"

#include "jobs/work/LocalPath.h"

#include "fixtures/LocalFiles.h"
#include "fixtures/PyFtpServer.h"
#include "fixtures/ReportRecorder.h"
#include "fixtures/TestClient.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace nsJobTest
{

namespace fs = std::filesystem;
using nsTest::CPyFtpServer;
using nsTest::CReportRecorder;
using nsTest::CTempFolder;
using nsTest::CTestClient;

inline std::wstring Wide(const fs::path& path)
{
    return WideFromLocalBytes(path.string());
}

inline std::string Pattern(size_t nSize)
{
    std::string str(nSize, '\0');
    for (size_t n = 0; n < nSize; ++n)
        str[n] = static_cast<char>('a' + n % 23);
    return str;
}

// Where str is in v (v.size() when it is not).
inline size_t IndexOf(const std::vector<std::wstring>& v, const std::wstring& str)
{
    return static_cast<size_t>(std::find(v.begin(), v.end(), str) - v.begin());
}

// A pyftpdlib server, a client logged on to it, a local folder, and the job's host and stop event.
class Job : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Start()) << m_server.Error();
        ASSERT_TRUE(m_client.LogOnTo(m_server.Port()));
    }
    fs::path Local() const { return m_local.Path(); }
    fs::path Remote() const { return m_server.Root(); }
    std::unique_ptr<CTransferList> NewList() { return std::make_unique<CTransferList>(CServerAccess(m_client, true)); }
    // A caller's item for a local path, as a drop hands it over.
    static void AddLocal(CTransferList& list, const fs::path& path)
    {
        const bool fFolder = fs::is_directory(path);
        list.Add(fFolder, Wide(path.filename()), Wide(path), fFolder ? 0 : fs::file_size(path), 0);
    }
    static void AddRemote(CTransferList& list, bool fFolder, const std::wstring& strPath, std::uint64_t nSize)
    {
        list.Add(fFolder, strPath.substr(strPath.rfind(L'/') + 1), strPath, nSize, 0);
    }
    void Run(int nKind, std::unique_ptr<CTransferList> pList, const std::wstring& strDestination)
    {
        RunJob(nKind, std::move(pList), strDestination, m_host, m_stop);
    }

    CReportRecorder m_report;
    CPyFtpServer m_server;
    CTestClient m_client;
    CTempFolder m_local;
    CJobTestHost m_host;
    CEvent m_stop;
};

// Keeps a test that meets a FIFO from hanging for ever when the job under test opens it: after a grace time it opens
// the other end (and drains it, so that a writer never meets a closed pipe), which lets the blocked open return.
// A job that never opens the FIFO never notices it.
class CFifoWatchdog
{
public:
    explicit CFifoWatchdog(fs::path fifo, std::chrono::milliseconds grace = std::chrono::seconds(5))
        : m_thread([this, fifo = std::move(fifo), grace] { Watch(fifo, grace); })
    {
    }
    ~CFifoWatchdog()
    {
        m_fDone = true;
        m_thread.join();
    }
    CFifoWatchdog(const CFifoWatchdog&) = delete;
    CFifoWatchdog& operator=(const CFifoWatchdog&) = delete;

    // Whether it had to step in: the job blocked on the FIFO.
    bool SteppedIn() const { return m_fSteppedIn; }

private:
    void Watch(const fs::path& fifo, std::chrono::milliseconds grace)
    {
        const auto deadline = std::chrono::steady_clock::now() + grace;
        while (!m_fDone && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (m_fDone) return;
        m_fSteppedIn = true;
        // A reader blocked in open() is let go by a writer, and a writer by a reader; try both until one fits.
        while (!m_fDone)
        {
            const int fdWrite = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fdWrite >= 0)
            {
                ::close(fdWrite); // the reader sees the end of the file
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            const int fdRead = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fdRead < 0) return;
            char buffer[4096];
            while (!m_fDone)
            {
                pollfd pfd{fdRead, POLLIN, 0};
                if (::poll(&pfd, 1, 10) > 0 && ::read(fdRead, buffer, sizeof buffer) < 0) break;
            }
            ::close(fdRead);
        }
    }

    std::atomic<bool> m_fDone{false};
    std::atomic<bool> m_fSteppedIn{false};
    std::thread m_thread;
};

} // namespace nsJobTest
