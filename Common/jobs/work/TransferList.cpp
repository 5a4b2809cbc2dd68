/*
 * Converts Unix times to FILETIME ticks, builds the texts that name left-out entries, and keeps a
 * transfer list's items together with its counts, totals and one cursor. LeftOutMessages walks the
 * six groups in a fixed order, heading each paragraph with the text for its first entry and naming
 * at most kMaxNamesShown entries; LeftOutMessage joins those paragraphs with blank lines. Add,
 * MakeFile and Clear keep the four counts and totals in step with the items. First, Next and Seek
 * share m_nCursor, so starting a new pass with First ends any pass in progress.
 */
#include "TransferList.h"

namespace
{

constexpr std::int64_t kUnixEpochSeconds = 11'644'473'600; // from 1601-01-01 to 1970-01-01
constexpr std::uint64_t kTicksPerSecond = 10'000'000;
// FileTimeTicksFromUnixSeconds caps its results at this value instead of letting the
// multiplication wrap.
constexpr std::uint64_t kMaxTicks = 0x7FFF'FFFF'FFFF'FFFF;

// A message names at most this many entries; a hostile listing can hold millions.
constexpr std::size_t kMaxNamesShown = 20;

// For a delete, four reasons get wording that says the entries stay where they are; the other
// three fall through to the general text. The empty string at the end is reached only by a value
// outside the enum.
const wchar_t* Heading(ELeftOut reason, bool fDelete)
{
    // A delete leaves these entries on the server (or the device), which is what the user must hear.
    if (fDelete)
    {
        switch (reason)
        {
        case ELeftOut::UnsafeName:
            return L"These entries on the server have names that would point elsewhere in a path. They were not "
                   L"deleted:";
        case ELeftOut::TooDeep:
        case ELeftOut::PathTooLong:
        case ELeftOut::LinkLoop:
            return L"These entries lie too deep, have paths that are too long, or lead back to a folder they lie in. "
                   L"They were not deleted, nor were the folders that hold them:";
        case ELeftOut::Unreadable:
            return L"These folders could not be read. They and their content were not deleted:";
        case ELeftOut::NotAFile:
        case ELeftOut::NotFollowed:
        case ELeftOut::InTheWay:
            break; // said as for any job below
        }
    }
    switch (reason)
    {
    case ELeftOut::UnsafeName:
        return L"These entries on the server have names that no file in their folder can have. They were left out:";
    case ELeftOut::TooDeep:
    case ELeftOut::PathTooLong:
    case ELeftOut::LinkLoop:
        return L"These entries lie too deep, have paths that are too long, or lead back to a folder they lie in. "
               L"They were left out:";
    case ELeftOut::Unreadable:
        return L"These folders could not be read. Their content was left out:";
    case ELeftOut::NotAFile:
        return L"These entries are neither files nor folders (pipes, sockets, devices, or links that lead nowhere). "
               L"They were left out:";
    case ELeftOut::NotFollowed:
        return L"These links lead to a folder that was taken in already, or to one above it. They were not followed:";
    case ELeftOut::InTheWay:
        return L"At the destination, these entries are in the way: links to folders (never written through), or "
               L"entries of another kind than what would go there. What would go there was left out:";
    }
    return L"";
}

// The three bounds of a walk share one message.
int Group(ELeftOut reason)
{
    // The number is the paragraph's place in the output: unsafe names, walk bounds, unreadable
    // folders, non-files, entries in the way, links not followed. TooDeep, PathTooLong and
    // LinkLoop all fall to 1. kGroups must stay above the highest number, or that group is never
    // shown.
    switch (reason)
    {
    case ELeftOut::UnsafeName:
        return 0;
    case ELeftOut::Unreadable:
        return 2;
    case ELeftOut::NotAFile:
        return 3;
    case ELeftOut::InTheWay:
        return 4;
    case ELeftOut::NotFollowed:
        return 5;
    default:
        return 1;
    }
}

constexpr int kGroups = 6;

std::wstring Describe(const CLeftOut& entry)
{
    // For example, the name a/b found in /x is shown as "a/b" in /x. A NUL inside the name is
    // shown as '?' so the rest of the text is not cut off at it.
    if (entry.reason == ELeftOut::UnsafeName)
    {
        // The name itself may hold "/", so it is quoted rather than joined to its folder.
        std::wstring str = L"\"" + entry.strName + L"\"";
        for (wchar_t& ch : str)
            if (ch == L'\0') ch = L'?';
        if (!entry.strFolder.empty()) str += L" in " + entry.strFolder;
        return str;
    }
    return entry.strName;
}

} // namespace

std::uint64_t FileTimeTicksFromUnixSeconds(std::int64_t nSeconds)
{
    // Times before 1601 clamp to 0. For example, 0 seconds (1970) gives 11,644,473,600 ×
    // 10,000,000 = 116,444,736,000,000,000 ticks.
    if (nSeconds < -kUnixEpochSeconds) return 0;
    const auto nSince1601 = static_cast<std::uint64_t>(nSeconds + kUnixEpochSeconds);
    // The bound is checked before multiplying, so the product cannot exceed kMaxTicks.
    if (nSince1601 > kMaxTicks / kTicksPerSecond) return kMaxTicks;
    return nSince1601 * kTicksPerSecond;
}

std::uint64_t FileTimeTicksFromTimespec(const timespec& ts)
{
    const std::uint64_t nTicks = FileTimeTicksFromUnixSeconds(ts.tv_sec);
    // A clamped result keeps its bound: adding nanoseconds would lift a pre-1601 time off 0 or
    // push kMaxTicks past its cap. Otherwise tv_nsec / 100 gives 100 ns ticks, so 999,999,999 ns
    // adds 9,999,999.
    if (nTicks == 0 || nTicks == kMaxTicks) return nTicks;
    return nTicks + static_cast<std::uint64_t>(ts.tv_nsec / 100);
}

std::vector<std::wstring> LeftOutMessages(const std::vector<CLeftOut>& vLeftOut, bool fDelete)
{
    std::vector<std::wstring> vMessages;
    // Because each group's heading comes from its first entry, the three walk-bound reasons share
    // one heading text. For example, 25 Unreadable entries give the heading, 20 names and "(and 5
    // more)".
    for (int nGroup = 0; nGroup < kGroups; ++nGroup)
    {
        std::wstring strText;
        std::size_t nCount = 0;
        for (const CLeftOut& entry : vLeftOut)
        {
            if (Group(entry.reason) != nGroup) continue;
            if (nCount == 0) strText = Heading(entry.reason, fDelete);
            if (nCount < kMaxNamesShown) strText += L"\n" + Describe(entry);
            ++nCount;
        }
        if (nCount > kMaxNamesShown) strText += L"\n(and " + std::to_wstring(nCount - kMaxNamesShown) + L" more)";
        if (nCount > 0) vMessages.push_back(std::move(strText));
    }
    return vMessages;
}

std::wstring LeftOutMessage(const std::vector<CLeftOut>& vLeftOut, bool fDelete)
{
    std::wstring strText;
    for (const std::wstring& strParagraph : LeftOutMessages(vLeftOut, fDelete))
        strText += (strText.empty() ? L"" : L"\n\n") + strParagraph;
    return strText;
}

CTransferList::CTransferList(std::optional<CServerAccess> server) : m_server(server) {}

CTransferItem* CTransferList::Add(bool fFolder, std::wstring strRelativePath, std::wstring strFullPath,
                                  std::uint64_t nSize, std::uint64_t nModified, bool fLink)
{
    // Nothing is counted for such an item. The full path becomes the left-out name, with an empty
    // folder.
    if (strRelativePath.size() > kMaxRelativePath || strFullPath.size() > kMaxFullPath)
    {
        LeaveOut(ELeftOut::PathTooLong, {}, std::move(strFullPath));
        return nullptr;
    }
    CTransferItem& item = m_qItems.emplace_back();
    item.m_fFolder = fFolder;
    item.m_nSize = nSize;
    item.m_nModified = nModified;
    item.m_strRelativePath = std::move(strRelativePath);
    item.m_strFullPath = std::move(strFullPath);
    // The indexes are the counts before this item, so the first file gets file index 0, and a
    // folder shares its file index with the file that follows it.
    item.m_nFileIndex = m_nFileCount;
    item.m_nItemIndex = m_nItemCount;
    item.m_fLink = fLink;
    if (!fFolder)
    {
        ++m_nFileCount;
        m_nFileBytes += nSize;
    }
    ++m_nItemCount;
    // Folder sizes go into the total too, but not into m_nFileBytes.
    m_nTotalSize += nSize;
    return &item;
}

CTransferItem* CTransferList::Seek(std::size_t nFrom, bool fSkipFolders)
{
    m_nCursor = nFrom;
    // The cursor is set even when nFrom is past the end, so a following Next also returns null.
    while (m_nCursor < m_qItems.size() && fSkipFolders && m_qItems[m_nCursor].m_fFolder)
        ++m_nCursor;
    return m_nCursor < m_qItems.size() ? &m_qItems[m_nCursor] : nullptr;
}

CTransferItem* CTransferList::First(bool fSkipFolders)
{
    return Seek(0, fSkipFolders);
}

CTransferItem* CTransferList::Next(bool fSkipFolders)
{
    // Once the cursor is past the end it stays there, so repeated calls to Next keep returning
    // null.
    if (m_nCursor >= m_qItems.size()) return nullptr;
    return Seek(m_nCursor + 1, fSkipFolders);
}

// The sums change by the difference. For example, a folder listed at 4096 that becomes a 1000-byte
// file lowers the total by 3096 and raises the file bytes by 1000. An item that is already a file
// only changes its size.
void CTransferList::MakeFile(std::size_t nPos, std::uint64_t nSize)
{
    CTransferItem& item = m_qItems[nPos];
    m_nTotalSize = m_nTotalSize - item.m_nSize + nSize;
    if (!item.m_fFolder) m_nFileBytes -= item.m_nSize;
    m_nFileBytes += nSize;
    item.m_nSize = nSize;
    if (!item.m_fFolder) return;
    item.m_fFolder = false;
    ++m_nFileCount;
    // Items after this one were given file counts that did not include it, so each of their file
    // indexes moves up by one.
    for (std::size_t n = nPos + 1; n < m_qItems.size(); ++n)
        ++m_qItems[n].m_nFileIndex;
}

// The server binding stays; only the items, counts, cursor and left-out entries are reset.
void CTransferList::Clear()
{
    m_qItems.clear();
    m_nTotalSize = 0;
    m_nFileBytes = 0;
    m_nFileCount = 0;
    m_nItemCount = 0;
    m_nCursor = 0;
    m_vLeftOut.clear();
}

void CTransferList::LeaveOut(ELeftOut reason, std::wstring strFolder, std::wstring strName)
{
    m_vLeftOut.push_back({reason, std::move(strFolder), std::move(strName)});
}

std::vector<CLeftOut> CTransferList::TakeLeftOut()
{
    std::vector<CLeftOut> v;
    // The swap leaves the list's vector empty, so a second call returns nothing.
    v.swap(m_vLeftOut);
    return v;
}
