#pragma once
// Rows of a CListCtrlEx that stand for records kept elsewhere (a listing of a thousand or a million entries):
// the list holds each row's item data and image index, and asks the source for a text only when a view shows it.

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class IListRowSource
{
public:
    virtual ~IListRowSource() = default;
    // The text of column nCol (0: the item text) of the row whose item data is nData. Called on the UI thread,
    // as often as the views paint; a record that is gone gives an empty text.
    virtual QString Text(std::uint32_t nData, int nCol) const = 0;
    // Whether the item text begins with strText (or, fWhole, is strText), compared as ItemTextMatches below
    // does. The list asks this of every row when the user types a name into it or a row is looked for by its
    // text; a long listing answers without making each text.
    virtual bool ItemTextMatches(std::uint32_t nData, std::u32string_view strText, bool fFold, bool fWhole) const;
    // The order of rows sorted by column nCol: vData holds the rows' item data, the result their indexes into
    // vData in the order they are to be shown. The rows' texts in natural order, unless the source knows better
    // (folders first, sizes by value).
    virtual std::vector<std::uint32_t> SortOrder(const std::vector<std::uint32_t>& vData, int nCol,
                                                 bool fDescending) const;
};

// A text's code points, each case-folded when fFold: what QString compares without regard to case.
std::u32string MatchKey(const QString& str, bool fFold);
// Whether strItem (UCS-4, as the engine keeps names) begins with, or fWhole is, strKey (from MatchKey).
bool ItemTextMatches(std::wstring_view strItem, std::u32string_view strKey, bool fFold, bool fWhole);

// One such row.
struct CListRow
{
    std::uint32_t nData = 0;
    std::int32_t nImage = -1;
};
