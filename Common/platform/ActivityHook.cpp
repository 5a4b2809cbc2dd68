#include "ActivityHook.h"

CActivityHook::CActivityHook() : m_nLastActivity(Clock::now().time_since_epoch().count())
{
    nsSocket::SetActivityHook(this);
}

CActivityHook::~CActivityHook()
{
    nsSocket::SetActivityHook(nullptr);
}

void CActivityHook::OnSocketActivity()
{
    // Relaxed: the value is a moment in time, published on its own; nothing else is ordered by it.
    m_nLastActivity.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

CActivityHook::Clock::time_point CActivityHook::LastActivity() const
{
    return Clock::time_point(Clock::duration(m_nLastActivity.load(std::memory_order_relaxed)));
}
