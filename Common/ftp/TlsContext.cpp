#include "TlsContext.h"

#include "BlockingSocket.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace nsSocket
{

CTlsContext::CTlsContext(bool fUpTo12)
{
    m_pContext = SSL_CTX_new(TLS_client_method());
    if (!m_pContext)
        throw CBlockingSocketException(L"TLS cannot be set up.", static_cast<int>(ERR_GET_REASON(ERR_get_error())));
    // Versions before 1.2 are broken; no server worth talking to needs them today.
    SSL_CTX_set_min_proto_version(m_pContext, TLS1_2_VERSION);
    if (fUpTo12) SSL_CTX_set_max_proto_version(m_pContext, TLS1_2_VERSION);
    if (SSL_CTX_set_default_verify_paths(m_pContext) != 1) ERR_clear_error(); // verification then fails, and asks
    // The handshake completes whatever the certificate; the engine then decides (and may ask the user).
    SSL_CTX_set_verify(m_pContext, SSL_VERIFY_NONE, nullptr);
    // Fewer, larger reads: a transfer in 1 KiB blocks must not cost a system call per block.
    SSL_CTX_set_read_ahead(m_pContext, 1);
    SSL_CTX_set_mode(m_pContext, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_AUTO_RETRY);
    SSL_CTX_set_app_data(m_pContext, this);
    SSL_CTX_set_session_cache_mode(m_pContext, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(m_pContext, &CTlsContext::OnNewSession);
}

CTlsContext::~CTlsContext()
{
    if (m_pSession) SSL_SESSION_free(m_pSession);
    if (m_pLastTicket) SSL_SESSION_free(m_pLastTicket);
    for (SSL_SESSION* pTicket : m_qTickets)
        SSL_SESSION_free(pTicket);
    SSL_CTX_free(m_pContext);
}

namespace
{
// The address is the mark: any non-null value would do.
char g_controlMark;
} // namespace

void CTlsContext::MarkControl(SSL* pSsl)
{
    SSL_set_app_data(pSsl, &g_controlMark);
}

int CTlsContext::OnNewSession(SSL* pSsl, SSL_SESSION* pSession)
{
    auto* pThis = static_cast<CTlsContext*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(pSsl)));
    if (!pThis || !SSL_SESSION_is_resumable(pSession)) return 0;
    if (SSL_SESSION_get_protocol_version(pSession) == TLS1_3_VERSION)
    {
        std::lock_guard lock(pThis->m_mutex);
        pThis->m_qTickets.push_back(pSession);
        ++pThis->m_nTickets;
        if (pThis->m_qTickets.size() > kMaxTickets)
        {
            SSL_SESSION_free(pThis->m_qTickets.front());
            pThis->m_qTickets.pop_front();
        }
        return 1; // the reference is ours now
    }
    if (SSL_get_app_data(pSsl) != &g_controlMark) return 0;
    pThis->SetSession(pSession);
    return 1;
}

SSL_SESSION* CTlsContext::GetSession()
{
    std::lock_guard lock(m_mutex);
    if (!m_qTickets.empty())
    {
        SSL_SESSION* pTicket = m_qTickets.back();
        m_qTickets.pop_back();
        if (m_pLastTicket) SSL_SESSION_free(m_pLastTicket);
        m_pLastTicket = pTicket;
        SSL_SESSION_up_ref(pTicket);
        return pTicket;
    }
    // No fresh ticket: one used before is still worth offering to a server that lets tickets be used again.
    SSL_SESSION* pSession = m_pLastTicket ? m_pLastTicket : m_pSession;
    if (pSession) SSL_SESSION_up_ref(pSession);
    return pSession;
}

void CTlsContext::SetSession(SSL_SESSION* pSession)
{
    std::lock_guard lock(m_mutex);
    if (m_pSession) SSL_SESSION_free(m_pSession);
    m_pSession = pSession;
}

bool CTlsContext::CanResumeFreshly() const
{
    std::lock_guard lock(m_mutex);
    return !m_qTickets.empty() || !m_fDataTicketsMissing;
}

unsigned CTlsContext::GetTicketCount() const
{
    std::lock_guard lock(m_mutex);
    return m_nTickets;
}

bool CTlsContext::DataTicketsMissing() const
{
    std::lock_guard lock(m_mutex);
    return m_fDataTicketsMissing;
}

void CTlsContext::SetDataTicketsMissing()
{
    std::lock_guard lock(m_mutex);
    m_fDataTicketsMissing = true;
}

std::wstring CTlsContext::GetServerFingerprint() const
{
    std::lock_guard lock(m_mutex);
    return m_strServerFingerprint;
}

void CTlsContext::SetServerFingerprint(const std::wstring& strFingerprint)
{
    std::lock_guard lock(m_mutex);
    m_strServerFingerprint = strFingerprint;
}

} // namespace nsSocket
