#pragma once
// The TLS settings and the session shared by one control connection and all data connections made from it
// (RFC 4217): data connections resume the control connection's session, which servers such as vsftpd demand,
// and must show the same certificate.

#include <deque>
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
    // Throws CBlockingSocketException when OpenSSL cannot set up a context. fUpTo12: TLS 1.2 at most, for a
    // server whose data connections cannot resume a TLS 1.3 session.
    explicit CTlsContext(bool fUpTo12 = false);
    ~CTlsContext();
    CTlsContext(const CTlsContext&) = delete;
    CTlsContext& operator=(const CTlsContext&) = delete;

    SSL_CTX* Get() const { return m_pContext; }

    // The session a data connection resumes, with a reference for the caller (SSL_SESSION_free it), or null when
    // none has arrived yet. Under TLS 1.2 the control connection's newest session, again and again; under TLS 1.3
    // a ticket no connection has used yet (servers may take each only once), the newest first.
    SSL_SESSION* GetSession();
    // Takes over the caller's reference.
    void SetSession(SSL_SESSION* pSession);
    // A data connection can resume with a ticket nobody has used: one is there, or data connections bring
    // their own (so far as known).
    bool CanResumeFreshly() const;
    // How many TLS 1.3 tickets the family has received so far.
    unsigned GetTicketCount() const;
    // A data connection waited for a ticket after its handshake, in vain: this server gives none there, and the
    // next data connections need not wait.
    bool DataTicketsMissing() const;
    void SetDataTicketsMissing();

    // The certificate fingerprint the control connection was accepted with.
    std::wstring GetServerFingerprint() const;
    void SetServerFingerprint(const std::wstring& strFingerprint);

    // Marks the connection whose sessions the data connections resume: the control connection.
    static void MarkControl(SSL* pSsl);

private:
    // Sessions arrive through OpenSSL's callback (a session taken right after the handshake may not be the one
    // the server will resume). Every data connection resumes the control connection's session (RFC 4217), and
    // that is what servers check. Under TLS 1.2 only the control connection's sessions count: one taken from a
    // data connection (an upload's, say) may be one the server no longer resumes. Under TLS 1.3 a session is
    // resumed from tickets, and a ticket that a data connection receives continues the control connection's
    // session: those count too, since a server that takes each ticket once would otherwise run out of them.
    static int OnNewSession(SSL* pSsl, SSL_SESSION* pSession);

    // Tickets kept at most; the oldest go first.
    static constexpr size_t kMaxTickets = 16;

    SSL_CTX* m_pContext = nullptr;
    mutable std::mutex m_mutex;
    SSL_SESSION* m_pSession = nullptr;
    // TLS 1.3 tickets not used yet, the newest last; and the last one handed out, for when they have run out.
    std::deque<SSL_SESSION*> m_qTickets;
    SSL_SESSION* m_pLastTicket = nullptr;
    unsigned m_nTickets = 0;
    bool m_fDataTicketsMissing = false;
    std::wstring m_strServerFingerprint;
};

} // namespace nsSocket
