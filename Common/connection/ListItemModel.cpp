/*
 * Keeps the list's rows in one flat table model that every view mode shows. Each CRow holds item
 * data, an image index and either an index into m_vTexts or kFromSource, in which case Text asks
 * m_pSource for the text every time it is needed. OwnTexts turns a source row into one with stored
 * texts before a text or its item data changes. SortedOrder uses the source's own order while
 * every row comes from it, and SetSourceRows applies the remembered sort column to each new set of
 * rows.
 */
#include "ListItemModel.h"

#include "platform/ImageList.h"

#include "ListingSort.h"

#include <algorithm>
#include <numeric>

CListItemModel::CListItemModel(QObject* pParent) : QAbstractTableModel(pParent) {}

int CListItemModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: any valid parent has no rows, so no row has rows below it.
    return parent.isValid() ? 0 : static_cast<int>(m_vRows.size());
}

int CListItemModel::columnCount(const QModelIndex& parent) const
{
    // The placeholder column has no heading, because headerData checks GetColumnCount, and it
    // stays headless until InsertColumn replaces it.
    return parent.isValid() ? 0 : std::max(1, GetColumnCount());
}

QVariant CListItemModel::data(const QModelIndex& index, int nRole) const
{
    if (!index.isValid() || !IsRow(index.row())) return {};
    const CRow& row = m_vRows[static_cast<size_t>(index.row())];
    const int nCol = index.column();
    switch (nRole)
    {
    case Qt::DisplayRole:
        return Text(index.row(), nCol);
    case Qt::DecorationRole:
    {
        if (nCol != 0) return {};
        // The QPointer reads null once the image list is deleted, so its icons simply stop. A null
        // icon gives no decoration at all rather than an empty QIcon.
        const CImageList* pList = m_fLargeIcons ? m_pLarge.data() : m_pSmall.data();
        if (pList == nullptr) return {};
        const QIcon icon = pList->Icon(row.nImage);
        return icon.isNull() ? QVariant() : QVariant(icon);
    }
    case Qt::TextAlignmentRole:
        // Left is the views' own default; returning it would also undo the icon view's centred captions.
        if (nCol < GetColumnCount() && m_vColumns[static_cast<size_t>(nCol)].align != Qt::AlignLeft)
            return QVariant(m_vColumns[static_cast<size_t>(nCol)].align | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant CListItemModel::headerData(int nSection, Qt::Orientation orientation, int nRole) const
{
    // Only inserted columns have headings. The placeholder column and vertical headers get none.
    if (orientation != Qt::Horizontal || nSection < 0 || nSection >= GetColumnCount()) return {};
    const CColumn& column = m_vColumns[static_cast<size_t>(nSection)];
    if (nRole == Qt::DisplayRole) return column.strHeading;
    if (nRole == Qt::TextAlignmentRole) return QVariant(column.align | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags CListItemModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (m_fDragEnabled) flags |= Qt::ItemIsDragEnabled;
    return flags;
}

int CListItemModel::InsertColumn(int nCol, const QString& strHeading, Qt::Alignment align)
{
    // Positions past the end append and negative ones insert at the front: with 3 columns, nCol 7
    // becomes 3.
    nCol = std::clamp(nCol, 0, GetColumnCount());
    // The first column replaces the placeholder that columnCount() reports while there is none.
    const bool fFirst = m_vColumns.empty();
    // Column 0 always shows the item text; the texts of later columns move with their columns. The source knows
    // nothing of the new column, so its rows take their texts first (columns come before rows in practice).
    const bool fShift = nCol > 0;
    if (fShift)
    {
        // OwnTexts runs before the column exists, so it makes texts for the old columnCount()
        // columns, which the loop below then shifts.
        for (CRow& row : m_vRows)
            OwnTexts(row);
    }
    // The count stays 1 for the first column, so no column is announced as inserted. The
    // headerDataChanged below shows its heading instead.
    if (!fFirst) beginInsertColumns(QModelIndex(), nCol, nCol);
    m_vColumns.insert(m_vColumns.begin() + nCol, CColumn{strHeading, align});
    if (fShift)
    {
        // Vectors no longer than nCol hold nothing from nCol on, so they need no shift; this also
        // skips the emptied slots of removed rows. For example, {name, size} with a column
        // inserted at 1 becomes {name, "", size}.
        for (std::vector<QString>& vTexts : m_vTexts)
        {
            if (static_cast<int>(vTexts.size()) > nCol) vTexts.insert(vTexts.begin() + nCol, QString());
        }
    }
    if (fFirst)
        emit headerDataChanged(Qt::Horizontal, 0, 0);
    else
        endInsertColumns();
    return nCol;
}

int CListItemModel::InsertRow(int nRow, const QString& strText, int nImage)
{
    if (nRow < 0) return -1;
    nRow = std::min(nRow, rowCount());
    beginInsertRows(QModelIndex(), nRow, nRow);
    // The texts go at the end of m_vTexts whatever the row's position, so no other row's index
    // into it moves. The row starts with only its item text, and with item data 0.
    m_vTexts.push_back({strText});
    m_vRows.insert(m_vRows.begin() + nRow, CRow{0, nImage, static_cast<std::int32_t>(m_vTexts.size() - 1)});
    endInsertRows();
    return nRow;
}

void CListItemModel::RemoveAll()
{
    beginResetModel();
    m_vRows.clear();
    m_vTexts.clear();
    m_pSource.reset();
    endResetModel();
}

bool CListItemModel::RemoveRows(int nRow, int nCount)
{
    // With 5 rows, (3, 2) removes rows 3 and 4, while (3, 3) fails because only two rows start at
    // row 3.
    if (nCount <= 0 || !IsRow(nRow) || nCount > rowCount() - nRow) return false;
    beginRemoveRows(QModelIndex(), nRow, nRow + nCount - 1);
    const auto itFirst = m_vRows.begin() + nRow;
    for (auto it = itFirst; it != itFirst + nCount; ++it)
    {
        // Texts stay where they are (other rows index them by position) but give their memory back.
        if (it->nTexts != kFromSource) std::vector<QString>().swap(m_vTexts[static_cast<size_t>(it->nTexts)]);
    }
    // The emptied slots stay in m_vTexts until RemoveAll or SetSourceRows clears it.
    m_vRows.erase(itFirst, itFirst + nCount);
    endRemoveRows();
    return true;
}

void CListItemModel::SetSourceRows(std::shared_ptr<const IListRowSource> pSource, const std::vector<CListRow>& vRows)
{
    // A single reset rebuilds the views once, however many rows there are, and it drops the
    // selection.
    beginResetModel();
    m_vRows.clear();
    m_vTexts.clear();
    m_vRows.reserve(vRows.size());
    for (const CListRow& row : vRows)
        m_vRows.push_back(CRow{row.nData, row.nImage, kFromSource});
    m_pSource = std::move(pSource);
    // A sort chosen earlier, even on an empty list, applies to every new set of rows. With all
    // rows from the source, SortedOrder asks the source.
    if (m_nSortColumn >= 0)
    {
        const std::vector<std::uint32_t> vOrder = SortedOrder();
        std::vector<CRow> vSorted;
        vSorted.reserve(m_vRows.size());
        for (const std::uint32_t nOld : vOrder)
            vSorted.push_back(m_vRows[nOld]);
        m_vRows = std::move(vSorted);
    }
    endResetModel();
}

std::vector<std::uint32_t> CListItemModel::SortedOrder() const
{
    const bool fDescending = m_eSortOrder == Qt::DescendingOrder;
    // Once any row holds texts of its own, all rows are sorted by the texts they show.
    const bool fFromSource = m_pSource && std::all_of(m_vRows.begin(), m_vRows.end(),
                                                      [](const CRow& row) { return row.nTexts == kFromSource; });
    if (fFromSource)
    {
        std::vector<std::uint32_t> vData;
        vData.reserve(m_vRows.size());
        for (const CRow& row : m_vRows)
            vData.push_back(row.nData);
        std::vector<std::uint32_t> vOrder = m_pSource->SortOrder(vData, m_nSortColumn, fDescending);
        if (vOrder.size() == m_vRows.size()) return vOrder;
    }
    // Rows of their own: by their texts.
    std::vector<std::wstring> vTexts;
    vTexts.reserve(m_vRows.size());
    for (int nRow = 0; nRow < rowCount(); ++nRow)
        vTexts.push_back(Text(nRow, m_nSortColumn).toStdWString());
    std::vector<std::uint32_t> vOrder(m_vRows.size());
    std::iota(vOrder.begin(), vOrder.end(), 0u);
    // A stable sort keeps rows with equal texts in their given order. Reversing afterwards for
    // descending puts such ties in reverse, so equal rows 1 and 2 come out as 2, 1.
    std::stable_sort(vOrder.begin(), vOrder.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return NaturalCompare(vTexts[a], vTexts[b]) < 0; });
    if (fDescending) std::reverse(vOrder.begin(), vOrder.end());
    return vOrder;
}

void CListItemModel::sort(int nCol, Qt::SortOrder order)
{
    // A negative or too-large column turns sorting off. Because the check uses columnCount(),
    // column 0 can be sorted before any column is inserted.
    m_nSortColumn = nCol >= 0 && nCol < columnCount() ? nCol : -1;
    m_eSortOrder = order;
    // The column and order are kept even when nothing moves now, so SetSourceRows sorts the next
    // rows by them.
    if (m_nSortColumn < 0 || m_vRows.size() < 2) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const std::vector<std::uint32_t> vOrder = SortedOrder();
    std::vector<CRow> vSorted;
    vSorted.reserve(m_vRows.size());
    // vNewRow maps each old row to its new row, the inverse of vOrder: vOrder {2, 0, 1} gives
    // vNewRow {1, 2, 0}.
    std::vector<int> vNewRow(m_vRows.size());
    for (std::size_t n = 0; n < vOrder.size(); ++n)
    {
        vSorted.push_back(m_vRows[vOrder[n]]);
        vNewRow[vOrder[n]] = static_cast<int>(n);
    }
    m_vRows = std::move(vSorted);
    // The selection and the current row stay on their rows.
    const QModelIndexList vFrom = persistentIndexList();
    QModelIndexList vTo;
    vTo.reserve(vFrom.size());
    for (const QModelIndex& from : vFrom)
        vTo.append(index(vNewRow[static_cast<std::size_t>(from.row())], from.column()));
    changePersistentIndexList(vFrom, vTo);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

std::vector<QString>& CListItemModel::OwnTexts(CRow& row)
{
    // Texts are made for every column that exists now; without a source they are empty.
    if (row.nTexts == kFromSource)
    {
        std::vector<QString> vTexts;
        for (int nCol = 0; nCol < columnCount(); ++nCol)
            vTexts.push_back(m_pSource ? m_pSource->Text(row.nData, nCol) : QString());
        // Appending leaves every other row's index valid. The returned reference holds only until
        // m_vTexts grows again, so callers use it at once.
        m_vTexts.push_back(std::move(vTexts));
        row.nTexts = static_cast<std::int32_t>(m_vTexts.size() - 1);
    }
    return m_vTexts[static_cast<size_t>(row.nTexts)];
}

bool CListItemModel::SetText(int nRow, int nCol, const QString& strText)
{
    if (!IsRow(nRow) || nCol < 0 || nCol >= columnCount()) return false;
    std::vector<QString>& vTexts = OwnTexts(m_vRows[static_cast<size_t>(nRow)]);
    // Rows from InsertRow hold only their item text, so the vector grows on demand. Shorter
    // vectors read as empty past their end.
    if (static_cast<int>(vTexts.size()) <= nCol) vTexts.resize(static_cast<size_t>(nCol) + 1);
    vTexts[static_cast<size_t>(nCol)] = strText;
    const QModelIndex cell = index(nRow, nCol);
    emit dataChanged(cell, cell, {Qt::DisplayRole});
    return true;
}

QString CListItemModel::Text(int nRow, int nCol) const
{
    if (!IsRow(nRow) || nCol < 0) return {};
    const CRow& row = m_vRows[static_cast<size_t>(nRow)];
    if (row.nTexts == kFromSource)
        return m_pSource && nCol < columnCount() ? m_pSource->Text(row.nData, nCol) : QString();
    const std::vector<QString>& vTexts = m_vTexts[static_cast<size_t>(row.nTexts)];
    return nCol < static_cast<int>(vTexts.size()) ? vTexts[static_cast<size_t>(nCol)] : QString();
}

bool CListItemModel::SetItemData(int nRow, std::uint32_t nData)
{
    if (!IsRow(nRow)) return false;
    CRow& row = m_vRows[static_cast<size_t>(nRow)];
    // The source makes a row's texts from its item data; the row keeps the texts it shows.
    OwnTexts(row);
    row.nData = nData;
    return true;
}

std::uint32_t CListItemModel::ItemData(int nRow) const
{
    return IsRow(nRow) ? m_vRows[static_cast<size_t>(nRow)].nData : 0;
}

int CListItemModel::Image(int nRow) const
{
    return IsRow(nRow) ? m_vRows[static_cast<size_t>(nRow)].nImage : -1;
}

bool CListItemModel::ItemTextMatches(int nRow, const QString& strText, std::u32string_view strKey,
                                     Qt::CaseSensitivity cs, bool fWhole) const
{
    const CRow& row = m_vRows[static_cast<size_t>(nRow)];
    // Source rows compare against strKey without making their text. Rows with stored texts compare
    // QStrings, where fWhole means equal and otherwise a prefix.
    if (row.nTexts == kFromSource)
        return m_pSource && m_pSource->ItemTextMatches(row.nData, strKey, cs == Qt::CaseInsensitive, fWhole);
    const QString strItem = Text(nRow, 0);
    return fWhole ? strItem.compare(strText, cs) == 0 : strItem.startsWith(strText, cs);
}

int CListItemModel::Find(const QString& strText, int nStartAfter) const
{
    // One folded key serves every row. The search starts right after nStartAfter, so -1 starts at
    // row 0.
    const std::u32string strKey = MatchKey(strText, true);
    for (int nRow = std::max(0, nStartAfter + 1); nRow < rowCount(); ++nRow)
    {
        if (ItemTextMatches(nRow, strText, strKey, Qt::CaseInsensitive, true)) return nRow;
    }
    return -1;
}

QModelIndexList CListItemModel::match(const QModelIndex& start, int nRole, const QVariant& value, int nHits,
                                      Qt::MatchFlags flags) const
{
    // Only what the views ask for is answered here: item texts that begin with the typed text.
    if (nRole != Qt::DisplayRole || !start.isValid() || start.column() != 0 || (flags & Qt::MatchRecursive) ||
        (flags & Qt::MatchTypeMask) != Qt::MatchStartsWith)
        return QAbstractTableModel::match(start, nRole, value, nHits, flags);
    const QString strText = value.toString();
    const Qt::CaseSensitivity cs = (flags & Qt::MatchCaseSensitive) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const std::u32string strKey = MatchKey(strText, cs == Qt::CaseInsensitive);
    QModelIndexList vFound;
    const int nRows = rowCount();
    const int nFrom = start.row();
    // From the start to the end, then (wrapping) from the top to the start.
    for (int n = 0; n < ((flags & Qt::MatchWrap) ? nRows : nRows - nFrom); ++n)
    {
        // With 5 rows from row 3, MatchWrap visits rows 3, 4, 0, 1 and 2; without it only rows 3
        // and 4.
        const int nRow = (nFrom + n) % nRows;
        if (!ItemTextMatches(nRow, strText, strKey, cs, false)) continue;
        vFound.append(index(nRow, 0));
        if (nHits != -1 && vFound.size() == nHits) break;
    }
    return vFound;
}

void CListItemModel::SetImageList(CImageList* pList, bool fLarge)
{
    QPointer<CImageList>& pOld = fLarge ? m_pLarge : m_pSmall;
    // Each display sets the same lists again; telling the views about every row then costs more than the display.
    if (pOld == pList) return;
    pOld = pList;
    IconsChanged();
}

CImageList* CListItemModel::ImageList(bool fLarge) const
{
    return fLarge ? m_pLarge.data() : m_pSmall.data();
}

void CListItemModel::UseLargeIcons(bool fLarge)
{
    if (m_fLargeIcons == fLarge) return;
    m_fLargeIcons = fLarge;
    IconsChanged();
}

void CListItemModel::IconsChanged()
{
    // Only column 0 carries icons. An empty model is skipped, since index(-1, 0) would be invalid.
    if (!m_vRows.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DecorationRole});
}
