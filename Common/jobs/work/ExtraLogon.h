#pragma once
// A further logon to the server of an existing connection, with its settings: the same logon parameters
// (passive mode, encryption, character set, password) and, where the first connection runs over TLS, TLS
// required and the certificate the first one accepted, so that the user is never asked twice and a server that
// shows another certificate now is refused. Logs off when it goes, unless a cancel cut it short.

#include "JobConnection.h"

#include "ftp/FTPClient.h"

#include <memory>

class CExtraLogon : public IJobConnection
{
public:
    // What a logon beside the connection of ftp needs; read on the thread that uses ftp.
    struct CModel
    {
        nsFTP::CLogonParameters logon;
        bool fPassive = true;
        int nTimeoutSec = 10;
    };
    static CModel ModelOf(const nsFTP::CFTPClient& ftp, bool fPassive);

    // Logs on; null when that failed or was cancelled. The signal ends every wait of the connection until its
    // user gives the engine another (CFTPClient::SetCancelSignal); a connection whose signal is set when it goes
    // closes without QUIT.
    static std::unique_ptr<CExtraLogon> Open(const CModel& model, const nsSocket::CCancelSignal& cancel);

    ~CExtraLogon() override;
    CExtraLogon(const CExtraLogon&) = delete;
    CExtraLogon& operator=(const CExtraLogon&) = delete;

    CServerAccess& Access() override { return m_access; }

private:
    CExtraLogon(int nTimeoutSec, bool fPassive);

    nsFTP::CFTPClient m_ftp;
    CServerAccess m_access;
};
