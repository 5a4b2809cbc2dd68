#pragma once
// The items of a transfer job: what the caller picked, and what the folder walks found inside the picked
// folders, in the order the job visits them. The caller fills a list and hands it to the job, which owns it from
// then on.

#include "ServerAccess.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <optional>
#include <string>
#include <vector>

// What the item fields hold: relative paths of at most 259 characters, full paths of at most 4095.
inline constexpr std::size_t kMaxRelativePath = 259;
inline constexpr std::size_t kMaxFullPath = 4095;

// Modification times are FILETIME ticks: 100 ns since 1601-01-01 00:00 UTC.
std::uint64_t FileTimeTicksFromUnixSeconds(std::int64_t nSeconds);
std::uint64_t FileTimeTicksFromTimespec(const timespec& ts);

// Whether a transfer goes on from where an earlier one stopped.
enum class ERestart
{
    Default,   // go on from what an earlier transfer of this very file left (a download's partial file whose
               // record names the server file, what an upload of this run sent beside the target); else from the start
    FromStart, // the user chose to replace: from the beginning
    Continue,  // the user chose to resume: as by default
};

class CTransferItem
{
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    bool m_fFolder = false;
    std::uint64_t m_nSize = 0;
    std::uint64_t m_nModified = 0; // FILETIME ticks, UTC
    // Below the destination folder, parts joined with "/"; a caller's item has its plain name here.
    std::wstring m_strRelativePath;
    // Where the item is: a local path for uploads and local deletes, a remote path otherwise.
    std::wstring m_strFullPath;
    std::uint32_t m_nFileIndex = 0; // the list's file count when the item was added
    std::uint32_t m_nItemIndex = 0; // the list's item count when the item was added
    bool m_fExpanded = false;       // the folder's content has been added

    // A symbolic link. Transfers follow it; deletes remove the link itself and never what it points to.
    bool m_fLink = false;
    // Set by a job for an item it must not touch (its name is not safe for a local path, or its destination is in
    // the way).
    bool m_fLeftOut = false;
    // Set by the replace question: whether to go on from where an earlier transfer of the same file stopped.
    ERestart m_eRestart = ERestart::Default;
    // Levels below the caller's item (0 for the caller's own items), and the position of the folder it was
    // found in (npos for the caller's items): the walks' bounds.
    int m_nDepth = 0;
    std::size_t m_nParent = npos;
    // A local folder's identity (device and inode) once the local walk has read it.
    bool m_fIdentity = false;
    std::uint64_t m_nDevice = 0;
    std::uint64_t m_nInode = 0;
    // A server folder's identity, when its listing gave one (the MLSD "unique" fact); empty when unknown.
    std::wstring m_strServerId;
    // Where a server folder is by the server's own account, when a link led to it (links below it are resolved
    // from there); empty for a folder that is where its full path says.
    std::wstring m_strServerPath;
    // A server link whose kind the walk has asked the server about (file, folder, or nowhere).
    bool m_fLinkResolved = false;
};

// An entry that a walk or the list left out, and why. Jobs name these to the user once, at the end of the
// preparation.
enum class ELeftOut
{
    UnsafeName,  // a server name that cannot name a local file
    TooDeep,     // a folder whose content lies beyond the walk's depth limit
    PathTooLong, // a relative or full path longer than the item fields hold
    LinkLoop,    // a link (or folder) that leads back to a folder it lies in
    Unreadable,  // a local folder that could not be read
    NotAFile,    // neither a file nor a folder (a FIFO, socket or device), or a link that leads nowhere
    NotFollowed, // a link to a folder that the walk takes in already, or to one above it
    InTheWay,    // at a download's destination, something a file or folder cannot go into or replace: a link to a
                 // folder, a FIFO, a file where a folder belongs, a folder where a file belongs
};

struct CLeftOut
{
    ELeftOut reason;
    std::wstring strFolder; // where the entry was found (empty for a caller's item)
    std::wstring strName;   // its name, or its path
};

// The texts that name left-out entries to the user: one paragraph per kind of reason, at most one of each, with a
// bounded number of names. Empty when nothing was left out. fDelete: the entries were to be deleted (and so were
// not), rather than copied.
std::vector<std::wstring> LeftOutMessages(const std::vector<CLeftOut>& vLeftOut, bool fDelete = false);
// The same paragraphs as the one message a job shows; empty when nothing was left out.
std::wstring LeftOutMessage(const std::vector<CLeftOut>& vLeftOut, bool fDelete = false);

class CTransferList
{
public:
    // A list bound to the server (for the server walk) or to none (a list of local items).
    explicit CTransferList(std::optional<CServerAccess> server = std::nullopt);
    CTransferList(const CTransferList&) = delete;
    CTransferList& operator=(const CTransferList&) = delete;

    // Appends an item with the list's current file and item counts as its indexes and adds it to the counts and
    // totals. A path longer than its field holds is not cut: the item is left out (recorded, see GetLeftOut) and
    // the result is null. The item stays where it is while the list grows, until Clear().
    CTransferItem* Add(bool fFolder, std::wstring strRelativePath, std::wstring strFullPath, std::uint64_t nSize,
                       std::uint64_t nModified, bool fLink = false);
    // The first or following item, passing over folders when fSkipFolders is set; null after the last.
    CTransferItem* First(bool fSkipFolders);
    CTransferItem* Next(bool fSkipFolders);
    // The item is a file of this size (a link to a file, that its listing took for a folder or gave the size
    // of the link itself): counts, totals and the file indexes of the items after it follow.
    void MakeFile(std::size_t nPos, std::uint64_t nSize);
    // Frees every item and sets the counts and totals back to zero.
    void Clear();

    std::size_t Size() const { return m_qItems.size(); }
    CTransferItem& At(std::size_t nPos) { return m_qItems[nPos]; }
    const CTransferItem& At(std::size_t nPos) const { return m_qItems[nPos]; }

    // Sizes of every item ever added, folders included.
    std::uint64_t GetTotalSize() const { return m_nTotalSize; }
    // Sizes of the items that are not folders: the bytes a transfer moves.
    std::uint64_t GetFileBytes() const { return m_nFileBytes; }
    std::uint32_t GetFileCount() const { return m_nFileCount; }
    std::uint32_t GetItemCount() const { return m_nItemCount; }

    CServerAccess* GetServer() { return m_server ? &*m_server : nullptr; }

    void LeaveOut(ELeftOut reason, std::wstring strFolder, std::wstring strName);
    const std::vector<CLeftOut>& GetLeftOut() const { return m_vLeftOut; }
    std::vector<CLeftOut> TakeLeftOut();

private:
    CTransferItem* Seek(std::size_t nFrom, bool fSkipFolders);

    std::optional<CServerAccess> m_server;
    // A deque keeps every item in place while the walks append behind it.
    std::deque<CTransferItem> m_qItems;
    std::uint64_t m_nTotalSize = 0;
    std::uint64_t m_nFileBytes = 0;
    std::uint32_t m_nFileCount = 0;
    std::uint32_t m_nItemCount = 0;
    std::size_t m_nCursor = 0;
    std::vector<CLeftOut> m_vLeftOut;
};
