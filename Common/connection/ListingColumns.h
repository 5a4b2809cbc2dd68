#pragma once
// The columns a listing is shown in, the same in both programs' file lists and in Find's results: Name, Time,
// Size, Attributes, Owner. Each list only chooses how wide its Name (and Owner) column starts and how many of the
// columns it shows.

class CListCtrlEx;
class QWidget;

class CListingColumns
{
public:
    static constexpr int kName = 0;
    static constexpr int kTime = 1;
    static constexpr int kSize = 2;
    static constexpr int kOwner = 4;
    static constexpr int kCount = 5;
    static constexpr int kOwnerWidth = 60;

    // Inserts the first nCount columns, the Name column nNameWidth pixels wide and the Owner column nOwnerWidth; a
    // list that has columns already (a repeated initial update) keeps them.
    static void Insert(CListCtrlEx& list, int nCount, int nNameWidth, int nOwnerWidth = kOwnerWidth);
    // The Time column's first width: nWidth, or more when the list's font needs more for a time of wide digits in
    // the user's date format, so that no time is cut short.
    static int TimeWidth(const QWidget& list, int nWidth);
};
