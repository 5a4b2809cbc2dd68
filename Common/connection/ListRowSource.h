#pragma once
// Rows of a CListCtrlEx that stand for records kept elsewhere (a listing of a thousand or a million entries):
// the list holds each row's item data and image index, and asks the source for a text only when a view shows it.

#include <QString>

#include <cstdint>

class IListRowSource
{
public:
    virtual ~IListRowSource() = default;
    // The text of column nCol (0: the item text) of the row whose item data is nData. Called on the UI thread,
    // as often as the views paint; a record that is gone gives an empty text.
    virtual QString Text(std::uint32_t nData, int nCol) const = 0;
};

// One such row.
struct CListRow
{
    std::uint32_t nData = 0;
    std::int32_t nImage = -1;
};
