/*
 * Implements the event as a flag guarded by a mutex and condition variable; Set and Reset also
 * move the socket cancel signal, so a socket wait wakes with the event.
 */
#include "Event.h"

#include <chrono>

CEvent::CEvent(bool fManualReset, bool fInitiallySet) : m_fManualReset(fManualReset), m_fSet(fInitiallySet)
{
    if (fInitiallySet) m_cancel.Signal();
}

void CEvent::Set()
{
    {
        std::lock_guard lock(m_mutex);
        m_fSet.store(true, std::memory_order_release);
    }
    m_cancel.Signal();
    if (m_fManualReset)
        m_cv.notify_all();
    else
        m_cv.notify_one();
}

void CEvent::Reset()
{
    std::lock_guard lock(m_mutex);
    m_fSet.store(false, std::memory_order_release);
    m_cancel.Reset();
}

bool CEvent::Wait(int nTimeoutMs)
{
    std::unique_lock lock(m_mutex);
    const auto isSet = [this] { return m_fSet.load(std::memory_order_relaxed); };
    if (nTimeoutMs < 0)
        m_cv.wait(lock, isSet);
    else if (!m_cv.wait_for(lock, std::chrono::milliseconds(nTimeoutMs), isSet))
        return false;
    // The waiter an auto-reset event lets through clears it under the lock, so one Set releases
    // one Wait; the cancel signal stays set.
    if (!m_fManualReset) m_fSet.store(false, std::memory_order_relaxed);
    return true;
}
