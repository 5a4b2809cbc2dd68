/*
 * Gives a settings file guarded use: Open checks the folder, keeps it open and takes the lock;
 * Read, Replace and KeepCopy then work only through that folder descriptor with the *at calls. A
 * later rename or swap of the folder path therefore cannot redirect them. The lock is held as long
 * as the object lives. A reader whose folder is missing gets an object without descriptors, marked
 * by m_fFolderMissing, which Read and KeepCopy check first. Replace assumes the object was opened
 * for writing.
 */
#include "RegistryFile.h"

#include <QFile>
#include <QString>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// A folder or file with either of these bits set is refused.
constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;

// The errno text from std::generic_category, converted through QString to a wide string.
std::wstring Reason(int nError)
{
    return QString::fromStdString(std::generic_category().message(nError)).toStdWString();
}

// "/home/u/reg.txt" gives "/home/u", "reg.txt" gives "." and "/reg.txt" gives "/".
std::string ParentFolder(const std::string& strPath)
{
    const std::size_t nSlash = strPath.rfind('/');
    if (nSlash == std::string::npos) return ".";
    if (nSlash == 0) return "/";
    return strPath.substr(0, nSlash);
}

// "/home/u/reg.txt" gives "reg.txt"; a path without a slash is returned whole.
std::string LastComponent(const std::string& strPath)
{
    const std::size_t nSlash = strPath.rfind('/');
    return nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
}

// Creates the missing folders of the path, each private to the user; existing ones are left as they are (the
// folder of the file is checked after opening). 0 or the errno of the step that failed.
int EnsureFolder(const std::string& strFolder)
{
    struct stat st
    {
    };
    // An existing non-folder fails with ENOTDIR rather than being replaced.
    if (::stat(strFolder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    // Only a missing entry is created; any other error, such as EACCES, stops the walk.
    if (errno != ENOENT) return errno;
    const std::string strParent = ParentFolder(strFolder);
    // The recursion ends where the parent is the folder itself: ParentFolder("/") is "/" and
    // ParentFolder(".") is ".".
    if (strParent != strFolder)
        if (const int nError = EnsureFolder(strParent)) return nError;
    // EEXIST here means another process created it between stat and mkdir; it counts as success
    // and is not chmodded.
    if (::mkdir(strFolder.c_str(), 0700) != 0) return errno == EEXIST ? 0 : errno;
    return ::chmod(strFolder.c_str(), 0700) == 0 ? 0 : errno; // the umask may have taken bits away
}

// Loops because write may take only part of the buffer; EINTR is retried, and on false errno is
// left for the caller.
bool WriteAll(int nFd, std::string_view str)
{
    while (!str.empty())
    {
        const ssize_t nWritten = ::write(nFd, str.data(), str.size());
        if (nWritten < 0)
        {
            if (errno == EINTR) continue;
            return false;
        }
        str.remove_prefix(static_cast<std::size_t>(nWritten));
    }
    return true;
}

// Some file systems cannot sync a folder at all; that is no failure of ours.
bool SyncFolder(int nFolder)
{
    // On false, errno still holds fsync's error for the caller's message.
    return ::fsync(nFolder) == 0 || errno == EINVAL;
}

// Every field goes into CFileIdentity's defaulted ==, so a change in any of them counts as a new
// version.
CFileIdentity IdentityOf(const struct stat& st)
{
    return CFileIdentity{static_cast<std::uint64_t>(st.st_dev),         static_cast<std::uint64_t>(st.st_ino),
                         static_cast<std::int64_t>(st.st_size),         static_cast<std::int64_t>(st.st_mtim.tv_sec),
                         static_cast<std::int64_t>(st.st_mtim.tv_nsec), static_cast<std::int64_t>(st.st_ctim.tv_sec),
                         static_cast<std::int64_t>(st.st_ctim.tv_nsec)};
}

// A new private file under the name: an existing entry of that name (a leftover, or something planted there) is
// removed first, so that nobody else holds the file we write into. Only the holder of the exclusive lock calls
// this for a fixed name.
CUniqueFd CreateExclusive(int nFolder, const std::string& strName, bool fReplaceExisting)
{
    // O_EXCL with O_NOFOLLOW never opens an existing file or follows a link, so bytes only reach a
    // file created here.
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    CUniqueFd fd(::openat(nFolder, strName.c_str(), kFlags, 0600));
    // Only one retry; if unlinkat or the second openat fails, errno comes from that call. With
    // fReplaceExisting false the EEXIST goes back to the caller.
    if (!fd.IsOpen() && errno == EEXIST && fReplaceExisting && ::unlinkat(nFolder, strName.c_str(), 0) == 0)
        fd.Reset(::openat(nFolder, strName.c_str(), kFlags, 0600));
    // The umask may have taken bits away; the file must still be ours to rewrite later.
    if (fd.IsOpen() && ::fchmod(fd.Get(), 0600) != 0)
    {
        // Saved because Reset and unlinkat may change errno, which the caller reads.
        const int nError = errno;
        fd.Reset();
        ::unlinkat(nFolder, strName.c_str(), 0);
        errno = nError;
    }
    return fd;
}

// Local time as "%Y%m%d-%H%M%S", 15 characters in a 32-byte buffer. Its resolution is one second,
// so two copies in the same second collide; KeepCopy numbers those.
std::string TimestampSuffix()
{
    const std::time_t tNow = std::time(nullptr);
    std::tm tmNow{};
    localtime_r(&tNow, &tmNow);
    char szStamp[32];
    std::strftime(szStamp, sizeof szStamp, "%Y%m%d-%H%M%S", &tmNow);
    return szStamp;
}

} // namespace

std::wstring CRegistryFile::DisplayPath(const std::string& strPath)
{
    // decodeName applies the local file name encoding, so non-UTF-8 bytes still show as some text.
    return QFile::decodeName(strPath.c_str()).toStdWString();
}

std::wstring CRegistryFile::SaveError(int nError) const
{
    return L"The settings file \"" + DisplayPath(m_strPath) + L"\" cannot be saved: " + Reason(nError) +
           L". It was left as it was.";
}

std::optional<CRegistryFile> CRegistryFile::Open(const std::string& strPath, EAccess eAccess, std::wstring& strError)
{
    CRegistryFile file;
    file.m_strPath = strPath;
    file.m_strFolder = ParentFolder(strPath);
    file.m_strName = LastComponent(strPath);
    const std::wstring strFolder = L"The settings folder \"" + DisplayPath(file.m_strFolder) + L"\"";
    const bool fWrite = eAccess == EAccess::Write;

    // Only writers create folders; a reader leaves the disk untouched.
    if (fWrite)
        if (const int nError = EnsureFolder(file.m_strFolder))
        {
            strError = strFolder + L" cannot be created: " + Reason(nError) + L".";
            return std::nullopt;
        }
    file.m_fdFolder.Reset(::open(file.m_strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!file.m_fdFolder.IsOpen())
    {
        // Missing folder for a reader: Read will report Missing, meaning an empty registry,
        // without any lock.
        if (errno == ENOENT && !fWrite)
        {
            file.m_fFolderMissing = true;
            return file;
        }
        strError = strFolder + L" cannot be opened: " + Reason(errno) + L".";
        return std::nullopt;
    }

    // Whoever may write into the folder may plant the file, or take the place of the one we write.
    struct stat st
    {
    };
    // The checks use the opened descriptor, so they apply to the folder actually held, not
    // whatever the path names later.
    if (::fstat(file.m_fdFolder.Get(), &st) != 0)
    {
        strError = strFolder + L" cannot be opened: " + Reason(errno) + L".";
        return std::nullopt;
    }
    if (st.st_uid != ::geteuid())
    {
        strError = strFolder + L" belongs to another user. The settings are neither read nor saved there, so "
                               L"that the passwords of the sites stay safe.";
        return std::nullopt;
    }
    if ((st.st_mode & kWritableByOthers) != 0)
    {
        strError = strFolder + L" can be changed by other users. The settings are neither read nor saved there, "
                               L"so that the passwords of the sites stay safe. Remove the write permission of group "
                               L"and others from the folder to use it.";
        return std::nullopt;
    }

    // The lock. A reader that cannot have it goes on without: the file is only ever replaced whole.
    const std::string strLock = file.m_strName + ".lock";
    // O_NONBLOCK keeps a FIFO under the lock name from hanging open. Readers omit O_CREAT so
    // reading creates nothing, and O_RDONLY is enough for flock.
    file.m_fdLock.Reset(::openat(file.m_fdFolder.Get(), strLock.c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (fWrite ? O_CREAT : 0), 0600));
    if (!file.m_fdLock.IsOpen())
    {
        // A reader that cannot open the lock goes on unlocked; m_fdLock stays closed.
        if (!fWrite) return file;
        strError = file.SaveError(errno);
        return std::nullopt;
    }
    if (const bool fStat = ::fstat(file.m_fdLock.Get(), &st) == 0; !fStat || !S_ISREG(st.st_mode))
    {
        // Captured before Reset; it is used only when fstat itself failed.
        const int nError = errno;
        file.m_fdLock.Reset();
        if (!fWrite) return file;
        strError = fStat ? L"The settings file \"" + DisplayPath(strPath) + L"\" cannot be locked: \"" +
                               DisplayPath(strPath + ".lock") + L"\" is not a regular file."
                         : file.SaveError(nError);
        return std::nullopt;
    }
    // A lock file just created under a strict umask could not be opened again later.
    if (fWrite && st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0600 && ::fchmod(file.m_fdLock.Get(), 0600) != 0)
    {
        strError = file.SaveError(errno);
        return std::nullopt;
    }
    // Non-blocking attempts every millisecond until kLockWaitSeconds (10 s) pass, so a stuck
    // holder yields an error rather than a hang.
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(kLockWaitSeconds);
    while (::flock(file.m_fdLock.Get(), (fWrite ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0)
    {
        if (errno != EWOULDBLOCK && errno != EINTR)
        {
            strError = L"The settings file \"" + DisplayPath(strPath) + L"\" cannot be locked: " + Reason(errno) + L".";
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= tEnd)
        {
            strError =
                L"The settings file \"" + DisplayPath(strPath) + L"\" is in use by another program. Try again later.";
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return file;
}

CRegistryFile::ERead CRegistryFile::Read(const std::optional<CFileIdentity>& known, std::string& strBytes,
                                         CFileIdentity& id, std::wstring& strError)
{
    if (m_fFolderMissing) return ERead::Missing;
    const std::wstring strFile = L"The settings file \"" + DisplayPath(m_strPath) + L"\"";
    // O_NONBLOCK: a FIFO planted under the name must not hang the program; it fails the check below.
    CUniqueFd fd(::openat(m_fdFolder.Get(), m_strName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st
    {
    };
    // errno comes from whichever call failed; ENOENT means no file, which reads as an empty
    // registry.
    if (!fd.IsOpen() || ::fstat(fd.Get(), &st) != 0)
    {
        if (errno == ENOENT) return ERead::Missing;
        strError = strFile + L" cannot be read: " + Reason(errno) + L".";
        return ERead::Failed;
    }
    if (!S_ISREG(st.st_mode))
    {
        strError = strFile + L" is not a regular file.";
        return ERead::Failed;
    }
    if (st.st_uid != ::geteuid())
    {
        strError = strFile + L" belongs to another user. It is neither read nor replaced, so that the passwords "
                             L"of the sites stay safe.";
        return ERead::Failed;
    }
    if ((st.st_mode & kWritableByOthers) != 0)
    {
        strError = strFile + L" can be changed by other users. It is neither read nor replaced, so that the "
                             L"passwords of the sites stay safe. Remove the write permission of group and others "
                             L"from the file to use it.";
        return ERead::Failed;
    }
    // id is filled even for Unchanged, so the caller always learns the current identity.
    id = IdentityOf(st);
    // On a match strBytes is left untouched and nothing is read.
    if (known && *known == id) return ERead::Unchanged;

    strBytes.clear();
    // The size only sizes the buffer; reading goes on to end of file, so bytes appended meanwhile
    // are kept too.
    strBytes.reserve(static_cast<std::size_t>(st.st_size));
    char szBuffer[65536];
    while (true)
    {
        const ssize_t nRead = ::read(fd.Get(), szBuffer, sizeof szBuffer);
        if (nRead < 0)
        {
            if (errno == EINTR) continue;
            strError = strFile + L" cannot be read: " + Reason(errno) + L".";
            return ERead::Failed;
        }
        if (nRead == 0) return ERead::Read;
        strBytes.append(szBuffer, static_cast<std::size_t>(nRead));
    }
}

bool CRegistryFile::Replace(std::string_view strText, std::optional<CFileIdentity>& id, std::wstring& strError)
{
    // Cleared first so a failure never leaves the caller with the old file's identity.
    id.reset();
    const std::string strTemp = m_strName + ".tmp";
    const int nFolder = m_fdFolder.Get();
    CUniqueFd fd = CreateExclusive(nFolder, strTemp, true);
    if (!fd.IsOpen())
    {
        strError = SaveError(errno);
        return false;
    }
    // The data is flushed before the rename, so the name never points at a file with unwritten
    // content. Any failure up to and including the rename leaves the old file in place, and errno
    // from the failing step goes into the message.
    if (!WriteAll(fd.Get(), strText) || ::fsync(fd.Get()) != 0 || !fd.Close() ||
        ::renameat(nFolder, strTemp.c_str(), nFolder, m_strName.c_str()) != 0)
    {
        strError = SaveError(errno);
        // The temporary is removed so no partial .tmp stays behind.
        fd.Reset();
        ::unlinkat(nFolder, strTemp.c_str(), 0);
        return false;
    }
    // After the rename: the rename itself changes the file's times, so ask the folder, not the closed file.
    struct stat st
    {
    };
    // If fstatat fails, id stays empty and the save still counts as done.
    if (::fstatat(nFolder, m_strName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) id = IdentityOf(st);
    // Syncing the folder makes the rename itself durable; failure here returns false with the new
    // file already in place.
    if (!SyncFolder(nFolder))
    {
        strError = L"The settings were written to \"" + DisplayPath(m_strPath) +
                   L"\", but the system could not confirm that they are stored safely: " + Reason(errno) + L".";
        return false;
    }
    return true;
}

bool CRegistryFile::KeepCopy(std::string_view strBytes, std::string& strCopy, int& nError)
{
    const std::string strBase = m_strName + ".broken-" + TimestampSuffix();
    // The path minus the name, "/home/u/reg.txt" giving "/home/u/"; empty for a bare name, so
    // copies sit beside the file.
    const std::string strFolderPrefix = m_strPath.substr(0, m_strPath.size() - m_strName.size());
    strCopy = strFolderPrefix + strBase;
    // strCopy already names the first candidate, so the caller's message can mention it.
    if (m_fFolderMissing)
    {
        nError = ENOENT;
        return false;
    }
    // Tries base, base-2 … base-100. When all exist the result is false with nError EEXIST and
    // strCopy still the first name.
    for (int nTry = 1; nTry <= 100; ++nTry)
    {
        const std::string strName = nTry == 1 ? strBase : strBase + "-" + std::to_string(nTry);
        // Existing copies are never removed; a taken name moves on to the next number.
        CUniqueFd fd = CreateExclusive(m_fdFolder.Get(), strName, false);
        if (!fd.IsOpen())
        {
            nError = errno;
            if (nError == EEXIST) continue;
            return false;
        }
        strCopy = strFolderPrefix + strName;
        // File and folder are both synced so the copy survives a crash; on failure the partial
        // copy is unlinked.
        if (!WriteAll(fd.Get(), strBytes) || ::fsync(fd.Get()) != 0 || !fd.Close() || !SyncFolder(m_fdFolder.Get()))
        {
            nError = errno;
            fd.Reset();
            ::unlinkat(m_fdFolder.Get(), strName.c_str(), 0);
            return false;
        }
        return true;
    }
    return false;
}
