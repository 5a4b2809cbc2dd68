#include "CancelSignal.h"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace nsSocket
{

CCancelSignal::CCancelSignal() : m_hEvent(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CCancelSignal::~CCancelSignal()
{
    if (m_hEvent >= 0) ::close(m_hEvent);
}

void CCancelSignal::Signal() const
{
    // The flag first: a waiter woken by the descriptor must find it set.
    m_fSignalled.store(true, std::memory_order_release);
    if (m_hEvent < 0) return;
    const std::uint64_t nOne = 1;
    // A counter already at its limit is signalled all the same.
    while (::write(m_hEvent, &nOne, sizeof nOne) < 0 && errno == EINTR)
    {
    }
}

void CCancelSignal::Reset()
{
    m_fSignalled.store(false, std::memory_order_release);
    if (m_hEvent < 0) return;
    std::uint64_t nCount = 0;
    while (::read(m_hEvent, &nCount, sizeof nCount) < 0 && errno == EINTR)
    {
    }
}

} // namespace nsSocket
