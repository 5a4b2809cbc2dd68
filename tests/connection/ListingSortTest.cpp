// The order of a listing sorted by a column: natural order of names, values of sizes and times, folders first.

#include "connection/ListingSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace
{

// Record builds one row under /pub whose attribute text follows the folder flag; its time is a
// fixed base plus nSeconds, so only the differences in nSeconds decide the order by time.
CListingRecord Record(const std::wstring& strName, bool fFolder = false, std::int64_t nSize = 0,
                      std::int64_t nSeconds = 0, const std::wstring& strOwner = L"ann")
{
    CListingRecord r;
    // Folders carry 1 and files 0, which is what the expected order in the last test compares with
    // > to put folders first.
    r.m_nDirectory = fFolder ? 1 : 0;
    r.m_nSize = nSize;
    r.m_ftModified = FileTimeFromUnixSeconds(1700000000 + nSeconds);
    r.m_strFolderPath = L"/pub";
    // Raw and display names are the same, so the order is the same whichever of the two the sort
    // reads.
    r.m_strRawName = r.m_strDisplayName = strName;
    r.m_strAttributes = fFolder ? L"drwxr-xr-x" : L"-rw-r--r--";
    r.m_strOwner = strOwner;
    return r;
}

// All gives the identity order over every row, for example All(3) is {0, 1, 2}, which is the input
// that sorts the whole listing.
std::vector<std::uint32_t> All(std::size_t nCount)
{
    std::vector<std::uint32_t> v(nCount);
    std::iota(v.begin(), v.end(), 0u);
    return v;
}

// Names turns an order of row indices into display names, so a failing comparison prints readable
// names; each index must lie inside vListing.
std::vector<std::wstring> Names(const std::vector<CListingRecord>& vListing, const std::vector<std::uint32_t>& vOrder)
{
    std::vector<std::wstring> v;
    for (const std::uint32_t n : vOrder)
        v.push_back(vListing[n].m_strDisplayName);
    return v;
}

// Each case is checked in both directions, which also shows that swapping the arguments flips the
// sign.
TEST(ListingSort, NaturalOrderComparesDigitRunsByValueAndLettersWithoutCase)
{
    const struct
    {
        const wchar_t* pszA;
        const wchar_t* pszB;
        int nExpected;
    } kCases[] = {
        {L"file2", L"file10", -1},
        {L"file10", L"File9", 1},
        {L"a", L"B", -1},
        {L"a", L"a1", -1},
        {L"x-1", L"x1", -1}, // '-' comes before any digit
        {L"v1.10", L"v1.9", 1},
        {L"99999999999999999999", L"100000000000000000000", -1}, // beyond any integer type
        {L"a007", L"a7", -1},                                    // equal values: by the text without regard to case
        {L"Readme", L"README", 1},                               // equal without case: exactly
        {L"same", L"same", 0},
        {L"", L"a", -1},
        {L"\u00e9t\u00e9", L"\u00c9T\u00c9", 1},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << std::string(c.pszA, c.pszA + wcslen(c.pszA)) << " / "
                                        << std::string(c.pszB, c.pszB + wcslen(c.pszB)));
        const int n = NaturalCompare(c.pszA, c.pszB);
        // Only the sign is compared, since the magnitude is not part of the rule: n = -7 gives 0 -
        // 1 = -1.
        EXPECT_EQ((n > 0) - (n < 0), c.nExpected);
        const int nBack = NaturalCompare(c.pszB, c.pszA);
        EXPECT_EQ((nBack > 0) - (nBack < 0), -c.nExpected);
    }
}

TEST(ListingSort, EachColumnOrdersFoldersFirstAndReversesEachGroup)
{
    // The listing holds two folders, docs and Zeta, and three files; file2.txt has size -1 and
    // docs keeps the default owner ann.
    const std::vector<CListingRecord> vListing = {
        Record(L"file10.txt", false, 10, 30, L"zoe"), Record(L"docs", true, 4096, 10),
        Record(L"File1.txt", false, 300, 20, L"bob"), Record(L"file2.txt", false, -1, 10, L"ann"),
        Record(L"Zeta", true, 512, 40, L"ann"),
    };
    const struct
    {
        const char* pszName;
        int nColumn;
        bool fDescending;
        std::vector<std::wstring> vOrder;
    } kCases[] = {
        {"name", kColumnName, false, {L"docs", L"Zeta", L"File1.txt", L"file2.txt", L"file10.txt"}},
        {"name, descending", kColumnName, true, {L"Zeta", L"docs", L"file10.txt", L"file2.txt", L"File1.txt"}},
        // A size the server did not give (-1) is the smallest.
        {"size", kColumnSize, false, {L"Zeta", L"docs", L"file2.txt", L"file10.txt", L"File1.txt"}},
        {"size, descending", kColumnSize, true, {L"docs", L"Zeta", L"File1.txt", L"file10.txt", L"file2.txt"}},
        {"time", kColumnTime, false, {L"docs", L"Zeta", L"file2.txt", L"File1.txt", L"file10.txt"}},
        // Equal owners: by name.
        {"owner", kColumnOwner, false, {L"docs", L"Zeta", L"file2.txt", L"File1.txt", L"file10.txt"}},
        {"attributes", kColumnAttributes, false, {L"docs", L"Zeta", L"File1.txt", L"file2.txt", L"file10.txt"}},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        // Descending reverses the folders and the files each within its own group. For example,
        // size descending gives docs (4096) before Zeta (512), then File1 (300), file10 (10) and
        // file2 (-1).
        EXPECT_EQ(Names(vListing, SortListingRows(vListing, All(vListing.size()), c.nColumn, c.fDescending)), c.vOrder);
    }
    // Only the rows shown are sorted, and the result indexes those rows.
    const std::vector<std::uint32_t> vShown = {4, 0, 2};
    // The rows shown are Zeta, file10.txt and File1.txt. Sorted by name they give Zeta (the
    // folder, at position 0), File1 (position 2) and file10 (position 1), so the result is
    // positions in vShown rather than listing indices.
    EXPECT_EQ(SortListingRows(vListing, vShown, kColumnName, false), (std::vector<std::uint32_t>{0, 2, 1}));
}

// The sort reads short keys and the texts only where the keys agree: across names of every kind, it must give
// exactly the order the full comparison gives.
TEST(ListingSort, TheQuickOrderOfManyNamesIsTheFullComparisonsOrder)
{
    // A fixed seed makes the 4000 names the same on every run, so a failure can be repeated.
    std::mt19937 random(12345);
    // The parts mix case variants, letters outside ASCII, punctuation that sorts before digits,
    // digit runs with leading zeros, a long run, and the neighbouring code points U+00FF and
    // U+0100.
    const std::wstring kParts[] = {L"report",
                                   L"Report",
                                   L"a",
                                   L"file",
                                   L"\u00e9t\u00e9",
                                   L"\u0416\u0443\u043a",
                                   L"x-",
                                   L"_",
                                   L" ",
                                   L".",
                                   L"007",
                                   L"7",
                                   L"0",
                                   L"123456789012345",
                                   L"10",
                                   L"9",
                                   L"longer-name-than-the-keys-hold-",
                                   L"\u00ff",
                                   L"\u0100"};
    std::vector<CListingRecord> vListing;
    for (int n = 0; n < 4000; ++n)
    {
        std::wstring strName;
        // Each name joins 1 to 4 parts, so digit runs can span parts, for example "7" + "007"
        // gives "7007".
        const int nParts = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < nParts; ++i)
            strName += kParts[random() % std::size(kParts)];
        // About one row in seven is a folder; the random size does not matter to the order by
        // name.
        vListing.push_back(Record(strName, random() % 7 == 0, static_cast<std::int64_t>(random() % 50)));
    }
    for (const bool fDescending : {false, true})
    {
        SCOPED_TRACE(fDescending ? "descending" : "ascending");
        std::vector<std::uint32_t> vExpected = All(vListing.size());
        std::stable_sort(vExpected.begin(), vExpected.end(),
                         [&](std::uint32_t a, std::uint32_t b)
                         {
                             const CListingRecord& ra = vListing[a];
                             const CListingRecord& rb = vListing[b];
                             // The expected order puts folders first in both directions;
                             // fDescending flips only the name comparison.
                             if (ra.m_nDirectory != rb.m_nDirectory) return ra.m_nDirectory > rb.m_nDirectory;
                             const int nOrder = NaturalCompare(ra.m_strDisplayName.Wide(), rb.m_strDisplayName.Wide());
                             return fDescending ? nOrder > 0 : nOrder < 0;
                         });
        const std::vector<std::uint32_t> vOrder =
            SortListingRows(vListing, All(vListing.size()), kColumnName, fDescending);
        // Names equal in every respect may come in either order; their texts may not.
        EXPECT_EQ(Names(vListing, vOrder), Names(vListing, vExpected));
    }
}

} // namespace
