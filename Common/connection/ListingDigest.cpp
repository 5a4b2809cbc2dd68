#include "ListingDigest.h"

#include "ftp/Text.h"
#include "platform/Shell.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace
{

// White space as QString::trimmed sees it.
std::wstring_view Trimmed(std::wstring_view str)
{
    const auto isSpace = [](wchar_t c) { return QChar::isSpace(static_cast<char32_t>(c)); };
    size_t nBegin = 0, nEnd = str.size();
    while (nBegin < nEnd && isSpace(str[nBegin]))
        ++nBegin;
    while (nEnd > nBegin && isSpace(str[nEnd - 1]))
        --nEnd;
    return str.substr(nBegin, nEnd - nBegin);
}

bool IsAscii(std::wstring_view str)
{
    return std::all_of(str.begin(), str.end(), [](wchar_t c) { return c >= 0 && c < 0x80; });
}

char16_t AsciiLower(wchar_t c)
{
    return static_cast<char16_t>(c >= L'A' && c <= L'Z' ? c + (L'a' - L'A') : c);
}

// QString's lower case, made directly for ASCII text.
QString Lower(std::wstring_view str)
{
    if (!IsAscii(str)) return QString::fromWCharArray(str.data(), static_cast<qsizetype>(str.size())).toLower();
    QString strLower(static_cast<qsizetype>(str.size()), Qt::Uninitialized);
    std::transform(str.begin(), str.end(), strLower.data(), [](wchar_t c) { return QChar(AsciiLower(c)); });
    return strLower;
}

std::u16string_view View(const QString& str)
{
    return {reinterpret_cast<const char16_t*>(str.utf16()), static_cast<size_t>(str.size())};
}

} // namespace

CListingDigest::CListingDigest(const std::vector<CListingRecord>& vListing)
{
    m_vEntries.reserve(vListing.size());
    // Room for the names as they are; only the rare letters that grow in lower case (or need two UTF-16 units)
    // make more.
    size_t nCharacters = 0;
    for (const CListingRecord& record : vListing)
        nCharacters += record.m_strRawName.size();
    m_vNames.reserve(nCharacters);
    for (const CListingRecord& record : vListing)
    {
        CEntry entry;
        // As the list shows it: bytes of names that are not UTF-8 as their Latin-1 characters.
        const std::wstring strRawName = record.m_strRawName.IsNarrow()
                                            ? record.m_strRawName.Wide()
                                            : nsFTP::ReadableName(record.m_strRawName.Wide());
        const std::wstring_view strName = Trimmed(strRawName);
        const std::wstring_view strExtension = nsShell::PathFindExtension(strName);
        if (!strExtension.empty())
        {
            // The table keeps views: a new type's text is kept here, the names being made afresh each time.
            const std::uint64_t nHash = decltype(m_types)::Hash(strExtension);
            if (const std::int32_t* pType = m_types.Find(strExtension, nHash))
                entry.nType = *pType;
            else
                entry.nType = *m_types.Insert(m_dqTypeKeys.emplace_back(strExtension), nHash, TypeCount()).first;
        }
        entry.nName = m_vNames.size();
        if (IsAscii(strName))
        {
            std::transform(strName.begin(), strName.end(), std::back_inserter(m_vNames), AsciiLower);
        }
        else
        {
            const QString strLower = Lower(strName);
            const std::u16string_view strUtf16 = View(strLower);
            m_vNames.insert(m_vNames.end(), strUtf16.begin(), strUtf16.end());
        }
        entry.nNameLength = static_cast<std::uint32_t>(m_vNames.size() - entry.nName);
        entry.fDirectory = record.m_nDirectory != 0;
        entry.fLink = record.m_nLink != 0;
        entry.nSize = record.m_nSize;
        m_vEntries.push_back(entry);
    }
    m_vTypeTexts.resize(static_cast<size_t>(TypeCount()));
}

const QString& CListingDigest::TypeText(int nType)
{
    QString& strText = m_vTypeTexts[static_cast<size_t>(nType)];
    if (strText.isNull()) strText = Lower(m_types.Entries()[static_cast<size_t>(nType)].key);
    return strText;
}

const QStringList& CListingDigest::CollectedTypes(const QStringList& vItems)
{
    if (m_fCollected && vItems == m_vCollectedFor) return m_vCollected;
    const int nTypes = TypeCount();
    // The combo's case-insensitive search, as plain text.
    std::vector<QString> vFolded;
    vFolded.reserve(static_cast<size_t>(nTypes));
    for (int i = 0; i < nTypes; ++i)
        vFolded.push_back(TypeText(i).toCaseFolded());

    // A type is left out when an item, or a type that occurs earlier, begins with it: is the same, or longer.
    // Each distinct folded type notes where it first occurs (-1: an item is the same) and the earliest longer
    // type (-1: an item) that begins with it, which one walk over the beginnings of every type finds.
    struct CType
    {
        int nFirst = 0;
        int nExtendedBy = std::numeric_limits<int>::max();
    };
    using TTable = CViewTable<char16_t, std::uint32_t>;
    std::vector<CType> vTypes;
    std::vector<std::uint32_t> vTypeOf(static_cast<size_t>(nTypes));
    TTable table;
    // One bit per hash, about 16 bits per type: most beginnings are no type, and the bitmap, small enough for the
    // cache, says so without a look-up in the table.
    const size_t nBits = std::bit_ceil(std::max<size_t>(static_cast<size_t>(nTypes) * 16, 64));
    const int nBitShift = 64 - std::countr_zero(nBits);
    std::vector<std::uint64_t> vBits(nBits / 64);
    const auto bit = [&](std::uint64_t nHash) -> std::pair<std::uint64_t&, std::uint64_t>
    {
        const size_t n = static_cast<size_t>(nHash >> nBitShift);
        return {vBits[n / 64], std::uint64_t{1} << (n % 64)};
    };
    const auto find = [&](std::u16string_view str, std::uint64_t nHash) -> CType*
    {
        const auto [nWord, nMask] = bit(nHash);
        if ((nWord & nMask) == 0) return nullptr;
        const std::uint32_t* pType = table.Find(str, nHash);
        return pType != nullptr ? &vTypes[*pType] : nullptr;
    };
    for (int i = 0; i < nTypes; ++i)
    {
        const std::u16string_view strType = View(vFolded[static_cast<size_t>(i)]);
        const std::uint64_t nHash = TTable::Hash(strType);
        const auto [pType, fNew] = table.Insert(strType, nHash, static_cast<std::uint32_t>(vTypes.size()));
        if (fNew)
        {
            vTypes.push_back(CType{i});
            auto [nWord, nMask] = bit(nHash);
            nWord |= nMask;
        }
        vTypeOf[static_cast<size_t>(i)] = *pType;
    }
    const auto noteBeginnings = [&](std::u16string_view str, int nOrder)
    {
        std::uint64_t nHash = TTable::kHashStart;
        for (size_t nLength = 1; nLength < str.size(); ++nLength)
        {
            nHash = TTable::HashStep(nHash, str[nLength - 1]);
            if (CType* pType = find(str.substr(0, nLength), nHash))
                pType->nExtendedBy = std::min(pType->nExtendedBy, nOrder);
        }
    };
    for (const QString& strItem : vItems)
    {
        const QString strFolded = strItem.toCaseFolded();
        if (CType* pType = find(View(strFolded), TTable::Hash(View(strFolded)))) pType->nFirst = -1;
        noteBeginnings(View(strFolded), -1);
    }
    // A later copy of a type has the same beginnings, and would note only a later position.
    for (int i = 0; i < nTypes; ++i)
    {
        if (vTypes[vTypeOf[static_cast<size_t>(i)]].nFirst == i)
            noteBeginnings(View(vFolded[static_cast<size_t>(i)]), i);
    }

    m_vCollected.clear();
    for (int i = 0; i < nTypes; ++i)
    {
        const CType& type = vTypes[vTypeOf[static_cast<size_t>(i)]];
        if (type.nFirst == i && type.nExtendedBy > i) m_vCollected.append(TypeText(i));
    }
    m_vCollectedFor = vItems;
    m_fCollected = true;
    return m_vCollected;
}
