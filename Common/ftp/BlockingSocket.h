#pragma once
// Blocking TCP sockets for the FTP engine, IPv4 and IPv6, with or without TLS. Every wait is bounded by a
// time-out in whole seconds, every failure throws CBlockingSocketException, and every accept, send and receive
// first tells the program that the connection is alive (the activity hook), so that the keep-alive timer
// restarts. Once TLS has started on a socket, its sends and receives go through TLS: the layers above see one
// socket either way.

#include "CancelSignal.h"
#include "CertificateInfo.h"
#include "SocketAddress.h"
#include "UniqueFd.h"

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nsSocket
{

// A socket handle as the engine sees it: 0 means "no socket". Live handles are never 0.
using SOCKET = int;

class CBlockingSocketException
{
public:
    // Reads errno at construction: build the exception right after the failing call.
    explicit CBlockingSocketException(std::wstring strMessage);
    // For failures whose code does not live in errno (the resolver's codes).
    CBlockingSocketException(std::wstring strMessage, int nError);
    virtual ~CBlockingSocketException() = default;
    CBlockingSocketException(const CBlockingSocketException&) = default;
    CBlockingSocketException& operator=(const CBlockingSocketException&) = default;

    // "message\n\nError code: n"
    virtual std::wstring GetErrorText() const;
    virtual bool GetErrorText(std::wstring& strText) const;

    int GetErrorCode() const { return m_nError; }
    const std::wstring& GetMessage() const { return m_strMessage; }

    // The wait was ended by its cancel signal: the user's wish, not a failure.
    static CBlockingSocketException Cancelled();
    bool IsCancelled() const { return m_fCancelled; }

private:
    int m_nError;
    std::wstring m_strMessage;
    bool m_fCancelled = false;
};

// What ends a socket's waits besides each call's own time-out: a cancel signal (not owned), and a deadline for
// a whole exchange (a reply, a listing), so that a server trickling a byte now and then cannot hold us for ever.
struct CWaitLimits
{
    const CCancelSignal* pCancel = nullptr;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

// Waits until the socket has one of the events or the deadline (the earlier of it and the limits' deadline)
// has passed: poll's result, 0 at the deadline. Throws the cancellation when the limits' signal is set, also when
// it was set before the wait began.
int WaitForSocket(int hSocket, short nEvents, std::chrono::steady_clock::time_point deadline,
                  const CWaitLimits* pLimits);

// The failure text of a host name that cannot be resolved; it names the host between single quotes.
std::wstring HostNotFoundMessage(const std::wstring& strHost);

class CTlsConnection;
class CTlsContext;

// What one move between a data connection and a local file came to. Failures of the connection throw.
enum class EFileMove
{
    Moved,       // some bytes moved
    End,         // the end of the data (download) or of the file (upload)
    Unsupported, // the kernel or file system will not move these bytes without a copy: nothing moved, use the
                 // buffered calls from here on
    FileFailed,  // the local file refused (errno set); what moved before counts
    Failed       // the engine's wrapper only: the connection failed, and that has been told
};

// For tests: while nError is not 0, every zero-copy call fails with it as though the kernel had refused.
void SetZeroCopyFault(int nError);

class IBlockingSocket
{
public:
    virtual ~IBlockingSocket() = default;
    // A new, unconnected socket of the same kind, owned by the caller. It belongs to this socket's TLS family:
    // its TLS (StartDataTls) resumes this one's session.
    virtual std::unique_ptr<IBlockingSocket> NewInstance() const = 0;
    // A socket of the family (AF_INET or AF_INET6).
    virtual void Create(int nType = SOCK_STREAM, int nFamily = AF_INET) = 0;
    // Waits at most nTimeoutSec for the connection to be established.
    virtual void Connect(const CSocketAddress& addr, int nTimeoutSec) = 0;
    virtual void Bind(const CSocketAddress& addr) = 0;
    virtual void Listen() = 0;
    virtual void CloseQuietly() = 0;
    // False when the wait was interrupted. A negative time-out waits without limit.
    virtual bool Accept(IBlockingSocket& target, CSocketAddress& addr, int nTimeoutSec) = 0;
    // Ends TLS in order (close_notify) when it runs, then closes.
    virtual void Close() = 0;
    // For a connection given up on (a cancelled transfer): over TLS sends close_notify without waiting for the
    // peer's, then closes; what is still unread or unsent is dropped. Never throws.
    virtual void CloseAtOnce() = 0;
    virtual int Write(const char* pData, int nCount, int nTimeoutSec) = 0;
    virtual int Receive(char* pBuffer, int nSize, int nTimeoutSec) = 0;
    virtual void GetLocalAddress(CSocketAddress& addr) const = 0;
    virtual SOCKET GetHandle() const = 0;
    virtual bool HasPendingData() const = 0;
    // Every address of the host, IPv6 and IPv4, in the resolver's order of preference; never empty. The wait ends
    // at the cancel signal and the deadline (SetDeadline), even while the resolver is still at work.
    virtual std::vector<CSocketAddress> ResolveHost(const std::string& strHost, unsigned short nPort) const = 0;
    virtual std::string ResolveAddress(const CSocketAddress& addr) const = 0;
    // The address the connection goes to: passive data connections are opened to the control connection's peer.
    virtual void GetPeerAddress(CSocketAddress& addr) const = 0;
    // Every later wait of this socket also ends when the signal is set (null: no cancel). NewInstance hands the
    // signal on, so a data connection is cancelled with its control connection.
    virtual void SetCancelSignal(const CCancelSignal* pCancel) = 0;
    // Every later wait ends at the deadline at the latest (time_point::max(): none), with the time-out's message.
    virtual void SetDeadline(std::chrono::steady_clock::time_point deadline) = 0;
    // For data connections: Receive hands out what one large recv read ahead, and Write gathers small writes into
    // large sends, so that a transfer in 1 KiB blocks costs a few system calls per buffer instead of two per
    // block. Gathered bytes go out when the buffer is full, on Flush, before a Receive and on Close (which fails
    // when they cannot be sent); CloseAtOnce and CloseQuietly drop them. TLS batches in records of its own and
    // is not affected.
    virtual void SetBuffered(bool fBuffered) = 0;
    // Sends whatever Write still holds back; throws like Write.
    virtual void Flush(int nTimeoutSec) = 0;
    // The bytes written so far that the system has taken for the peer. What Write gathered, or holds for a whole
    // TLS record, is not counted until it goes; a connection given up on drops it, so that after a cancelled
    // upload this is what the server can have received.
    virtual std::uint64_t SentCount() const = 0;
    // Zero copy for plain connections: up to nMax bytes from the connection to the file hFile at its position
    // (splice through a pipe), or from hFile at its position to the connection (sendfile), without passing through
    // this process. Every wait is bounded by the time-out and ends at the cancel signal. Bytes read ahead or
    // gathered by the buffered calls go first. nMoved: the bytes that reached their end.
    virtual EFileMove ReceiveToFile(int hFile, int nMax, int nTimeoutSec, int& nMoved) = 0;
    virtual EFileMove SendFromFile(int hFile, int nMax, int nTimeoutSec, int& nMoved) = 0;

    // ---- TLS (RFC 4217) ----
    // Starts TLS as the client on this connected socket, as the head of a new family (the control connection):
    // strHost is what the certificate must name. Throws when the handshake fails.
    virtual void StartTls(const std::string& strHost, int nTimeoutSec) = 0;
    // Starts TLS on a data connection made by NewInstance of a socket whose TLS runs: resumes that session and
    // insists on the same certificate.
    virtual void StartDataTls(int nTimeoutSec) = 0;
    virtual bool IsTlsActive() const = 0;
    // The server's certificate as the handshake found it; only while TLS runs.
    virtual CCertificateInfo GetPeerCertificate() const = 0;
    // Marks the certificate of the control connection as accepted; data connections must show the same one.
    virtual void AcceptPeerCertificate() = 0;
    // Protocol and cipher, for the status line; empty without TLS.
    virtual std::wstring DescribeTls() const = 0;
    virtual bool IsTlsSessionReused() const = 0;
    // For the next StartTls: TLS 1.2 at most (a server whose data connections cannot resume under TLS 1.3).
    virtual void SetTlsUpTo12(bool fUpTo12) = 0;
    virtual bool IsTls13() const = 0;
    // On the control connection: a data connection made now would resume with a TLS 1.3 ticket no connection has
    // used yet (always true without TLS 1.3).
    virtual bool CanResumeTlsFreshly() const = 0;

protected:
    // Lets one implementation store an accepted handle in another object of its kind.
    virtual void Attach(SOCKET hSocket) = 0;
    friend class CBlockingSocket;
};

class CBlockingSocket : public IBlockingSocket
{
public:
    CBlockingSocket();
    // Owners close sockets explicitly; destruction never closes the handle (so a copy of the handle kept
    // elsewhere cannot be closed behind its owner's back). The engine always closes before destroying.
    ~CBlockingSocket() override;
    CBlockingSocket(const CBlockingSocket&) = delete;
    CBlockingSocket& operator=(const CBlockingSocket&) = delete;

    // What a buffered socket reads ahead and gathers: large enough that a system call moves hundreds of blocks,
    // small enough to stay in the cache.
    static constexpr int kReadAheadSize = 256 * 1024;
    static constexpr int kGatherSize = 256 * 1024;

    std::unique_ptr<IBlockingSocket> NewInstance() const override;
    void Create(int nType = SOCK_STREAM, int nFamily = AF_INET) override;
    void Connect(const CSocketAddress& addr, int nTimeoutSec) override;
    void Bind(const CSocketAddress& addr) override;
    void Listen() override;
    void CloseQuietly() override;
    bool Accept(IBlockingSocket& target, CSocketAddress& addr, int nTimeoutSec) override;
    void Close() override;
    void CloseAtOnce() override;
    int Write(const char* pData, int nCount, int nTimeoutSec) override;
    int Receive(char* pBuffer, int nSize, int nTimeoutSec) override;
    void GetLocalAddress(CSocketAddress& addr) const override;
    SOCKET GetHandle() const override { return m_hSocket; }
    bool HasPendingData() const override;
    std::vector<CSocketAddress> ResolveHost(const std::string& strHost, unsigned short nPort) const override;
    std::string ResolveAddress(const CSocketAddress& addr) const override;
    void GetPeerAddress(CSocketAddress& addr) const override;
    void SetCancelSignal(const CCancelSignal* pCancel) override { m_limits.pCancel = pCancel; }
    void SetDeadline(std::chrono::steady_clock::time_point deadline) override { m_limits.deadline = deadline; }
    void SetBuffered(bool fBuffered) override { m_fBuffered = fBuffered; }
    void Flush(int nTimeoutSec) override;
    std::uint64_t SentCount() const override;
    EFileMove ReceiveToFile(int hFile, int nMax, int nTimeoutSec, int& nMoved) override;
    EFileMove SendFromFile(int hFile, int nMax, int nTimeoutSec, int& nMoved) override;

    void StartTls(const std::string& strHost, int nTimeoutSec) override;
    void StartDataTls(int nTimeoutSec) override;
    bool IsTlsActive() const override { return m_pTls != nullptr; }
    CCertificateInfo GetPeerCertificate() const override;
    void AcceptPeerCertificate() override;
    std::wstring DescribeTls() const override;
    bool IsTlsSessionReused() const override;
    void SetTlsUpTo12(bool fUpTo12) override { m_fTlsUpTo12 = fUpTo12; }
    bool IsTls13() const override;
    bool CanResumeTlsFreshly() const override;

    // How long a TLS 1.3 data connection waits for the server's ticket after the handshake at most.
    static constexpr int kTicketWaitMs = 1000;

protected:
    void Attach(SOCKET hSocket) override { m_hSocket = hSocket; }
    // The name lookup ResolveHost runs: fills the addresses (port 0) and gives 0, or the resolver's code. It runs
    // on a thread of its own and may outlive the socket, so it must not refer to it.
    using TLookUp = std::function<int(const std::string& strHost, std::vector<CSocketAddress>& vAddresses)>;
    virtual TLookUp GetLookUp() const;

private:
    int SendOnce(const char* pData, int nCount, int nTimeoutSec);
    // Reads what the connection has (waiting for the first byte) into the read-ahead buffer, or notes its end.
    void FillReadAhead(int nTimeoutSec);
    // Sends the whole gathered buffer, waiting whenever the system has no room.
    void SendGathered(int nTimeoutSec);
    // Forgets what was read ahead or gathered (the connection is closed or given up).
    void DropBuffers() noexcept;
    // Makes the socket non-blocking for good (sendfile and splice have no per-call flag for the socket's side),
    // and the pipe that downloads splice through. False when either cannot be had.
    bool PrepareZeroCopy(bool fPipe);
    // Hands what was read ahead to the file: FileFailed when it refused.
    EFileMove WriteReadAhead(int hFile, int& nMoved);
    // Drops TLS state without a word to the server.
    void DropTls() noexcept;
    // One bounded wait of a loop until the socket can be read (POLLIN) or written (POLLOUT); throws the
    // receive or send failure on a time-out or an error.
    void WaitUntilReady(short nEvents, int nTimeoutSec, bool& fWaited);

    // Atomic: another thread may ask whether the connection is open (IsConnected) while a worker uses it.
    std::atomic<SOCKET> m_hSocket{0};
    // Read by the TLS connection's waits as well.
    CWaitLimits m_limits;
    // The family's TLS context: made by StartTls, handed on by NewInstance.
    std::shared_ptr<CTlsContext> m_pTlsContext;
    std::unique_ptr<CTlsConnection> m_pTls;
    bool m_fTlsUpTo12 = false;
    // How long the orderly end of TLS may take when the socket closes.
    int m_nTlsTimeout = 10;

    bool m_fBuffered = false;
    // Read ahead: the bytes from m_nReadPos to m_nReadEnd have not been handed out yet.
    std::unique_ptr<char[]> m_pReadAhead;
    int m_nReadPos = 0;
    int m_nReadEnd = 0;
    // The peer has closed its side: once the buffer is empty, every Receive gives 0.
    bool m_fReadEnded = false;
    // Gathered by Write, not sent yet.
    std::unique_ptr<char[]> m_pGather;
    int m_nGathered = 0;
    // The time-out of the last Write, for the sending of the rest on Close.
    int m_nWriteTimeout = 10;
    // Taken by the system (over TLS: by the TLS connections this socket has had before the running one).
    std::uint64_t m_nSent = 0;
    // Zero copy: the socket is non-blocking; the pipe between socket and file ([0] read end); refused once, so
    // never tried again on this connection.
    bool m_fNonBlocking = false;
    CUniqueFd m_aPipe[2];
    bool m_fZeroCopyRefused = false;
};

// The process-wide activity hook: called before every accept, send and receive, on the thread that does it. A
// transfer calls it once per block, so a hook must return at once and never wait for another thread; the engine
// only calls it.
class IActivityHook
{
public:
    virtual ~IActivityHook() = default;
    virtual void OnSocketActivity() = 0;
};

// Installs the hook (not owned; null removes it).
void SetActivityHook(IActivityHook* pHook);
void NotifyActivity();

} // namespace nsSocket
