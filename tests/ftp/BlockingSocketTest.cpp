// The socket layer on loopback: errors and their texts, pieces of a large write, waits that never block.

#include "ftp/BlockingSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

using nsSocket::CBlockingSocket;
using nsSocket::CBlockingSocketException;

namespace
{

sockaddr_in Loopback(unsigned short nPort)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(nPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// A listening socket and the connection accepted from it.
struct Pair
{
    CBlockingSocket listener, client, server;
    Pair()
    {
        listener.Create();
        listener.Bind(Loopback(0));
        listener.Listen();
        nsSocket::CSocketAddress addr;
        listener.GetLocalAddress(addr);
        client.Create();
        client.Connect(addr, 5);
        nsSocket::CSocketAddress peer;
        EXPECT_TRUE(listener.Accept(server, peer, 5));
    }
    ~Pair()
    {
        client.CloseQuietly();
        server.CloseQuietly();
        listener.CloseQuietly();
    }
};

class CCountingHook : public nsSocket::IActivityHook
{
public:
    CCountingHook() { nsSocket::SetActivityHook(this); }
    ~CCountingHook() override { nsSocket::SetActivityHook(nullptr); }
    void OnSocketActivity() override { ++m_nCalls; }
    std::atomic<int> m_nCalls{0};
};

TEST(BlockingSocket, UnresolvableHostNamesItInQuotes)
{
    CBlockingSocket socket;
    try
    {
        socket.ResolveHost("no..such..host", 21);
        FAIL() << "resolved";
    }
    catch (const CBlockingSocketException& e)
    {
        EXPECT_EQ(e.GetMessage(), L"The host 'no..such..host' could not be found. Please make sure you are connected "
                                  L"to the Internet and verify that you have entered the server name correctly.");
    }
}

TEST(BlockingSocket, RefusedConnectionThrowsWithTheSystemCode)
{
    // A port that was just free: nothing listens there.
    CBlockingSocket probe;
    probe.Create();
    probe.Bind(Loopback(0));
    nsSocket::CSocketAddress addr;
    probe.GetLocalAddress(addr);
    probe.Close();

    CBlockingSocket socket;
    socket.Create();
    try
    {
        socket.Connect(addr, 5);
        FAIL() << "connected";
    }
    catch (const CBlockingSocketException& e)
    {
        EXPECT_EQ(e.GetErrorCode(), ECONNREFUSED);
        EXPECT_EQ(e.GetErrorText(),
                  L"Cannot establish a connection to the server.\n\nError code: " + std::to_wstring(ECONNREFUSED));
    }
    socket.CloseQuietly();
}

TEST(BlockingSocket, LargeWriteGoesInSeveralPiecesEachAnnounced)
{
    Pair pair;
    // A small send buffer makes the system take the data in pieces.
    const int nSmall = 16384;
    setsockopt(pair.client.GetHandle(), SOL_SOCKET, SO_SNDBUF, &nSmall, sizeof(nSmall));
    const std::string strData(1024 * 1024, 'z');

    std::atomic<size_t> nRead{0};
    std::thread reader(
        [&]
        {
            std::vector<char> buffer(65536);
            while (nRead < strData.size())
            {
                const int n = pair.server.Receive(buffer.data(), static_cast<int>(buffer.size()), 5);
                if (n <= 0) break;
                nRead += static_cast<size_t>(n);
            }
        });
    int nCalls = 0;
    {
        CCountingHook hook;
        EXPECT_EQ(pair.client.Write(strData.data(), static_cast<int>(strData.size()), 5),
                  static_cast<int>(strData.size()));
        nCalls = hook.m_nCalls;
    }
    reader.join();
    EXPECT_EQ(nRead, strData.size());
    // Several pieces, one notification each (the reader's receives go to the hook too, so only a lower bound).
    EXPECT_GT(nCalls, 2);
}

TEST(BlockingSocket, ReceiveAndPendingData)
{
    Pair pair;
    CCountingHook hook;
    char buffer[16];

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(pair.client.HasPendingData());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

    pair.server.Write("hi", 2, 5);
    EXPECT_EQ(pair.client.Receive(buffer, sizeof(buffer), 5), 2);

    try
    {
        pair.client.Receive(buffer, sizeof(buffer), 0);
        FAIL() << "received";
    }
    catch (const CBlockingSocketException& e)
    {
        EXPECT_EQ(e.GetErrorText(),
                  L"Unable to receive data (receive timeout).\n\nError code: " + std::to_wstring(ETIMEDOUT));
    }

    pair.server.Close();
    EXPECT_EQ(pair.client.Receive(buffer, sizeof(buffer), 5), 0);
    EXPECT_EQ(hook.m_nCalls, 4); // one per receive, one for the write
}

TEST(BlockingSocket, EmptyObjectClosesWithoutComplaint)
{
    CBlockingSocket socket;
    EXPECT_EQ(socket.GetHandle(), 0);
    EXPECT_NO_THROW(socket.CloseQuietly());
    EXPECT_NO_THROW(socket.Close());
    EXPECT_EQ(socket.GetHandle(), 0);
    // Reusable after a close.
    socket.Create();
    EXPECT_NE(socket.GetHandle(), 0);
    socket.Close();
    EXPECT_EQ(socket.GetHandle(), 0);
}

TEST(BlockingSocket, HandleIsNeverZeroEvenWhenDescriptorZeroIsFree)
{
    const int nSavedStdin = fcntl(0, F_DUPFD_CLOEXEC, 3);
    ASSERT_GE(nSavedStdin, 0);
    ::close(0);
    CBlockingSocket socket;
    socket.Create();
    const int nHandle = socket.GetHandle();
    // Put stdin back before any assertion can leave the test.
    dup2(nSavedStdin, 0);
    ::close(nSavedStdin);
    EXPECT_GT(nHandle, 0);
    socket.Close();
}

TEST(BlockingSocket, AcceptGivesUpAfterItsTimeout)
{
    CBlockingSocket listener;
    listener.Create();
    listener.Bind(Loopback(0));
    listener.Listen();
    CBlockingSocket target;
    nsSocket::CSocketAddress peer;
    EXPECT_THROW(listener.Accept(target, peer, 1), CBlockingSocketException);
    EXPECT_EQ(target.GetHandle(), 0);
    listener.Close();
}

// ---- buffered data connections ----

// Bytes that show where they came from: a byte lost, doubled or moved changes what follows.
std::string Pattern(size_t nSize)
{
    std::string str(nSize, '\0');
    for (size_t i = 0; i < nSize; ++i)
        str[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return str;
}

// Bytes waiting in the system's receive queue of the socket.
int Queued(const CBlockingSocket& socket)
{
    int n = -1;
    ioctl(socket.GetHandle(), FIONREAD, &n);
    return n;
}

// Waits (bounded) until the socket's receive queue holds at least nBytes.
bool WaitQueued(const CBlockingSocket& socket, int nBytes)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Queued(socket) < nBytes)
    {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(BufferedSocket, HandsOutExactlyWhatCameThenTheEndEveryTime)
{
    Pair pair;
    pair.client.SetBuffered(true);
    // Across several read-ahead buffers, and not a multiple of the block.
    const std::string strData = Pattern(3 * CBlockingSocket::kReadAheadSize + 777);
    // The first 64 KiB are waiting before the first read: it takes them all at once, hands out one block and holds
    // the rest, so that the next blocks need no system call.
    const size_t nFirst = 64 * 1024;
    pair.server.Write(strData.data(), static_cast<int>(nFirst), 5);
    ASSERT_TRUE(WaitQueued(pair.client, static_cast<int>(nFirst)));
    CCountingHook hook;
    char block[1024];
    ASSERT_EQ(pair.client.Receive(block, sizeof block, 5), 1024);
    EXPECT_EQ(Queued(pair.client), 0);
    EXPECT_TRUE(pair.client.HasPendingData());
    std::string strReceived(block, sizeof block);
    std::thread writer(
        [&]
        {
            pair.server.Write(strData.data() + nFirst, static_cast<int>(strData.size() - nFirst), 5);
            pair.server.Close();
        });
    int nBlocks = 1;
    for (int n; (n = pair.client.Receive(block, sizeof block, 5)) > 0; ++nBlocks)
        strReceived.append(block, static_cast<size_t>(n));
    writer.join();
    EXPECT_EQ(strReceived.size(), strData.size());
    EXPECT_TRUE(strReceived == strData);
    // The end stays the end, and every block counted as activity for the keep-alive timer.
    EXPECT_EQ(pair.client.Receive(block, sizeof block, 5), 0);
    EXPECT_EQ(pair.client.Receive(block, sizeof block, 5), 0);
    EXPECT_GE(hook.m_nCalls, nBlocks);
}

TEST(BufferedSocket, CancelEndsTheNextBlockEvenWhenItIsAtHand)
{
    Pair pair;
    nsSocket::CCancelSignal cancel;
    pair.client.SetBuffered(true);
    pair.client.SetCancelSignal(&cancel);
    const std::string strData = Pattern(64 * 1024);
    pair.server.Write(strData.data(), static_cast<int>(strData.size()), 5);
    ASSERT_TRUE(WaitQueued(pair.client, static_cast<int>(strData.size())));
    char block[1024];
    ASSERT_EQ(pair.client.Receive(block, sizeof block, 5), 1024);
    EXPECT_EQ(pair.client.Write("abc", 3, 5), 3);
    cancel.Signal();
    for (auto fnCall : {+[](CBlockingSocket&s, char*p) { s.Receive(p, 1024, 5); },
                        +[](CBlockingSocket&s, char*p) { s.Write(p, 1024, 5); }})
    {
        try
        {
            fnCall(pair.client, block);
            ADD_FAILURE() << "not cancelled";
        }
        catch (const CBlockingSocketException& e)
        {
            EXPECT_TRUE(e.IsCancelled());
        }
    }
    // What was gathered ("abc") never reached the system: it is not counted as sent, and a connection given up on
    // drops it, so that the count and what the peer receives agree.
    EXPECT_EQ(pair.client.SentCount(), 0u);
    pair.client.CloseAtOnce();
    EXPECT_EQ(pair.server.Receive(block, sizeof block, 5), 0);
}

TEST(BufferedSocket, GatheredBytesGoOutBeforeAReceiveAndOnClose)
{
    Pair pair;
    pair.client.SetBuffered(true);
    EXPECT_EQ(pair.client.Write("ping", 4, 5), 4);
    // Held back: a small write is not worth a system call of its own.
    pollfd pfd{pair.server.GetHandle(), POLLIN, 0};
    EXPECT_EQ(::poll(&pfd, 1, 50), 0);
    // The answer can only come once the question has gone: Receive sends it first.
    std::thread echo(
        [&]
        {
            char buffer[4];
            int nRead = 0;
            while (nRead < 4)
            {
                const int n = pair.server.Receive(buffer + nRead, 4 - nRead, 5);
                if (n <= 0) return;
                nRead += n;
            }
            if (std::string(buffer, 4) == "ping") pair.server.Write("pong", 4, 5);
        });
    char buffer[16];
    const int n = pair.client.Receive(buffer, sizeof buffer, 5);
    echo.join();
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(std::max(n, 0))), "pong");

    // Flush sends what waits, with the connection still open.
    EXPECT_EQ(pair.client.Write("abc", 3, 5), 3);
    pair.client.Flush(5);
    EXPECT_EQ(pair.server.Receive(buffer, sizeof buffer, 5), 3);

    // More than a gather buffer: the full buffers go while writing, the tail on Close.
    const std::string strData = Pattern(CBlockingSocket::kGatherSize + 1000);
    std::string strReceived;
    std::thread reader(
        [&]
        {
            char block[65536];
            for (int nRead; (nRead = pair.server.Receive(block, sizeof block, 5)) > 0;)
                strReceived.append(block, static_cast<size_t>(nRead));
        });
    for (size_t nPos = 0; nPos < strData.size(); nPos += 1000)
        pair.client.Write(strData.data() + nPos, static_cast<int>(std::min<size_t>(1000, strData.size() - nPos)), 5);
    pair.client.Close();
    reader.join();
    EXPECT_EQ(strReceived.size(), strData.size());
    EXPECT_TRUE(strReceived == strData);
}

} // namespace
