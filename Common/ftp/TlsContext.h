#pragma once
// The TLS settings and the session shared by one control connection and all data connections made from it
// (RFC 4217): data connections resume the control connection's session, which servers such as vsftpd demand,
// and must show the same certificate.

#include <mutex>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_session_st SSL_SESSION;
typedef struct ssl_st SSL;

namespace nsSocket
{

class CTlsContext
{
public:
    // Throws CBlockingSocketException when OpenSSL cannot set up a context.
    CTlsContext();
    ~CTlsContext();
    CTlsContext(const CTlsContext&) = delete;
    CTlsContext& operator=(const CTlsContext&) = delete;

    SSL_CTX* Get() const { return m_pContext; }

    // The newest resumable session of the control connection, with a reference for the caller
    // (SSL_SESSION_free it), or null when none has arrived yet.
    SSL_SESSION* GetSession() const;
    // Takes over the caller's reference.
    void SetSession(SSL_SESSION* pSession);

    // The certificate fingerprint the control connection was accepted with.
    std::wstring GetServerFingerprint() const;
    void SetServerFingerprint(const std::wstring& strFingerprint);

    // Marks the connection whose sessions the data connections resume: the control connection.
    static void MarkControl(SSL* pSsl);

private:
    // Sessions arrive through OpenSSL's callback: with TLS 1.3 the server sends its tickets after the handshake,
    // when the client next reads, so asking for the session right after the handshake gives one that cannot
    // be resumed. Only the control connection's count: a data connection's session is its own, and servers that
    // insist on reuse (proftpd) refuse one resumed from another data connection.
    static int OnNewSession(SSL* pSsl, SSL_SESSION* pSession);

    SSL_CTX* m_pContext = nullptr;
    mutable std::mutex m_mutex;
    SSL_SESSION* m_pSession = nullptr;
    std::wstring m_strServerFingerprint;
};

} // namespace nsSocket
