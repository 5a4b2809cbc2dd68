#include "ExtraLogon.h"

#include "ftp/BlockingSocket.h"

CExtraLogon::CModel CExtraLogon::ModelOf(const nsFTP::CFTPClient& ftp, bool fPassive)
{
    CModel model;
    model.logon = ftp.GetLogonParameters();
    model.fPassive = fPassive;
    model.nTimeoutSec = ftp.GetTimeout();
    if (ftp.IsEncrypted())
    {
        // Never a plain logon beside an encrypted one: the password would go in clear.
        model.logon.m_eEncryption = nsFTP::EEncryption::Required;
        if (model.logon.m_strTrustedFingerprint.empty())
            model.logon.m_strTrustedFingerprint = ftp.GetNewlyTrustedFingerprint();
        // A certificate the user accepted for this session only counts for the session's further connections.
        const nsSocket::CCertificateInfo certificate = ftp.GetPeerCertificate();
        if (model.logon.m_strTrustedFingerprint.empty() && !certificate.m_fVerified)
            model.logon.m_strTrustedFingerprint = certificate.m_strFingerprint;
    }
    return model;
}

CExtraLogon::CExtraLogon(int nTimeoutSec, bool fPassive)
    : m_ftp(std::make_unique<nsSocket::CBlockingSocket>(), nTimeoutSec), m_access(m_ftp, fPassive)
{
}

std::unique_ptr<CExtraLogon> CExtraLogon::Open(const CModel& model, const nsSocket::CCancelSignal& cancel)
{
    std::unique_ptr<CExtraLogon> pLogon(new CExtraLogon(model.nTimeoutSec, model.fPassive));
    // Nothing waits on this connection once the job is cancelled: no settle time for owed replies.
    pLogon->m_ftp.SetCancelSignal(&cancel);
    if (!pLogon->m_ftp.LogOn(model.logon, model.nTimeoutSec)) return nullptr;
    return pLogon;
}

CExtraLogon::~CExtraLogon()
{
    // After a cancel the connection just closes: QUIT would wait for a reply nobody needs.
    const nsSocket::CCancelSignal* pCancel = m_ftp.GetCancelSignal();
    if (m_ftp.IsConnected() && (pCancel == nullptr || !pCancel->IsSignalled())) static_cast<void>(m_ftp.LogOff());
    m_ftp.SetCancelSignal(nullptr);
}
