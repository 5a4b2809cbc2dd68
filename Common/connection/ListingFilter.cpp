#include "ListingFilter.h"

#include "platform/Shell.h"

#include <QComboBox>
#include <QLineEdit>

#include <algorithm>
#include <bit>
#include <limits>

namespace
{

QString Q(std::wstring_view str)
{
    return QString::fromWCharArray(str.data(), static_cast<qsizetype>(str.size()));
}

std::u16string_view View(const QString& str)
{
    return {reinterpret_cast<const char16_t*>(str.utf16()), static_cast<size_t>(str.size())};
}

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

wchar_t AsciiLower(wchar_t c)
{
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + (L'a' - L'A')) : c;
}

// QString's lower case, made directly for ASCII text.
QString Lower(std::wstring_view str)
{
    if (!IsAscii(str)) return Q(str).toLower();
    QString strLower(static_cast<qsizetype>(str.size()), Qt::Uninitialized);
    std::transform(str.begin(), str.end(), strLower.data(), [](wchar_t c) { return QChar(AsciiLower(c)); });
    return strLower;
}

} // namespace

CListingFilter::CListingFilter(const QLineEdit* pText, const QComboBox* pKind, QComboBox* pType, bool fTypesAnew)
    : m_pType(pType), m_fTypesAnew(fTypesAnew)
{
    if (pType != nullptr && pType->currentIndex() == 0)
    {
        m_type = EType::Collect;
        for (int i = 0; i < (fTypesAnew ? 1 : pType->count()); ++i)
            m_vItems.append(pType->itemText(i));
    }
    else if (pType != nullptr)
    {
        m_type = EType::Select;
        m_strSelectedType = pType->currentText();
    }
    if (pKind != nullptr) m_nKind = pKind->currentIndex();
    if (pText != nullptr)
    {
        // An empty text occurs in every name; white space in the text counts.
        m_strText = pText->text().toLower();
        m_fText = !m_strText.isEmpty();
        m_strTextW = m_strText.toStdWString();
        m_fAsciiText = IsAscii(m_strTextW);
    }
}

bool CListingFilter::Passes(std::wstring_view strRawName, bool fDirectory)
{
    const std::wstring_view strName = Trimmed(strRawName);
    if (m_type != EType::None && !TypePasses(nsShell::PathFindExtension(strName), fDirectory)) return false;
    if ((m_nKind == 1 && fDirectory) || (m_nKind == 2 && !fDirectory)) return false;
    return !m_fText || TextPasses(strName);
}

bool CListingFilter::TypePasses(std::wstring_view strExtension, bool fDirectory)
{
    if (m_type == EType::Collect)
    {
        // Lower case comes per extension and the prefix search once for all, in AddTypes.
        if (!strExtension.empty()) m_judged.Insert(strExtension, true);
        return true;
    }
    if (fDirectory) return true;
    const std::uint64_t nHash = CViewTable<wchar_t, bool>::Hash(strExtension);
    if (const bool* pPasses = m_judged.Find(strExtension, nHash)) return *pPasses;
    return *m_judged.Insert(strExtension, nHash, Lower(strExtension) == m_strSelectedType).first;
}

bool CListingFilter::TextPasses(std::wstring_view strName) const
{
    if (IsAscii(strName))
    {
        // An ASCII name stays ASCII in lower case, so a text that does not cannot occur in it.
        if (!m_fAsciiText) return false;
        return std::search(strName.begin(), strName.end(), m_strTextW.begin(), m_strTextW.end(),
                           [](wchar_t cName, wchar_t cText) { return AsciiLower(cName) == cText; }) != strName.end();
    }
    return Q(strName).toLower().contains(m_strText);
}

void CListingFilter::AddTypes()
{
    if (m_type != EType::Collect) return;
    // The extensions seen since the last call, in lower case, and folded for the combo's case-insensitive search.
    const auto& vSeen = m_judged.Entries();
    std::vector<QString> vLower, vFolded;
    vLower.reserve(vSeen.size() - m_nCollected);
    vFolded.reserve(vSeen.size() - m_nCollected);
    for (size_t i = m_nCollected; i < vSeen.size(); ++i)
    {
        vLower.push_back(Lower(vSeen[i].key));
        vFolded.push_back(vLower.back().toCaseFolded());
    }
    m_nCollected = vSeen.size();
    const int nSeen = static_cast<int>(vLower.size());

    // A type is added unless an item already in the combo, or a type seen before it, begins with it: is the same,
    // or longer. Each distinct type notes where it was first seen (-1: an item is the same) and the earliest longer
    // type (-1: an item) that begins with it, which one walk over the beginnings of every type finds.
    struct CType
    {
        int nFirst = 0;
        int nExtendedBy = std::numeric_limits<int>::max();
    };
    using TTable = CViewTable<char16_t, std::uint32_t>;
    std::vector<CType> vTypes;
    std::vector<std::uint32_t> vTypeOf(static_cast<size_t>(nSeen));
    TTable table;
    // One bit per hash, about 16 bits per type: most beginnings are no type, and the bitmap, small enough for the
    // cache, says so without a look-up in the table.
    const size_t nBits = std::bit_ceil(std::max<size_t>(static_cast<size_t>(nSeen) * 16, 64));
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
    for (int i = 0; i < nSeen; ++i)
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
    for (const QString& strItem : std::as_const(m_vItems))
    {
        const QString strFolded = strItem.toCaseFolded();
        if (CType* pType = find(View(strFolded), TTable::Hash(View(strFolded)))) pType->nFirst = -1;
        noteBeginnings(View(strFolded), -1);
    }
    // A later copy of a type has the same beginnings, and would note only a later position.
    for (int i = 0; i < nSeen; ++i)
    {
        if (vTypes[vTypeOf[static_cast<size_t>(i)]].nFirst == i)
            noteBeginnings(View(vFolded[static_cast<size_t>(i)]), i);
    }

    QStringList vNew;
    for (int i = 0; i < nSeen; ++i)
    {
        const CType& type = vTypes[vTypeOf[static_cast<size_t>(i)]];
        if (type.nFirst == i && type.nExtendedBy > i) vNew.append(vLower[static_cast<size_t>(i)]);
    }
    m_vItems += vNew;
    if (!m_fTypesAnew)
    {
        if (!vNew.isEmpty()) m_pType->addItems(vNew);
        return;
    }
    // The combo as it would be after emptying it and adding the types again. Changed only where it differs, so
    // that showing the same listing again (each keystroke in the filter text) leaves it alone; never touching
    // the selection, so that the filter bar does not take the change for a new choice of type.
    m_fTypesAnew = false;
    const int nKeep = 1;
    int nSame = 0;
    while (nSame < vNew.size() && nKeep + nSame < m_pType->count() && m_pType->itemText(nKeep + nSame) == vNew[nSame])
        ++nSame;
    if (nKeep + nSame < m_pType->count()) m_pType->model()->removeRows(nKeep + nSame, m_pType->count() - nKeep - nSame);
    if (nSame < vNew.size()) m_pType->addItems(nSame == 0 ? vNew : vNew.mid(nSame));
}
