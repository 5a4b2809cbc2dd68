#include "ParallelConnection.h"

#include "platform/Registry.h"

#include <algorithm>

int CParallelConnection::Configured()
{
    const std::optional<std::uint32_t> nValue = CRegistry::QueryDword(kTransfersKey, kConnectionsValue);
    if (!nValue) return kDefaultConnections;
    return static_cast<int>(std::clamp<std::uint32_t>(*nValue, 1, kMaxConnections));
}

std::unique_ptr<CParallelConnection> CParallelConnection::Open(const CExtraLogon::CModel& model,
                                                               const nsSocket::CCancelSignal& cancel)
{
    std::unique_ptr<CParallelConnection> pConnection(new CParallelConnection);
    // Nobody else knows of this connection, so the hold is never refused; it says who uses it all the same.
    pConnection->m_hold = pConnection->m_owner.Take(CConnectionOwner::EHolder::Job, true);
    pConnection->m_pLogon = CExtraLogon::Open(model, cancel);
    if (!pConnection->m_pLogon) return nullptr;
    return pConnection;
}

CParallelConnection::~CParallelConnection()
{
    // The connection closes before its hold goes.
    m_pLogon.reset();
    m_hold.Release();
}
