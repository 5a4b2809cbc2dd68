// CServerConnection: putting the current listing on screen — folder combo, rows with icons and columns, the
// desktop filter bar and the status counts.
//
// Listings run to a million entries, and every keystroke in the filter bar shows the listing again. What the
// filters need is derived from the records once per listing (ListingDigest.h); a display is then one pass over
// that digest, and costs a few bytes per shown row: the list keeps each row's listing position and image, and
// the texts and icons are made from the records only for the rows on screen.

#include "ServerConnection.h"

#include "ListCtrlEx.h"
#include "ListingDigest.h"
#include "ListingFilter.h"
#include "ListingSort.h"
#include "ftp/Text.h"
#include "ftp/TextHelpers.h"
#include "platform/ImageList.h"
#include "platform/Shell.h"
#include "platform/StatusPanes.h"
#include "platform/TimeText.h"
#include "platform/WaitCursor.h"

#include <QComboBox>
#include <QLineEdit>

#include <algorithm>
#include <limits>
#include <string_view>

namespace
{

QString Q(std::wstring_view str)
{
    return QString::fromWCharArray(str.data(), static_cast<qsizetype>(str.size()));
}

QString Q(const std::wstring& str)
{
    return Q(std::wstring_view(str));
}

// Listing texts are mostly one byte a character: those convert without a trip through wide characters. Bytes
// of names that are not UTF-8 show as the Latin-1 characters they nearly always are (nsFTP::ReadableName).
QString Q(const nsFTP::CSharedText& str)
{
    if (str.IsNarrow())
    {
        const std::string_view strBytes = str.Narrow();
        return QString::fromLatin1(strBytes.data(), static_cast<qsizetype>(strBytes.size()));
    }
    return Q(nsFTP::ReadableName(str.Wide()));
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

// The Size column: an empty file says so ("0 B"); a size the server did not give, or a folder's, is blank.
QString SizeColumnText(const CListingRecord& record)
{
    if (record.m_nSize == 0 && record.m_nDirectory == 0) return QStringLiteral("0 B");
    return Q(FormatSizeText(record.m_nSize));
}

// The texts and icons of the shown rows, made from the connection's listing when the list shows them. Rows stand
// for positions in the listing they were shown from: once the connection has another listing (or is gone), they
// show nothing rather than other records.
class CListingRows final : public IListRowSource
{
public:
    CListingRows(std::weak_ptr<const char> pAlive, const std::vector<CListingRecord>& vListing,
                 const std::uint64_t& nGeneration)
        : m_pAlive(std::move(pAlive)), m_vListing(vListing), m_nGeneration(nGeneration), m_nShown(nGeneration)
    {
    }

    QString Text(std::uint32_t nPosition, int nCol) const override
    {
        const auto pAlive = m_pAlive.lock();
        const CListingRecord* pRecord = Record(pAlive, nPosition);
        if (pRecord == nullptr) return {};
        switch (nCol)
        {
        case 0:
            return Q(pRecord->m_strRawName);
        case 1:
            return Q(m_time.Format(pRecord->m_ftModified));
        case 2:
            return SizeColumnText(*pRecord);
        case 3:
            return Q(pRecord->m_strAttributes);
        case 4:
            return Q(pRecord->m_strOwner);
        default:
            return {};
        }
    }

    bool ItemTextMatches(std::uint32_t nPosition, std::u32string_view strText, bool fFold, bool fWhole) const override
    {
        const auto pAlive = m_pAlive.lock();
        const CListingRecord* pRecord = Record(pAlive, nPosition);
        return pRecord != nullptr &&
               ::ItemTextMatches(nsFTP::ReadableName(pRecord->m_strRawName.Wide()), strText, fFold, fWhole);
    }

    // Folders first, names in natural order, sizes and times by value: from the records, not their texts.
    std::vector<std::uint32_t> SortOrder(const std::vector<std::uint32_t>& vPositions, int nCol,
                                         bool fDescending) const override
    {
        const auto pAlive = m_pAlive.lock();
        const bool fValid = pAlive && m_nGeneration == m_nShown &&
                            std::all_of(vPositions.begin(), vPositions.end(),
                                        [this](std::uint32_t n) { return n < m_vListing.size(); });
        if (!fValid) return IListRowSource::SortOrder(vPositions, nCol, fDescending);
        return SortListingRows(m_vListing, vPositions, nCol, fDescending);
    }

    // The shell's icon for a file named like the record's display name, a folder when the record is one.
    QIcon Icon(std::uint32_t nPosition, int nImageSize) const
    {
        const auto pAlive = m_pAlive.lock();
        const CListingRecord* pRecord = Record(pAlive, nPosition);
        if (pRecord == nullptr) return {};
        return nsShell::IconForName(Q(pRecord->m_strDisplayName), pRecord->m_nDirectory != 0,
                                    nImageSize >= CImageList::kLarge ? nsShell::EIconSize::Large
                                                                     : nsShell::EIconSize::Small,
                                    pRecord->m_nLink != 0);
    }

private:
    // pAlive holds the connection's life token while the record is used.
    const CListingRecord* Record(const std::shared_ptr<const char>& pAlive, std::uint32_t nPosition) const
    {
        if (!pAlive || m_nGeneration != m_nShown || nPosition >= m_vListing.size()) return nullptr;
        return &m_vListing[nPosition];
    }

    std::weak_ptr<const char> m_pAlive;
    // The connection's; read only while m_pAlive can be locked.
    const std::vector<CListingRecord>& m_vListing;
    const std::uint64_t& m_nGeneration;
    std::uint64_t m_nShown;
    // The zone as it was when the listing was shown.
    CLocalTimeText m_time;
};

// The four text columns after the name, and the row's link to its record.
void SetColumns(CListCtrlEx& list, int nRow, const CListingRecord& record, std::uint32_t nPosition)
{
    list.SetItemText(nRow, 1, Q(FormatLocalTimeText(record.m_ftModified)));
    list.SetItemText(nRow, 2, SizeColumnText(record));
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
    // Each item shows its folder as people read it and keeps the exact path (escaped bytes and all) as its data,
    // which is what the server is asked for.
    const std::wstring strFolder = GetCurrentFolder();
    const auto add = [&combo](const std::wstring& strPath, int nAt)
    { combo.insertItem(nAt, Q(nsFTP::ReadableName(strPath)), Q(strPath)); };
    for (size_t p = strFolder.find(L'/'); p != std::wstring::npos; p = strFolder.find(L'/', p + 1))
        add(p == 0 ? std::wstring(L"/") : strFolder.substr(0, p), combo.count());
    if (strFolder != L"/") add(strFolder, combo.count());
    if (FindPrefix(combo, Q(nsFTP::ReadableName(m_strHomeFolder))) < 0) add(m_strHomeFolder, 0);
    // Searching from item 1 and wrapping round, as the combo's own prefix selection does.
    combo.setCurrentIndex(combo.count() == 0 ? -1 : FindPrefix(combo, Q(nsFTP::ReadableName(strFolder)), 1));
}

bool CServerConnection::PassesFilter(const std::wstring& strRawName, bool fDirectory)
{
    std::vector<CListingRecord> vRecord(1);
    vRecord[0].m_strRawName = strRawName;
    vRecord[0].m_nDirectory = fDirectory ? 1 : 0;
    CListingDigest digest(vRecord);
    CListingFilter filter(m_pFilterText, m_pKindFilter, m_pTypeFilter);
    const bool fPasses = filter.Passes(digest, digest.Entry(0));
    filter.AddTypes(digest, false);
    return fPasses;
}

void CServerConnection::FillRow(CImageList& large, const CListingRecord& record, CListCtrlEx& list, CImageList& small,
                                std::uint32_t nPosition)
{
    const QString strName = Q(record.m_strDisplayName);
    const bool fFolder = record.m_nDirectory != 0;
    const bool fLink = record.m_nLink != 0;
    const int nImage = large.Add(nsShell::IconForName(strName, fFolder, nsShell::EIconSize::Large, fLink));
    small.Add(nsShell::IconForName(strName, fFolder, nsShell::EIconSize::Small, fLink));
    // Appended at the true end: a fixed position such as 65535 would put the rows of longer listings in the middle
    // and in reverse order.
    const int nRow = list.InsertItem(list.GetItemCount(), Q(record.m_strRawName), nImage);
    SetColumns(list, nRow, record, nPosition);
}

void CServerConnection::FillFoundRow(const std::wstring& strParent, const CListingRecord& record, CListCtrlEx& list,
                                     CImageList& small, std::uint32_t nPosition)
{
    const int nImage = small.Add(nsShell::IconForName(Q(record.m_strDisplayName), record.m_nDirectory != 0,
                                                      nsShell::EIconSize::Small, record.m_nLink != 0));
    // A phone's narrow column cuts a path at its end, which is the name: there the name comes first.
    const QString strText = list.GetProgramKind() == EProgramKind::Handheld
                                ? Q(nsFTP::ReadableName(record.m_strRawName.Wide())) + QStringLiteral(" \u2014 ") +
                                      Q(nsFTP::ReadableName(strParent.empty() ? std::wstring(L"/") : strParent))
                                : Q(nsFTP::ReadableName(JoinRemotePath(strParent, record.m_strRawName.Wide())));
    const int nRow = list.InsertItem(list.GetItemCount(), strText, nImage);
    SetColumns(list, nRow, record, nPosition);
}

void CServerConnection::ShowListing(QComboBox& combo, CListCtrlEx& list, CImageList& large, CImageList& small)
{
    // The folder may take a PWD, and a failure a message box; the rows on screen stay as they are until they are
    // replaced in one step at the end.
    FillFolderCombo(combo);

    const auto pRows = std::make_shared<CListingRows>(m_pAlive, m_vListing, m_nListingGeneration);
    // Fresh image lists on every display, so icons never pile up. One image per shown row in each, the same index
    // in both; the icons are looked up when a row is on screen.
    large.RemoveAll();
    small.RemoveAll();
    const auto icon = [pRows](std::uint32_t nPosition, int nImageSize) { return pRows->Icon(nPosition, nImageSize); };
    large.SetResolver(icon);
    small.SetResolver(icon);
    list.SetImageList(&large, CListCtrlEx::EImageList::Normal);
    list.SetImageList(&small, CListCtrlEx::EImageList::Small);

    // Made once per listing; the filter reads the digest rather than the records.
    if (!m_pDigest || m_nDigestGeneration != m_nListingGeneration)
    {
        // The old one goes first: for a million records it holds tens of megabytes.
        m_pDigest.reset();
        m_pDigest = std::make_shared<CListingDigest>(m_vListing);
        m_nDigestGeneration = m_nListingGeneration;
    }
    CListingDigest& digest = *m_pDigest;
    CListingFilter filter(m_pFilterText, m_pKindFilter, m_pTypeFilter);
    std::vector<CListRow> vRows;
    vRows.reserve(digest.Size());
    // 64-bit counts: folders of 2 GiB and more are ordinary.
    std::int64_t nDirectories = 0, nFiles = 0, nBytes = 0;
    for (std::size_t i = 0; i < digest.Size(); ++i)
    {
        const CListingDigest::CEntry& entry = digest.Entry(i);
        if (!filter.Passes(digest, entry)) continue;
        if (!entry.fLink) ++(entry.fDirectory ? nDirectories : nFiles);
        AddBytes(nBytes, entry.nSize);
        const auto nPosition = static_cast<std::uint32_t>(i);
        small.AddDeferred(nPosition);
        vRows.push_back(CListRow{nPosition, large.AddDeferred(nPosition)});
    }
    // With "Show All Types" selected the types are collected anew.
    filter.AddTypes(digest, true);
    list.SetRows(pRows, vRows);

    nsUi::SetStatusPaneText(1, QStringLiteral("Directories: %1").arg(nDirectories));
    nsUi::SetStatusPaneText(2, QStringLiteral("Files: %1").arg(nFiles));
    nsUi::SetStatusPaneText(3, QStringLiteral("%1 bytes").arg(nBytes));
    // Until the next listing: the counts above are not the folder's.
    nsUi::SetStatusPaneText(CStatusBarPanes::kListingNotePane,
                            m_fListingCutShort ? QString::fromLatin1(kListingCutShortText) : QString());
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
    const QVariant path = combo.currentData();
    const QString strPath = path.isValid() ? path.toString() : combo.currentText();
    if (ChangeFolder(strPath.toStdWString())) Refresh(combo, list, large, small);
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
