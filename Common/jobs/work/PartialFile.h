#pragma once
// The file a download writes into: "<name>.partial" beside its target, the job's own. It is created exclusively
// and readable by this user only, and is put in place under the target's name by a rename once it is whole, so
// that a link at the target is replaced as a name (never written through) and a download that fails leaves the
// old file as it was. What a failed or cancelled download received stays there, and a later download of the same
// server file goes on from its end.
//
// A name and a mode prove nothing (a file downloaded under umask 077 has mode 0600, and the server may well hold
// a file called "x.partial"), so each partial file carries a record in an extended attribute: the server, the
// path, the size and the time of the file it belongs to. Only a file with that record is ever continued,
// replaced or removed as a partial file. While a download writes it, it holds an exclusive lock (flock) on it,
// so that a second download of the same name at the same time takes a name of its own, and the rename that puts
// it in place moves only the file this object created.

#include "LocalFile.h"

#include "ftp/LogonParameters.h"

#include <cstdint>
#include <optional>
#include <string>

// The server file a partial file belongs to.
struct CPartialOrigin
{
    std::string strServer; // user, host and port
    std::string strPath;   // the server's full path, UTF-8
    std::uint64_t nSize = 0;
    std::uint64_t nModified = 0; // FILETIME ticks; 0 when the server gave no time
};

// A server as a partial file's record names it: "user@host:port".
std::string PartialServerName(const nsFTP::CLogonParameters& logon);

class CPartialFile
{
public:
    static constexpr const char* kSuffix = ".partial";
    // The extended attribute that holds the record.
    static constexpr const char* kRecordAttribute = "user.ravelin.partial";

    CPartialFile() = default;
    // Closes a file that was neither put in place nor kept, leaving it as it is.
    ~CPartialFile() = default;
    CPartialFile(const CPartialFile&) = delete;
    CPartialFile& operator=(const CPartialFile&) = delete;

    // The partial file's name for a target's name; a long name is shortened so that the result still fits, and
    // stays the same for the same target.
    static std::string NameFor(const std::string& strName);

    // Writes the record that makes the open file fd a partial file of origin. False with errno set (a file system
    // without extended attributes gives ENOTSUP).
    static bool Mark(int fd, const CPartialOrigin& origin);

    // The size of a partial file in nFolder that a download of strName from origin can go on from: a regular file
    // of this user, mode 0600, one link, whose record names origin (its time compared only where both have one),
    // at most origin.nSize bytes long and not empty. Nothing otherwise.
    static std::optional<std::uint64_t> FindResumable(int nFolder, const std::string& strName,
                                                      const CPartialOrigin& origin);

    // Opens the partial file for the target strName in nFolder (a folder the caller keeps open until Commit or
    // Keep). With fResume, one that FindResumable accepts and no other download holds is continued at its end;
    // otherwise a new one is begun: an old one of the job's own that nobody holds is replaced, and anything else of
    // that name stays as it is while another name beside it is used. False with errno set.
    bool Open(int nFolder, const std::string& strName, const CPartialOrigin& origin, bool fResume);
    // Bytes already there when it was opened.
    std::uint64_t Offset() const { return m_nOffset; }
    // The server would not go on from Offset(): start again from nothing (before anything was written).
    bool StartOver();
    bool Write(const char* pBuffer, std::size_t nSize) { return m_file.Write(pBuffer, nSize); }
    bool Flush() { return m_file.Flush(); }
    // The descriptor, for writing at its position without the buffer (Flush first); -1 when closed.
    int Handle() const { return m_file.Handle(); }

    // Puts the whole file in place under the target's name, with the mode the replaced file had (a file, not a
    // link) or else the one a new file gets under the umask; it no longer carries the record. Only the file this
    // object opened is moved: when its name leads elsewhere now, nothing is renamed (EEXIST). False with errno
    // set; the partial file then stays.
    bool Commit();
    // Closes it, keeping what arrived for a later download, dated as the server dates the file (when known). An
    // empty one, or one without its record (which no later download would take up), is removed.
    void Keep();

    // Its own name, in the target's folder.
    const std::string& Name() const { return m_strPartial; }

private:
    bool OpenNew();
    // Whether the entry strName in the folder is still the file this object has open.
    bool NameLeadsToOurs(const std::string& strName) const;

    int m_nFolder = -1; // borrowed
    std::string m_strName;
    std::string m_strPartial;
    CPartialOrigin m_origin;
    bool m_fMarked = false;
    std::uint64_t m_nOffset = 0;
    CLocalFile m_file;
};
