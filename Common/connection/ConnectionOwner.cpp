/*
 * Grants exclusive, nestable holds on one connection under a mutex. Take refuses at once,
 * TakeWaiting waits on a condition variable until the connection is free, a deadline passes or
 * fnStop says stop, and Join nests into the calling thread's hold. Each grant returns a CHold,
 * whose Release calls Let to lower the depth. The last Let clears the holder and thread and wakes
 * waiters.
 */
#include "ConnectionOwner.h"

#include <algorithm>
#include <utility>

CConnectionOwner::CHold::CHold(CHold&& other) noexcept
    : m_pOwner(std::exchange(other.m_pOwner, nullptr)), m_fLent(other.m_fLent)
{
}

CConnectionOwner::CHold& CConnectionOwner::CHold::operator=(CHold&& other) noexcept
{
    if (this != &other)
    {
        // Lets go of this hold's own claim before taking the other's; without it the depth would
        // never fall back to zero.
        Release();
        m_pOwner = std::exchange(other.m_pOwner, nullptr);
        m_fLent = other.m_fLent;
    }
    return *this;
}

void CConnectionOwner::CHold::Release()
{
    if (CConnectionOwner* pOwner = std::exchange(m_pOwner, nullptr)) pOwner->Let(m_fLent);
}

CConnectionOwner::CHold CConnectionOwner::TakeFree(EHolder who, bool fLend)
{
    m_eHolder = who;
    m_thread = std::this_thread::get_id();
    // Depth 1 means one Let frees the connection; joins on the same thread add to it.
    m_nDepth = 1;
    m_fLent = fLend;
    return CHold(*this, fLend);
}

CConnectionOwner::CHold CConnectionOwner::Take(EHolder who, bool fLend)
{
    const std::lock_guard lock(m_mutex);
    if (m_nDepth > 0)
    {
        ++m_nRefusals;
        return {};
    }
    return TakeFree(who, fLend);
}

CConnectionOwner::CHold CConnectionOwner::TakeWaiting(EHolder who, std::chrono::milliseconds maxWait,
                                                      const std::function<bool()>& fnStop, bool fLend)
{
    std::unique_lock lock(m_mutex);
    const auto deadline = std::chrono::steady_clock::now() + maxWait;
    // Woken when the connection comes free; a stop is looked at now and then.
    constexpr std::chrono::milliseconds kStopLook{50};
    while (m_nDepth > 0)
    {
        if ((fnStop && fnStop()) || std::chrono::steady_clock::now() >= deadline)
        {
            ++m_nRefusals;
            return {};
        }
        // Wakes at least every 50 ms to ask fnStop, so with a 2 s maxWait a stop raised at 120 ms
        // ends the wait by about 150 ms.
        m_cvFree.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + kStopLook));
    }
    return TakeFree(who, fLend);
}

CConnectionOwner::CHold CConnectionOwner::Join(EHolder who, bool fLend)
{
    const std::lock_guard lock(m_mutex);
    if (m_nDepth == 0) return TakeFree(who, fLend);
    if (m_thread != std::this_thread::get_id() || m_fLent)
    {
        ++m_nRefusals;
        return {};
    }
    ++m_nDepth;
    m_fLent = fLend;
    return CHold(*this, fLend);
}

void CConnectionOwner::Let(bool fLent)
{
    {
        const std::lock_guard lock(m_mutex);
        // Only one hold can have lent the engine: no join succeeds while it is lent.
        if (fLent) m_fLent = false;
        // Take then Join gives depth 2: the first Let leaves 1, and only the second frees the
        // connection.
        if (--m_nDepth > 0) return;
        m_eHolder = EHolder::None;
        m_thread = {};
    }
    // Notified after the lock is dropped, so woken waiters can take the mutex at once.
    m_cvFree.notify_all();
}

bool CConnectionOwner::IsHeld() const
{
    const std::lock_guard lock(m_mutex);
    return m_nDepth > 0;
}

CConnectionOwner::EHolder CConnectionOwner::Holder() const
{
    const std::lock_guard lock(m_mutex);
    return m_eHolder;
}

int CConnectionOwner::Refusals() const
{
    const std::lock_guard lock(m_mutex);
    return m_nRefusals;
}
