#pragma once
// One entry of the current remote folder, as the views show it and the remote operations act on it.
//
// The texts are shared texts (ftp/SharedText.h): a listing of a million entries keeps one copy of its folder
// path and of each permission and owner text, and a plain name serves as raw and display name at once. They
// convert to std::wstring where one is wanted; Narrow() gives the bytes of 8-bit text without a conversion.

#include "ftp/SharedText.h"
#include "platform/FileTime.h"

#include <cstdint>

class CListingRecord
{
public:
    std::int32_t m_nDirectory = 0; // 1 for a folder (or a link the server lets us enter)
    std::int32_t m_nLink = 0;      // 1 when the attributes begin with "l"
    std::int64_t m_nSize = 0;
    FILETIME m_ftModified{};             // the true UTC instant; convert to local time only for display
    nsFTP::CSharedText m_strFolderPath;  // the remote folder the entry was listed from
    nsFTP::CSharedText m_strDisplayName; // the name that goes into paths; for a link the part before " -> "
    nsFTP::CSharedText m_strRawName;     // the name as the listing gave it, " -> target" included
    nsFTP::CSharedText m_strAttributes;
    nsFTP::CSharedText m_strOwner;
    // A folder's identity on the server when the listing gave one (the MLSD "unique" fact), else empty: the
    // search knows by it a link that leads back into a folder it is already in.
    nsFTP::CSharedText m_strUniqueId;
};
