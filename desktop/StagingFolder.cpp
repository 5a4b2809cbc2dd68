/*
 * Keeps one private staging folder per process below a base: a "staging" root with mode 0700 that
 * must belong to the effective user, and inside it a mkdtemp folder holding a lock file locked
 * with flock. The folder, its base and the lock descriptor sit in one function-static state;
 * FolderBelow makes the folder once per base and Remove deletes it and closes the lock.
 * SweepOrphansBelow deletes the sibling folders whose lock can be taken, and those without a lock
 * file that are older than the grace period.
 */
#include "StagingFolder.h"

#include "platform/Shell.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nsStaging
{

namespace
{

// A folder is ours while its lock file is locked; the lock goes with the process, however it ends.
constexpr const char* kLockName = ".owner";
constexpr const char* kStagingName = "staging";
// A folder without a lock file may be one that another program is just making.
constexpr std::time_t kUnlockedGraceSeconds = 60;

struct CState
{
    QString strBase; // the base it was made below
    // Empty while no folder exists; FolderBelow and Remove test this.
    QString strFolder;
    // Holds the flock while open; -1 when there is no folder.
    int nLock = -1;
};

CState& State()
{
    static CState state;
    return state;
}

// nftw callback; returning 0 continues the walk, and failed rmdir or unlink calls are ignored, so
// entries that cannot go simply remain.
int RemoveEntry(const char* pszPath, const struct stat* /*pStat*/, int nType, struct FTW* /*pFtw*/)
{
    // Links are removed, never followed.
    if (nType == FTW_DP)
        ::rmdir(pszPath);
    else
        ::unlink(pszPath);
    return 0;
}

// FTW_DEPTH visits a directory after its contents, so rmdir finds it empty; FTW_PHYS reports links
// as themselves; 16 bounds the descriptors nftw keeps open.
void RemoveTree(const QByteArray& path)
{
    ::nftw(path.constData(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

QString StagingRoot(const QString& strBase)
{
    if (strBase.isEmpty()) return {};
    const QString strRoot = QDir(strBase).filePath(QString::fromLatin1(kStagingName));
    const QByteArray root = QFile::encodeName(strRoot);
    // An existing entry is accepted, then lstat checks that it is a real directory and not a link,
    // owned by this user.
    if (::mkdir(root.constData(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st
    {
    };
    if (::lstat(root.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return {};
    return strRoot;
}

} // namespace

QString FolderBelow(const QString& strBase)
{
    CState& state = State();
    // The same base returns the folder already made without touching the disk.
    if (!state.strFolder.isEmpty() && state.strBase == strBase) return state.strFolder;
    const QString strRoot = StagingRoot(strBase);
    if (strRoot.isEmpty()) return {};
    // mkdtemp replaces the XXXXXX in place, hence the writable buffer.
    QByteArray folder = QFile::encodeName(QDir(strRoot).filePath(QStringLiteral("XXXXXX")));
    if (::mkdtemp(folder.data()) == nullptr) return {};
    const QByteArray lock = folder + '/' + kLockName;
    // O_EXCL with O_NOFOLLOW only creates a new file, never one reached through a link; LOCK_NB
    // makes the lock fail at once instead of waiting.
    const int nLock = ::open(lock.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (nLock < 0 || ::flock(nLock, LOCK_EX | LOCK_NB) != 0)
    {
        // On failure the new folder goes and the state is left as it was.
        if (nLock >= 0) ::close(nLock);
        RemoveTree(folder);
        return {};
    }
    // A folder of an earlier base (tests) goes now.
    if (!state.strFolder.isEmpty()) Remove();
    state.strBase = strBase;
    state.strFolder = QFile::decodeName(folder);
    state.nLock = nLock;
    return state.strFolder;
}

QString Folder()
{
    return FolderBelow(nsShell::PrivateTempFolder());
}

void Remove()
{
    CState& state = State();
    if (state.strFolder.isEmpty()) return;
    // The tree goes while the lock is still held, so a sweep of another process sees the folder as
    // owned.
    RemoveTree(QFile::encodeName(state.strFolder));
    ::close(state.nLock);
    // A later FolderBelow then makes a new folder.
    state = CState();
}

void SweepOrphansBelow(const QString& strBase)
{
    const QString strRoot = StagingRoot(strBase);
    if (strRoot.isEmpty()) return;
    const QByteArray root = QFile::encodeName(strRoot);
    DIR* pDir = ::opendir(root.constData());
    if (pDir == nullptr) return;
    const QByteArray own = QFile::encodeName(State().strFolder);
    while (const dirent* pEntry = ::readdir(pDir))
    {
        if (std::strcmp(pEntry->d_name, ".") == 0 || std::strcmp(pEntry->d_name, "..") == 0) continue;
        const QByteArray folder = root + '/' + pEntry->d_name;
        // This process's own folder is never swept.
        if (folder == own) continue;
        struct stat st
        {
        };
        if (::lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        const QByteArray lock = folder + '/' + kLockName;
        // Without O_CREAT a sweep never creates a lock file of its own.
        const int nLock = ::open(lock.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (nLock < 0)
        {
            // No lock file: removed only once its modification time is more than 60 seconds old.
            if (std::time(nullptr) - st.st_mtime > kUnlockedGraceSeconds) RemoveTree(folder);
            continue;
        }
        // Locked: its program still runs.
        if (::flock(nLock, LOCK_EX | LOCK_NB) == 0) RemoveTree(folder);
        ::close(nLock);
    }
    ::closedir(pDir);
}

void SweepOrphans()
{
    SweepOrphansBelow(nsShell::PrivateTempFolder());
}

} // namespace nsStaging
