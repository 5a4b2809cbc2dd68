#pragma once
// A cancel that reaches a thread blocked in a socket wait. Any thread may Signal() it; every wait of a socket
// that has been given the signal (connect, accept, send, receive, the TLS steps) polls its descriptor beside
// the socket's and ends at once with a cancellation (CBlockingSocketException::IsCancelled), which callers
// tell apart from a failure: the user asked for it, nobody is told of an error.
//
// Stays signalled until Reset(). Backed by an eventfd, so a signal set before a wait begins ends that wait too.

#include <atomic>

namespace nsSocket
{

class CCancelSignal
{
public:
    CCancelSignal();
    ~CCancelSignal();
    CCancelSignal(const CCancelSignal&) = delete;
    CCancelSignal& operator=(const CCancelSignal&) = delete;

    // Any thread, any number of times.
    void Signal() const;
    void Reset();
    bool IsSignalled() const { return m_fSignalled.load(std::memory_order_acquire); }
    // Readable while signalled; for poll. -1 when the system had no descriptor to give, and then only the flag
    // tells (a wait already under way runs on to its time-out).
    int GetHandle() const { return m_hEvent; }

private:
    int m_hEvent = -1;
    mutable std::atomic<bool> m_fSignalled{false};
};

} // namespace nsSocket
