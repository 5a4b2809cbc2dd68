// CServerConnection: putting the current listing on screen — folder combo, rows with icons and columns, the
// desktop filter bar and the status counts.
//
// Listings run to a million entries, and every keystroke in the filter bar shows the listing again, so a display
// is one pass over the records that costs a few hash look-ups each and a few bytes per shown row: the list keeps
// each row's listing position and image, and the texts are made from the records only for the rows on screen.
// Icons are looked up once per kind of file, and only once a row of that kind is on screen.

#include "ServerConnection.h"

#include "ListCtrlEx.h"
#include "ListingFilter.h"
#include "ftp/TextHelpers.h"
#include "platform/ImageList.h"
#include "platform/Shell.h"
#include "platform/StatusPanes.h"
#include "platform/TimeText.h"
#include "platform/WaitCursor.h"

#include <QComboBox>
#include <QLineEdit>

#include <limits>
#include <string_view>

namespace
{

QString Q(std::wstring_view str)
{
    return QString::fromWCharArray(str.data(), static_cast<qsizetype>(str.size()));
}

// The combo's own prefix search: the first item that begins with the text, letter case aside.
int FindPrefix(const QComboBox& combo, const QString& strPrefix, int nFrom = 0)
{
    const int nCount = combo.count();
    for (int i = 0; i < nCount; ++i)
    {
        const int nItem = (nFrom + i) % nCount;
        if (combo.itemText(nItem).startsWith(strPrefix, Qt::CaseInsensitive)) return nItem;
    }
    return -1;
}

// The texts and icons of the shown rows, made from the connection's listing when the list shows them. The
// listing is held weakly: once the connection is gone, its rows show nothing.
class CListingRows final : public IListRowSource
{
public:
    explicit CListingRows(std::weak_ptr<const std::vector<CListingRecord>> pListing) : m_pListing(std::move(pListing))
    {
    }

    QString Text(std::uint32_t nPosition, int nCol) const override
    {
        const std::shared_ptr<const std::vector<CListingRecord>> pListing = m_pListing.lock();
        if (!pListing || nPosition >= pListing->size()) return {};
        const CListingRecord& record = (*pListing)[nPosition];
        switch (nCol)
        {
        case 0:
            return Q(record.m_strRawName);
        case 1:
            return Q(m_time.Format(record.m_ftModified));
        case 2:
            return Q(FormatSizeText(record.m_nSize));
        case 3:
            return Q(record.m_strAttributes);
        case 4:
            return Q(record.m_strOwner);
        default:
            return {};
        }
    }

    // The shell's icon for a file named like the record's display name, a folder when the record is one.
    QIcon Icon(std::uint32_t nPosition, int nImageSize) const
    {
        const std::shared_ptr<const std::vector<CListingRecord>> pListing = m_pListing.lock();
        if (!pListing || nPosition >= pListing->size()) return {};
        const CListingRecord& record = (*pListing)[nPosition];
        return nsShell::IconForName(Q(record.m_strDisplayName), record.m_nDirectory != 0,
                                    nImageSize >= CImageList::kLarge ? nsShell::EIconSize::Large
                                                                     : nsShell::EIconSize::Small);
    }

private:
    std::weak_ptr<const std::vector<CListingRecord>> m_pListing;
    // The zone as it was when the listing was shown.
    CLocalTimeText m_time;
};

// The four text columns after the name, and the row's link to its record.
void SetColumns(CListCtrlEx& list, int nRow, const CListingRecord& record, std::uint32_t nPosition)
{
    list.SetItemText(nRow, 1, Q(FormatLocalTimeText(record.m_ftModified)));
    list.SetItemText(nRow, 2, Q(FormatSizeText(record.m_nSize)));
    list.SetItemText(nRow, 3, Q(record.m_strAttributes));
    list.SetItemText(nRow, 4, Q(record.m_strOwner));
    list.SetItemData(nRow, nPosition);
}

// Sizes the server could not give are negative (-1); servers can also give sizes whose sum no counter holds.
void AddBytes(std::int64_t& nBytes, std::int64_t nSize)
{
    if (nSize <= 0) return;
    constexpr std::int64_t nMax = std::numeric_limits<std::int64_t>::max();
    nBytes = nSize > nMax - nBytes ? nMax : nBytes + nSize;
}

} // namespace

void CServerConnection::FillFolderCombo(QComboBox& combo)
{
    combo.clear();
    const QString strFolder = Q(GetCurrentFolder());
    QStringList vItems;
    for (qsizetype p = strFolder.indexOf(u'/'); p >= 0; p = strFolder.indexOf(u'/', p + 1))
        vItems.append(p == 0 ? QStringLiteral("/") : strFolder.left(p));
    if (strFolder != QStringLiteral("/")) vItems.append(strFolder);
    combo.addItems(vItems);
    const QString strHome = Q(m_strHomeFolder);
    if (FindPrefix(combo, strHome) < 0) combo.insertItem(0, strHome);
    // Searching from item 1 and wrapping round, as the combo's own prefix selection does.
    combo.setCurrentIndex(combo.count() == 0 ? -1 : FindPrefix(combo, strFolder, 1));
}

bool CServerConnection::PassesFilter(const std::wstring& strRawName, bool fDirectory)
{
    CListingFilter filter(m_pFilterText, m_pKindFilter, m_pTypeFilter, false);
    const bool fPasses = filter.Passes(strRawName, fDirectory);
    filter.AddTypes();
    return fPasses;
}

void CServerConnection::FillRow(CImageList& large, const CListingRecord& record, CListCtrlEx& list, CImageList& small,
                                std::uint32_t nPosition)
{
    const QString strName = Q(record.m_strDisplayName);
    const bool fFolder = record.m_nDirectory != 0;
    const int nImage = large.Add(nsShell::IconForName(strName, fFolder, nsShell::EIconSize::Large));
    small.Add(nsShell::IconForName(strName, fFolder, nsShell::EIconSize::Small));
    // Appended at the true end: a fixed position such as 65535 would put the rows of longer listings in the middle
    // and in reverse order.
    const int nRow = list.InsertItem(list.GetItemCount(), Q(record.m_strRawName), nImage);
    SetColumns(list, nRow, record, nPosition);
}

void CServerConnection::FillFoundRow(const std::wstring& strParent, const CListingRecord& record, CListCtrlEx& list,
                                     CImageList& small, std::uint32_t nPosition)
{
    const int nImage = small.Add(
        nsShell::IconForName(Q(record.m_strDisplayName), record.m_nDirectory != 0, nsShell::EIconSize::Small));
    const int nRow = list.InsertItem(list.GetItemCount(), Q(JoinRemotePath(strParent, record.m_strRawName)), nImage);
    SetColumns(list, nRow, record, nPosition);
}

void CServerConnection::ShowListing(QComboBox& combo, CListCtrlEx& list, CImageList& large, CImageList& small)
{
    // The rows on screen go in one step at the end; until then they stay as they were, icons included.
    FillFolderCombo(combo);

    const auto pRows =
        std::make_shared<CListingRows>(std::shared_ptr<const std::vector<CListingRecord>>(m_pAlive, &m_vListing));
    // Fresh image lists on every display, so icons never pile up. One image per shown row in each, the same index
    // in both; the icons are looked up when a row is on screen.
    large.RemoveAll();
    small.RemoveAll();
    const auto icon = [pRows](std::uint32_t nPosition, int nImageSize) { return pRows->Icon(nPosition, nImageSize); };
    large.SetResolver(icon);
    small.SetResolver(icon);
    list.SetImageList(&large, CListCtrlEx::EImageList::Normal);
    list.SetImageList(&small, CListCtrlEx::EImageList::Small);

    // With "Show All Types" selected the types are collected anew.
    CListingFilter filter(m_pFilterText, m_pKindFilter, m_pTypeFilter, true);
    std::vector<CListRow> vRows;
    vRows.reserve(m_vListing.size());
    // 64-bit counts: folders of 2 GiB and more are ordinary.
    std::int64_t nDirectories = 0, nFiles = 0, nBytes = 0;
    for (std::size_t i = 0; i < m_vListing.size(); ++i)
    {
        const CListingRecord& record = m_vListing[i];
        if (!filter.Passes(record.m_strRawName, record.m_nDirectory != 0)) continue;
        if (!record.m_nLink) ++(record.m_nDirectory ? nDirectories : nFiles);
        AddBytes(nBytes, record.m_nSize);
        const auto nPosition = static_cast<std::uint32_t>(i);
        small.AddDeferred(nPosition);
        vRows.push_back(CListRow{nPosition, large.AddDeferred(nPosition)});
    }
    filter.AddTypes();
    list.SetRows(pRows, vRows);

    nsUi::SetStatusPaneText(1, QStringLiteral("Directories: %1").arg(nDirectories));
    nsUi::SetStatusPaneText(2, QStringLiteral("Files: %1").arg(nFiles));
    nsUi::SetStatusPaneText(3, QStringLiteral("%1 bytes").arg(nBytes));
}

void CServerConnection::Refresh(QComboBox& combo, CListCtrlEx& list, CImageList& large, CImageList& small)
{
    if (!IsConnected()) return;
    CWaitCursor wait;
    ReadListing();
    ShowListing(combo, list, large, small);
}

void CServerConnection::GoToSelectedFolder(QComboBox& combo, CListCtrlEx& list, CImageList& large, CImageList& small)
{
    if (combo.currentIndex() < 0) return;
    if (ChangeFolder(combo.currentText().toStdWString())) Refresh(combo, list, large, small);
}

bool CServerConnection::GetTargetFolder(const CListCtrlEx& list, std::wstring& strFolder)
{
    if (!IsConnected()) return false;
    const int nRow = list.GetFirstSelectedItem();
    if (nRow >= 0)
    {
        const std::uint32_t nPosition = list.GetItemData(nRow);
        if (nPosition < m_vListing.size() && m_vListing[nPosition].m_nDirectory)
        {
            const CListingRecord& record = m_vListing[nPosition];
            strFolder = JoinRemotePath(record.m_strFolderPath, record.m_strDisplayName);
            return true;
        }
    }
    strFolder = GetCurrentFolder();
    return true;
}
