#pragma once
// One further connection of a transfer job to the server of the view's connection (see CExtraLogon): its own
// owner, held by the job for the connection's whole life, so that it has the one holder every connection has.
// How many connections a job may use in all is the user's setting, in the registry.

#include "connection/ConnectionOwner.h"
#include "jobs/work/ExtraLogon.h"

#include <memory>

class CParallelConnection : public IJobConnection
{
public:
    static constexpr const wchar_t* kTransfersKey = L"SOFTWARE\\Ravelin FTPClient\\Transfers";
    // REG_DWORD: connections a tree's upload or download may use at once, the view's own included.
    static constexpr const wchar_t* kConnectionsValue = L"Connections";
    static constexpr int kDefaultConnections = 3;
    static constexpr int kMaxConnections = 10;

    // The setting, within 1 and kMaxConnections; the default where there is none.
    static int Configured();

    // On the job's worker thread; null when the server will not have another connection.
    static std::unique_ptr<CParallelConnection> Open(const CExtraLogon::CModel& model,
                                                     const nsSocket::CCancelSignal& cancel);

    ~CParallelConnection() override;
    CParallelConnection(const CParallelConnection&) = delete;
    CParallelConnection& operator=(const CParallelConnection&) = delete;

    CServerAccess& Access() override { return m_pLogon->Access(); }

private:
    CParallelConnection() = default;

    CConnectionOwner m_owner;
    CConnectionOwner::CHold m_hold;
    std::unique_ptr<CExtraLogon> m_pLogon;
};
