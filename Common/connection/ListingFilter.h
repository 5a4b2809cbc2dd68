#pragma once
// The desktop filter bar's verdict on the records of one display: the type combo (1043), the kind combo (1042)
// and the filter text (1010), each read once when the filter is made; an absent control skips its test.
//
// With "Show All Types" selected every type passes, and the filter collects the extensions it sees; AddTypes
// then adds to the combo, in listing order, each one for which the combo had no item beginning with it, letter
// case aside. A display collects the types anew: they replace every item after "Show All Types". Each keystroke
// in the filter bar repeats the display of the whole listing, so a record costs a hash look-up of its
// extension, whatever the number of types.

#include <QString>
#include <QStringList>

#include "ViewTable.h"

#include <string>
#include <string_view>
#include <vector>

class QComboBox;
class QLineEdit;

class CListingFilter
{
public:
    // fTypesAnew: the collected types replace the items after the first (a display) rather than follow them.
    CListingFilter(const QLineEdit* pText, const QComboBox* pKind, QComboBox* pType, bool fTypesAnew);

    // The name is judged trimmed and in lower case, its type by its extension. The filter keeps views into the
    // name: it must stay as it is until AddTypes.
    bool Passes(std::wstring_view strRawName, bool fDirectory);
    void AddTypes();

private:
    enum class EType
    {
        None,    // no type combo
        Collect, // "Show All Types"
        Select,  // one type: files of any other type are hidden
    };

    bool TypePasses(std::wstring_view strExtension, bool fDirectory);
    bool TextPasses(std::wstring_view strName) const;

    QComboBox* m_pType;
    EType m_type = EType::None;
    QString m_strSelectedType;
    bool m_fTypesAnew = false;
    QStringList m_vItems; // the type combo's items that stay, when collecting
    int m_nKind = 0;
    bool m_fText = false;
    QString m_strText; // in lower case
    std::wstring m_strTextW;
    bool m_fAsciiText = true;
    // Extensions as the names give them, letter case and all, in the order first seen, and whether they pass.
    CViewTable<wchar_t, bool> m_judged;
    // When collecting: how many of them AddTypes has dealt with.
    size_t m_nCollected = 0;
};
