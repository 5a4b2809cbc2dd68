#include "BlockingSocket.h"

#include "Text.h"
#include "TlsConnection.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace nsSocket
{

namespace
{

std::atomic<IActivityHook*> g_pActivityHook{nullptr};
std::atomic<int> g_nZeroCopyFault{0};

// What splice and sendfile answer when these two descriptors cannot be joined in the kernel (a file system
// without splice support, a file opened for appending): the bytes can still go the ordinary way.
bool IsZeroCopyRefusal(int nError)
{
    return nError == EINVAL || nError == ENOSYS || nError == EOPNOTSUPP;
}

// A download's bytes through the pipe per call at most: room for more pages than one call moves, so that the
// socket side is not cut short by the pipe's slots.
constexpr int kPipeSize = 256 * 1024;

// sendfile has no MSG_NOSIGNAL: a server that closes mid-upload would end the whole program with SIGPIPE. While
// this lives, SIGPIPE is held back on this thread; TakeBack swallows the one the failed call raised, and one that
// was pending before stays.
class CSigPipeHold
{
public:
    CSigPipeHold()
    {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_set, &m_old);
        sigset_t pending;
        sigemptyset(&pending);
        m_fWasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    }
    ~CSigPipeHold() { pthread_sigmask(SIG_SETMASK, &m_old, nullptr); }
    CSigPipeHold(const CSigPipeHold&) = delete;
    CSigPipeHold& operator=(const CSigPipeHold&) = delete;

    void TakeBack()
    {
        if (m_fWasPending) return;
        const timespec none{0, 0};
        const int nSaved = errno;
        while (sigtimedwait(&m_set, nullptr, &none) < 0 && errno == EINTR)
        {
        }
        errno = nSaved;
    }

private:
    sigset_t m_set{};
    sigset_t m_old{};
    bool m_fWasPending = false;
};

// Descriptor 0 is a valid descriptor on POSIX but means "no socket" to the engine: move such a handle up.
SOCKET NonZeroHandle(int fd)
{
    if (fd != 0) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return moved;
}

using Clock = std::chrono::steady_clock;

Clock::time_point DeadlineAfter(int nTimeoutSec)
{
    return nTimeoutSec < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::seconds(nTimeoutSec);
}

// Waits for the events on the socket for at most the time-out, within the socket's limits.
int WaitFor(SOCKET hSocket, short nEvents, int nTimeoutSec, const CWaitLimits& limits)
{
    return WaitForSocket(hSocket, nEvents, DeadlineAfter(nTimeoutSec), &limits);
}

} // namespace

int WaitForSocket(int hSocket, short nEvents, Clock::time_point deadline, const CWaitLimits* pLimits)
{
    const CCancelSignal* pCancel = pLimits ? pLimits->pCancel : nullptr;
    if (pLimits) deadline = std::min(deadline, pLimits->deadline);
    for (;;)
    {
        if (pCancel && pCancel->IsSignalled()) throw CBlockingSocketException::Cancelled();
        int nWaitMs = -1;
        if (deadline != Clock::time_point::max())
        {
            // Rounded up: a wait that ends a little early would only come round again.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            nWaitMs = left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 2'000'000'000));
        }
        pollfd aFds[2] = {{hSocket, nEvents, 0}, {pCancel ? pCancel->GetHandle() : -1, POLLIN, 0}};
        const int n = ::poll(aFds, pCancel ? 2 : 1, nWaitMs);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0 && aFds[1].revents != 0) throw CBlockingSocketException::Cancelled();
        return n;
    }
}

// ---- exception ----

CBlockingSocketException::CBlockingSocketException(std::wstring strMessage)
    : m_nError(errno), m_strMessage(std::move(strMessage))
{
}

CBlockingSocketException::CBlockingSocketException(std::wstring strMessage, int nError)
    : m_nError(nError), m_strMessage(std::move(strMessage))
{
}

CBlockingSocketException CBlockingSocketException::Cancelled()
{
    CBlockingSocketException e(L"The operation was cancelled.", ECANCELED);
    e.m_fCancelled = true;
    return e;
}

std::wstring CBlockingSocketException::GetErrorText() const
{
    std::wstring strText;
    GetErrorText(strText);
    return strText;
}

bool CBlockingSocketException::GetErrorText(std::wstring& strText) const
{
    strText = m_strMessage + L"\n\nError code: " + std::to_wstring(m_nError);
    return true;
}

std::wstring HostNotFoundMessage(const std::wstring& strHost)
{
    return L"The host '" + strHost +
           L"' could not be found. Please make sure you are connected to the Internet and verify that you have "
           L"entered the server name correctly.";
}

// ---- activity hook ----

void SetActivityHook(IActivityHook* pHook)
{
    g_pActivityHook.store(pHook);
}

void NotifyActivity()
{
    if (IActivityHook* p = g_pActivityHook.load()) p->OnSocketActivity();
}

void SetZeroCopyFault(int nError)
{
    g_nZeroCopyFault.store(nError);
}

// ---- socket ----

CBlockingSocket::CBlockingSocket() = default;
CBlockingSocket::~CBlockingSocket() = default;

std::unique_ptr<IBlockingSocket> CBlockingSocket::NewInstance() const
{
    auto pSocket = std::make_unique<CBlockingSocket>();
    pSocket->m_pTlsContext = m_pTlsContext;
    pSocket->m_nTlsTimeout = m_nTlsTimeout;
    pSocket->m_limits.pCancel = m_limits.pCancel;
    return pSocket;
}

void CBlockingSocket::Create(int nType, int nFamily)
{
    const int fd = ::socket(nFamily, nType | SOCK_CLOEXEC, 0);
    if (fd < 0) throw CBlockingSocketException(L"Cannot not create socket.");
    const SOCKET h = NonZeroHandle(fd);
    if (h < 0) throw CBlockingSocketException(L"Cannot not create socket.");
    m_hSocket = h;
}

void CBlockingSocket::Connect(const CSocketAddress& addr, int nTimeoutSec)
{
    // A blocking connect waits as long as the system allows (minutes on Linux); connect without blocking
    // and wait for the result ourselves so the caller's limit holds.
    const int nFlags = fcntl(m_hSocket, F_GETFL);
    if (nFlags < 0 || fcntl(m_hSocket, F_SETFL, nFlags | O_NONBLOCK) < 0)
        throw CBlockingSocketException(L"Cannot establish a connection to the server.");
    int rc = ::connect(m_hSocket, addr.Get(), addr.Length());
    if (rc < 0 && (errno == EINPROGRESS || errno == EINTR))
    {
        const int n = WaitFor(m_hSocket, POLLOUT, nTimeoutSec, m_limits);
        if (n == 0)
        {
            errno = ETIMEDOUT;
            rc = -1;
        }
        else if (n > 0)
        {
            int nError = 0;
            socklen_t nLen = sizeof(nError);
            if (getsockopt(m_hSocket, SOL_SOCKET, SO_ERROR, &nError, &nLen) < 0) nError = errno;
            errno = nError;
            rc = nError == 0 ? 0 : -1;
        }
    }
    if (rc < 0)
    {
        CBlockingSocketException e(L"Cannot establish a connection to the server.");
        fcntl(m_hSocket, F_SETFL, nFlags);
        throw e;
    }
    if (fcntl(m_hSocket, F_SETFL, nFlags) < 0)
        throw CBlockingSocketException(L"Cannot establish a connection to the server.");
}

void CBlockingSocket::Bind(const CSocketAddress& addr)
{
    if (::bind(m_hSocket, addr.Get(), addr.Length()) < 0)
        throw CBlockingSocketException(L"Error binding acceptor socket.");
}

void CBlockingSocket::Listen()
{
    if (::listen(m_hSocket, 5) < 0) throw CBlockingSocketException(L"Error creating listening socket.");
}

void CBlockingSocket::DropTls() noexcept
{
    if (m_pTls) m_nSent += m_pTls->Written();
    m_pTls.reset();
}

std::uint64_t CBlockingSocket::SentCount() const
{
    return m_nSent + (m_pTls ? m_pTls->Written() : 0);
}

void CBlockingSocket::DropBuffers() noexcept
{
    m_nReadPos = m_nReadEnd = 0;
    m_fReadEnded = false;
    m_nGathered = 0;
    m_aPipe[0].Reset();
    m_aPipe[1].Reset();
    m_fNonBlocking = false;
    m_fZeroCopyRefused = false;
}

void CBlockingSocket::CloseQuietly()
{
    DropTls();
    // What was gathered is dropped with the connection: SentCount never included it, so a cancelled upload counts
    // only what the server can have received.
    DropBuffers();
    if (m_hSocket != 0)
    {
        ::close(m_hSocket);
        m_hSocket = 0;
    }
}

bool CBlockingSocket::Accept(IBlockingSocket& target, CSocketAddress& addr, int nTimeoutSec)
{
    NotifyActivity();
    const int n = WaitFor(m_hSocket, POLLIN, nTimeoutSec, m_limits);
    if (n == 0)
    {
        errno = ETIMEDOUT;
        throw CBlockingSocketException(L"The server did not open the data connection in time (accept timeout).");
    }
    socklen_t nLen = addr.Capacity();
    int fd = n < 0 ? -1 : ::accept4(m_hSocket, addr.Get(), &nLen, SOCK_CLOEXEC);
    addr.SetLength(fd >= 0 ? nLen : 0);
    if (fd >= 0) fd = NonZeroHandle(fd);
    if (fd < 0)
    {
        if (errno == EINTR) return false;
        throw CBlockingSocketException(L"Error creating acceptor socket.");
    }
    target.Attach(fd);
    return target.GetHandle() > 0;
}

void CBlockingSocket::Close()
{
    if (m_pTls)
    {
        // What waits for a full record goes first: failing that, the close fails and says so (the socket stays
        // open for CloseQuietly), so that a cut-off upload is never taken for a complete one.
        m_pTls->Flush(m_nTlsTimeout);
        m_pTls->Shutdown(m_nTlsTimeout);
        DropTls();
    }
    // Likewise what was gathered: a close that cannot send it fails.
    if (m_nGathered > 0) SendGathered(m_nWriteTimeout);
    DropBuffers();
    if (m_hSocket == 0) return;
    if (::close(m_hSocket) < 0 && errno != EINTR) throw CBlockingSocketException(L"Unable to close socket.");
    // After EINTR the descriptor is released all the same on Linux: never close it twice.
    m_hSocket = 0;
}

void CBlockingSocket::CloseAtOnce()
{
    if (m_pTls) m_pTls->ShutdownAtOnce();
    CloseQuietly();
}

int CBlockingSocket::SendOnce(const char* pData, int nCount, int nTimeoutSec)
{
    NotifyActivity();
    const int n = WaitFor(m_hSocket, POLLOUT, nTimeoutSec, m_limits);
    if (n == 0)
    {
        errno = ETIMEDOUT;
        throw CBlockingSocketException(L"Unable to send data (send timeout).");
    }
    // Without waiting: the send takes what the system has room for, and the rest goes in the next round
    // after another bounded wait, so a peer that stops reading cannot block us beyond the time-out.
    const ssize_t nSent = ::send(m_hSocket, pData, static_cast<size_t>(nCount), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (nSent < 0)
    {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
        throw CBlockingSocketException(L"Unable to send data.");
    }
    m_nSent += static_cast<std::uint64_t>(nSent);
    return static_cast<int>(nSent);
}

void CBlockingSocket::SendGathered(int nTimeoutSec)
{
    int nSent = 0;
    bool fWait = false;
    try
    {
        while (nSent < m_nGathered)
        {
            // After a send that the system took only in part its buffer is full: wait before the next.
            if (fWait)
            {
                NotifyActivity();
                const int n = WaitFor(m_hSocket, POLLOUT, nTimeoutSec, m_limits);
                if (n == 0)
                {
                    errno = ETIMEDOUT;
                    throw CBlockingSocketException(L"Unable to send data (send timeout).");
                }
                if (n < 0) throw CBlockingSocketException(L"Unable to send data.");
            }
            const ssize_t n = ::send(m_hSocket, m_pGather.get() + nSent, static_cast<size_t>(m_nGathered - nSent),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                throw CBlockingSocketException(L"Unable to send data.");
            if (n > 0)
            {
                nSent += static_cast<int>(n);
                m_nSent += static_cast<std::uint64_t>(n);
            }
            fWait = n < 0 || nSent < m_nGathered;
        }
    }
    catch (...)
    {
        // What went out must never go again.
        std::memmove(m_pGather.get(), m_pGather.get() + nSent, static_cast<size_t>(m_nGathered - nSent));
        m_nGathered -= nSent;
        throw;
    }
    m_nGathered = 0;
}

void CBlockingSocket::Flush(int nTimeoutSec)
{
    if (m_pTls)
        m_pTls->Flush(nTimeoutSec);
    else if (m_nGathered > 0)
        SendGathered(nTimeoutSec);
}

int CBlockingSocket::Write(const char* pData, int nCount, int nTimeoutSec)
{
    if (m_pTls) return m_pTls->Write(pData, nCount, nTimeoutSec);
    if (m_fBuffered)
    {
        NotifyActivity();
        // Nothing here waits while the buffer has room: the user's cancel is looked at all the same.
        if (m_limits.pCancel && m_limits.pCancel->IsSignalled()) throw CBlockingSocketException::Cancelled();
        m_nWriteTimeout = nTimeoutSec;
        if (!m_pGather) m_pGather = std::make_unique_for_overwrite<char[]>(kGatherSize);
        // Only full buffers go out here, so that the system sees the same large sends whatever the block size.
        for (int nTaken = 0; nTaken < nCount;)
        {
            const int nPart = std::min(nCount - nTaken, kGatherSize - m_nGathered);
            std::memcpy(m_pGather.get() + m_nGathered, pData + nTaken, static_cast<size_t>(nPart));
            m_nGathered += nPart;
            nTaken += nPart;
            if (m_nGathered == kGatherSize) SendGathered(nTimeoutSec);
        }
        return std::max(nCount, 0);
    }
    int nTotal = 0;
    do
    {
        nTotal += SendOnce(pData + nTotal, nCount - nTotal, nTimeoutSec);
    } while (nTotal < nCount);
    return nTotal;
}

void CBlockingSocket::FillReadAhead(int nTimeoutSec)
{
    if (!m_pReadAhead) m_pReadAhead = std::make_unique_for_overwrite<char[]>(kReadAheadSize);
    m_nReadPos = m_nReadEnd = 0;
    // Read first and wait only when nothing is there: while a transfer runs at full speed, the data is waiting
    // already, and a wait before each read would double the system calls.
    for (bool fWaited = false;;)
    {
        const ssize_t nRead = ::recv(m_hSocket, m_pReadAhead.get(), kReadAheadSize, MSG_DONTWAIT);
        if (nRead > 0)
        {
            m_nReadEnd = static_cast<int>(nRead);
            return;
        }
        if (nRead == 0)
        {
            m_fReadEnded = true;
            return;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) throw CBlockingSocketException(L"Unable to receive data.");
        WaitUntilReady(POLLIN, nTimeoutSec, fWaited);
    }
}

int CBlockingSocket::Receive(char* pBuffer, int nSize, int nTimeoutSec)
{
    if (m_pTls) return m_pTls->Read(pBuffer, nSize, nTimeoutSec);
    NotifyActivity();
    if (m_fBuffered)
    {
        // A block from the buffer needs no wait, so the user's cancel is looked at here.
        if (m_limits.pCancel && m_limits.pCancel->IsSignalled()) throw CBlockingSocketException::Cancelled();
        // What was gathered must not wait while we wait for an answer to it.
        if (m_nGathered > 0) SendGathered(nTimeoutSec);
        if (nSize <= 0) return 0;
        if (m_nReadPos == m_nReadEnd)
        {
            if (m_fReadEnded) return 0;
            FillReadAhead(nTimeoutSec);
        }
        const int n = std::min(nSize, m_nReadEnd - m_nReadPos);
        std::memcpy(pBuffer, m_pReadAhead.get() + m_nReadPos, static_cast<size_t>(n));
        m_nReadPos += n;
        return n;
    }
    const int n = WaitFor(m_hSocket, POLLIN, nTimeoutSec, m_limits);
    if (n == 0)
    {
        errno = ETIMEDOUT;
        throw CBlockingSocketException(L"Unable to receive data (receive timeout).");
    }
    for (;;)
    {
        const ssize_t nRead = ::recv(m_hSocket, pBuffer, static_cast<size_t>(nSize), MSG_DONTWAIT);
        if (nRead >= 0) return static_cast<int>(nRead);
        if (errno != EINTR) throw CBlockingSocketException(L"Unable to receive data.");
    }
}

// ---- zero copy ----

bool CBlockingSocket::PrepareZeroCopy(bool fPipe)
{
    if (!m_fNonBlocking)
    {
        // Every other call here waits with poll and sends and receives with MSG_DONTWAIT already: non-blocking
        // changes nothing for them.
        const int nFlags = fcntl(m_hSocket, F_GETFL);
        if (nFlags < 0 || fcntl(m_hSocket, F_SETFL, nFlags | O_NONBLOCK) < 0) return false;
        m_fNonBlocking = true;
    }
    if (fPipe && !m_aPipe[0].IsOpen())
    {
        int aFds[2];
        if (::pipe2(aFds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
        m_aPipe[0].Reset(aFds[0]);
        m_aPipe[1].Reset(aFds[1]);
        // Best effort: the default pipe still works, in smaller steps.
        fcntl(aFds[1], F_SETPIPE_SZ, kPipeSize);
    }
    return true;
}

EFileMove CBlockingSocket::WriteReadAhead(int hFile, int& nMoved)
{
    while (m_nReadPos < m_nReadEnd)
    {
        const ssize_t n = ::write(hFile, m_pReadAhead.get() + m_nReadPos, static_cast<size_t>(m_nReadEnd - m_nReadPos));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
        {
            if (n == 0) errno = EIO;
            return EFileMove::FileFailed;
        }
        m_nReadPos += static_cast<int>(n);
        nMoved += static_cast<int>(n);
    }
    return EFileMove::Moved;
}

EFileMove CBlockingSocket::ReceiveToFile(int hFile, int nMax, int nTimeoutSec, int& nMoved)
{
    nMoved = 0;
    // Unbuffered, Receive would not hand out what a refused splice leaves in the read-ahead buffer.
    if (m_pTls || !m_fBuffered || m_fZeroCopyRefused) return EFileMove::Unsupported;
    NotifyActivity();
    if (m_limits.pCancel && m_limits.pCancel->IsSignalled()) throw CBlockingSocketException::Cancelled();
    if (m_nGathered > 0) SendGathered(nTimeoutSec);
    if (m_nReadPos < m_nReadEnd) return WriteReadAhead(hFile, nMoved);
    if (m_fReadEnded) return EFileMove::End;
    nMax = std::min(nMax, kReadAheadSize);
    if (nMax <= 0) return EFileMove::Moved;
    if (g_nZeroCopyFault.load() != 0 || !PrepareZeroCopy(true))
    {
        m_fZeroCopyRefused = true;
        return EFileMove::Unsupported;
    }
    ssize_t nInPipe = 0;
    // As FillReadAhead: read first, wait only when nothing is there.
    for (bool fWaited = false;;)
    {
        nInPipe = ::splice(m_hSocket, nullptr, m_aPipe[1].Get(), nullptr, static_cast<size_t>(nMax),
                           SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (nInPipe > 0) break;
        if (nInPipe == 0)
        {
            m_fReadEnded = true;
            return EFileMove::End;
        }
        if (errno == EINTR) continue;
        if (IsZeroCopyRefusal(errno))
        {
            m_fZeroCopyRefused = true;
            return EFileMove::Unsupported;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) throw CBlockingSocketException(L"Unable to receive data.");
        WaitUntilReady(POLLIN, nTimeoutSec, fWaited);
    }
    while (nMoved < nInPipe)
    {
        const ssize_t n =
            ::splice(m_aPipe[0].Get(), nullptr, hFile, nullptr, static_cast<size_t>(nInPipe - nMoved), SPLICE_F_MOVE);
        if (n > 0)
        {
            nMoved += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        const int nError = n == 0 ? EIO : errno;
        if (nMoved == 0 && IsZeroCopyRefusal(nError))
        {
            // The file takes no splice: the bytes in the pipe become the read-ahead, which the buffered Receive
            // hands out first, so that nothing is lost on the way back to the copying path.
            if (!m_pReadAhead) m_pReadAhead = std::make_unique_for_overwrite<char[]>(kReadAheadSize);
            m_nReadPos = m_nReadEnd = 0;
            while (m_nReadEnd < nInPipe)
            {
                const ssize_t nRead = ::read(m_aPipe[0].Get(), m_pReadAhead.get() + m_nReadEnd,
                                             static_cast<size_t>(nInPipe - m_nReadEnd));
                if (nRead < 0 && errno == EINTR) continue;
                if (nRead <= 0) throw CBlockingSocketException(L"Unable to receive data.", nRead < 0 ? errno : EIO);
                m_nReadEnd += static_cast<int>(nRead);
            }
            m_fZeroCopyRefused = true;
            return EFileMove::Unsupported;
        }
        // The download has failed: what is still in the pipe goes with it.
        m_aPipe[0].Reset();
        m_aPipe[1].Reset();
        errno = nError;
        return EFileMove::FileFailed;
    }
    return EFileMove::Moved;
}

void CBlockingSocket::WaitUntilReady(short nEvents, int nTimeoutSec, bool& fWaited)
{
    // The first wait follows a call that has just told of activity; each later one tells of its own.
    if (fWaited) NotifyActivity();
    const bool fReceive = nEvents == POLLIN;
    const int n = WaitFor(m_hSocket, nEvents, nTimeoutSec, m_limits);
    if (n == 0)
    {
        errno = ETIMEDOUT;
        throw CBlockingSocketException(fReceive ? L"Unable to receive data (receive timeout)."
                                                : L"Unable to send data (send timeout).");
    }
    if (n < 0) throw CBlockingSocketException(fReceive ? L"Unable to receive data." : L"Unable to send data.");
    fWaited = true;
}

EFileMove CBlockingSocket::SendFromFile(int hFile, int nMax, int nTimeoutSec, int& nMoved)
{
    nMoved = 0;
    if (m_pTls || m_fZeroCopyRefused) return EFileMove::Unsupported;
    NotifyActivity();
    if (m_limits.pCancel && m_limits.pCancel->IsSignalled()) throw CBlockingSocketException::Cancelled();
    m_nWriteTimeout = nTimeoutSec;
    // What Write gathered comes before the file's bytes.
    if (m_nGathered > 0) SendGathered(nTimeoutSec);
    if (nMax <= 0) return EFileMove::Moved;
    if (g_nZeroCopyFault.load() != 0 || !PrepareZeroCopy(false))
    {
        m_fZeroCopyRefused = true;
        return EFileMove::Unsupported;
    }
    for (bool fWaited = false;;)
    {
        ssize_t nSent = 0;
        int nError = 0;
        {
            CSigPipeHold hold;
            nSent = ::sendfile(m_hSocket, hFile, nullptr, static_cast<size_t>(nMax));
            nError = errno;
            if (nSent < 0 && nError == EPIPE) hold.TakeBack();
        }
        if (nSent > 0)
        {
            m_nSent += static_cast<std::uint64_t>(nSent);
            nMoved = static_cast<int>(nSent);
            return EFileMove::Moved;
        }
        if (nSent == 0) return EFileMove::End;
        errno = nError;
        if (nError == EINTR) continue;
        // Nothing was taken from the file: its position is where the buffered path goes on.
        if (IsZeroCopyRefusal(nError))
        {
            m_fZeroCopyRefused = true;
            return EFileMove::Unsupported;
        }
        // The one failure sendfile names for the file's side.
        if (nError == EIO) return EFileMove::FileFailed;
        if (nError != EAGAIN && nError != EWOULDBLOCK) throw CBlockingSocketException(L"Unable to send data.");
        WaitUntilReady(POLLOUT, nTimeoutSec, fWaited);
    }
}

void CBlockingSocket::GetLocalAddress(CSocketAddress& addr) const
{
    socklen_t nLen = addr.Capacity();
    if (::getsockname(m_hSocket, addr.Get(), &nLen) < 0) throw CBlockingSocketException(L"getsockname() failed.");
    addr.SetLength(nLen);
}

void CBlockingSocket::GetPeerAddress(CSocketAddress& addr) const
{
    socklen_t nLen = addr.Capacity();
    if (::getpeername(m_hSocket, addr.Get(), &nLen) < 0) throw CBlockingSocketException(L"getpeername() failed.");
    addr.SetLength(nLen);
}

bool CBlockingSocket::HasPendingData() const
{
    if (m_pTls) return m_pTls->HasPendingData();
    if (m_nReadPos < m_nReadEnd || m_fReadEnded) return true;
    // A look, not a wait: neither the cancel nor the deadline has a say.
    const int n = WaitForSocket(m_hSocket, POLLIN, Clock::now(), nullptr);
    if (n < 0) throw CBlockingSocketException(L"select() failed.");
    return n == 1;
}

CBlockingSocket::TLookUp CBlockingSocket::GetLookUp() const
{
    return [](const std::string& strHost, std::vector<CSocketAddress>& vAddresses)
    {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* pResult = nullptr;
        const int rc = ::getaddrinfo(strHost.c_str(), nullptr, &hints, &pResult);
        const int nSavedErrno = errno;
        for (const addrinfo* p = rc == 0 ? pResult : nullptr; p; p = p->ai_next)
            if (p->ai_family == AF_INET || p->ai_family == AF_INET6) vAddresses.emplace_back(p->ai_addr, p->ai_addrlen);
        if (pResult) ::freeaddrinfo(pResult);
        return rc == EAI_SYSTEM ? nSavedErrno : rc;
    };
}

namespace
{

// What a lookup thread hands back. Shared by the thread and the caller, so that a caller that stopped waiting
// (a cancel, the time-out) leaves the thread nothing dangling to write to.
struct CLookUpState
{
    CLookUpState() : m_hDone(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~CLookUpState()
    {
        if (m_hDone >= 0) ::close(m_hDone);
    }
    CLookUpState(const CLookUpState&) = delete;
    CLookUpState& operator=(const CLookUpState&) = delete;

    // Readable once the lookup has ended.
    int m_hDone;
    std::mutex m_mutex;
    std::vector<CSocketAddress> m_vAddresses;
    int m_nError = 0;
};

} // namespace

std::vector<CSocketAddress> CBlockingSocket::ResolveHost(const std::string& strHost, unsigned short nPort) const
{
    // getaddrinfo cannot be interrupted and may take its resolver's full round of retries: it runs on a thread of
    // its own that nobody waits to join, while this wait ends at the cancel or the deadline.
    const TLookUp fnLookUp = GetLookUp();
    auto pState = std::make_shared<CLookUpState>();
    bool fStarted = false;
    if (pState->m_hDone >= 0)
    {
        try
        {
            std::thread(
                [pState, fnLookUp, strHost]
                {
                    std::vector<CSocketAddress> vAddresses;
                    const int nError = fnLookUp(strHost, vAddresses);
                    {
                        const std::lock_guard lock(pState->m_mutex);
                        pState->m_vAddresses = std::move(vAddresses);
                        pState->m_nError = nError;
                    }
                    const std::uint64_t nOne = 1;
                    while (::write(pState->m_hDone, &nOne, sizeof nOne) < 0 && errno == EINTR)
                    {
                    }
                })
                .detach();
            fStarted = true;
        }
        catch (const std::system_error&)
        {
        }
    }
    std::vector<CSocketAddress> vAddresses;
    int nError = 0;
    if (fStarted)
    {
        if (WaitForSocket(pState->m_hDone, POLLIN, Clock::time_point::max(), &m_limits) == 0)
        {
            errno = ETIMEDOUT;
            throw CBlockingSocketException(L"The host '" + nsFTP::WideFromWire(strHost) +
                                           L"' could not be looked up in time: the name server did not answer.");
        }
        const std::lock_guard lock(pState->m_mutex);
        vAddresses = std::move(pState->m_vAddresses);
        nError = pState->m_nError;
    }
    else
        nError = fnLookUp(strHost, vAddresses); // no thread to be had: wait as the system does
    for (CSocketAddress& addr : vAddresses)
        addr.SetPort(nPort);
    if (vAddresses.empty())
        throw CBlockingSocketException(HostNotFoundMessage(nsFTP::WideFromWire(strHost)),
                                       nError != 0 ? nError : EAI_NONAME);
    return vAddresses;
}

std::string CBlockingSocket::ResolveAddress(const CSocketAddress& addr) const
{
    char szHost[NI_MAXHOST] = {};
    const int rc = ::getnameinfo(addr.Get(), addr.Length(), szHost, sizeof(szHost), nullptr, 0, NI_NAMEREQD);
    if (rc != 0)
        throw CBlockingSocketException(L"The host could not be found. Please verify that you have entered the server "
                                       L"name and port correctly and make sure you are connected to the Internet.",
                                       rc == EAI_SYSTEM ? errno : rc);
    return szHost;
}

// ---- TLS ----

void CBlockingSocket::StartTls(const std::string& strHost, int nTimeoutSec)
{
    DropTls();
    DropBuffers();
    // A new control connection starts a new family: nothing of an earlier server's session carries over.
    m_pTlsContext = std::make_shared<CTlsContext>(m_fTlsUpTo12);
    m_nTlsTimeout = std::max(nTimeoutSec, 0);
    auto pTls = std::make_unique<CTlsConnection>(m_pTlsContext, m_hSocket, &m_limits);
    pTls->Handshake(strHost, false, nTimeoutSec);
    m_pTls = std::move(pTls);
}

void CBlockingSocket::StartDataTls(int nTimeoutSec)
{
    DropTls();
    DropBuffers();
    if (!m_pTlsContext) throw CBlockingSocketException(L"TLS has not been started on the control connection.", 0);
    auto pTls = std::make_unique<CTlsConnection>(m_pTlsContext, m_hSocket, &m_limits);
    // The name was checked on the control connection; here the certificate must simply be the same one.
    pTls->Handshake({}, true, nTimeoutSec);
    pTls->SetCoalescing(true);
    // A server that gives tickets on the control connection gives one on each data connection too, right after
    // the handshake; an upload would never read it, and a server that takes each ticket once would soon refuse
    // to resume. One that gives none there is not waited for again.
    if (pTls->IsTls13() && m_pTlsContext->GetTicketCount() > 0 && !m_pTlsContext->DataTicketsMissing() &&
        !pTls->ReadTickets(kTicketWaitMs))
        m_pTlsContext->SetDataTicketsMissing();
    const std::wstring strAccepted = m_pTlsContext->GetServerFingerprint();
    if (!SameFingerprint(pTls->GetPeerCertificate().m_strFingerprint, strAccepted))
        throw CBlockingSocketException(L"The data connection presented another certificate than the control "
                                       L"connection. It was closed.",
                                       0);
    m_pTls = std::move(pTls);
}

CCertificateInfo CBlockingSocket::GetPeerCertificate() const
{
    return m_pTls ? m_pTls->GetPeerCertificate() : CCertificateInfo{};
}

void CBlockingSocket::AcceptPeerCertificate()
{
    if (m_pTls && m_pTlsContext) m_pTlsContext->SetServerFingerprint(m_pTls->GetPeerCertificate().m_strFingerprint);
}

bool CBlockingSocket::IsTls13() const
{
    return m_pTls && m_pTls->IsTls13();
}

bool CBlockingSocket::CanResumeTlsFreshly() const
{
    return !m_pTls || !m_pTls->IsTls13() || !m_pTlsContext || m_pTlsContext->CanResumeFreshly();
}

std::wstring CBlockingSocket::DescribeTls() const
{
    return m_pTls ? m_pTls->Describe() : std::wstring();
}

bool CBlockingSocket::IsTlsSessionReused() const
{
    return m_pTls && m_pTls->IsSessionReused();
}

} // namespace nsSocket
