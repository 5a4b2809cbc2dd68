#include "LocalTarget.h"

#include "ftp/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace
{

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The folder strName in nParent, made when missing; never through a link.
int OpenOrMakeFolder(int nParent, const std::string& strName)
{
    int fd = ::openat(nParent, strName.c_str(), kFolderFlags);
    if (fd >= 0 || errno != ENOENT) return fd;
    // Another job may make it at the same moment: its folder is as good as ours.
    if (::mkdirat(nParent, strName.c_str(), 0777) != 0 && errno != EEXIST) return -1;
    return ::openat(nParent, strName.c_str(), kFolderFlags);
}

} // namespace

CLocalTarget::CLocalTarget(std::string strDestination) : m_strDestination(std::move(strDestination)) {}

CLocalTarget::~CLocalTarget()
{
    CloseOpen();
}

void CLocalTarget::CloseOpen()
{
    if (m_fdOpen >= 0) ::close(m_fdOpen);
    m_fdOpen = -1;
    m_strOpen.clear();
}

int CLocalTarget::OpenFolder(const std::string& strRelative)
{
    if (m_fdOpen >= 0 && m_strOpen == strRelative) return m_fdOpen;
    CloseOpen();
    // The destination as the user named it, links and all; made when missing, as the first level of the rest.
    CUniqueFd folder(::open(m_strDestination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.IsOpen() && errno == ENOENT && ::mkdir(m_strDestination.c_str(), 0777) == 0)
        folder.Reset(::open(m_strDestination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.IsOpen()) return -1;
    for (size_t nStart = 0; nStart < strRelative.size();)
    {
        size_t nEnd = strRelative.find('/', nStart);
        if (nEnd == std::string::npos) nEnd = strRelative.size();
        if (nEnd > nStart)
        {
            const int fd = OpenOrMakeFolder(folder.Get(), strRelative.substr(nStart, nEnd - nStart));
            if (fd < 0) return -1;
            folder.Reset(fd);
        }
        nStart = nEnd + 1;
    }
    m_fdOpen = folder.Release();
    m_strOpen = strRelative;
    return m_fdOpen;
}
