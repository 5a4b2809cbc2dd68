#include "MachineListing.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace nsFTP
{

namespace
{

template <class Char> Char LowerAscii(Char ch)
{
    return (ch >= 'A' && ch <= 'Z') ? static_cast<Char>(ch + ('a' - 'A')) : ch;
}

// [p, pEnd) equals szLower (ASCII, lower case) without regard to case.
template <class Char> bool IsNoCase(const Char* p, const Char* pEnd, std::string_view szLower)
{
    if (static_cast<size_t>(pEnd - p) != szLower.size()) return false;
    for (size_t i = 0; i < szLower.size(); ++i)
        if (LowerAscii(p[i]) != static_cast<Char>(szLower[i])) return false;
    return true;
}

template <class Char> bool StartsNoCase(const Char* p, const Char* pEnd, std::string_view szLower)
{
    return static_cast<size_t>(pEnd - p) >= szLower.size() && IsNoCase(p, p + szLower.size(), szLower);
}

const char* Find(const char* p, const char* pEnd, char ch)
{
    const void* pFound = std::memchr(p, ch, static_cast<size_t>(pEnd - p));
    return pFound ? static_cast<const char*>(pFound) : pEnd;
}

const wchar_t* Find(const wchar_t* p, const wchar_t* pEnd, char ch)
{
    while (p != pEnd && *p != static_cast<wchar_t>(ch))
        ++p;
    return p;
}

template <class Char> std::optional<std::int64_t> Decimal(const Char* p, const Char* pEnd)
{
    if (p == pEnd || pEnd - p > 18) return std::nullopt;
    std::int64_t n = 0;
    for (; p != pEnd; ++p)
    {
        if (*p < '0' || *p > '9') return std::nullopt;
        n = n * 10 + (*p - '0');
    }
    return n;
}

// Days from 1970-01-01 to the date of the proleptic Gregorian calendar; a day beyond the month's end runs on into
// the next month, as timegm has it.
std::int64_t DaysFromCivil(std::int64_t nYear, std::int64_t nMonth, std::int64_t nDay)
{
    nYear -= nMonth <= 2;
    const std::int64_t nEra = (nYear >= 0 ? nYear : nYear - 399) / 400;
    const std::int64_t nYearOfEra = nYear - nEra * 400;
    const std::int64_t nDayOfYear = (153 * (nMonth + (nMonth > 2 ? -3 : 9)) + 2) / 5 + nDay - 1;
    const std::int64_t nDayOfEra = nYearOfEra * 365 + nYearOfEra / 4 - nYearOfEra / 100 + nDayOfYear;
    return nEra * 146097 + nDayOfEra - 719468;
}

// "YYYYMMDDHHMMSS" with optional ".sss", always UTC (RFC 3659 time-val); fractions are dropped.
template <class Char> std::optional<std::int64_t> UtcTime(const Char* p, const Char* pEnd)
{
    pEnd = Find(p, pEnd, '.');
    if (pEnd - p != 14) return std::nullopt;
    const auto Part = [p](int nFrom, int nLength) { return Decimal(p + nFrom, p + nFrom + nLength); };
    const auto year = Part(0, 4), month = Part(4, 2), day = Part(6, 2);
    const auto hour = Part(8, 2), minute = Part(10, 2), second = Part(12, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    return DaysFromCivil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
}

// The ten characters of ls's permission column for an octal mode; false when the mode is not octal.
template <class Char> bool PermissionChars(const Char* p, const Char* pEnd, char chKind, char (&aText)[10])
{
    // Some servers write the mode as their language prints octal numbers ("0o644").
    if (pEnd - p > 2 && p[0] == '0' && (p[1] == 'o' || p[1] == 'O')) p += 2;
    if (p == pEnd || pEnd - p > 6) return false;
    unsigned nMode = 0;
    for (; p != pEnd; ++p)
    {
        if (*p < '0' || *p > '7') return false;
        nMode = nMode * 8 + static_cast<unsigned>(*p - '0');
    }
    aText[0] = chKind;
    static const char kLetters[] = "rwx";
    for (int i = 0; i < 9; ++i)
        aText[1 + i] = (nMode & (0400u >> i)) ? kLetters[i % 3] : '-';
    // set-user-ID, set-group-ID and sticky show in the execute places, as ls shows them.
    const auto Special = [&](unsigned nBit, int nPlace, char chSet, char chSetOnly)
    {
        if (nMode & nBit) aText[nPlace] = aText[nPlace] == 'x' ? chSet : chSetOnly;
    };
    Special(04000, 3, 's', 'S');
    Special(02000, 6, 's', 'S');
    Special(01000, 9, 't', 'T');
    return true;
}

} // namespace

CMachineListParser::CMachineListParser(EWireCharset eCharset) : m_fUtf8(eCharset == EWireCharset::Utf8) {}

CSharedText CMachineListParser::MakeText(const char* p, const char* pEnd) const
{
    return ListingText(m_fUtf8, p, pEnd);
}

CSharedText CMachineListParser::MakeText(const wchar_t* p, const wchar_t* pEnd) const
{
    return ListingText(m_fUtf8, p, pEnd);
}

template <class Char> bool CMachineListParser::ParseLine(const Char* pLine, const Char* pEnd, CFTPFileStatus& status)
{
    status.Clear();
    // Facts, each ended by ";", then one space and the name. A line without facts starts with the space.
    const Char* p = pLine;
    const Char *pType = nullptr, *pTypeEnd = nullptr, *pMode = nullptr, *pModeEnd = nullptr;
    const Char *pOwner = nullptr, *pOwnerEnd = nullptr, *pGroup = nullptr, *pGroupEnd = nullptr;
    bool fFacts = false;
    while (p != pEnd && *p != ' ')
    {
        const Char* const pSemicolon = Find(p, pEnd, ';');
        if (pSemicolon == pEnd) return false;
        const Char* const pEquals = Find(p, pSemicolon, '=');
        const Char* const pName = p;
        p = pSemicolon + 1;
        if (pEquals == pSemicolon) continue;
        fFacts = true;
        const Char* const pValue = pEquals + 1;
        // Told apart by length first: a line carries eight facts or so, and most are not wanted.
        switch (pEquals - pName)
        {
        case 4:
            if (IsNoCase(pName, pEquals, "type"))
            {
                pType = pValue;
                pTypeEnd = pSemicolon;
            }
            else if (IsNoCase(pName, pEquals, "size"))
            {
                if (const auto n = Decimal(pValue, pSemicolon))
                {
                    status.m_nSize = *n;
                    status.m_nSizeKnown = 1;
                }
            }
            break;
        case 6:
            if (IsNoCase(pName, pEquals, "modify"))
            {
                if (const auto t = UtcTime(pValue, pSemicolon)) status.m_tModified = *t;
            }
            else if (IsNoCase(pName, pEquals, "unique"))
            {
                status.m_nIdKnown = 1;
                status.m_strId = MakeText(pValue, pSemicolon);
            }
            break;
        case 8:
            // The owner's name wins over the number, whichever comes first; likewise the group's.
            if (IsNoCase(pName, pEquals, "unix.uid") && pOwner == pOwnerEnd)
            {
                pOwner = pValue;
                pOwnerEnd = pSemicolon;
            }
            else if (IsNoCase(pName, pEquals, "unix.gid") && pGroup == pGroupEnd)
            {
                pGroup = pValue;
                pGroupEnd = pSemicolon;
            }
            break;
        case 9:
            if (IsNoCase(pName, pEquals, "unix.mode"))
            {
                pMode = pValue;
                pModeEnd = pSemicolon;
            }
            break;
        case 10:
            if (IsNoCase(pName, pEquals, "unix.owner"))
            {
                pOwner = pValue;
                pOwnerEnd = pSemicolon;
            }
            else if (IsNoCase(pName, pEquals, "unix.group"))
            {
                pGroup = pValue;
                pGroupEnd = pSemicolon;
            }
            break;
        default:
            break;
        }
    }
    // No facts, or no name after the space.
    if (!fFacts || p == pEnd || p + 1 == pEnd) return false;
    const Char* const pName = p + 1;

    char chKind = '-';
    const Char* pTarget = nullptr;
    if (pType == nullptr)
        status.m_fIsFile = true; // facts without a type: most likely a file
    else if (IsNoCase(pType, pTypeEnd, "file"))
        status.m_fIsFile = true;
    else if (IsNoCase(pType, pTypeEnd, "dir"))
    {
        status.m_fIsDirectory = true;
        chKind = 'd';
    }
    else if (IsNoCase(pType, pTypeEnd, "cdir") || IsNoCase(pType, pTypeEnd, "pdir"))
        return false;
    else if (StartsNoCase(pType, pTypeEnd, "os.unix=slink") || StartsNoCase(pType, pTypeEnd, "os.unix=symlink"))
    {
        // A link can be entered and fetched, as in UNIX listings; the target, when given, follows the name the
        // same way ls shows it.
        status.m_fIsDirectory = true;
        status.m_fIsFile = true;
        chKind = 'l';
        pTarget = Find(pType, pTypeEnd, ':');
        pTarget = pTarget == pTypeEnd || pTarget + 1 == pTypeEnd ? nullptr : pTarget + 1;
    }
    else if (pType == pTypeEnd)
        status.m_fIsFile = true;

    if (pTarget == nullptr)
        status.m_strName = MakeText(pName, pEnd);
    else
    {
        // Name and target are texts of their own: each is decoded on its own.
        std::wstring strName = MakeText(pName, pEnd).Wide();
        strName += L" -> ";
        strName += MakeText(pTarget, pTypeEnd).Wide();
        status.m_strName = CSharedText(strName);
    }
    char aText[10];
    if (pMode && PermissionChars(pMode, pModeEnd, chKind, aText))
        status.m_strAttributes = m_attributes.Get(m_fUtf8, aText, aText + 10);
    else if (chKind == 'l')
        status.m_strAttributes = m_attributes.Get(m_fUtf8, "l?????????", "l?????????" + 10); // a link must say so
    if (pOwner) status.m_strOwner = m_owners.Get(m_fUtf8, pOwner, pOwnerEnd);
    if (pGroup) status.m_strGroup = m_groups.Get(m_fUtf8, pGroup, pGroupEnd);
    return true;
}

bool CMachineListParser::Parse(std::string_view strLine, CFTPFileStatus& status)
{
    if (ParseLine(strLine.data(), strLine.data() + strLine.size(), status)) return true;
    status.Clear();
    return false;
}

bool CMachineListParser::Parse(std::wstring_view strLine, CFTPFileStatus& status)
{
    if (ParseLine(strLine.data(), strLine.data() + strLine.size(), status)) return true;
    status.Clear();
    return false;
}

bool ParseMachineListLine(std::wstring_view line, CFTPFileStatus& status)
{
    return CMachineListParser().Parse(line, status);
}

std::wstring PermissionText(std::wstring_view mode, wchar_t chKind)
{
    char aText[10];
    if (chKind > 0x7F || !PermissionChars(mode.data(), mode.data() + mode.size(), static_cast<char>(chKind), aText))
        return {};
    return std::wstring(aText, aText + 10);
}

} // namespace nsFTP
