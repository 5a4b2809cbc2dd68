#pragma once
// What the listing display derives from the records once per listing rather than once per display: each record's
// name, trimmed and in lower case, for the filter text (all in one array of characters), its type (the
// extension, as a number given in the order the types first occur), its flags and size; and the types that
// "Show All Types" collects. Every keystroke in the filter bar shows the whole listing again; a million records,
// whose names lie scattered over the heap, would cost a cache miss each, where the digest is read in order.

#include "ListingRecord.h"
#include "ViewTable.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

class CListingDigest
{
public:
    static constexpr std::int32_t kNoType = -1;

    struct CEntry
    {
        std::int64_t nSize = 0;
        size_t nName = 0; // where the name starts in the characters
        std::uint32_t nNameLength = 0;
        std::int32_t nType = kNoType;
        bool fDirectory = false;
        bool fLink = false;
    };

    explicit CListingDigest(const std::vector<CListingRecord>& vListing);

    size_t Size() const { return m_vEntries.size(); }
    const CEntry& Entry(size_t i) const { return m_vEntries[i]; }
    // The raw name without white space at either end, in lower case, as QString makes them.
    std::u16string_view LowerName(const CEntry& entry) const
    {
        return {m_vNames.data() + entry.nName, entry.nNameLength};
    }

    int TypeCount() const { return static_cast<int>(m_types.Entries().size()); }
    // The type's extension in lower case, its "." included.
    const QString& TypeText(int nType);
    // The types that "Show All Types" adds to a combo holding vItems: in the order they first occur, each one for
    // which neither an item nor an earlier type begins with it, letter case aside.
    const QStringList& CollectedTypes(const QStringList& vItems);

private:
    std::vector<CEntry> m_vEntries;
    std::vector<char16_t> m_vNames;
    // The extensions as the trimmed names give them, letter case and all, and their numbers; the table's keys
    // view the texts kept beside it.
    CViewTable<wchar_t, std::int32_t> m_types;
    std::deque<std::wstring> m_dqTypeKeys;
    std::vector<QString> m_vTypeTexts;
    // The last answer of CollectedTypes, and what it was asked with.
    bool m_fCollected = false;
    QStringList m_vCollectedFor;
    QStringList m_vCollected;
};
