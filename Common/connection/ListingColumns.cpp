/*
 * Adds the listing's columns to a list control from one fixed table of heading, alignment and
 * starting width. Insert walks the table up to the requested count. It takes the Name and Owner
 * widths from the caller and widens Time through TimeWidth, which measures a formatted sample time
 * in the list's font.
 */
#include "ListingColumns.h"

#include "ListCtrlEx.h"
#include "platform/TimeText.h"

#include <QString>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <ctime>

namespace
{

struct CColumn
{
    const char* pszHeading;
    Qt::Alignment align;
    int nWidth; // 0: the caller's
};

constexpr CColumn kColumns[CListingColumns::kCount] = {
    {"Name", Qt::AlignLeft, 0},         {"Time", Qt::AlignLeft, 110}, {"Size", Qt::AlignRight, 80},
    {"Attributes", Qt::AlignRight, 80}, {"Owner", Qt::AlignRight, 0},
};

} // namespace

void CListingColumns::Insert(CListCtrlEx& list, int nCount, int nNameWidth, int nOwnerWidth)
{
    // Returning early when any column exists stops a repeated call from adding a second set.
    if (list.GetColumnCount() != 0) return;
    for (int nCol = 0; nCol < nCount && nCol < kCount; ++nCol)
    {
        const CColumn& column = kColumns[nCol];
        int nWidth = column.nWidth;
        if (nCol == kName) nWidth = nNameWidth;
        if (nCol == kOwner) nWidth = nOwnerWidth;
        if (nCol == kTime) nWidth = TimeWidth(list, nWidth);
        list.InsertColumn(nCol, QString::fromLatin1(column.pszHeading), column.align, nWidth);
    }
}

int CListingColumns::TimeWidth(const QWidget& list, int nWidth)
{
    std::tm tmWide{};
    tmWide.tm_year = 2028 - 1900;
    tmWide.tm_mon = 11;
    tmWide.tm_mday = 28;
    tmWide.tm_hour = 20;
    tmWide.tm_min = 58;
    tmWide.tm_isdst = -1;
    const QString strSample = QString::fromStdWString(FormatLocalTimeText(std::mktime(&tmWide)));
    // The cell's text margins on both sides, and a little air.
    const int nMargins = 2 * (list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1) + 8;
    // The table width is only a floor. With a focus-frame margin of 2, the margins add 2*(2+1)+8 =
    // 14 pixels to the sample text's advance.
    return std::max(nWidth, list.fontMetrics().horizontalAdvance(strSample) + nMargins);
}
