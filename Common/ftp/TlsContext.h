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
    // Sessions arrive through OpenSSL's callback (a session taken right after the handshake may not be the one
    // the server will resume). Only the control connection's count: every data connection resumes the control
    // connection's session (RFC 4217), and that is what servers check; one taken from a data connection (an
    // upload's, say) may be one the server no longer resumes.
    static int OnNewSession(SSL* pSsl, SSL_SESSION* pSession);

    SSL_CTX* m_pContext = nullptr;
    mutable std::mutex m_mutex;
    SSL_SESSION* m_pSession = nullptr;
    std::wstring m_strServerFingerprint;
};

} // namespace nsSocket
