/*
 * Supplies the text matching and sorting shared by list rows, whether their texts are stored or
 * come from a row source. MatchKey turns a typed text into code points, case-folded as QChar folds
 * them, and ItemTextMatches compares an item text with such a key one code point at a time.
 * IListRowSource's default ItemTextMatches and SortOrder make each row's text and use these
 * helpers or NaturalCompare.
 */
#include "ListRowSource.h"

#include "ListingSort.h"

#include <QList>

#include <algorithm>
#include <numeric>

namespace
{

// As QString takes a UCS-4 text: what is no code point (a surrogate, or beyond U+10FFFF) is the replacement
// character.
char32_t CodePoint(wchar_t c)
{
    const auto n = static_cast<std::uint32_t>(c);
    // Each wchar_t counts as one code point, so 0xD83D, or any value past 0x10FFFF, becomes
    // U+FFFD.
    return n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF) ? char32_t{0xFFFD} : char32_t{n};
}

} // namespace

std::u32string MatchKey(const QString& str, bool fFold)
{
    std::u32string strKey;
    for (const char32_t c : str.toUcs4())
        strKey.push_back(fFold ? QChar::toCaseFolded(c) : c);
    return strKey;
}

bool ItemTextMatches(std::wstring_view strItem, std::u32string_view strKey, bool fFold, bool fWhole)
{
    // One wchar_t is matched against one key code point, so lengths decide early. A whole match
    // needs equal lengths and a prefix match needs an item at least as long: key "ab" rejects item
    // "a" at once.
    if (fWhole ? strItem.size() != strKey.size() : strItem.size() < strKey.size()) return false;
    for (size_t i = 0; i < strKey.size(); ++i)
    {
        const char32_t c = CodePoint(strItem[i]);
        if ((fFold ? QChar::toCaseFolded(c) : c) != strKey[i]) return false;
    }
    return true;
}

bool IListRowSource::ItemTextMatches(std::uint32_t nData, std::u32string_view strText, bool fFold, bool fWhole) const
{
    return ::ItemTextMatches(Text(nData, 0).toStdWString(), strText, fFold, fWhole);
}

std::vector<std::uint32_t> IListRowSource::SortOrder(const std::vector<std::uint32_t>& vData, int nCol,
                                                     bool fDescending) const
{
    std::vector<std::wstring> vTexts;
    vTexts.reserve(vData.size());
    for (const std::uint32_t nData : vData)
        vTexts.push_back(Text(nData, nCol).toStdWString());
    std::vector<std::uint32_t> vOrder(vData.size());
    std::iota(vOrder.begin(), vOrder.end(), 0u);
    std::stable_sort(vOrder.begin(), vOrder.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return NaturalCompare(vTexts[a], vTexts[b]) < 0; });
    if (fDescending) std::reverse(vOrder.begin(), vOrder.end());
    return vOrder;
}
