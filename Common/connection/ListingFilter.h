#pragma once
// The desktop filter bar's verdict on the records of one display: the type combo (1043), the kind combo (1042)
// and the filter text (1010), each read once when the filter is made; an absent control skips its test. Records
// are judged through their digest (ListingDigest.h): a type verdict per type, a flag test, a search in the
// lower-case name.
//
// With "Show All Types" selected every type passes, and AddTypes then gives the combo the listing's types.

#include "ListingDigest.h"

#include <QString>

#include <cstdint>
#include <vector>

class QComboBox;
class QLineEdit;

class CListingFilter
{
public:
    CListingFilter(const QLineEdit* pText, const QComboBox* pKind, QComboBox* pType);

    bool Passes(CListingDigest& digest, const CListingDigest::CEntry& entry);
    // With "Show All Types" selected: the digest's types replace every item after the first (fAnew: a display
    // collects them anew) or follow the items there are. Items are removed and added only where the combo
    // differs, and the selection stays: showing the same listing again (each keystroke in the filter text)
    // leaves the combo alone, and the filter bar never takes the change for a new choice of type.
    void AddTypes(CListingDigest& digest, bool fAnew);

private:
    enum class EType
    {
        None,    // no type combo
        Collect, // "Show All Types"
        Select,  // one type: files of any other type are hidden
    };

    bool TypePasses(CListingDigest& digest, std::int32_t nType);

    QComboBox* m_pType;
    EType m_type = EType::None;
    QString m_strSelectedType;
    int m_nKind = 0;
    QString m_strText; // in lower case; empty occurs in every name
    // Select: each type's verdict once known (1 shown, 0 hidden, -1 not yet judged).
    std::vector<std::int8_t> m_vVerdicts;
};
