#pragma once
// Sole owner of one POSIX file descriptor: closes it exactly once, on Close, Reset or destruction. Moving hands
// the descriptor over and leaves the source empty.

#include <cerrno>
#include <utility>

#include <unistd.h>

class CUniqueFd
{
public:
    CUniqueFd() noexcept = default;
    explicit CUniqueFd(int nFd) noexcept : m_nFd(nFd) {}
    ~CUniqueFd() { Reset(); }

    CUniqueFd(CUniqueFd&& other) noexcept : m_nFd(other.Release()) {}
    CUniqueFd& operator=(CUniqueFd&& other) noexcept
    {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    CUniqueFd(const CUniqueFd&) = delete;
    CUniqueFd& operator=(const CUniqueFd&) = delete;

    int Get() const noexcept { return m_nFd; }
    bool IsOpen() const noexcept { return m_nFd >= 0; }

    // Gives the descriptor up without closing it.
    int Release() noexcept { return std::exchange(m_nFd, -1); }

    // Closes the current descriptor (errors ignored) and takes nFd.
    void Reset(int nFd = -1) noexcept
    {
        const int nOld = std::exchange(m_nFd, nFd);
        if (nOld >= 0)
        {
            const int nSavedErrno = errno; // callers read errno of the call that failed before this one
            ::close(nOld);
            errno = nSavedErrno;
        }
    }

    // Closes now and tells whether close succeeded; for a file just written, a failure means its data may be
    // lost (errno says why). The descriptor is gone either way: Linux frees it even when close fails, and
    // EINTR is no failure.
    bool Close() noexcept
    {
        const int nOld = std::exchange(m_nFd, -1);
        return nOld < 0 || ::close(nOld) == 0 || errno == EINTR;
    }

private:
    int m_nFd = -1;
};
