/*
 * Runs a TLS client session with OpenSSL over a socket descriptor that is already connected. The
 * constructor puts the descriptor into non-blocking mode behind a custom BIO that sends with
 * MSG_NOSIGNAL. Every blocking step goes through Drive, which retries the OpenSSL call after
 * polling for what it wants, until a deadline or the wait limits stop it. Handshake comes before
 * Read and Write. With m_fCoalesce set, Write holds bytes back in m_strUnsent, and Flush or the
 * next Read sends them. Shutdown and ShutdownAtOnce send close_notify unless a fatal error has
 * marked the session failed.
 */
#include "TlsConnection.h"

#include "BlockingSocket.h"
#include "SocketAddress.h"
#include "Text.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>

namespace nsSocket
{

namespace
{

using Clock = std::chrono::steady_clock;

constexpr size_t kRecordSize = 16384; // the largest plaintext a TLS record holds

Clock::time_point DeadlineAfter(int nTimeoutSec)
{
    // A negative timeout means no deadline: time_point::max() never passes.
    return nTimeoutSec < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::seconds(nTimeoutSec);
}

// poll until the deadline; 0 when it passed, negative on failure. With limits, their cancel and deadline count.
int WaitUntil(int hSocket, short nEvents, Clock::time_point deadline, const CWaitLimits* pLimits = nullptr)
{
    return WaitForSocket(hSocket, nEvents, deadline, pLimits);
}

// ---- a BIO that never raises SIGPIPE ----
// OpenSSL's own socket BIO writes with write(2): a server that has gone would kill the process. This one sends
// with MSG_NOSIGNAL and otherwise behaves like it on a non-blocking descriptor.

int SocketOf(BIO* pBio)
{
    // The BIO's data pointer holds the descriptor value itself, cast through intptr_t, not a
    // pointer to it.
    return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(pBio)));
}

int BioWrite(BIO* pBio, const char* pData, int nCount)
{
    BIO_clear_retry_flags(pBio);
    const ssize_t n = ::send(SocketOf(pBio), pData, static_cast<size_t>(nCount), MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    // Only would-block and interrupted sends set the retry flag, which SSL_get_error turns into
    // SSL_ERROR_WANT_WRITE for Drive to poll on. Other failures are fatal, with errno left for
    // TlsFailure.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) BIO_set_retry_write(pBio);
    return -1;
}

int BioRead(BIO* pBio, char* pBuffer, int nSize)
{
    BIO_clear_retry_flags(pBio);
    // recv giving 0 is the peer's end of stream, passed up as 0 with no retry flag.
    const ssize_t n = ::recv(SocketOf(pBio), pBuffer, static_cast<size_t>(nSize), 0);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) BIO_set_retry_read(pBio);
    return -1;
}

int BioPuts(BIO* pBio, const char* szText)
{
    return BioWrite(pBio, szText, static_cast<int>(std::char_traits<char>::length(szText)));
}

long BioControl(BIO*, int nCommand, long, void*)
{
    // Sends are never buffered here, so a flush reports success; every other control command
    // reports 0.
    return nCommand == BIO_CTRL_FLUSH ? 1 : 0;
}

int BioCreate(BIO* pBio)
{
    // Nothing of its own to set up: the descriptor is attached afterwards with BIO_set_data.
    BIO_set_init(pBio, 1);
    return 1;
}

BIO_METHOD* SocketBioMethod()
{
    static BIO_METHOD* s_pMethod = nullptr;
    static std::once_flag s_once;
    // call_once builds the method table once for all connections. If BIO_meth_new fails, the
    // result stays null and each constructor throws.
    std::call_once(s_once,
                   []
                   {
                       BIO_METHOD* p = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "ravelin socket");
                       if (!p) return;
                       BIO_meth_set_write(p, BioWrite);
                       BIO_meth_set_read(p, BioRead);
                       BIO_meth_set_puts(p, BioPuts);
                       BIO_meth_set_ctrl(p, BioControl);
                       BIO_meth_set_create(p, BioCreate);
                       s_pMethod = p;
                   });
    return s_pMethod;
}

// OpenSSL's texts are UTF-8.
std::wstring BioText(BIO* pBio)
{
    char* pData = nullptr;
    const long n = BIO_get_mem_data(pBio, &pData);
    // A memory BIO's data is not NUL-terminated, so the length from BIO_get_mem_data bounds the
    // view.
    return n > 0 ? nsFTP::WideFromUtf8(std::string_view(pData, static_cast<size_t>(n))) : std::wstring();
}

std::wstring NameText(const X509_NAME* pName)
{
    BIO* pBio = BIO_new(BIO_s_mem());
    if (!pBio) return {};
    // RFC 2253 form without ESC_MSB leaves the name's non-ASCII bytes unescaped, so BioText can
    // decode them as UTF-8.
    X509_NAME_print_ex(pBio, pName, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    std::wstring strText = BioText(pBio);
    BIO_free(pBio);
    return strText;
}

std::wstring TimeText(const ASN1_TIME* pTime)
{
    std::tm tm{};
    // Empty for a missing time or one OpenSSL cannot convert. The tm it fills is in UTC, which the
    // format's suffix states.
    if (!pTime || ASN1_TIME_to_tm(pTime, &tm) != 1) return {};
    char szText[64] = {};
    std::strftime(szText, sizeof(szText), "%Y-%m-%d %H:%M:%S UTC", &tm);
    return nsFTP::WideFromUtf8(szText);
}

// The sentence of a failed TLS step, with OpenSSL's reason when it has one. A connection that simply ended
// without close_notify gets words of its own: that is how a cut-off transfer looks, and during the handshake how a
// server looks that will not speak TLS after all.
CBlockingSocketException TlsFailure(const wchar_t* szFailure, int nSslError, bool fHandshake)
{
    const unsigned long nCode = ERR_peek_last_error();
    // Drive clears errno and the error queue before each call. So SYSCALL with nothing queued and
    // errno still 0 means the stream ended without close_notify.
    const bool fClosed = (nSslError == SSL_ERROR_SYSCALL && nCode == 0 && errno == 0) ||
                         ERR_GET_REASON(nCode) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
    if (fClosed)
    {
        ERR_clear_error();
        if (fHandshake)
            return CBlockingSocketException(L"The TLS handshake with the server failed: the server closed the "
                                            L"connection.",
                                            ECONNRESET);
        return CBlockingSocketException(L"The server closed the connection without ending TLS; what came over it "
                                        L"may be incomplete.",
                                        ECONNRESET);
    }
    // A system call failed and OpenSSL gave no reason, so only the fixed sentence is given.
    if (nSslError == SSL_ERROR_SYSCALL && nCode == 0) return CBlockingSocketException(szFailure);
    std::wstring strText = szFailure;
    if (const char* szReason = ERR_reason_error_string(nCode))
        strText += L" (TLS: " + nsFTP::WideFromUtf8(szReason) + L")";
    ERR_clear_error();
    // The exception carries OpenSSL's reason code, not errno.
    return CBlockingSocketException(strText, static_cast<int>(ERR_GET_REASON(nCode)));
}

} // namespace

bool SameFingerprint(const std::wstring& strA, const std::wstring& strB)
{
    // Keeps only hex digits, upper-cased, so separators and case do not matter: "ab:0f" matches
    // "AB0F". A text with no hex digits matches nothing.
    auto Digits = [](const std::wstring& str)
    {
        std::wstring strDigits;
        for (wchar_t ch : str)
        {
            if (ch >= L'a' && ch <= L'f') ch = static_cast<wchar_t>(ch - L'a' + L'A');
            if ((ch >= L'0' && ch <= L'9') || (ch >= L'A' && ch <= L'F')) strDigits += ch;
        }
        return strDigits;
    };
    const std::wstring a = Digits(strA);
    return !a.empty() && a == Digits(strB);
}

CTlsConnection::CTlsConnection(std::shared_ptr<CTlsContext> pContext, int hSocket, const CWaitLimits* pLimits)
    : m_pContext(std::move(pContext)), m_hSocket(hSocket), m_pLimits(pLimits)
{
    m_pSsl = SSL_new(m_pContext->Get());
    BIO_METHOD* pMethod = SocketBioMethod();
    BIO* pBio = pMethod ? BIO_new(pMethod) : nullptr;
    // Both objects are freed here because the destructor does not run when a constructor throws.
    if (!m_pSsl || !pBio)
    {
        if (pBio) BIO_free(pBio);
        if (m_pSsl) SSL_free(m_pSsl);
        m_pSsl = nullptr;
        throw CBlockingSocketException(L"TLS cannot be set up.", ENOMEM);
    }
    BIO_set_data(pBio, reinterpret_cast<void*>(static_cast<std::intptr_t>(hSocket)));
    // One BIO serves both reading and writing; SSL_set_bio hands it to m_pSsl, whose SSL_free
    // releases it.
    SSL_set_bio(m_pSsl, pBio, pBio);
    const int nFlags = fcntl(hSocket, F_GETFL);
    // Non-blocking mode lets Drive turn each OpenSSL call into a poll with a deadline instead of a
    // wait with none.
    if (nFlags >= 0) fcntl(hSocket, F_SETFL, nFlags | O_NONBLOCK);
}

CTlsConnection::~CTlsConnection()
{
    SSL_free(m_pSsl);
}

template <typename TOperation>
int CTlsConnection::Drive(TOperation operation, int nTimeoutSec, const wchar_t* szTimeout, const wchar_t* szFailure)
{
    // One deadline covers the whole operation, so each retry after a wait shortens the time left
    // rather than restarting it.
    const auto deadline = DeadlineAfter(nTimeoutSec);
    for (;;)
    {
        ERR_clear_error();
        // Cleared so that TlsFailure judges only what this call left behind.
        errno = 0;
        const int nResult = operation();
        // Positive means success: the bytes read or written, or 1 for a finished handshake.
        if (nResult > 0) return nResult;
        const int nError = SSL_get_error(m_pSsl, nResult);
        short nEvents = 0;
        if (nError == SSL_ERROR_WANT_READ)
            nEvents = POLLIN;
        else if (nError == SSL_ERROR_WANT_WRITE)
            nEvents = POLLOUT;
        else if (nError == SSL_ERROR_ZERO_RETURN)
        {
            // A clean close_notify is reported as 0 and remembered, so Read and Shutdown do not
            // wait for more.
            m_fPeerClosed = true;
            return 0;
        }
        else
        {
            m_fFailed = true;
            // Any other error is fatal; m_fFailed keeps Shutdown from touching the session
            // afterwards.
            throw TlsFailure(szFailure, nError, !SSL_is_init_finished(m_pSsl));
        }
        // 0 from the wait means the deadline passed.
        if (WaitUntil(m_hSocket, nEvents, deadline, m_pLimits) == 0)
        {
            errno = ETIMEDOUT;
            throw CBlockingSocketException(szTimeout);
        }
    }
}

void CTlsConnection::Handshake(const std::string& strHost, bool fResume, int nTimeoutSec)
{
    m_strHost = strHost;
    if (!strHost.empty())
    {
        // A numeric host, "[::1]" included, is checked against the certificate's IP addresses, in
        // the text HostText gives. SNI carries only names, so it is set for a named host only.
        if (const auto addr = CSocketAddress::FromNumericHost(strHost, 0))
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_pSsl), addr->HostText().c_str());
        else
        {
            SSL_set_tlsext_host_name(m_pSsl, strHost.c_str());
            // Makes verification require the certificate to match this name.
            SSL_set1_host(m_pSsl, strHost.c_str());
        }
    }
    if (!fResume)
        CTlsContext::MarkControl(m_pSsl);
    else
    {
        // GetSession's reference is released once SSL_set_session holds its own. With no session
        // stored, a full handshake follows.
        if (SSL_SESSION* pSession = m_pContext->GetSession())
        {
            SSL_set_session(m_pSsl, pSession);
            SSL_SESSION_free(pSession);
        }
    }
    Drive([this] { return SSL_connect(m_pSsl); }, nTimeoutSec, L"The TLS handshake timed out.",
          L"The TLS handshake with the server failed.");
}

bool CTlsConnection::IsTls13() const
{
    return SSL_version(m_pSsl) == TLS1_3_VERSION;
}

bool CTlsConnection::ReadTickets(int nWaitMs)
{
    // A change in the context's ticket count while peeking means a session ticket from the server
    // was processed.
    const unsigned nBefore = m_pContext->GetTicketCount();
    // A negative wait counts as zero.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(nWaitMs, 0));
    for (;;)
    {
        ERR_clear_error();
        char ch = 0;
        // A peek handles the records before any data and leaves the data to Read.
        const int n = SSL_peek(m_pSsl, &ch, 1);
        if (m_pContext->GetTicketCount() != nBefore) return true;
        if (n > 0) return false; // data first: whatever ticket comes later, Read will see
        if (SSL_get_error(m_pSsl, n) != SSL_ERROR_WANT_READ)
        {
            // The end or a failure: Read meets it again and tells it.
            ERR_clear_error();
            return false;
        }
        // No ticket before the deadline: false.
        if (WaitUntil(m_hSocket, POLLIN, deadline, m_pLimits) == 0) return false;
    }
}

int CTlsConnection::Read(char* pBuffer, int nSize, int nTimeoutSec)
{
    NotifyActivity();
    // Bytes that Write held back go out before waiting for input, which may be the reply to them.
    Flush(nTimeoutSec);
    if (nSize <= 0) return 0;
    if (m_nPlainPos == m_nPlainEnd)
    {
        // Plaintext buffered earlier is handed out even after close_notify; only an empty buffer
        // reports the end.
        if (m_fPeerClosed) return 0;
        // A caller asking for a record or more gets it straight into its own buffer.
        if (static_cast<size_t>(nSize) >= kRecordSize)
            return Drive([&] { return SSL_read(m_pSsl, pBuffer, nSize); }, nTimeoutSec,
                         L"Unable to receive data (receive timeout).", L"Unable to receive data.");
        // Whole records into the buffer: one SSL_read (and one error-queue clear) per 16 KiB instead of one per
        // block the caller asks for.
        if (!m_pPlain) m_pPlain = std::make_unique_for_overwrite<char[]>(kRecordSize);
        // Example: with nSize 4096 and a full 16384-byte record, the first call fills m_pPlain and
        // returns 4096, and the next three calls take the rest without calling SSL_read.
        m_nPlainPos = m_nPlainEnd = 0;
        const int n = Drive([&] { return SSL_read(m_pSsl, m_pPlain.get(), static_cast<int>(kRecordSize)); },
                            nTimeoutSec, L"Unable to receive data (receive timeout).", L"Unable to receive data.");
        // 0 means close_notify arrived; Drive has set m_fPeerClosed.
        if (n <= 0) return 0;
        m_nPlainEnd = n;
    }
    // Handed out without a wait, so the user's cancel is looked at here.
    else if (m_pLimits && m_pLimits->pCancel && m_pLimits->pCancel->IsSignalled())
        throw CBlockingSocketException::Cancelled();
    // Never more than the caller asked for, nor more than is buffered.
    const int n = std::min(nSize, m_nPlainEnd - m_nPlainPos);
    std::memcpy(pBuffer, m_pPlain.get() + m_nPlainPos, static_cast<size_t>(n));
    m_nPlainPos += n;
    return n;
}

int CTlsConnection::Write(const char* pData, int nCount, int nTimeoutSec)
{
    NotifyActivity();
    if (nCount <= 0) return 0;
    if (!m_fCoalesce)
    {
        // Without partial writes, SSL_write reports success only once all bytes have gone into records.
        Drive([&] { return SSL_write(m_pSsl, pData, nCount); }, nTimeoutSec, L"Unable to send data (send timeout).",
              L"Unable to send data.");
        m_nWritten += static_cast<std::uint64_t>(nCount);
        return nCount;
    }
    // Only whole 16384-byte chunks go out now, and the rest waits for Flush. Example: two writes
    // of 10000 bytes send one record on the second and leave 3616 bytes held.
    m_strUnsent.append(pData, static_cast<size_t>(nCount));
    size_t nSent = 0;
    try
    {
        while (m_strUnsent.size() - nSent >= kRecordSize)
        {
            Drive([&] { return SSL_write(m_pSsl, m_strUnsent.data() + nSent, static_cast<int>(kRecordSize)); },
                  nTimeoutSec, L"Unable to send data (send timeout).", L"Unable to send data.");
            nSent += kRecordSize;
            m_nWritten += kRecordSize;
        }
    }
    catch (...)
    {
        // What went out must never go again from the close's flush.
        m_strUnsent.erase(0, nSent);
        throw;
    }
    m_strUnsent.erase(0, nSent);
    // nCount is returned even for bytes still held, since they go with the next Flush.
    return nCount;
}

void CTlsConnection::Flush(int nTimeoutSec)
{
    if (m_strUnsent.empty()) return;
    // Taken out before sending, so that if the send throws, the bytes are not kept to be sent a
    // second time.
    const std::string strUnsent = std::move(m_strUnsent);
    // A moved-from string has no guaranteed contents, so it is cleared to be surely empty.
    m_strUnsent.clear();
    Drive([&] { return SSL_write(m_pSsl, strUnsent.data(), static_cast<int>(strUnsent.size())); }, nTimeoutSec,
          L"Unable to send data (send timeout).", L"Unable to send data.");
    // m_nWritten counts bytes that SSL_write accepted, not bytes still held.
    m_nWritten += strUnsent.size();
}

bool CTlsConnection::HasPendingData() const
{
    // True for plaintext left in m_pPlain, decrypted bytes OpenSSL holds, or anything readable on
    // the socket right now (a poll with zero timeout).
    if (m_nPlainPos < m_nPlainEnd) return true;
    if (SSL_pending(m_pSsl) > 0) return true;
    pollfd pfd{m_hSocket, POLLIN, 0};
    return ::poll(&pfd, 1, 0) == 1;
}

void CTlsConnection::Shutdown(int nTimeoutSec) noexcept
{
    // After a fatal error OpenSSL must not be asked to shut down.
    if (m_fFailed) return;
    // These waits pass no limits, so only the deadline ends them.
    const auto deadline = DeadlineAfter(nTimeoutSec);
    int nResult = 0;
    for (;;)
    {
        ERR_clear_error();
        nResult = SSL_shutdown(m_pSsl);
        // 0 means our close_notify went out but the peer's has not come yet; 1 means both are
        // done.
        if (nResult >= 0) break;
        if (SSL_get_error(m_pSsl, nResult) != SSL_ERROR_WANT_WRITE || WaitUntil(m_hSocket, POLLOUT, deadline) <= 0)
        {
            ERR_clear_error();
            return;
        }
    }
    if (nResult == 1 || m_fPeerClosed) return;
    char buffer[4096];
    // Reads and discards incoming data until the peer's close_notify, an error, or the deadline.
    for (;;)
    {
        ERR_clear_error();
        const int n = SSL_read(m_pSsl, buffer, sizeof(buffer));
        if (n > 0) continue;
        if (SSL_get_error(m_pSsl, n) != SSL_ERROR_WANT_READ || WaitUntil(m_hSocket, POLLIN, deadline) <= 0) break;
    }
    ERR_clear_error();
}

void CTlsConnection::ShutdownAtOnce() noexcept
{
    if (m_fFailed) return;
    // Held coalesced bytes are dropped, not sent, and SSL_shutdown is tried once with no wait.
    m_strUnsent.clear();
    ERR_clear_error();
    SSL_shutdown(m_pSsl);
    ERR_clear_error();
}

CCertificateInfo CTlsConnection::GetPeerCertificate() const
{
    CCertificateInfo info;
    info.m_strHost = nsFTP::WideFromUtf8(m_strHost);
    // The get1 call takes a reference, which X509_free releases after the fields are read.
    X509* pCertificate = SSL_get1_peer_certificate(m_pSsl);
    if (!pCertificate)
    {
        info.m_strProblem = L"The server sent no certificate.";
        return info;
    }
    info.m_strSubject = NameText(X509_get_subject_name(pCertificate));
    info.m_strIssuer = NameText(X509_get_issuer_name(pCertificate));
    info.m_strValidFrom = TimeText(X509_get0_notBefore(pCertificate));
    info.m_strValidUntil = TimeText(X509_get0_notAfter(pCertificate));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned nDigest = 0;
    if (X509_digest(pCertificate, EVP_sha256(), digest, &nDigest) == 1)
    {
        static const wchar_t kHex[] = L"0123456789ABCDEF";
        // Uppercase hex pairs separated by colons, as "3F:A0:..."; the 32 bytes of a SHA-256
        // digest give 95 characters.
        for (unsigned i = 0; i < nDigest; ++i)
        {
            if (i != 0) info.m_strFingerprint += L':';
            info.m_strFingerprint += kHex[digest[i] >> 4];
            info.m_strFingerprint += kHex[digest[i] & 0x0F];
        }
    }
    X509_free(pCertificate);
    const long nVerify = SSL_get_verify_result(m_pSsl);
    // A chain that verified still counts as unverified when there is no host to check it against;
    // the problem is then reported as a host name mismatch.
    info.m_fVerified = nVerify == X509_V_OK && !m_strHost.empty();
    if (!info.m_fVerified)
        info.m_strProblem = nsFTP::WideFromUtf8(
            X509_verify_cert_error_string(nVerify == X509_V_OK ? X509_V_ERR_HOSTNAME_MISMATCH : nVerify));
    return info;
}

bool CTlsConnection::IsSessionReused() const
{
    return SSL_session_reused(m_pSsl) == 1;
}

std::wstring CTlsConnection::Describe() const
{
    return nsFTP::WideFromUtf8(SSL_get_version(m_pSsl)) + L", " + nsFTP::WideFromUtf8(SSL_get_cipher_name(m_pSsl));
}

} // namespace nsSocket
