#include "ProcessTempFolder.h"

#include "Shell.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string_view>

namespace
{

constexpr const char* kPrefix = "run-";
// A folder is made under this name and gets its final one only once it is locked, so that a sweep never takes
// the folder of a process that is still setting it up.
constexpr const char* kNewPrefix = ".new-";
// One left under its first name by a process that died in that moment is swept once it is this old.
constexpr time_t kNewGraceSeconds = 60;

bool StartsWith(const char* psz, const char* pszPrefix)
{
    return std::string_view(psz).substr(0, std::string_view(pszPrefix).size()) == pszPrefix;
}

int RemoveEntry(const char* pszPath, const struct stat*, int, FTW*)
{
    return ::remove(pszPath);
}

// Everything below and the folder itself; links are removed, never followed.
void RemoveTree(const std::string& strPath)
{
    ::nftw(strPath.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

CProcessTempFolder::CProcessTempFolder(const std::string& strPrivate) : m_strPrivate(strPrivate), m_nOwner(::getpid())
{
    const std::string strPid = std::to_string(m_nOwner);
    std::string strNew = strPrivate + "/" + kNewPrefix + strPid + "-XXXXXX";
    if (::mkdtemp(strNew.data()) == nullptr) return;
    const int fd = ::open(strNew.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const std::string strFinal = strPrivate + "/" + kPrefix + strPid + "-" + strNew.substr(strNew.size() - 6);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(strNew.c_str(), strFinal.c_str()) != 0)
    {
        if (fd >= 0) ::close(fd);
        ::rmdir(strNew.c_str());
        return;
    }
    m_strPath = strFinal;
    m_fdLock = fd;
}

CProcessTempFolder::~CProcessTempFolder()
{
    if (m_fdLock < 0) return;
    // Only the folder this object made, and only by the process that made it (a forked child shares the object but
    // not the folder); whatever else may have taken its name meanwhile stays.
    if (IsIntact()) RemoveTree(m_strPath);
    ::close(m_fdLock);
}

bool CProcessTempFolder::IsIntact() const
{
    struct stat held
    {
    };
    struct stat named
    {
    };
    return m_fdLock >= 0 && ::getpid() == m_nOwner && ::fstat(m_fdLock, &held) == 0 && held.st_nlink > 0 &&
           ::lstat(m_strPath.c_str(), &named) == 0 && SameFile(held, named);
}

int CProcessTempFolder::SweepOrphans(const std::string& strPrivate,
                                     const std::function<bool(const std::string&)>& fnBeforeRemove)
{
    const std::unique_ptr<DIR, int (*)(DIR*)> pDir(::opendir(strPrivate.c_str()), &::closedir);
    if (!pDir) return 0;
    int nRemoved = 0;
    while (const dirent* pEntry = ::readdir(pDir.get()))
    {
        const bool fNew = StartsWith(pEntry->d_name, kNewPrefix);
        if (!fNew && !StartsWith(pEntry->d_name, kPrefix)) continue;
        const int fd = ::openat(::dirfd(pDir.get()), pEntry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st
        {
        };
        const bool fOldEnough = !fNew || (::fstat(fd, &st) == 0 && st.st_mtime + kNewGraceSeconds < std::time(nullptr));
        // A lock we get is one nobody holds: its process has ended.
        if (fOldEnough && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        {
            const std::string strFolder = strPrivate + "/" + pEntry->d_name;
            if (!fnBeforeRemove || fnBeforeRemove(strFolder))
            {
                RemoveTree(strFolder);
                ++nRemoved;
            }
        }
        ::close(fd);
    }
    return nRemoved;
}

namespace nsShell
{

namespace
{

struct CProcessFolderHolder
{
    std::mutex mutex;
    // Destroyed when the program ends, which removes the folder.
    std::unique_ptr<CProcessTempFolder> pFolder;
};

CProcessFolderHolder& Holder()
{
    static CProcessFolderHolder holder;
    return holder;
}

} // namespace

QString ProcessTempFolder()
{
    const QString strPrivate = PrivateTempFolder();
    if (strPrivate.isEmpty()) return {};
    const std::string strPrivateBytes = QFile::encodeName(strPrivate).toStdString();
    CProcessFolderHolder& holder = Holder();
    std::lock_guard lock(holder.mutex);
    // A new one when the private folder moved (the environment changed) or someone removed ours.
    if (!holder.pFolder || holder.pFolder->Private() != strPrivateBytes || !holder.pFolder->IsIntact())
    {
        holder.pFolder.reset();
        auto pFolder = std::make_unique<CProcessTempFolder>(strPrivateBytes);
        if (!pFolder->IsValid()) return {};
        holder.pFolder = std::move(pFolder);
    }
    return QFile::decodeName(QByteArray::fromStdString(holder.pFolder->Path()));
}

void SweepTempFolders(const std::function<bool(const std::string&)>& fnBeforeRemove)
{
    const QString strPrivate = PrivateTempFolder();
    if (!strPrivate.isEmpty())
        CProcessTempFolder::SweepOrphans(QFile::encodeName(strPrivate).toStdString(), fnBeforeRemove);
}

} // namespace nsShell
