#include "ListParser.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace nsFTP
{

namespace
{

// What a date field holds when its text is not a number; far outside every valid range even after the MS-DOS
// century is added, so it can never pass for a real value.
constexpr std::int64_t kNotNumber = INT64_MIN;
constexpr std::int64_t kSecondsPerDay = 86400;

template <class Char> bool IsBlank(Char ch)
{
    return ch == ' ' || (ch >= '\t' && ch <= '\r');
}

template <class Char> Char LowerAscii(Char ch)
{
    return (ch >= 'A' && ch <= 'Z') ? static_cast<Char>(ch + ('a' - 'A')) : ch;
}

// Reads [p, pEnd) as an unsigned decimal the way the C library's conversion does (leading blanks, an optional
// sign, a minus negating modulo 2^64, too many digits saturating), but without its locale and without needing a
// terminated copy. Succeeds only when every character was used; an empty range is 0.
template <class Char> bool ToNumber(const Char* p, const Char* pEnd, std::uint64_t& nValue)
{
    nValue = 0;
    if (p == pEnd) return true;
    while (p != pEnd && IsBlank(*p))
        ++p;
    bool fNegative = false;
    if (p != pEnd && (*p == '+' || *p == '-'))
    {
        fNegative = *p == '-';
        ++p;
    }
    if (p == pEnd) return false;
    std::uint64_t n = 0;
    bool fOverflow = false;
    for (; p != pEnd; ++p)
    {
        if (*p < '0' || *p > '9') return false;
        const auto nDigit = static_cast<std::uint64_t>(*p - '0');
        if (n > (UINT64_MAX - nDigit) / 10)
            fOverflow = true;
        else
            n = n * 10 + nDigit;
    }
    nValue = fOverflow ? UINT64_MAX : (fNegative ? 0 - n : n);
    return true;
}

template <class Char> std::int64_t NumberOr(const Char* p, const Char* pEnd, std::int64_t nOtherwise)
{
    std::uint64_t n;
    return ToNumber(p, pEnd, n) ? static_cast<std::int64_t>(n) : nOtherwise;
}

template <class Char> std::int64_t DateField(const Char* p, const Char* pEnd)
{
    return NumberOr(p, pEnd, kNotNumber);
}

// A UNIX time column, "h:mm" or "hh:mm": true and the hour and minute (which may still be out of range).
template <class Char> bool ReadTime(const Char* p, const Char* pEnd, std::int64_t& nHour, std::int64_t& nMinute)
{
    const std::ptrdiff_t nLength = pEnd - p;
    if (nLength != 4 && nLength != 5) return false;
    const Char* pColon = p + nLength - 3;
    if (*pColon != ':') return false;
    nHour = DateField(p, pColon);
    nMinute = DateField(pColon + 1, pEnd);
    return true;
}

// 1 to 12, or 0 when the three characters are not a month.
template <class Char> int MonthFromText(const Char* p, const Char* pEnd)
{
    if (pEnd - p != 3) return 0;
    static constexpr char szMonths[] = "janfebmaraprmayjunjulaugsepoctnovdec";
    const Char ch0 = LowerAscii(p[0]), ch1 = LowerAscii(p[1]), ch2 = LowerAscii(p[2]);
    for (int i = 0; i < 12; ++i)
        if (ch0 == szMonths[3 * i] && ch1 == szMonths[3 * i + 1] && ch2 == szMonths[3 * i + 2]) return i + 1;
    return 0;
}

bool IsLeapYear(std::int64_t nYear)
{
    return nYear % 4 == 0 && (nYear % 100 != 0 || nYear % 400 == 0);
}

template <class Char> const Char* Find(const Char* p, const Char* pEnd, char ch)
{
    while (p != pEnd && *p != ch)
        ++p;
    return p;
}

template <class Char> const Char* Skip(const Char* p, const Char* pEnd, char ch)
{
    while (p != pEnd && *p == ch)
        ++p;
    return p;
}

} // namespace

CListParser::CListParser(std::int64_t tNow, int nYear, bool fFixedYear, EWireCharset eCharset)
    : m_tNow(tNow), m_nYear(nYear), m_fFixedYear(fFixedYear), m_fUtf8(eCharset == EWireCharset::Utf8)
{
}

CListParser::CListParser(std::int64_t tNow, EWireCharset eCharset) : CListParser(tNow, 1970, false, eCharset)
{
    std::tm tmNow{};
    const auto tt = static_cast<std::time_t>(tNow);
    if (m_localTime.ToLocal(tNow, tmNow) || gmtime_r(&tt, &tmNow))
    {
        m_nYear = tmNow.tm_year + 1900;
        m_nMonth = tmNow.tm_mon + 1;
        m_nDay = tmNow.tm_mday;
    }
}

CListParser CListParser::ForYear(int nYear, EWireCharset eCharset)
{
    return CListParser(0, nYear, true, eCharset);
}

CSharedText CListParser::MakeText(const char* p, const char* pEnd) const
{
    return ListingText(m_fUtf8, p, pEnd);
}

CSharedText CListParser::MakeText(const wchar_t* p, const wchar_t* pEnd) const
{
    return ListingText(m_fUtf8, p, pEnd);
}

std::int64_t CListParser::Date(std::int64_t nYear, std::int64_t nMonth, std::int64_t nDay, std::int64_t nHour,
                               std::int64_t nMinute, bool fNoYear)
{
    if (fNoYear) nYear = m_nYear;
    if (nYear < 1900 || nYear - 1900 > INT_MAX || nMonth < 1 || nMonth > 12 || nDay < 1 || nDay > 31 || nHour < 0 ||
        nHour > 23 || nMinute < 0 || nMinute > 59)
        return 0;
    const auto ToUtc = [&](std::int64_t nCandidate)
    {
        return m_localTime
            .ToUtc(nCandidate, static_cast<int>(nMonth), static_cast<int>(nDay), static_cast<int>(nHour),
                   static_cast<int>(nMinute))
            .value_or(0);
    };
    if (!fNoYear || m_fFixedYear) return ToUtc(nYear);

    // The most recent such date not more than a day ahead: next year's only for the first days of January at the
    // very end of December, this year's unless it is still to come, else last year's (February 29 of the last
    // leap year).
    const std::int64_t tLimit = m_tNow + kSecondsPerDay;
    const bool fNextYearPossible = nMonth == 1 && nDay <= 2 && m_nMonth == 12 && m_nDay >= 30;
    for (std::int64_t nCandidate = fNextYearPossible ? nYear + 1 : nYear; nCandidate >= nYear - 8 && nCandidate >= 1900;
         --nCandidate)
    {
        if (nMonth == 2 && nDay == 29 && !IsLeapYear(nCandidate)) continue;
        const std::optional<std::int64_t> t =
            m_localTime.ToUtc(nCandidate, static_cast<int>(nMonth), static_cast<int>(nDay), static_cast<int>(nHour),
                              static_cast<int>(nMinute));
        if (!t) return 0;
        if (*t <= tLimit) return *t;
    }
    return 0;
}

// "+" facts each ended by ",", a tab, the name.
template <class Char> bool CListParser::ParseEplf(const Char* pLine, const Char* pEnd, CFTPFileStatus& status)
{
    const Char* pFact = pLine + 1;
    for (const Char* p = pFact; p != pEnd; ++p)
    {
        if (*p == '\t')
        {
            // A fact cut short by the tab is ignored.
            status.m_strName = MakeText(p + 1, pEnd);
            return true;
        }
        if (*p != ',') continue;
        if (p != pFact)
        {
            const Char* pValue = pFact + 1;
            switch (*pFact)
            {
            case '/':
                status.m_fIsDirectory = true;
                break;
            case 'r':
                status.m_fIsFile = true;
                break;
            case 's':
                status.m_nSizeKnown = 1;
                status.m_nSize = NumberOr(pValue, p, 0);
                break;
            case 'm':
                // Kept at 64 bits: a 32-bit time would turn dates after 2038 into dates before 1970.
                status.m_tModified = NumberOr(pValue, p, 0);
                break;
            case 'i':
                status.m_nIdKnown = 1;
                status.m_strId = MakeText(pValue, p);
                break;
            default:
                break;
            }
        }
        pFact = p + 1;
    }
    return false;
}

// ls -l: permissions, links, owner, group, size, month, day, time or year, name. Columns are split at runs of
// spaces, and only a column followed by a space counts, so a line that ends on its time has no name and fails.
// Two other date layouts are read too: a comma after the day and a time after the year ("Oct 08, 2002 09:47"),
// and the day before the month ("01 oct 2004"). A day column that is no day rejects the line: the layout is
// not what it seems, and the columns after it would end up in the name.
template <class Char> bool CListParser::ParseUnix(const Char* pLine, const Char* pEnd, CFTPFileStatus& status)
{
    switch (pLine[0])
    {
    case '-':
        status.m_fIsFile = true;
        break;
    case 'd':
        status.m_fIsDirectory = true;
        break;
    case 'l':
        // A link may lead to either; the user can try to enter it or to fetch it.
        status.m_fIsDirectory = true;
        status.m_fIsFile = true;
        break;
    default:
        break;
    }

    enum
    {
        kPermissions,
        kLinks,
        kOwner,
        kGroupOrSize,
        kSizeOrMonth,
        kDay,
        kTimeOrYear,
        kTimeAfterYear, // after "Mon DD, YYYY": a time, or already the name
        kDone
    } nState = kPermissions;
    std::int64_t nSize = 0, nMonth = 0, nDay = 0, nHour = 0, nMinute = 0, nYear = 0;
    // The number before the size, and how many number columns ran up to the month: a day before the month is
    // the last of at least two.
    std::int64_t nSizeBefore = 0;
    int nNumbersInRow = 0;
    bool fNoYear = true;
    bool fCommaLayout = false;
    const Char* pName = nullptr;
    // The name begins after the space that ends the date. Layouts whose second character is a space or "[" pad
    // the name with three more spaces.
    const auto NameFrom = [&](const Char* pStart)
    {
        if ((pLine[1] == ' ' || pLine[1] == '[') && pEnd - pStart > 3 && pStart[0] == ' ' && pStart[1] == ' ' &&
            pStart[2] == ' ')
            pStart += 3;
        return pStart;
    };
    for (const Char* p = pLine; nState != kDone;)
    {
        while (p != pEnd && *p == ' ')
            ++p;
        const Char* const pCol = p;
        while (p != pEnd && *p != ' ')
            ++p;
        if (p == pEnd) break; // a column that no space ends does not count
        const std::ptrdiff_t nLength = p - pCol;
        std::uint64_t nValue;
        switch (nState)
        {
        case kPermissions:
            status.m_strAttributes = m_attributes.Get(m_fUtf8, pCol, p);
            nState = kLinks;
            break;
        case kLinks:
            status.m_strLinks = m_links.Get(m_fUtf8, pCol, p);
            // Some servers put a word such as "folder" here and leave the owner out.
            nState = (nLength == 6 && pCol[0] == 'f') ? kGroupOrSize : kOwner;
            break;
        case kOwner:
            status.m_strOwner = m_owners.Get(m_fUtf8, pCol, p);
            nState = kGroupOrSize;
            break;
        case kGroupOrSize:
            if (ToNumber(pCol, p, nValue))
            {
                nSize = static_cast<std::int64_t>(nValue);
                nNumbersInRow = 1;
            }
            else
            {
                nSize = -1;
                status.m_strGroup = m_groups.Get(m_fUtf8, pCol, p);
            }
            nState = kSizeOrMonth;
            break;
        case kSizeOrMonth:
            // The last number before the month is the size, with or without a group column before it.
            if (const int nFound = MonthFromText(pCol, p))
            {
                nMonth = nFound;
                nState = kDay;
            }
            else if (ToNumber(pCol, p, nValue))
            {
                nSizeBefore = nSize;
                nSize = static_cast<std::int64_t>(nValue);
                ++nNumbersInRow;
            }
            else
            {
                nSize = -1;
                nNumbersInRow = 0;
            }
            break;
        case kDay:
        {
            const bool fComma = pCol[nLength - 1] == ',';
            const std::int64_t nFound = DateField(pCol, fComma ? p - 1 : p);
            if (nFound >= 1 && nFound <= 31)
            {
                nDay = nFound;
                fCommaLayout = fComma;
                nState = kTimeOrYear;
                break;
            }
            // "DD Mon": the day was the last number before the month, and this column is its time or year.
            if (fComma || nNumbersInRow < 2 || nSize < 1 || nSize > 31) return false;
            nDay = nSize;
            nSize = nSizeBefore;
            if (ReadTime(pCol, p, nHour, nMinute))
                fNoYear = true;
            else if (nLength >= 4 && ToNumber(pCol, p, nValue))
            {
                nYear = static_cast<std::int64_t>(nValue);
                fNoYear = false;
            }
            else
                return false;
            pName = NameFrom(p + 1);
            nState = kDone;
            break;
        }
        case kTimeOrYear:
        {
            if (ReadTime(pCol, p, nHour, nMinute))
                fNoYear = true;
            else if (nLength < 4)
                return false;
            else
            {
                nYear = DateField(pCol, p);
                fNoYear = false;
            }
            pName = NameFrom(p + 1);
            // "Mon DD, YYYY" may go on with the time.
            nState = fCommaLayout && !fNoYear ? kTimeAfterYear : kDone;
            break;
        }
        case kTimeAfterYear:
            // A time here is the year's; anything else already belongs to the name.
            if (ReadTime(pCol, p, nHour, nMinute)) pName = NameFrom(p + 1);
            nState = kDone;
            break;
        case kDone:
            break;
        }
    }
    // "Mon DD, YYYY name" with a name of one word: no column after the year ended in a space.
    if (nState == kTimeAfterYear)
    {
        const Char* pRest = Skip(pName, pEnd, ' ');
        std::int64_t nUnusedHour, nUnusedMinute;
        if (ReadTime(pRest, pEnd, nUnusedHour, nUnusedMinute)) return false; // it ends on its time: no name
        nState = kDone;
    }
    if (nState != kDone) return false;
    status.m_tModified = Date(nYear, nMonth, nDay, nHour, nMinute, fNoYear);
    // The name is everything after the date, further spaces and " -> target" included.
    status.m_strName = MakeText(pName, pEnd);
    status.m_nSize = nSize;
    status.m_nSizeKnown = 1;
    return true;
}

// NAME.EXT;version size dd-MMM-yyyy hh:mm further columns. The size stays unknown.
template <class Char>
bool CListParser::ParseVms(const Char* pLine, const Char* pEnd, const Char* pSemicolon, CFTPFileStatus& status)
{
    if (pSemicolon - pLine >= 5 && pSemicolon[-4] == '.' && pSemicolon[-3] == 'D' && pSemicolon[-2] == 'I' &&
        pSemicolon[-1] == 'R')
    {
        status.m_fIsDirectory = true;
        status.m_strName = MakeText(pLine, pSemicolon - 4);
    }
    else
    {
        status.m_fIsFile = true;
        status.m_strName = MakeText(pLine, pSemicolon);
    }

    const Char* p = Find(pSemicolon, pEnd, ' ');
    p = Skip(p, pEnd, ' ');
    p = Find(p, pEnd, ' ');
    p = Skip(p, pEnd, ' ');
    const Char* q = Find(p, pEnd, '-');
    if (q == pEnd) return false;
    const std::int64_t nDay = DateField(p, q);
    p = Skip(q, pEnd, '-');
    q = Find(p, pEnd, '-');
    if (q == pEnd) return false;
    const int nMonth = MonthFromText(p, q);
    if (nMonth == 0) return false;
    p = Skip(q, pEnd, '-');
    q = Find(p, pEnd, ' ');
    if (q == pEnd) return false;
    const std::int64_t nYear = DateField(p, q);
    p = Skip(q, pEnd, ' ');
    q = Find(p, pEnd, ':');
    if (q == pEnd) return false;
    const std::int64_t nHour = DateField(p, q);
    p = Skip(q, pEnd, ':');
    q = p;
    while (q != pEnd && *q != ':' && *q != ' ')
        ++q;
    if (q == pEnd) return false;
    const std::int64_t nMinute = DateField(p, q);
    status.m_tModified = Date(nYear, nMonth, nDay, nHour, nMinute, false);
    return true;
}

// mm-dd-yy hh:mmAM|PM, then <DIR> or a size, then the name.
template <class Char> bool CListParser::ParseDos(const Char* pLine, const Char* pEnd, CFTPFileStatus& status)
{
    const Char* p = pLine;
    const Char* q = Find(p, pEnd, '-');
    if (q == pEnd) return false;
    const std::int64_t nMonth = DateField(p, q);
    p = Skip(q, pEnd, '-');
    q = Find(p, pEnd, '-');
    if (q == pEnd) return false;
    const std::int64_t nDay = DateField(p, q);
    p = Skip(q, pEnd, '-');
    q = Find(p, pEnd, ' ');
    if (q == pEnd) return false;
    std::int64_t nYear = DateField(p, q);
    if (nYear != kNotNumber && nYear < 50) nYear += 2000;
    if (nYear != kNotNumber && nYear < 1000) nYear += 1900;

    p = Skip(q, pEnd, ' ');
    q = Find(p, pEnd, ':');
    if (q == pEnd) return false;
    std::int64_t nHour = DateField(p, q);
    p = Skip(q, pEnd, ':');
    // The AM or PM must follow the minute directly: a 24-hour line is rejected even when an "A" or a "P" turns
    // up later in its name.
    q = p;
    while (q != pEnd && *q != 'A' && *q != 'P' && *q != ' ')
        ++q;
    if (q == pEnd || *q == ' ') return false;
    const std::int64_t nMinute = DateField(p, q);
    if (nHour == 12) nHour = 0;
    if (*q == 'P' && nHour != kNotNumber) nHour += 12;
    ++q;
    if (q != pEnd && *q == 'M') ++q;

    p = Skip(q, pEnd, ' ');
    if (p == pEnd) return false;
    q = Find(p, pEnd, ' ');
    if (q == pEnd) return false;
    if (*p == '<')
        status.m_fIsDirectory = true;
    else
    {
        status.m_fIsFile = true;
        status.m_nSizeKnown = 1;
        status.m_nSize = NumberOr(p, q, 0);
    }
    p = Skip(q, pEnd, ' ');
    if (p == pEnd) return false;
    status.m_strName = MakeText(p, pEnd);
    status.m_tModified = Date(nYear, nMonth, nDay, nHour, nMinute, false);
    return true;
}

template <class Char> bool CListParser::ParseAnyLayout(const Char* pLine, const Char* pEnd, CFTPFileStatus& status)
{
    status.Clear();
    if (pEnd - pLine < 2) return false;
    // No fall-back: once a layout is chosen, its verdict stands.
    bool fParsed = false;
    switch (pLine[0])
    {
    case '+':
        fParsed = ParseEplf(pLine, pEnd, status);
        break;
    case '-':
    case 'b':
    case 'c':
    case 'd':
    case 'l':
    case 'p':
    case 's':
        fParsed = ParseUnix(pLine, pEnd, status);
        break;
    default:
        if (const Char* pSemicolon = Find(pLine, pEnd, ';'); pSemicolon != pEnd)
            fParsed = ParseVms(pLine, pEnd, pSemicolon, status);
        else if (pLine[0] >= '0' && pLine[0] <= '9')
            fParsed = ParseDos(pLine, pEnd, status);
        break;
    }
    if (!fParsed) status.Clear();
    return fParsed;
}

bool CListParser::Parse(std::string_view strLine, CFTPFileStatus& status)
{
    return ParseAnyLayout(strLine.data(), strLine.data() + strLine.size(), status);
}

bool CListParser::Parse(std::wstring_view strLine, CFTPFileStatus& status)
{
    return ParseAnyLayout(strLine.data(), strLine.data() + strLine.size(), status);
}

bool ParseListLine(const std::wstring& strLine, CFTPFileStatus& status, int nCurrentYear)
{
    CListParser parser = CListParser::ForYear(nCurrentYear);
    return parser.Parse(std::wstring_view(strLine), status);
}

} // namespace nsFTP
