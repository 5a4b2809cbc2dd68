#pragma once
// The file a download writes into: "<name>.partial" beside its target, the job's own. It is created exclusively
// and readable by this user only, and is put in place under the target's name by a rename once it is whole, so
// that a link at the target is replaced as a name (never written through) and a download that fails leaves the
// old file as it was. What a failed or cancelled download received stays there, dated as the server dates the
// file, and a later download of the same file goes on from its end.

#include "LocalFile.h"

#include <cstdint>
#include <optional>
#include <string>

class CPartialFile
{
public:
    static constexpr const char* kSuffix = ".partial";

    CPartialFile() = default;
    // Closes a file that was neither put in place nor kept, leaving it as it is.
    ~CPartialFile() = default;
    CPartialFile(const CPartialFile&) = delete;
    CPartialFile& operator=(const CPartialFile&) = delete;

    // The partial file's name for a target's name; a long name is shortened so that the result still fits, and
    // stays the same for the same target.
    static std::string NameFor(const std::string& strName);

    // The size of a partial file in nFolder that a download of strName can go on from: one of the job's own (a
    // regular file of this user, mode 0600, one link), at most nSize bytes long and not empty, and dated nModified
    // (FILETIME ticks; 0 when the server gave no time, and then not compared). Nothing otherwise.
    static std::optional<std::uint64_t> FindResumable(int nFolder, const std::string& strName, std::uint64_t nSize,
                                                      std::uint64_t nModified);

    // Opens the partial file for the target strName in nFolder (a folder the caller keeps open until Commit or
    // Keep). With fResume, one that FindResumable accepts is continued at its end; otherwise a new one is begun: an
    // old one of the job's own is replaced, and an entry of that name that is not the job's stays as it is while
    // another name beside it is used. False with errno set.
    bool Open(int nFolder, const std::string& strName, std::uint64_t nSize, std::uint64_t nModified, bool fResume);
    // Bytes already there when it was opened.
    std::uint64_t Offset() const { return m_nOffset; }
    // The server would not go on from Offset(): start again from nothing (before anything was written).
    bool StartOver();
    bool Write(const char* pBuffer, std::size_t nSize) { return m_file.Write(pBuffer, nSize); }
    bool Flush() { return m_file.Flush(); }

    // Puts the whole file in place under the target's name, with the mode the replaced file had (a file, not a
    // link) or else the one a new file gets under the umask. False with errno set; the partial file then stays.
    bool Commit();
    // Closes it, keeping what arrived for a later download, dated nModified (when known); an empty one is removed.
    void Keep();

    // Its own name, in the target's folder.
    const std::string& Name() const { return m_strPartial; }

private:
    bool OpenNew();

    int m_nFolder = -1; // borrowed
    std::string m_strName;
    std::string m_strPartial;
    std::uint64_t m_nModified = 0;
    std::uint64_t m_nOffset = 0;
    CLocalFile m_file;
};
