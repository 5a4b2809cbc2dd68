#include "PartialFile.h"

#include "TransferList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <random>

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

std::optional<std::uint64_t> CPartialFile::FindResumable(int nFolder, const std::string& strName, std::uint64_t nSize,
                                                         std::uint64_t nModified)
{
    struct stat st
    {
    };
    if (::fstatat(nFolder, NameFor(strName).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !IsOwn(st)) return {};
    const auto nHave = static_cast<std::uint64_t>(st.st_size);
    if (nHave == 0 || nHave > nSize) return {};
    // The date is what ties it to this version of the server's file: the job dated it so when it kept it.
    if (nModified != 0 && FileTimeTicksFromTimespec(st.st_mtim) != nModified) return {};
    return nHave;
}

bool CPartialFile::Open(int nFolder, const std::string& strName, std::uint64_t nSize, std::uint64_t nModified,
                        bool fResume)
{
    m_nFolder = nFolder;
    m_strName = strName;
    m_strPartial = NameFor(strName);
    m_nModified = nModified;
    m_nOffset = 0;
    const std::optional<std::uint64_t> nResumable =
        fResume ? FindResumable(nFolder, strName, nSize, nModified) : std::nullopt;
    if (nResumable)
    {
        const int fd = ::openat(nFolder, m_strPartial.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st
        {
        };
        // Checked again through the descriptor: what was looked at above is what is written now.
        if (fd >= 0 && ::fstat(fd, &st) == 0 && IsOwn(st) && static_cast<std::uint64_t>(st.st_size) == *nResumable &&
            ::lseek(fd, 0, SEEK_END) == st.st_size && ::fcntl(fd, F_SETFL, O_WRONLY) == 0)
        {
            m_file.AttachForWriting(fd);
            m_nOffset = *nResumable;
            return true;
        }
        if (fd >= 0) ::close(fd);
    }
    return OpenNew();
}

bool CPartialFile::OpenNew()
{
    struct stat st
    {
    };
    // An earlier partial file of ours that cannot be gone on from is of no use any more.
    if (::fstatat(m_nFolder, m_strPartial.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && IsOwn(st))
        ::unlinkat(m_nFolder, m_strPartial.c_str(), 0);
    std::minstd_rand random(std::random_device{}());
    for (int nAttempt = 0; nAttempt < kOtherNameAttempts; ++nAttempt)
    {
        const int fd =
            ::openat(m_nFolder, m_strPartial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
        {
            // The umask may have taken more than the group's and others' bits.
            if (::fchmod(fd, 0600) != 0)
            {
                const int nError = errno;
                ::close(fd);
                ::unlinkat(m_nFolder, m_strPartial.c_str(), 0);
                errno = nError;
                return false;
            }
            m_file.AttachForWriting(fd);
            return true;
        }
        if (errno != EEXIST) return false;
        // Something that is not ours has the name: it stays, and this download uses a name of its own beside it.
        char szTag[16];
        std::snprintf(szTag, sizeof szTag, ".%06x", static_cast<unsigned>(random() & 0xFFFFFF));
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
    // A file it replaces keeps its mode; a link, or nothing, gives the mode of a new file.
    struct stat st
    {
    };
    mode_t nMode = 0666 & ~ProcessUmask();
    if (::fstatat(m_nFolder, m_strName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        nMode = st.st_mode & 0777;
    if (::fchmod(fd, nMode) != 0)
    {
        const int nError = errno;
        m_file.Close();
        errno = nError;
        return false;
    }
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
    if (!fEmpty && m_nModified != 0)
    {
        const timespec times[2] = {{0, UTIME_OMIT}, TimespecFromTicks(m_nModified)};
        ::futimens(fd, times);
    }
    m_file.Close();
    if (fEmpty) ::unlinkat(m_nFolder, m_strPartial.c_str(), 0);
}
