#pragma once
// The order a click on a column heading gives the rows of a listing: folders first, then by the column, names in
// natural order (digit runs by their value, letters without regard to case: "file2" before "file10"), sizes and
// times by value. Equal values keep the order of their names.
//
// Listings run to a million rows, and the order is made again at every display while the column is chosen. The
// sort runs over short keys made once per record (the first characters of the text, in an encoding whose byte
// order is the natural order) and reads the texts themselves only where the keys agree.

#include "ListingRecord.h"

#include <cstdint>
#include <string_view>
#include <vector>

// Natural order without regard to case; texts equal so are ordered without regard to case, then exactly. < 0, 0
// or > 0 as a comes before, with or after b.
int NaturalCompare(std::wstring_view a, std::wstring_view b);

// The columns of the listing display.
enum EListingColumn
{
    kColumnName = 0,
    kColumnTime = 1,
    kColumnSize = 2,
    kColumnAttributes = 3,
    kColumnOwner = 4,
};

// The order of the rows whose records sit at vPositions in vListing, sorted by nColumn (EListingColumn): indexes
// into vPositions, in the order the rows are to be shown. Folders stay first when fDescending reverses the rest.
std::vector<std::uint32_t> SortListingRows(const std::vector<CListingRecord>& vListing,
                                           const std::vector<std::uint32_t>& vPositions, int nColumn, bool fDescending);
