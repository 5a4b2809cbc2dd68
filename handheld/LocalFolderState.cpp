#include "LocalFolderState.h"

#include "connection/ListCtrlEx.h"
#include "connection/ListRowSource.h"
#include "ftp/TextHelpers.h"
#include "jobs/work/LocalPath.h"
#include "platform/FileTime.h"
#include "platform/ImageList.h"
#include "platform/Shell.h"
#include "platform/TimeText.h"
#include "platform/WaitCursor.h"

#include <QComboBox>
#include <QFile>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <cwchar>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace
{

struct CDirCloser
{
    void operator()(DIR* pDir) const { ::closedir(pDir); }
};

QString Q(const std::wstring& str)
{
    return QString::fromStdWString(str);
}

// A local path as Qt names files (for the shell's icons and the "open" verb).
QString QtPath(const std::wstring& strPath)
{
    return QFile::decodeName(QByteArray::fromStdString(LocalBytesFromWide(strPath)));
}

CFindData EntryFromStat(std::wstring strName, const struct stat& st, bool fLink)
{
    CFindData entry;
    entry.strName = std::move(strName);
    entry.fLink = fLink;
    if (S_ISDIR(st.st_mode)) entry.nAttributes |= CFindData::kDirectory;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) entry.nAttributes |= CFindData::kReadOnly;
    if (!entry.strName.empty() && entry.strName[0] == L'.') entry.nAttributes |= CFindData::kHidden;
    entry.nLastWriteTime = FileTimeFromTimespec(st.st_mtim).nTicks;
    entry.nSize = S_ISDIR(st.st_mode) || st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
    return entry;
}

// Folders first, then names in the C library's order without regard to case.
bool ComesBefore(const CFindData& a, const CFindData& b)
{
    if (a.IsDirectory() != b.IsDirectory()) return a.IsDirectory();
    return ::wcscasecmp(a.strName.c_str(), b.strName.c_str()) < 0;
}

// The local list's rows: texts and icons from the entries of one display.
class CLocalRows final : public IListRowSource
{
public:
    CLocalRows(std::shared_ptr<const std::vector<CFindData>> pEntries, std::wstring strFolder)
        : m_pEntries(std::move(pEntries)), m_strFolder(std::move(strFolder))
    {
    }

    QString Text(std::uint32_t nIndex, int nCol) const override
    {
        if (nIndex >= m_pEntries->size()) return {};
        const CFindData& entry = (*m_pEntries)[nIndex];
        switch (nCol)
        {
        case 0:
            return Q(entry.strName);
        case 1:
            return Q(m_time.Format(FILETIME{entry.nLastWriteTime}));
        case 2:
            return Q(FormatSizeText(static_cast<std::int64_t>(entry.nSize)));
        default:
            return {};
        }
    }

    // The shell's icon for the file itself. Looked up once per entry, when its row first shows: a folder of
    // thousands of files costs nothing for the rows off screen.
    QIcon Icon(std::uint32_t nIndex)
    {
        if (nIndex >= m_pEntries->size()) return {};
        const auto it = m_icons.constFind(nIndex);
        if (it != m_icons.constEnd()) return it.value();
        const QIcon icon = nsShell::IconForPath(QtPath(JoinLocalPath(m_strFolder, (*m_pEntries)[nIndex].strName)));
        m_icons.insert(nIndex, icon);
        return icon;
    }

private:
    std::shared_ptr<const std::vector<CFindData>> m_pEntries;
    std::wstring m_strFolder;
    CLocalTimeText m_time;
    QHash<std::uint32_t, QIcon> m_icons;
};

} // namespace

bool FindLocalEntries(const std::wstring& strFolder, std::vector<CFindData>& vEntries)
{
    const std::string strBytes = LocalBytesFromWide(strFolder);
    const std::unique_ptr<DIR, CDirCloser> pDir(::opendir(strBytes.c_str()));
    if (!pDir) return false;
    const int fdFolder = ::dirfd(pDir.get());
    for (;;)
    {
        errno = 0;
        const dirent* pEntry = ::readdir(pDir.get());
        if (pEntry == nullptr) break;
        const std::string strName = pEntry->d_name;
        if (strName == "." || strName == "..") continue;
        // The entry itself first; a link is then described by what it leads to, a dangling one as a file.
        struct stat st
        {
        };
        if (::fstatat(fdFolder, strName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue; // gone meanwhile
        const bool fLink = S_ISLNK(st.st_mode);
        if (fLink)
        {
            struct stat target
            {
            };
            if (::fstatat(fdFolder, strName.c_str(), &target, 0) == 0) st = target;
        }
        vEntries.push_back(EntryFromStat(WideFromLocalBytes(strName), st, fLink));
    }
    return true;
}

CLocalFolderState::CLocalFolderState(std::wstring strRoot)
    : m_strCurrentFolder(std::move(strRoot)), m_pEntries(std::make_shared<std::vector<CFindData>>())
{
}

CLocalFolderState::~CLocalFolderState() = default;

bool CLocalFolderState::ReadFolder(const std::wstring& strFolder)
{
    auto pEntries = std::make_shared<std::vector<CFindData>>();
    const bool fRead = FindLocalEntries(strFolder, *pEntries);
    if (!fRead) pEntries->clear();
    std::stable_sort(pEntries->begin(), pEntries->end(), ComesBefore);
    m_pEntries = std::move(pEntries);
    return fRead;
}

void CLocalFolderState::ShowFolder(QComboBox& combo, CListCtrlEx& list, CImageList& large, CImageList& small)
{
    CWaitCursor wait;
    list.DeleteAllItems();
    large.RemoveAll();
    small.RemoveAll();

    // The history gains the folder unless it is where the user already is. Each item keeps the folder's exact
    // bytes beside its text, which cannot spell a name that is not valid UTF-8.
    const QByteArray folder = HistoryData(m_strCurrentFolder);
    if (combo.currentIndex() < 0 || combo.currentData().toByteArray() != folder)
    {
        combo.addItem(Q(m_strCurrentFolder), folder);
        combo.setCurrentIndex(combo.count() - 1);
    }

    // An unreadable folder is shown empty, without a word.
    static_cast<void>(ReadFolder(m_strCurrentFolder));

    const auto pRows = std::make_shared<CLocalRows>(m_pEntries, m_strCurrentFolder);
    const auto icon = [pRows](std::uint32_t nIndex, int) { return pRows->Icon(nIndex); };
    large.SetResolver(icon);
    small.SetResolver(icon);
    list.SetImageList(&large, CListCtrlEx::EImageList::Normal);
    list.SetImageList(&small, CListCtrlEx::EImageList::Small);

    std::vector<CListRow> vRows;
    vRows.reserve(m_pEntries->size());
    for (std::size_t i = 0; i < m_pEntries->size(); ++i)
    {
        const auto nIndex = static_cast<std::uint32_t>(i);
        small.AddDeferred(nIndex);
        vRows.push_back(CListRow{nIndex, large.AddDeferred(nIndex)});
    }
    list.SetRows(pRows, vRows);
}

QByteArray CLocalFolderState::HistoryData(const std::wstring& strFolder)
{
    return QByteArray::fromStdString(LocalBytesFromWide(strFolder));
}

std::wstring CLocalFolderState::HistoryFolder(const QComboBox& combo, int nIndex)
{
    return WideFromLocalBytes(combo.itemData(nIndex).toByteArray().toStdString());
}

const CFindData* CLocalFolderState::EntryForRow(const CListCtrlEx& list, int nRow) const
{
    if (nRow < 0 || nRow >= list.GetItemCount()) return nullptr;
    const std::uint32_t nIndex = list.GetItemData(nRow);
    return nIndex < m_pEntries->size() ? &(*m_pEntries)[nIndex] : nullptr;
}

std::wstring CLocalFolderState::PathOf(const CFindData& entry) const
{
    return JoinLocalPath(m_strCurrentFolder, entry.strName);
}

std::wstring CLocalFolderState::TargetFolder(const CListCtrlEx& list) const
{
    const CFindData* pEntry = EntryForRow(list, list.GetFirstSelectedItem());
    if (pEntry != nullptr && pEntry->IsDirectory()) return PathOf(*pEntry);
    return m_strCurrentFolder;
}
