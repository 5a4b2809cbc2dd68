/*
 * Takes a snapshot of a local file and compares two snapshots. Of reads the stat fields and, for a
 * regular file no larger than kHashLimit, a SHA-256 of its bytes. SameStat compares those fields,
 * and SameContent uses the hashes when both snapshots have one, otherwise SameStat.
 */
#include "FileLook.h"

#include <QCryptographicHash>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool CFileLook::SameStat(const CFileLook& other) const
{
    if (fExists != other.fExists) return false;
    // Two missing files compare equal. A save that renames a new file over the old one keeps the
    // same size and time but gets a new inode, so it still differs.
    return !fExists || (nSize == other.nSize && nModifiedSec == other.nModifiedSec &&
                        nModifiedNsec == other.nModifiedNsec && nDevice == other.nDevice && nInode == other.nInode);
}

bool CFileLook::SameContent(const CFileLook& other) const
{
    // One missing and one present differ; both missing count as the same.
    if (!fExists || !other.fExists) return fExists == other.fExists;
    if (!hash.isEmpty() && !other.hash.isEmpty()) return hash == other.hash;
    return SameStat(other);
}

CFileLook CFileLook::Of(const std::string& strPath, bool fHash)
{
    CFileLook look;
    // Not blocked by a FIFO someone put in its place, and only a regular file counts.
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat st
    {
    };
    // When open fails (no read permission, say), stat by path still gives the fields, but no hash
    // is taken.
    const bool fStat = fd >= 0 ? ::fstat(fd, &st) == 0 : ::stat(strPath.c_str(), &st) == 0;
    if (!fStat || !S_ISREG(st.st_mode))
    {
        if (fd >= 0) ::close(fd);
        return look;
    }
    look.fExists = true;
    look.nSize = st.st_size;
    look.nModifiedSec = st.st_mtim.tv_sec;
    look.nModifiedNsec = st.st_mtim.tv_nsec;
    look.nDevice = st.st_dev;
    look.nInode = st.st_ino;
    if (fd >= 0 && fHash && st.st_size <= kHashLimit)
    {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        char buffer[65536];
        bool fRead = true;
        for (;;)
        {
            const ssize_t nRead = ::read(fd, buffer, sizeof buffer);
            // A read cut short by a signal is retried. Any other error leaves the hash empty, so
            // comparisons fall back to SameStat.
            if (nRead < 0 && errno == EINTR) continue;
            if (nRead < 0) fRead = false;
            if (nRead <= 0) break;
            hash.addData(QByteArrayView(buffer, nRead));
        }
        if (fRead) look.hash = hash.result();
    }
    if (fd >= 0) ::close(fd);
    return look;
}
