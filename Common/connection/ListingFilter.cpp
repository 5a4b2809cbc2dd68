/*
 * Reads the filter bar's type, kind and text controls once, at construction, and judges digest
 * entries against them. Type index 0 collects every type. Any other selection hides files whose
 * lower-case extension differs, with a verdict cached per type number on first use. AddTypes, only
 * when collecting, asks the digest for the types and edits the combo in place, keeping the items
 * that already match.
 */
#include "ListingFilter.h"

#include <QComboBox>
#include <QLineEdit>
#include <QStringView>

CListingFilter::CListingFilter(const QLineEdit* pText, const QComboBox* pKind, QComboBox* pType) : m_pType(pType)
{
    if (pType != nullptr && pType->currentIndex() == 0)
    {
        m_type = EType::Collect;
    }
    else if (pType != nullptr)
    {
        m_type = EType::Select;
        m_strSelectedType = pType->currentText();
    }
    if (pKind != nullptr) m_nKind = pKind->currentIndex();
    // White space in the text counts.
    if (pText != nullptr) m_strText = pText->text().toLower();
}

bool CListingFilter::Passes(CListingDigest& digest, const CListingDigest::CEntry& entry)
{
    // Folders pass the type test whatever their extension.
    if (m_type == EType::Select && !entry.fDirectory && !TypePasses(digest, entry.nType)) return false;
    if ((m_nKind == 1 && entry.fDirectory) || (m_nKind == 2 && !entry.fDirectory)) return false;
    if (m_strText.isEmpty()) return true;
    const std::u16string_view strName = digest.LowerName(entry);
    return QStringView(strName.data(), static_cast<qsizetype>(strName.size())).contains(m_strText);
}

bool CListingFilter::TypePasses(CListingDigest& digest, std::int32_t nType)
{
    // A name without an extension has the empty type.
    if (nType == CListingDigest::kNoType) return m_strSelectedType.isEmpty();
    if (m_vVerdicts.empty()) m_vVerdicts.assign(static_cast<size_t>(digest.TypeCount()), -1);
    std::int8_t& nVerdict = m_vVerdicts[static_cast<size_t>(nType)];
    if (nVerdict < 0) nVerdict = digest.TypeText(nType) == m_strSelectedType ? 1 : 0;
    return nVerdict != 0;
}

void CListingFilter::AddTypes(CListingDigest& digest, bool fAnew)
{
    if (m_type != EType::Collect) return;
    const int nKeep = fAnew ? 1 : m_pType->count();
    QStringList vItems;
    for (int i = 0; i < nKeep; ++i)
        vItems.append(m_pType->itemText(i));
    const QStringList& vTypes = digest.CollectedTypes(vItems);
    // nSame counts the collected types already in place after the kept items. For example, with
    // one kept item, a combo holding All, .c, .h and collected types .c, .txt, nSame is 1, so .h
    // is removed and .txt appended.
    int nSame = 0;
    while (nSame < vTypes.size() && nKeep + nSame < m_pType->count() &&
           m_pType->itemText(nKeep + nSame) == vTypes[nSame])
        ++nSame;
    if (nKeep + nSame < m_pType->count()) m_pType->model()->removeRows(nKeep + nSame, m_pType->count() - nKeep - nSame);
    if (nSame < vTypes.size()) m_pType->addItems(nSame == 0 ? vTypes : vTypes.mid(nSame));
}
