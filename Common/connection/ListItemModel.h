#pragma once
// The rows of a CListCtrlEx: item text, column texts, image index and 32-bit item data per row, and the column
// headings. All view modes of the control show this one model, so rows and selection are the same in each.
//
// A row either holds its own texts (rows added one by one) or takes them from the list's row source when a view
// asks (rows set in bulk): a long listing then costs a few bytes per row, and texts only for the rows on screen.

#include "ListRowSource.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class CImageList;

class CListItemModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit CListItemModel(QObject* pParent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // At least 1, so that the icon and list views have a column to show before any column is inserted.
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int nRole) const override;
    QVariant headerData(int nSection, Qt::Orientation orientation, int nRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The views' type-to-find asks every row for its text; rows from the source answer without making it.
    QModelIndexList match(const QModelIndex& start, int nRole, const QVariant& value, int nHits,
                          Qt::MatchFlags flags) const override;
    // Orders the rows by a column (the source's order when the rows come from it, see IListRowSource), keeping
    // the selection on the rows it was on; the rows set later come in this order too. nCol -1 leaves the rows
    // in the order they were given from the next time they are set.
    void sort(int nCol, Qt::SortOrder order = Qt::AscendingOrder) override;
    int SortColumn() const { return m_nSortColumn; }
    Qt::SortOrder SortOrder() const { return m_eSortOrder; }

    // nCol beyond the end appends. Column 0 always shows the item text; the texts of later columns move with
    // their columns. Returns the new column's index.
    int InsertColumn(int nCol, const QString& strHeading, Qt::Alignment align);
    int GetColumnCount() const { return static_cast<int>(m_vColumns.size()); }

    // nRow beyond the end appends; negative fails with -1. Returns the new row's index.
    int InsertRow(int nRow, const QString& strText, int nImage);
    void RemoveAll();
    // nCount rows from nRow on; false, with nothing removed, unless all exist.
    bool RemoveRows(int nRow, int nCount);
    // Replaces every row at once (one reset): one row per entry, whose texts pSource makes when asked.
    void SetSourceRows(std::shared_ptr<const IListRowSource> pSource, const std::vector<CListRow>& vRows);

    // Column 0 is the item text. False for a row or column that does not exist.
    bool SetText(int nRow, int nCol, const QString& strText);
    QString Text(int nRow, int nCol) const;
    bool SetItemData(int nRow, std::uint32_t nData);
    std::uint32_t ItemData(int nRow) const;
    int Image(int nRow) const;

    // The first row after nStartAfter whose item text equals strText without regard to case; -1 when none.
    int Find(const QString& strText, int nStartAfter) const;

    // Not owned. The large list serves the icon view, the small one all others.
    void SetImageList(CImageList* pList, bool fLarge);
    CImageList* ImageList(bool fLarge) const;
    void UseLargeIcons(bool fLarge);
    void SetDragEnabled(bool fEnabled) { m_fDragEnabled = fEnabled; }

private:
    static constexpr std::int32_t kFromSource = -1;

    struct CRow
    {
        std::uint32_t nData = 0;
        std::int32_t nImage = -1;
        std::int32_t nTexts = kFromSource; // the row's own texts in m_vTexts, or none: the source makes them
    };
    struct CColumn
    {
        QString strHeading;
        Qt::Alignment align;
    };

    bool IsRow(int nRow) const { return nRow >= 0 && nRow < static_cast<int>(m_vRows.size()); }
    // Whether the row's item text begins with (or, fWhole, is) the text whose key strKey is.
    bool ItemTextMatches(int nRow, const QString& strText, std::u32string_view strKey, Qt::CaseSensitivity cs,
                         bool fWhole) const;
    void IconsChanged();
    // The rows' order under the current sort: the new row i is the old row vOrder[i].
    std::vector<std::uint32_t> SortedOrder() const;
    // Gives a row made by the source texts of its own, so that they can change.
    std::vector<QString>& OwnTexts(CRow& row);

    std::vector<CRow> m_vRows;
    // [0] item text, [n] column n; shorter when the later texts are empty.
    std::vector<std::vector<QString>> m_vTexts;
    std::shared_ptr<const IListRowSource> m_pSource;
    std::vector<CColumn> m_vColumns;
    QPointer<CImageList> m_pLarge;
    QPointer<CImageList> m_pSmall;
    bool m_fLargeIcons = false;
    bool m_fDragEnabled = false;
    int m_nSortColumn = -1;
    Qt::SortOrder m_eSortOrder = Qt::AscendingOrder;
};
