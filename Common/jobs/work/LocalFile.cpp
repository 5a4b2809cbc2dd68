/*
 * Wraps a POSIX descriptor with a 64 KiB buffer. Reads refill the buffer from the file whenever it
 * runs dry and hand it out in the caller's slices. Writes gather into it, and Flush passes it to
 * write() until all is taken. Each open first closes what was open, so one object can serve
 * several files; Close flushes a writing file, closes it and leaves errno at the first error.
 */
#include "LocalFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace
{

constexpr std::size_t kBufferSize = 64 * 1024;

} // namespace

CLocalFile::~CLocalFile()
{
    Close();
}

bool CLocalFile::OpenRead(const std::string& strPath)
{
    Close();
    struct stat st
    {
    };
    // stat follows links, so a link to a regular file passes here; the same check is made again on
    // the descriptor, since the path can change between the two calls.
    if (::stat(strPath.c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode))
    {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    // Non-blocking, in case a FIFO took the file's place since: the open returns at once, and the check below
    // turns it away.
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // The F_SETFL call clears O_NONBLOCK again, so that later reads wait for data as usual.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, O_RDONLY) != 0)
    {
        // errno is kept before close can change it; a descriptor that turned out not to be a
        // regular file reports EINVAL.
        const int nError = S_ISREG(st.st_mode) ? errno : EINVAL;
        ::close(fd);
        errno = nError;
        return false;
    }
    m_fd = fd;
    m_vBuffer.resize(kBufferSize);
    return true;
}

bool CLocalFile::OpenWrite(const std::string& strPath)
{
    Close();
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, so it is
    // never written through.
    const int fd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    AttachForWriting(fd);
    return true;
}

void CLocalFile::AttachForWriting(int fd)
{
    Close();
    m_fd = fd;
    m_fWriting = true;
    m_vBuffer.resize(kBufferSize);
}

bool CLocalFile::Seek(std::uint64_t nOffset)
{
    // Only a file open for reading can seek, and only to an offset an off_t can hold.
    if (m_fd < 0 || m_fWriting || nOffset > static_cast<std::uint64_t>(INT64_MAX))
    {
        errno = EINVAL;
        return false;
    }
    if (::lseek(m_fd, static_cast<off_t>(nOffset), SEEK_SET) < 0) return false;
    // Bytes buffered from the old position would otherwise be handed out after the seek.
    m_nStart = m_nEnd = 0;
    return true;
}

long CLocalFile::Read(char* pBuffer, std::size_t nSize)
{
    // The file is read only when every buffered byte has been handed out. With a full 64 KiB
    // buffer, 64 calls for 1 KiB each are served by a single read.
    if (m_nStart == m_nEnd)
    {
        ssize_t nRead;
        do
            nRead = ::read(m_fd, m_vBuffer.data(), m_vBuffer.size());
        while (nRead < 0 && errno == EINTR);
        if (nRead <= 0) return nRead < 0 ? -1 : 0;
        m_nStart = 0;
        m_nEnd = static_cast<std::size_t>(nRead);
    }
    const std::size_t nCount = std::min(nSize, m_nEnd - m_nStart);
    std::memcpy(pBuffer, m_vBuffer.data() + m_nStart, nCount);
    m_nStart += nCount;
    return static_cast<long>(nCount);
}

bool CLocalFile::Write(const char* pBuffer, std::size_t nSize)
{
    // When the new bytes do not fit behind those buffered, the buffer is flushed first: with 65000
    // bytes buffered and 1024 more, the buffer is written out and the block is copied to its
    // start. A block larger than the buffer makes the buffer grow to fit it.
    if (m_nEnd + nSize > m_vBuffer.size() && !Flush()) return false;
    if (nSize > m_vBuffer.size()) m_vBuffer.resize(nSize);
    std::memcpy(m_vBuffer.data() + m_nEnd, pBuffer, nSize);
    m_nEnd += nSize;
    return true;
}

bool CLocalFile::Flush()
{
    std::size_t nDone = 0;
    // write may take fewer bytes than offered, so it is called again for the rest.
    while (nDone < m_nEnd)
    {
        const ssize_t nWritten = ::write(m_fd, m_vBuffer.data() + nDone, m_nEnd - nDone);
        if (nWritten < 0)
        {
            if (errno == EINTR) continue;
            // The buffered bytes are dropped on a failure, so a later Close does not try them
            // again.
            m_nEnd = 0;
            return false;
        }
        nDone += static_cast<std::size_t>(nWritten);
    }
    m_nEnd = 0;
    return true;
}

bool CLocalFile::Close()
{
    if (m_fd < 0) return true;
    // A flush error wins over a close error, and the descriptor is closed either way.
    bool fOk = !m_fWriting || Flush();
    int nError = fOk ? 0 : errno;
    if (::close(m_fd) != 0 && fOk)
    {
        fOk = false;
        nError = errno;
    }
    m_fd = -1;
    m_fWriting = false;
    m_nStart = m_nEnd = 0;
    if (!fOk) errno = nError;
    return fOk;
}
