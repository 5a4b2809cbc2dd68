// The cancel signal: every kind of socket wait ends at once when it is set, and the engine takes a cancel as the
// user's wish (no error shown) and leaves the control connection in step or closed with a word on the status line.

#include "fixtures/ReportRecorder.h"
#include "fixtures/ScriptedServer.h"
#include "fixtures/TestClient.h"

#include "ftp/CancelSignal.h"
#include "ftp/UniqueFd.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

using nsFTP::EResult;
using nsSocket::CBlockingSocket;
using nsSocket::CBlockingSocketException;
using nsSocket::CCancelSignal;
using nsTest::CReportRecorder;
using nsTest::CScriptedServer;
using nsTest::CTestClient;
using Clock = std::chrono::steady_clock;

namespace
{

// Far beyond any cancel's way through the engine, far below the waits' own time-outs: proves "at once" without
// timing the machine.
constexpr auto kPromptly = std::chrono::milliseconds(1500);
constexpr int kLongTimeoutSec = 20;

nsSocket::CSocketAddress Loopback(unsigned short nPort)
{
    return *nsSocket::CSocketAddress::FromNumericHost("127.0.0.1", nPort);
}

// Sets the signal after a short while, on a thread of its own, and says when.
class CLateCancel
{
public:
    explicit CLateCancel(const CCancelSignal& cancel, std::chrono::milliseconds delay = std::chrono::milliseconds(300))
        : m_thread(
              [this, &cancel, delay]
              {
                  std::this_thread::sleep_for(delay);
                  m_signalled.set_value(Clock::now());
                  cancel.Signal();
              }),
          m_when(m_signalled.get_future().share())
    {
    }
    ~CLateCancel() { m_thread.join(); }
    // How long after the signal the caller got back.
    Clock::duration Since() { return Clock::now() - m_when.get(); }

private:
    std::promise<Clock::time_point> m_signalled;
    std::thread m_thread;
    std::shared_future<Clock::time_point> m_when;
};

// ---- the socket's waits ----

// An unnamed file in the temporary folder, gone when closed.
class CScratchFile
{
public:
    CScratchFile() : m_fd(::open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)) { EXPECT_GE(m_fd.Get(), 0); }
    int Get() const { return m_fd.Get(); }

private:
    CUniqueFd m_fd;
};

// A connected pair on loopback and a listener; each case blocks one of them in a wait that would last 20 s.
struct CSockets
{
    CBlockingSocket listener, client, server;
    unsigned short nPort = 0;
    CSockets()
    {
        listener.Create();
        listener.Bind(Loopback(0));
        listener.Listen();
        nsSocket::CSocketAddress addr;
        listener.GetLocalAddress(addr);
        nPort = addr.Port();
        client.Create();
        client.Connect(addr, 5);
        nsSocket::CSocketAddress peer;
        EXPECT_TRUE(listener.Accept(server, peer, 5));
    }
    ~CSockets()
    {
        client.CloseQuietly();
        server.CloseQuietly();
        listener.CloseQuietly();
    }
};

// A listener whose queue is full: a further connect waits for an answer that never comes.
class CFullListener
{
public:
    CFullListener()
    {
        m_fdListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t nLen = sizeof addr;
        ::bind(m_fdListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_fdListen, 0);
        ::getsockname(m_fdListen, reinterpret_cast<sockaddr*>(&addr), &nLen);
        m_nPort = ntohs(addr.sin_port);
        for (int& fd : m_aFillers)
        {
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ~CFullListener()
    {
        for (int fd : m_aFillers)
            ::close(fd);
        ::close(m_fdListen);
    }
    unsigned short Port() const { return m_nPort; }

private:
    int m_fdListen = -1;
    int m_aFillers[3] = {-1, -1, -1};
    unsigned short m_nPort = 0;
};

struct WaitCase
{
    const char* szName;
    std::function<void(CSockets&, const CCancelSignal&)> fnWait;
};

const WaitCase kWaits[] = {
    {"receive",
     [](CSockets& s, const CCancelSignal& cancel)
     {
         s.client.SetCancelSignal(&cancel);
         char buffer[16];
         s.client.Receive(buffer, sizeof buffer, kLongTimeoutSec);
     }},
    {"zero_copy_receive",
     [](CSockets& s, const CCancelSignal& cancel)
     {
         s.client.SetCancelSignal(&cancel);
         s.client.SetBuffered(true);
         const CScratchFile file;
         int nMoved = 0;
         s.client.ReceiveToFile(file.Get(), 64 * 1024, kLongTimeoutSec, nMoved);
     }},
    {"zero_copy_send_to_a_peer_that_reads_nothing",
     [](CSockets& s, const CCancelSignal& cancel)
     {
         s.client.SetCancelSignal(&cancel);
         // Sparse: 1 GiB of zeros that take no room, far more than the sockets hold.
         const CScratchFile file;
         ASSERT_EQ(::ftruncate(file.Get(), 1 << 30), 0);
         for (int nMoved = 0;
              s.client.SendFromFile(file.Get(), 1 << 20, kLongTimeoutSec, nMoved) == nsSocket::EFileMove::Moved;)
         {
         }
     }},
    {"send_to_a_peer_that_reads_nothing",
     [](CSockets& s, const CCancelSignal& cancel)
     {
         s.client.SetCancelSignal(&cancel);
         const std::string strBlock(64 * 1024 * 1024, 'x');
         s.client.Write(strBlock.data(), static_cast<int>(strBlock.size()), kLongTimeoutSec);
     }},
    {"accept",
     [](CSockets& s, const CCancelSignal& cancel)
     {
         s.listener.SetCancelSignal(&cancel);
         CBlockingSocket target;
         nsSocket::CSocketAddress peer;
         s.listener.Accept(target, peer, kLongTimeoutSec);
     }},
    {"connect",
     [](CSockets&, const CCancelSignal& cancel)
     {
         CFullListener full;
         CBlockingSocket socket;
         socket.SetCancelSignal(&cancel);
         socket.Create();
         try
         {
             socket.Connect(Loopback(full.Port()), kLongTimeoutSec);
         }
         catch (...)
         {
             socket.CloseQuietly();
             throw;
         }
         socket.CloseQuietly();
     }},
    {"tls_handshake_with_a_silent_server",
     [](CSockets& s, const CCancelSignal& cancel)
     {
         s.client.SetCancelSignal(&cancel);
         s.client.StartTls("127.0.0.1", kLongTimeoutSec);
     }},
    {"data_connection_made_by_new_instance",
     [](CSockets& s, const CCancelSignal& cancel)
     {
         s.client.SetCancelSignal(&cancel);
         const std::unique_ptr<nsSocket::IBlockingSocket> pData = s.client.NewInstance();
         pData->Create();
         pData->Connect(Loopback(s.nPort), 5);
         char buffer[16];
         try
         {
             pData->Receive(buffer, sizeof buffer, kLongTimeoutSec);
         }
         catch (...)
         {
             pData->CloseQuietly();
             throw;
         }
     }},
};

class CancelledWait : public ::testing::TestWithParam<WaitCase>
{
};

TEST_P(CancelledWait, EndsAtOnceAsACancellation)
{
    CSockets sockets;
    CCancelSignal cancel;
    CLateCancel late(cancel);
    try
    {
        GetParam().fnWait(sockets, cancel);
        ADD_FAILURE() << "the wait ended without the cancel";
    }
    catch (const CBlockingSocketException& e)
    {
        EXPECT_TRUE(e.IsCancelled()) << std::string(e.GetMessage().begin(), e.GetMessage().end());
    }
    EXPECT_LT(late.Since(), kPromptly);
}

INSTANTIATE_TEST_SUITE_P(Waits, CancelledWait, ::testing::ValuesIn(kWaits),
                         [](const auto& info) { return std::string(info.param.szName); });

// A peer that goes away mid-way fails a zero-copy move as it fails the copying calls: the same message and the
// same kind of code, never a SIGPIPE that would end the program (sendfile has no MSG_NOSIGNAL).
TEST(ZeroCopySocket, PeerThatGoesMidWayFailsAsTheCopyingCallsDo)
{
    for (const bool fUpload : {true, false})
        for (const bool fZeroCopy : {true, false})
        {
            SCOPED_TRACE(std::string(fUpload ? "upload" : "download") + (fZeroCopy ? ", zero copy" : ", copying"));
            CSockets sockets;
            sockets.client.SetBuffered(true);
            const CScratchFile file;
            ASSERT_EQ(::ftruncate(file.Get(), 64 << 20), 0);
            const std::string strBlock(64 * 1024, 'x');
            if (!fUpload) ::send(sockets.server.GetHandle(), strBlock.data(), strBlock.size(), MSG_NOSIGNAL);
            // Closed with our bytes unread: the system resets the connection.
            if (fUpload) ::send(sockets.client.GetHandle(), "abc", 3, MSG_NOSIGNAL);
            linger reset{1, 0};
            ::setsockopt(sockets.server.GetHandle(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            sockets.server.CloseQuietly();
            std::wstring strMessage;
            int nError = 0;
            try
            {
                // Bounded: the failure comes within the first few steps.
                for (int n = 0, nMoved = 0; n < 1000; ++n)
                {
                    if (fUpload && fZeroCopy)
                        sockets.client.SendFromFile(file.Get(), 64 * 1024, 5, nMoved);
                    else if (fUpload)
                    {
                        sockets.client.Write(strBlock.data(), static_cast<int>(strBlock.size()), 5);
                        sockets.client.Flush(5);
                    }
                    else if (fZeroCopy)
                        sockets.client.ReceiveToFile(file.Get(), 64 * 1024, 5, nMoved);
                    else
                        sockets.client.Receive(const_cast<char*>(strBlock.data()), 1024, 5);
                }
            }
            catch (const CBlockingSocketException& e)
            {
                strMessage = e.GetMessage();
                nError = e.GetErrorCode();
            }
            EXPECT_EQ(strMessage, fUpload ? L"Unable to send data." : L"Unable to receive data.");
            EXPECT_TRUE(nError == ECONNRESET || nError == EPIPE) << nError;
            if (!fUpload || !fZeroCopy) continue;
            // Once more on the broken connection: EPIPE, which comes with SIGPIPE.
            try
            {
                int nMoved = 0;
                sockets.client.SendFromFile(file.Get(), 64 * 1024, 5, nMoved);
                ADD_FAILURE() << "sent on a broken connection";
            }
            catch (const CBlockingSocketException& e)
            {
                EXPECT_EQ(e.GetErrorCode(), EPIPE);
            }
        }
}

TEST(CancelSignal, SetBeforeTheWaitEndsItWithoutWaitingAndResetLetsWaitsRunAgain)
{
    CSockets sockets;
    CCancelSignal cancel;
    sockets.client.SetCancelSignal(&cancel);
    cancel.Signal();
    cancel.Signal(); // twice is once
    EXPECT_TRUE(cancel.IsSignalled());
    char buffer[16];
    const auto start = Clock::now();
    try
    {
        sockets.client.Receive(buffer, sizeof buffer, kLongTimeoutSec);
        ADD_FAILURE() << "no cancellation";
    }
    catch (const CBlockingSocketException& e)
    {
        EXPECT_TRUE(e.IsCancelled());
    }
    EXPECT_LT(Clock::now() - start, kPromptly);

    // Reset: the wait is an ordinary one again, ended by its time-out, which is no cancellation.
    cancel.Reset();
    EXPECT_FALSE(cancel.IsSignalled());
    try
    {
        sockets.client.Receive(buffer, sizeof buffer, 1);
        ADD_FAILURE() << "no time-out";
    }
    catch (const CBlockingSocketException& e)
    {
        EXPECT_FALSE(e.IsCancelled());
        EXPECT_EQ(e.GetMessage(), L"Unable to receive data (receive timeout).");
    }
    // Data that is there is read, cancel or not: only waits are cut short.
    ASSERT_EQ(::send(sockets.server.GetHandle(), "ok", 2, 0), 2);
    EXPECT_EQ(sockets.client.Receive(buffer, sizeof buffer, 5), 2);
}

// ---- the engine ----

// The cancel of a command whose reply is owed: closed at once without settle time; in step when the reply comes
// within it.
struct OwedReplyCase
{
    const char* szName;
    int nSettleMs;
    bool fInStep;
};

class OwedReply : public ::testing::TestWithParam<OwedReplyCase>
{
};

TEST_P(OwedReply, IsAwaitedForTheSettleTimeOrTheConnectionCloses)
{
    const OwedReplyCase& c = GetParam();
    CReportRecorder report;
    CScriptedServer server;
    server.Reply("220 hi").On("USER ann", "230 in").On("PWD", "257 \"/\"");
    server.Expect("DELE slow").Pause(700).Reply("250 Deleted.");
    server.On("CWD /pub", "250 ok");
    server.Start();
    CTestClient client;
    ASSERT_TRUE(client.LogOnTo(server.Port()));
    report.Clear();

    CCancelSignal cancel;
    client.SetCancelSignal(&cancel, std::chrono::milliseconds(c.nSettleMs));
    EResult eResult = EResult::Failed;
    {
        CLateCancel late(cancel);
        eResult = client.DeleteRemoteFile(L"slow");
    }
    EXPECT_TRUE(client.WasCancelled());
    EXPECT_TRUE(report.Errors().empty()) << ::testing::PrintToString(report.Errors());
    if (c.fInStep)
    {
        // The reply came and counts; the next command does not go while the cancel stands.
        EXPECT_EQ(eResult, EResult::Accepted);
        EXPECT_TRUE(client.IsConnected());
        EXPECT_EQ(client.ChangeDirectory(L"/pub"), EResult::Failed);
        cancel.Reset();
        EXPECT_EQ(client.ChangeDirectory(L"/pub"), EResult::Accepted);
        EXPECT_TRUE(server.WaitDone());
    }
    else
    {
        EXPECT_EQ(eResult, EResult::Failed);
        EXPECT_FALSE(client.IsConnected());
        const std::vector<std::wstring> vStatus = report.Replies();
        ASSERT_FALSE(vStatus.empty());
        EXPECT_EQ(vStatus.back().rfind(L"Cancelled.", 0), 0u);
        EXPECT_NE(vStatus.back().find(L"connection was closed"), std::wstring::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Settle, OwedReply,
                         ::testing::Values(OwedReplyCase{"no_settle_time", 0, false},
                                           OwedReplyCase{"reply_within_the_settle_time", 3000, true}),
                         [](const auto& info) { return std::string(info.param.szName); });

TEST(EngineCancel, LogonToASilentServerEndsQuietlyAndClosed)
{
    CReportRecorder report;
    CScriptedServer server;
    server.Pause(4000).Start();
    CTestClient client(kLongTimeoutSec);
    CCancelSignal cancel;
    client.SetCancelSignal(&cancel);
    bool fLoggedOn = true;
    {
        CLateCancel late(cancel);
        fLoggedOn = client.LogOnTo(server.Port(), L"ann", L"secret", kLongTimeoutSec);
        EXPECT_LT(late.Since(), kPromptly);
    }
    EXPECT_FALSE(fLoggedOn);
    EXPECT_TRUE(client.WasCancelled());
    EXPECT_FALSE(client.IsConnected());
    EXPECT_TRUE(report.Errors().empty()) << ::testing::PrintToString(report.Errors());
}

TEST(EngineCancel, CommandNotYetSentDoesNotHappenAndLeavesTheConnectionInStep)
{
    CReportRecorder report;
    CScriptedServer server;
    server.Reply("220 hi").On("USER ann", "230 in").On("PWD", "257 \"/\"").On("CWD /pub", "250 ok").Start();
    CTestClient client;
    ASSERT_TRUE(client.LogOnTo(server.Port()));
    CCancelSignal cancel;
    client.SetCancelSignal(&cancel);
    cancel.Signal();
    nsFTP::TFileStatusSequence vEntries;
    EXPECT_FALSE(client.ListDirectory(L"/", vEntries, true));
    EXPECT_EQ(client.ChangeDirectory(L"/pub"), EResult::Failed);
    EXPECT_TRUE(client.WasCancelled());
    EXPECT_TRUE(client.IsConnected());
    cancel.Reset();
    EXPECT_EQ(client.ChangeDirectory(L"/pub"), EResult::Accepted);
    ASSERT_TRUE(server.WaitDone());
    EXPECT_EQ(server.Received(), (std::vector<std::string>{"USER ann", "PWD", "CWD /pub"}));
    EXPECT_TRUE(report.Errors().empty()) << ::testing::PrintToString(report.Errors());
}

// A server that has stopped sending in the middle of a listing or a download; it still answers on the control
// connection. Cancel ends the wait at once, and the client is back in step for the next command.
TEST(EngineCancel, StalledListingIsAbortedAndStalledDownloadEndsWithItsReply)
{
    for (const bool fListing : {true, false})
    {
        SCOPED_TRACE(fListing ? "listing" : "download");
        CReportRecorder report;
        CScriptedServer server;
        server.Reply("220 hi").On("USER ann", "230 in").On("PWD", "257 \"/\"");
        if (fListing)
        {
            server.Expect("PASV").ReplyPassive().AcceptData().On("LIST /", "150 here it comes");
            server.SendData("-rw-r--r--   1 ann ann 1 Mar 05 14:07 a.txt\r\n-rw-r--r--   1 ann");
            server.Expect("ABOR").Reply("426 Transfer aborted.").Reply("226 ABOR command successful.");
            server.On("NOOP", "200 NOOP ok.");
        }
        else
        {
            server.On("TYPE I", "200 ok").Expect("PASV").ReplyPassive().AcceptData().On("RETR big", "150 sending");
            server.SendData(std::string(1000, 'x')).ReceiveData().Reply("426 Transfer aborted.");
            server.Expect("ABOR").Reply("226 ABOR command successful.").On("NOOP", "200 NOOP ok.");
        }
        server.On("CWD /pub", "250 ok").Start();
        CTestClient client(kLongTimeoutSec);
        ASSERT_TRUE(client.LogOnTo(server.Port(), L"ann", L"secret", kLongTimeoutSec));
        CCancelSignal cancel;
        const nsFTP::CCancelScope scope(client, cancel);
        {
            CLateCancel late(cancel);
            if (fListing)
            {
                nsFTP::TFileStatusSequence vEntries;
                EXPECT_FALSE(client.ListDirectory(L"/", vEntries, true));
                EXPECT_TRUE(vEntries.empty());
            }
            else
            {
                auto pData = client.OpenTransfer(L"big", true, false);
                ASSERT_TRUE(pData);
                char buffer[1024];
                int nReceived = 0;
                std::int64_t nTotal = 0;
                while (client.ReadTransfer(*pData, buffer, sizeof buffer, nReceived) && nReceived > 0)
                    nTotal += nReceived;
                EXPECT_EQ(nTotal, 1000);
                EXPECT_LT(late.Since(), kPromptly);
                EXPECT_FALSE(client.CloseTransfer(std::move(pData)));
            }
            EXPECT_LT(late.Since(), kPromptly);
        }
        EXPECT_TRUE(client.WasCancelled());
        EXPECT_TRUE(report.Errors().empty()) << ::testing::PrintToString(report.Errors());
        ASSERT_TRUE(client.IsConnected());
        EXPECT_FALSE(client.IsTransferRunning());
        cancel.Reset();
        EXPECT_EQ(client.ChangeDirectory(L"/pub"), EResult::Accepted);
        EXPECT_TRUE(server.WaitDone());
        EXPECT_TRUE(server.Errors().empty()) << ::testing::PrintToString(server.Errors());
    }
}

} // namespace
