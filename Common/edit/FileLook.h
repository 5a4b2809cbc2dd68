#pragma once
// An opened copy as it stands on disk: enough to tell whether it was written to since it was last looked at, and
// whether its content differs from what the server was last known to have.

#include <QByteArray>

#include <cstdint>
#include <string>

struct CFileLook
{
    // Copies up to this size are compared by their content (SHA-256), so a save that changed nothing asks
    // nothing; larger ones by size, time and file identity, which keeps the window from waiting on a hash.
    static constexpr std::int64_t kHashLimit = 16 * 1024 * 1024;

    bool fExists = false;
    std::int64_t nSize = 0;
    std::int64_t nModifiedSec = 0; // since 1970
    long nModifiedNsec = 0;
    std::uint64_t nDevice = 0;
    std::uint64_t nInode = 0;
    QByteArray hash; // SHA-256 of the content; empty when not taken (too large, or not asked for)

    bool SameStat(const CFileLook& other) const;
    // Same content as far as can be told: by hash when both have one, else by SameStat.
    bool SameContent(const CFileLook& other) const;

    // The file at strPath now, with its hash when fHash and it is small enough. Only a regular file exists.
    static CFileLook Of(const std::string& strPath, bool fHash);
};
