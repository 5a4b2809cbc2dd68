#pragma once
// The registry's file on disk, for the length of one call: its folder, the lock, reading the file and replacing
// it durably. Site records hold passwords, so the file is used only where no other user can change or plant
// anything: the folder and the file must belong to the user and be writable by nobody else (whoever runs the
// program, root included). Every failure comes with a text for the user.
//
// - The lock is "<file>.lock": writers hold it exclusively; readers share it where it exists and can be opened,
//   and read without it where it cannot (a read-only folder), which is safe because the file is only ever
//   replaced whole. Reading creates nothing. The wait for the lock is bounded.
// - A new file is written to "<file>.tmp", created exclusively with mode 0600 (a file planted under that name is
//   removed first, so it receives nothing), then fsync, close, rename over the file and fsync of the folder; each
//   step is checked, and a failure before the rename leaves the old file as it was.
// - Folders created for writing are 0700, whatever the umask.

#include "ftp/UniqueFd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What tells one version of the file from another without reading it: another process's write creates a new
// file (another inode); an edit in place changes the size or the times.
struct CFileIdentity
{
    std::uint64_t nDevice = 0;
    std::uint64_t nInode = 0;
    std::int64_t nSize = 0;
    std::int64_t nModifiedSec = 0;
    std::int64_t nModifiedNsec = 0;
    std::int64_t nChangedSec = 0;
    std::int64_t nChangedNsec = 0;

    bool operator==(const CFileIdentity&) const = default;
};

class CRegistryFile
{
public:
    enum class EAccess
    {
        Read,
        Write
    };
    enum class ERead
    {
        Missing,   // no file (or no folder): an empty registry
        Unchanged, // the file is still the known one; nothing was read
        Read,      // strBytes holds the file
        Failed
    };

    static constexpr int kLockWaitSeconds = 10;

    // Opens the folder of strPath (for writing, missing folders are created first), checks it, and takes the
    // lock. None when the file cannot be used; strError then says why.
    static std::optional<CRegistryFile> Open(const std::string& strPath, EAccess eAccess, std::wstring& strError);

    const std::string& Path() const { return m_strPath; }

    // The current file, unless it is still the one of identity *pKnown. A file that another user owns or may
    // change fails like one that cannot be read.
    ERead Read(const std::optional<CFileIdentity>& known, std::string& strBytes, CFileIdentity& id,
               std::wstring& strError);

    // Replaces the file by strText (writing only). On success id receives the new file's identity, when it can
    // be had. On failure the old file is left as it was, except when the folder could not be synced after the
    // rename: the new file is in place then, but may not survive a crash, and strError says so.
    bool Replace(std::string_view strText, std::optional<CFileIdentity>& id, std::wstring& strError);

    // Keeps strBytes beside the file as "<file>.broken-<date>-<time>" (a number added when that exists), private
    // like the file. strCopy receives the name used, or the first one tried; nError the errno of a failure.
    bool KeepCopy(std::string_view strBytes, std::string& strCopy, int& nError);

    // A path as the user's texts show it.
    static std::wstring DisplayPath(const std::string& strPath);

private:
    CRegistryFile() = default;

    std::wstring SaveError(int nError) const;

    std::string m_strPath;
    std::string m_strFolder;
    std::string m_strName; // the file's name inside m_strFolder
    bool m_fFolderMissing = false;
    CUniqueFd m_fdFolder;
    CUniqueFd m_fdLock;
};
