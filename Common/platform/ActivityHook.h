#pragma once
// The program's socket activity hook: every accept, send and receive of any thread records "activity now", and
// the views' keep-alive timer asks how long ago that was. Recording is one lock-free store that never waits: a
// transfer records once per 1 KiB block, and a round trip to the UI thread each time cut a worker's download to
// a third (to a twenty-ninth on busy cores).

#include "ftp/BlockingSocket.h"

#include <atomic>
#include <chrono>

class CActivityHook : public nsSocket::IActivityHook
{
public:
    using Clock = std::chrono::steady_clock;

    // The process's activity hook while it lives (one at a time). Until the first activity, its creation counts
    // as the last one.
    CActivityHook();
    ~CActivityHook() override;
    CActivityHook(const CActivityHook&) = delete;
    CActivityHook& operator=(const CActivityHook&) = delete;

    // Any thread; never blocks.
    void OnSocketActivity() override;

    // Any thread.
    Clock::time_point LastActivity() const;
    Clock::duration SinceLastActivity() const { return Clock::now() - LastActivity(); }

private:
    static_assert(std::atomic<Clock::rep>::is_always_lock_free);
    std::atomic<Clock::rep> m_nLastActivity;
};
