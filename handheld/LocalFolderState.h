#pragma once
// The device folder behind Capstan's local pane: which folder is current and what it holds, sorted folders
// first, then by name without regard to case. Show folder puts it on screen: the history combo gains the folder
// when it is new there, and the list gets one row per entry (row i stands for entry i, its item data is i),
// with the shell's icons for the real files, looked up only for the rows on screen.
//
// Paths are wide texts in the jobs' encoding (UTF-8, undecodable bytes kept as U+DC80..U+DCFF), so every name
// the file system gives goes back to it byte for byte.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CImageList;
class CListCtrlEx;
class QByteArray;
class QComboBox;

// One entry of a device folder, as the file search gives it.
struct CFindData
{
    static constexpr std::uint32_t kReadOnly = 0x01;
    static constexpr std::uint32_t kHidden = 0x02;
    static constexpr std::uint32_t kSystem = 0x04;
    static constexpr std::uint32_t kDirectory = 0x10;

    // Directory: what the entry leads to (a link to a folder opens as one). Read-only: nobody may write it (no
    // write bit in its mode). Hidden: the name starts with ".". System: never.
    std::uint32_t nAttributes = 0;
    std::uint64_t nLastWriteTime = 0; // FILETIME ticks, UTC
    std::uint64_t nSize = 0;          // 0 for folders
    std::wstring strName;
    // The entry itself is a symbolic link.
    bool fLink = false;

    bool IsDirectory() const { return (nAttributes & kDirectory) != 0; }
};

// Every entry of the folder except "." and ".." (which would name the folder itself and its parent: a Delete
// of ".." would empty the parent), in the order the file system gives them. False, with errno set, when the
// folder cannot be read.
bool FindLocalEntries(const std::wstring& strFolder, std::vector<CFindData>& vEntries);

class CLocalFolderState
{
public:
    // strRoot: the device's root folder, where the pane starts ("/").
    explicit CLocalFolderState(std::wstring strRoot = L"/");
    ~CLocalFolderState();
    CLocalFolderState(const CLocalFolderState&) = delete;
    CLocalFolderState& operator=(const CLocalFolderState&) = delete;

    // Replaces the entries with those of strFolder, sorted; false (no entries) when it cannot be read.
    bool ReadFolder(const std::wstring& strFolder);
    // Reads the current folder and shows it: the combo gains the folder (selected) unless it is selected already;
    // the list gets one row per entry with name, time and size, and fresh image lists. An unreadable folder shows
    // as an empty list and stays current.
    void ShowFolder(QComboBox& combo, CListCtrlEx& list, CImageList& large, CImageList& small);

    const std::wstring& CurrentFolder() const { return m_strCurrentFolder; }
    void SetCurrentFolder(std::wstring strFolder) { m_strCurrentFolder = std::move(strFolder); }
    // The first selected row when it is a folder (its path), otherwise the current folder: where a Paste or a
    // New Directory goes.
    std::wstring TargetFolder(const CListCtrlEx& list) const;

    // The folder of an item of the history combo, exactly as it was visited.
    static std::wstring HistoryFolder(const QComboBox& combo, int nIndex);

    const std::vector<CFindData>& Entries() const { return *m_pEntries; }
    // The entry a row stands for, or null.
    const CFindData* EntryForRow(const CListCtrlEx& list, int nRow) const;
    // The entry's path in the current folder.
    std::wstring PathOf(const CFindData& entry) const;

private:
    static QByteArray HistoryData(const std::wstring& strFolder);

    std::wstring m_strCurrentFolder;
    // Shared with the rows on screen, which read their texts from it when they are painted; each read makes a new
    // one, so the rows of the previous display never see entries change under them.
    std::shared_ptr<std::vector<CFindData>> m_pEntries;
};
