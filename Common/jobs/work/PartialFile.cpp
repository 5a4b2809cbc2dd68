#include "PartialFile.h"

#include "LocalPath.h"
#include "TransferList.h"

#include "ftp/UniqueFd.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <vector>

namespace
{

constexpr std::size_t kMaxName = 255; // NAME_MAX of the file systems we meet
constexpr std::uint64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kUnixEpochSeconds = 11'644'473'600;
constexpr int kOtherNameAttempts = 16;

bool IsOwn(const struct stat& st)
{
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0600 && st.st_nlink == 1;
}

timespec TimespecFromTicks(std::uint64_t nTicks)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(static_cast<std::int64_t>(nTicks / kTicksPerSecond) - kUnixEpochSeconds);
    ts.tv_nsec = static_cast<long>((nTicks % kTicksPerSecond) * 100);
    return ts;
}

// The process's umask. Asking umask() itself would change it for a moment under every other thread; Linux shows
// it in the process status instead.
mode_t ProcessUmask()
{
    static const mode_t nMask = []
    {
        std::ifstream status("/proc/self/status");
        std::string strLine;
        while (std::getline(status, strLine))
        {
            unsigned nValue = 0;
            if (std::sscanf(strLine.c_str(), "Umask: %o", &nValue) == 1) return static_cast<mode_t>(nValue & 0777);
        }
        return static_cast<mode_t>(022);
    }();
    return nMask;
}

std::uint32_t Fnv1a(const std::string& str)
{
    std::uint32_t nHash = 2166136261u;
    for (const char ch : str)
    {
        nHash ^= static_cast<unsigned char>(ch);
        nHash *= 16777619u;
    }
    return nHash;
}

} // namespace

std::string CPartialFile::NameFor(const std::string& strName)
{
    const std::string strSuffix = kSuffix;
    if (strName.size() + strSuffix.size() <= kMaxName) return strName + strSuffix;
    char szHash[16];
    std::snprintf(szHash, sizeof szHash, "~%08x", static_cast<unsigned>(Fnv1a(strName)));
    const std::string strHash = szHash;
    return strName.substr(0, kMaxName - strSuffix.size() - strHash.size()) + strHash + strSuffix;
}

namespace
{

// The record: a version, then the origin's fields, each ended by a NUL (no field holds one).
constexpr char kRecordVersion[] = "1";

std::string RecordText(const CPartialOrigin& origin)
{
    std::string str = kRecordVersion;
    for (const std::string& strField :
         {origin.strServer, origin.strPath, std::to_string(origin.nSize), std::to_string(origin.nModified)})
    {
        str += '\0';
        str += strField;
    }
    return str;
}

std::optional<CPartialOrigin> ReadRecord(int fd)
{
    char buffer[8192];
    const ssize_t nLength = ::fgetxattr(fd, CPartialFile::kRecordAttribute, buffer, sizeof buffer);
    if (nLength <= 0) return {};
    std::vector<std::string> vFields(1);
    for (ssize_t n = 0; n < nLength; ++n)
    {
        if (buffer[n] == '\0')
            vFields.emplace_back();
        else
            vFields.back() += buffer[n];
    }
    if (vFields.size() != 5 || vFields[0] != kRecordVersion) return {};
    CPartialOrigin origin;
    origin.strServer = vFields[1];
    origin.strPath = vFields[2];
    char* pEnd = nullptr;
    origin.nSize = std::strtoull(vFields[3].c_str(), &pEnd, 10);
    if (vFields[3].empty() || *pEnd != '\0') return {};
    origin.nModified = std::strtoull(vFields[4].c_str(), &pEnd, 10);
    if (vFields[4].empty() || *pEnd != '\0') return {};
    return origin;
}

// Whether a partial file recorded as recorded can be continued for a download of origin.
bool RecordFits(const CPartialOrigin& recorded, const CPartialOrigin& origin)
{
    // The time ties it to this version of the server's file, where the server gives one.
    return recorded.strServer == origin.strServer && recorded.strPath == origin.strPath &&
           recorded.nSize == origin.nSize && (origin.nModified == 0 || recorded.nModified == origin.nModified);
}

bool TryLock(int fd)
{
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

} // namespace

std::string PartialServerName(const nsFTP::CLogonParameters& logon)
{
    return LocalBytesFromWide(logon.m_strUser + L"@" + logon.m_strHost + L":" + std::to_wstring(logon.m_nPort));
}

bool CPartialFile::Mark(int fd, const CPartialOrigin& origin)
{
    const std::string strRecord = RecordText(origin);
    return ::fsetxattr(fd, kRecordAttribute, strRecord.data(), strRecord.size(), 0) == 0;
}

std::optional<std::uint64_t> CPartialFile::FindResumable(int nFolder, const std::string& strName,
                                                         const CPartialOrigin& origin)
{
    // Non-blocking: whatever has the name, opening it must not wait (a FIFO would).
    const CUniqueFd file(::openat(nFolder, NameFor(strName).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st
    {
    };
    if (!file.IsOpen() || ::fstat(file.Get(), &st) != 0 || !IsOwn(st)) return {};
    const std::optional<CPartialOrigin> recorded = ReadRecord(file.Get());
    if (!recorded || !RecordFits(*recorded, origin)) return {};
    const auto nHave = static_cast<std::uint64_t>(st.st_size);
    if (nHave == 0 || nHave > origin.nSize) return {};
    return nHave;
}

bool CPartialFile::NameLeadsToOurs(const std::string& strName) const
{
    struct stat stName
    {
    };
    struct stat stOurs
    {
    };
    return ::fstatat(m_nFolder, strName.c_str(), &stName, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstat(m_file.Handle(), &stOurs) == 0 && stName.st_dev == stOurs.st_dev && stName.st_ino == stOurs.st_ino;
}

bool CPartialFile::Open(int nFolder, const std::string& strName, const CPartialOrigin& origin, bool fResume)
{
    m_nFolder = nFolder;
    m_strName = strName;
    m_strPartial = NameFor(strName);
    m_origin = origin;
    m_fMarked = false;
    m_nOffset = 0;
    const std::optional<std::uint64_t> nResumable = fResume ? FindResumable(nFolder, strName, origin) : std::nullopt;
    if (nResumable)
    {
        const int fd = ::openat(nFolder, m_strPartial.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 && TryLock(fd))
        {
            m_file.AttachForWriting(fd);
            struct stat st
            {
            };
            const std::optional<CPartialOrigin> recorded = ReadRecord(fd);
            // Checked again through the locked descriptor: what was looked at above is what is written now, and
            // the name still leads to it.
            if (::fstat(fd, &st) == 0 && IsOwn(st) && recorded && RecordFits(*recorded, origin) &&
                static_cast<std::uint64_t>(st.st_size) == *nResumable && NameLeadsToOurs(m_strPartial) &&
                ::lseek(fd, 0, SEEK_END) == st.st_size && ::fcntl(fd, F_SETFL, O_WRONLY) == 0)
            {
                m_fMarked = true;
                m_nOffset = *nResumable;
                return true;
            }
            m_file.Close();
        }
        else if (fd >= 0)
        {
            // Another download is writing it.
            ::close(fd);
        }
    }
    return OpenNew();
}

bool CPartialFile::OpenNew()
{
    // An earlier partial file of ours that cannot be gone on from is of no use any more, unless another download
    // is writing it right now.
    {
        const CUniqueFd old(::openat(m_nFolder, m_strPartial.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st
        {
        };
        struct stat stName
        {
        };
        if (old.IsOpen() && ::fstat(old.Get(), &st) == 0 && IsOwn(st) && ReadRecord(old.Get()) && TryLock(old.Get()) &&
            ::fstatat(m_nFolder, m_strPartial.c_str(), &stName, AT_SYMLINK_NOFOLLOW) == 0 &&
            stName.st_dev == st.st_dev && stName.st_ino == st.st_ino)
            ::unlinkat(m_nFolder, m_strPartial.c_str(), 0);
    }
    // Seeded only when a name is taken: a random_device costs a system call or an open of /dev/urandom, which
    // would be paid by every file of a tree while almost none ever needs another name.
    std::optional<std::minstd_rand> random;
    for (int nAttempt = 0; nAttempt < kOtherNameAttempts; ++nAttempt)
    {
        const int fd =
            ::openat(m_nFolder, m_strPartial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
        {
            // The umask may have taken more than the group's and others' bits. A new file is nobody else's, so
            // the lock cannot be held elsewhere.
            if (::fchmod(fd, 0600) != 0 || !TryLock(fd))
            {
                const int nError = errno;
                ::close(fd);
                ::unlinkat(m_nFolder, m_strPartial.c_str(), 0);
                errno = nError;
                return false;
            }
            // Without the record (a file system without extended attributes) the download still works; only
            // what it receives cannot be gone on from later.
            m_fMarked = Mark(fd, m_origin);
            m_file.AttachForWriting(fd);
            return true;
        }
        if (errno != EEXIST) return false;
        // Something that is not ours, or ours but in use, has the name: it stays, and this download uses a name
        // of its own beside it.
        if (!random) random.emplace(std::random_device{}());
        char szTag[16];
        std::snprintf(szTag, sizeof szTag, ".%06x", static_cast<unsigned>((*random)() & 0xFFFFFF));
        const std::size_t nSuffix = std::string(kSuffix).size();
        std::string strStem = NameFor(m_strName);
        strStem.resize(std::min(strStem.size() - nSuffix, kMaxName - nSuffix - std::string(szTag).size()));
        m_strPartial = strStem + szTag + kSuffix;
    }
    errno = EEXIST;
    return false;
}

bool CPartialFile::StartOver()
{
    const int fd = m_file.Handle();
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return false;
    m_nOffset = 0;
    return true;
}

bool CPartialFile::Commit()
{
    const int fd = m_file.Handle();
    if (fd < 0)
    {
        errno = EBADF;
        return false;
    }
    // Someone put something else under the partial file's name: that is not what arrived, and it is not ours to
    // move.
    if (!NameLeadsToOurs(m_strPartial))
    {
        errno = EEXIST;
        return false;
    }
    // A file it replaces keeps its mode; a link, or nothing, gives the mode of a new file.
    struct stat st
    {
    };
    mode_t nMode = 0666 & ~ProcessUmask();
    if (::fstatat(m_nFolder, m_strName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        nMode = st.st_mode & 0777;
    // The lock lasts until the rename: a second descriptor of the same open file keeps it once the file closes.
    const CUniqueFd lock(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!lock.IsOpen() || ::fchmod(fd, nMode) != 0 ||
        (m_fMarked && ::fremovexattr(fd, kRecordAttribute) != 0 && errno != ENODATA))
    {
        const int nError = errno;
        m_file.Close();
        errno = nError;
        return false;
    }
    m_fMarked = false;
    if (!m_file.Close()) return false;
    // Replaces whatever file or link has the name, as a name; a folder there refuses (EISDIR).
    return ::renameat(m_nFolder, m_strPartial.c_str(), m_nFolder, m_strName.c_str()) == 0;
}

void CPartialFile::Keep()
{
    const int fd = m_file.Handle();
    if (fd < 0) return;
    m_file.Flush();
    struct stat st
    {
    };
    const bool fEmpty = ::fstat(fd, &st) == 0 && st.st_size == 0;
    if (!fEmpty && m_fMarked && m_origin.nModified != 0)
    {
        const timespec times[2] = {{0, UTIME_OMIT}, TimespecFromTicks(m_origin.nModified)};
        ::futimens(fd, times);
    }
    // Removed while still locked, and only while the name still leads to it.
    if ((fEmpty || !m_fMarked) && NameLeadsToOurs(m_strPartial)) ::unlinkat(m_nFolder, m_strPartial.c_str(), 0);
    m_file.Close();
}
