#include "ListingSort.h"

#include <algorithm>
#include <array>
#include <cwctype>
#include <string>

namespace
{

// A text's characters, whether a shared text holds them as bytes or as wide characters.
class CChars
{
public:
    explicit CChars(std::wstring_view str) : m_wide(str), m_fWide(true) {}
    explicit CChars(const nsFTP::CSharedText& text)
    {
        if (text.IsNarrow())
        {
            m_narrow = text.Narrow();
            return;
        }
        m_strOwn = text.Wide();
        m_wide = m_strOwn;
        m_fWide = true;
    }
    CChars(const CChars&) = delete;
    CChars& operator=(const CChars&) = delete;

    std::size_t size() const { return m_fWide ? m_wide.size() : m_narrow.size(); }
    char32_t operator[](std::size_t n) const
    {
        return m_fWide ? static_cast<char32_t>(static_cast<std::uint32_t>(m_wide[n]))
                       : static_cast<char32_t>(static_cast<unsigned char>(m_narrow[n]));
    }

private:
    std::string_view m_narrow;
    std::wstring_view m_wide;
    std::wstring m_strOwn;
    bool m_fWide = false;
};

// The C library's lower case, as the listing's own order uses it; looked up once for the 8-bit characters.
class CFold
{
public:
    CFold()
    {
        for (unsigned c = 0; c < m_aLower.size(); ++c)
            m_aLower[c] = static_cast<char32_t>(std::towlower(static_cast<wint_t>(c)));
    }
    char32_t operator()(char32_t c) const
    {
        return c < m_aLower.size() ? m_aLower[c] : static_cast<char32_t>(std::towlower(static_cast<wint_t>(c)));
    }

private:
    std::array<char32_t, 256> m_aLower{};
};

const CFold& Fold()
{
    static const CFold fold;
    return fold;
}

bool IsDigit(char32_t c)
{
    return c >= U'0' && c <= U'9';
}

int Sign(std::int64_t n)
{
    return n < 0 ? -1 : (n > 0 ? 1 : 0);
}

// Natural order of the folded characters: a run of digits against a run of digits by value (its significant
// digits' count, then the digits), anything else character by character.
int NaturalFolded(const CChars& a, const CChars& b)
{
    const CFold& fold = Fold();
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size())
    {
        if (IsDigit(a[i]) && IsDigit(b[j]))
        {
            std::size_t iEnd = i, jEnd = j;
            while (iEnd < a.size() && IsDigit(a[iEnd]))
                ++iEnd;
            while (jEnd < b.size() && IsDigit(b[jEnd]))
                ++jEnd;
            // Leading zeros do not count, but a run of zeros is still the number 0.
            while (i + 1 < iEnd && a[i] == U'0')
                ++i;
            while (j + 1 < jEnd && b[j] == U'0')
                ++j;
            if (iEnd - i != jEnd - j) return iEnd - i < jEnd - j ? -1 : 1;
            for (; i < iEnd; ++i, ++j)
            {
                if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
            }
            continue;
        }
        const char32_t ca = fold(a[i]), cb = fold(b[j]);
        if (ca != cb) return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    return Sign(static_cast<std::int64_t>(a.size() - i) - static_cast<std::int64_t>(b.size() - j));
}

// Texts equal in natural order ("a01", "a1"; "Readme", "README"): without regard to case, then exactly.
int Tiebreak(const CChars& a, const CChars& b)
{
    const CFold& fold = Fold();
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
    {
        if (fold(a[i]) != fold(b[i])) return fold(a[i]) < fold(b[i]) ? -1 : 1;
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = 0; i < n; ++i)
    {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

int Compare(const CChars& a, const CChars& b)
{
    const int n = NaturalFolded(a, b);
    return n != 0 ? n : Tiebreak(a, b);
}

int Compare(const nsFTP::CSharedText& a, const nsFTP::CSharedText& b)
{
    // Owners and permissions repeat: equal texts, shared or not, are told apart without a character walk.
    if (a.SharesWith(b) || a == b) return 0;
    return Compare(CChars(a), CChars(b));
}

// The first twelve units of a text in the encoding NaturalFolded compares: folded characters, and for a run of
// digits the unit '0', the count of its significant digits and those digits. Twelve bytes, compared as two
// numbers, order texts as their encodings do as far as they go; where they agree, the texts decide. A unit beyond
// a byte makes it and everything after it 0xFF, which keeps that order.
struct CTextKey
{
    std::uint64_t nHigh = 0;
    std::uint32_t nLow = 0;

    bool operator==(const CTextKey&) const = default;
    bool operator<(const CTextKey& other) const
    {
        return nHigh != other.nHigh ? nHigh < other.nHigh : nLow < other.nLow;
    }
};

CTextKey MakeKey(const CChars& text)
{
    constexpr std::size_t kUnits = 12;
    std::array<std::uint8_t, kUnits> aUnits{};
    std::size_t nUnits = 0;
    bool fSaturated = false;
    const auto put = [&](char32_t u)
    {
        if (nUnits == kUnits) return;
        if (u > 0xFF) fSaturated = true;
        aUnits[nUnits++] = fSaturated ? 0xFF : static_cast<std::uint8_t>(u);
    };
    const CFold& fold = Fold();
    for (std::size_t i = 0; i < text.size() && nUnits < kUnits;)
    {
        if (!IsDigit(text[i]))
        {
            put(fold(text[i++]));
            continue;
        }
        std::size_t nEnd = i;
        while (nEnd < text.size() && IsDigit(text[nEnd]))
            ++nEnd;
        while (i + 1 < nEnd && text[i] == U'0')
            ++i;
        put(U'0');
        put(static_cast<char32_t>(nEnd - i));
        for (; i < nEnd; ++i)
            put(text[i]);
    }
    while (fSaturated && nUnits < kUnits)
        aUnits[nUnits++] = 0xFF;
    CTextKey key;
    for (std::size_t n = 0; n < 8; ++n)
        key.nHigh = key.nHigh << 8 | aUnits[n];
    for (std::size_t n = 8; n < kUnits; ++n)
        key.nLow = key.nLow << 8 | aUnits[n];
    return key;
}

struct CEntry
{
    CTextKey key;         // the text's key, or the value in nHigh
    std::uint32_t nIndex; // into the positions
    std::uint32_t nName;  // the name's rank, for columns other than the name
    std::uint8_t nGroup;  // folders 0, files 1
};

// Ascending, folders first; the names' own order where nothing else tells the rows apart.
std::vector<CEntry> SortedEntries(const std::vector<CListingRecord>& vListing,
                                  const std::vector<std::uint32_t>& vPositions, int nColumn,
                                  const std::vector<std::uint32_t>& vNameRank)
{
    const auto record = [&](const CEntry& entry) -> const CListingRecord&
    { return vListing[vPositions[entry.nIndex]]; };
    const auto text = [nColumn](const CListingRecord& r) -> const nsFTP::CSharedText&
    {
        switch (nColumn)
        {
        case kColumnAttributes:
            return r.m_strAttributes;
        case kColumnOwner:
            return r.m_strOwner;
        default:
            return r.m_strDisplayName;
        }
    };
    const bool fText = nColumn != kColumnTime && nColumn != kColumnSize;
    std::vector<CEntry> vEntries(vPositions.size());
    for (std::size_t n = 0; n < vPositions.size(); ++n)
    {
        const CListingRecord& r = vListing[vPositions[n]];
        CEntry& entry = vEntries[n];
        entry.nIndex = static_cast<std::uint32_t>(n);
        entry.nGroup = r.m_nDirectory != 0 ? 0 : 1;
        entry.nName = vNameRank.empty() ? 0 : vNameRank[n];
        if (fText)
            entry.key = MakeKey(CChars(text(r)));
        else if (nColumn == kColumnTime)
            entry.key.nHigh = r.m_ftModified.nTicks;
        else // sizes are signed (-1 for none given): offset so that they order as unsigned numbers
            entry.key.nHigh = static_cast<std::uint64_t>(r.m_nSize) ^ (std::uint64_t{1} << 63);
    }
    std::sort(vEntries.begin(), vEntries.end(),
              [&](const CEntry& a, const CEntry& b)
              {
                  if (a.nGroup != b.nGroup) return a.nGroup < b.nGroup;
                  if (!(a.key == b.key)) return a.key < b.key;
                  if (fText)
                  {
                      const int n = Compare(text(record(a)), text(record(b)));
                      if (n != 0) return n < 0;
                  }
                  if (a.nName != b.nName) return a.nName < b.nName;
                  return a.nIndex < b.nIndex;
              });
    return vEntries;
}

} // namespace

int NaturalCompare(std::wstring_view a, std::wstring_view b)
{
    return Compare(CChars(a), CChars(b));
}

std::vector<std::uint32_t> SortListingRows(const std::vector<CListingRecord>& vListing,
                                           const std::vector<std::uint32_t>& vPositions, int nColumn, bool fDescending)
{
    // Every other column falls back on the names' order: that comes first.
    std::vector<std::uint32_t> vNameRank;
    std::vector<CEntry> vEntries = SortedEntries(vListing, vPositions, kColumnName, vNameRank);
    if (nColumn != kColumnName)
    {
        vNameRank.resize(vEntries.size());
        for (std::size_t n = 0; n < vEntries.size(); ++n)
            vNameRank[vEntries[n].nIndex] = static_cast<std::uint32_t>(n);
        vEntries = SortedEntries(vListing, vPositions, nColumn, vNameRank);
    }
    std::vector<std::uint32_t> vOrder(vEntries.size());
    for (std::size_t n = 0; n < vEntries.size(); ++n)
        vOrder[n] = vEntries[n].nIndex;
    if (fDescending)
    {
        // Each group turned round; the folders stay on top.
        const auto itFiles =
            std::find_if(vEntries.begin(), vEntries.end(), [](const CEntry& e) { return e.nGroup != 0; });
        const auto nFolders = itFiles - vEntries.begin();
        std::reverse(vOrder.begin(), vOrder.begin() + nFolders);
        std::reverse(vOrder.begin() + nFolders, vOrder.end());
    }
    return vOrder;
}
