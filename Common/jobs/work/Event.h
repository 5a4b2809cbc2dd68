#pragma once
// An event as threads signal each other with it: manual reset stays signalled until Reset(); auto reset lets
// one waiter through and clears itself. It also carries a socket cancel signal that follows it, so that setting a
// job's stop event wakes a worker blocked in a socket wait as well (see nsFTP::CCancelScope).

#include "ftp/CancelSignal.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

class CEvent
{
public:
    explicit CEvent(bool fManualReset = true, bool fInitiallySet = false);
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    void Set();
    void Reset();
    // Waits at most nTimeoutMs (a negative time-out waits without limit); true when the event was signalled.
    bool Wait(int nTimeoutMs);
    // True when signalled, without waiting and without clearing an auto-reset event. Cheap enough to ask once
    // per transferred block.
    bool IsSet() const { return m_fSet.load(std::memory_order_acquire); }
    // Signalled with the event and reset with it; a waiter that clears an auto-reset event leaves it signalled.
    const nsSocket::CCancelSignal& CancelSignal() const { return m_cancel; }

private:
    nsSocket::CCancelSignal m_cancel;
    const bool m_fManualReset;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::atomic<bool> m_fSet;
};
