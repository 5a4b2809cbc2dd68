#pragma once
// One entry of a remote folder listing, as the listing parser understood it. Listings hand these out through
// nsSP::RCIPtr, so one record is shared by every copy of a listing.
//
// The texts are shared texts: a record costs little more than its pointers, and the records of one listing
// share their folder path and, mostly, their permissions, owner, group and link count.

#include "SharedText.h"

#include <cstdint>

namespace nsFTP
{

class CFTPFileStatus
{
public:
    // Empties every text and zeroes every number and flag.
    void Clear();

    bool operator==(const CFTPFileStatus&) const = default;

    // The name as the line gave it; for a UNIX symbolic link the whole rest of the line, " -> target" included.
    CSharedText m_strName;
    // The remote folder that was listed, exactly as the caller of the listing passed it.
    CSharedText m_strPath;
    // Can be entered with CWD (directories, and UNIX symbolic links).
    bool m_fIsDirectory = false;
    // Can be fetched with RETR (plain files, and UNIX symbolic links).
    bool m_fIsFile = false;
    // 1 when m_nSize holds a size in bytes.
    std::int32_t m_nSizeKnown = 0;
    // Bytes; -1 when the UNIX size column was not a number; 0 when unknown.
    std::int64_t m_nSize = 0;
    // Seconds since 1970-01-01 00:00 UTC; 0 when the line gave no usable date.
    std::int64_t m_tModified = 0;
    // UNIX permission text, the first column (drwxr-xr-x); empty for other layouts.
    CSharedText m_strAttributes;
    CSharedText m_strOwner;
    // Only when the column after the owner is not a number.
    CSharedText m_strGroup;
    // The UNIX second column: the link count, or the word some servers put there instead.
    CSharedText m_strLinks;
    // 1 when the line carried a unique identifier (EPLF, or the MLSD "unique" fact).
    std::int32_t m_nIdKnown = 0;
    CSharedText m_strId;
};

} // namespace nsFTP
