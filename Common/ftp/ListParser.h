#pragma once
// Turns one line of a LIST answer into a file status record. Four layouts are understood: EPLF, the UNIX long
// listing (with two small variants), VMS and MS-DOS. Any other line, "total 12" headers included, is rejected.

#include "FTPFileStatus.h"
#include "LocalTime.h"
#include "RecentTexts.h"
#include "Text.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace nsFTP
{

// Reads the lines of one listing. It settles what every line's dates are read against once for the whole
// listing: the local time zone and the moment of the listing. Texts that repeat from line to line (permissions,
// owner, group, link count) are shared between the records it fills. One parser serves one thread.
class CListParser
{
public:
    // A UNIX entry that gives a time and no year is dated the most recent such day that is not more than a day
    // ahead of tNow (seconds since 1970 UTC), as ls does: the previous year when this year's would lie in the
    // future, and the last leap year for February 29.
    // eCharset says how the texts of byte lines (names, owners) become characters.
    explicit CListParser(std::int64_t tNow, EWireCharset eCharset = EWireCharset::Latin1);
    // Such entries are dated in nYear, even when that lies in the future.
    static CListParser ForYear(int nYear, EWireCharset eCharset = EWireCharset::Latin1);

    // strLine is one listing line without its terminator: bytes from the wire, or characters. status is cleared
    // first, its path too. Returns true when the line was recognised and status filled; on false status is left
    // cleared. A date that cannot be built (out of range, or beyond what the local time conversion can
    // represent) keeps the entry with m_tModified 0.
    bool Parse(std::string_view strLine, CFTPFileStatus& status);
    bool Parse(std::wstring_view strLine, CFTPFileStatus& status);

private:
    CListParser(std::int64_t tNow, int nYear, bool fFixedYear, EWireCharset eCharset);

    // The text of a field; bytes are decoded as the listing's charset says.
    CSharedText MakeText(const char* p, const char* pEnd) const;
    CSharedText MakeText(const wchar_t* p, const wchar_t* pEnd) const;

    template <class Char> bool ParseAnyLayout(const Char* pLine, const Char* pEnd, CFTPFileStatus& status);
    template <class Char> bool ParseEplf(const Char* pLine, const Char* pEnd, CFTPFileStatus& status);
    template <class Char> bool ParseUnix(const Char* pLine, const Char* pEnd, CFTPFileStatus& status);
    template <class Char>
    bool ParseVms(const Char* pLine, const Char* pEnd, const Char* pSemicolon, CFTPFileStatus& status);
    template <class Char> bool ParseDos(const Char* pLine, const Char* pEnd, CFTPFileStatus& status);
    // The local time of a line's date; 0 when it cannot be built. fNoYear: a UNIX date without a year.
    std::int64_t Date(std::int64_t nYear, std::int64_t nMonth, std::int64_t nDay, std::int64_t nHour,
                      std::int64_t nMinute, bool fNoYear);

    CLocalTime m_localTime;
    std::int64_t m_tNow;
    // The local date of tNow; or the year given to ForYear.
    int m_nYear;
    int m_nMonth = 1;
    int m_nDay = 1;
    bool m_fFixedYear;
    bool m_fUtf8;
    CRecentTexts m_attributes, m_owners, m_groups, m_links;
};

// One line on its own, with nCurrentYear for UNIX entries without a year. Each call reads the zone anew; a
// listing uses one CListParser for all its lines.
bool ParseListLine(const std::wstring& strLine, CFTPFileStatus& status, int nCurrentYear);

} // namespace nsFTP
