#pragma once
// TLS as the client over one connected socket, with the same bounded waits as the plain socket: every
// handshake, read, write and close gives up after its time-out. The descriptor stays the socket's; this object
// only talks through it (in non-blocking mode, waiting with poll).

#include "CertificateInfo.h"
#include "TlsContext.h"

#include <cstdint>
#include <memory>
#include <string>

namespace nsSocket
{

struct CWaitLimits;

class CTlsConnection
{
public:
    // pLimits (the socket's, which outlives this) also end the handshake's, the reads' and the writes' waits.
    CTlsConnection(std::shared_ptr<CTlsContext> pContext, int hSocket, const CWaitLimits* pLimits = nullptr);
    ~CTlsConnection();
    CTlsConnection(const CTlsConnection&) = delete;
    CTlsConnection& operator=(const CTlsConnection&) = delete;

    // The handshake. strHost (a name or a numeric address) is what the certificate must name, and a name also
    // goes to the server (SNI); empty checks no name. With fResume the family's session is offered. Throws
    // CBlockingSocketException.
    void Handshake(const std::string& strHost, bool fResume, int nTimeoutSec);
    // Under TLS 1.3 the server sends its tickets after the handshake, and OpenSSL reads them only with the data
    // that follows, which an upload never reads: this reads what has come (waiting at most nWaitMs for a first
    // ticket) without taking any data. False when no ticket came.
    bool ReadTickets(int nWaitMs);
    bool IsTls13() const;
    // Up to nSize bytes; 0 when the server ended TLS with close_notify. A connection that ends without it
    // throws: the data may have been cut short.
    int Read(char* pBuffer, int nSize, int nTimeoutSec);
    // All nCount bytes. With coalescing on, they may wait for more to fill a whole record (Flush sends them).
    int Write(const char* pData, int nCount, int nTimeoutSec);
    // For data connections: small writes go out in full records of 16 KiB. A server reads and stores TLS record by
    // record, so uploads in the jobs' 1 KiB blocks would otherwise cost it several system calls per KiB.
    void SetCoalescing(bool fCoalesce) { m_fCoalesce = fCoalesce; }
    // Sends what waits; throws like Write.
    void Flush(int nTimeoutSec);
    // Bytes that went into records handed to the system; what waits for a whole record is not counted.
    std::uint64_t Written() const { return m_nWritten; }
    // Decrypted data waiting, or bytes on the socket.
    bool HasPendingData() const;
    // Sends close_notify and waits (bounded) for the server's, reading away what still comes, so that the
    // socket is closed with nothing unread (which would reset it and could cut off what we sent last). Never
    // throws: the server's reply to the transfer says whether it got everything.
    void Shutdown(int nTimeoutSec) noexcept;
    // Sends close_notify if the socket takes it now, and nothing else: for a connection given up on, where
    // waiting for the server's would mean reading the rest of a download.
    void ShutdownAtOnce() noexcept;

    CCertificateInfo GetPeerCertificate() const;
    bool IsSessionReused() const;
    // "TLSv1.3, TLS_AES_256_GCM_SHA384"
    std::wstring Describe() const;

private:
    template <typename TOperation>
    int Drive(TOperation operation, int nTimeoutSec, const wchar_t* szTimeout, const wchar_t* szFailure);

    std::shared_ptr<CTlsContext> m_pContext;
    int m_hSocket;
    const CWaitLimits* m_pLimits;
    SSL* m_pSsl = nullptr;
    std::string m_strHost;
    bool m_fPeerClosed = false;
    bool m_fFailed = false;
    bool m_fCoalesce = false;
    std::string m_strUnsent;
    std::uint64_t m_nWritten = 0;
    // Read ahead: one whole record's plaintext, of which m_nPlainPos to m_nPlainEnd has not been handed out.
    std::unique_ptr<char[]> m_pPlain;
    int m_nPlainPos = 0;
    int m_nPlainEnd = 0;
};

} // namespace nsSocket
