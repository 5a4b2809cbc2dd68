// Listing lines of every layout, as servers write them, against the records they must give. Dates are checked
// in zones set here, with epoch values worked out independently of the code under test.

#include "ftp/ListParser.h"
#include "fixtures/TimeZone.h"
#include "ftp/Text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace
{

using nsFTP::CFTPFileStatus;
using nsTest::CTimeZone;

// Every test passes this year, so "h:mm" entries do not depend on the day the tests run.
constexpr int kYear = 2023;

// Stands for the pair of kind flags a record carries. kBoth is what symbolic links give, and
// kNeither is what device entries and EPLF lines without "r" or "/" give.
enum EKind
{
    kNeither,
    kFile,
    kDir,
    kBoth
};

// A record with only the fields a case cares about; everything else must be cleared.
struct CExpected
{
    // Every member has an initialiser, so a case names only what it checks.
    std::wstring strName{};
    EKind nKind = kNeither;
    // Whether the size is known, as the record's integer flag. Unix() always sets it to 1.
    int nSizeKnown = 0;
    std::int64_t nSize = 0;
    std::int64_t tModified = 0;
    std::wstring strAttributes{};
    std::wstring strOwner{};
    std::wstring strGroup{};
    std::wstring strLinks{};
    // Whether an identifier is known. Only EPLF lines with an "i" fact set it.
    int nIdKnown = 0;
    std::wstring strId{};
};

// One table row: a label, a listing line, and the record expected from it.
struct CParseCase
{
    const char* pszLabel;
    std::wstring strLine;
    // With no value, the line must be rejected.
    std::optional<CExpected> expected; // none: rejected
};

// gtest calls this through argument-dependent lookup when it prints a parameter, so failures show
// the label instead of the raw fields.
void PrintTo(const CParseCase& c, std::ostream* pOut)
{
    *pOut << c.pszLabel;
}

// m_strPath is never set, so every expected record has a cleared path.
CFTPFileStatus ToRecord(const CExpected& e)
{
    CFTPFileStatus s;
    s.m_strName = e.strName;
    s.m_fIsDirectory = e.nKind == kDir || e.nKind == kBoth;
    s.m_fIsFile = e.nKind == kFile || e.nKind == kBoth;
    s.m_nSizeKnown = e.nSizeKnown;
    s.m_nSize = e.nSize;
    s.m_tModified = e.tModified;
    s.m_strAttributes = e.strAttributes;
    s.m_strOwner = e.strOwner;
    s.m_strGroup = e.strGroup;
    s.m_strLinks = e.strLinks;
    s.m_nIdKnown = e.nIdKnown;
    s.m_strId = e.strId;
    return s;
}

// Compares field by field, so a failure names the field that differs, the path included.
void ExpectSame(const CFTPFileStatus& want, const CFTPFileStatus& got)
{
    EXPECT_EQ(want.m_strName, got.m_strName);
    EXPECT_EQ(want.m_strPath, got.m_strPath);
    EXPECT_EQ(want.m_fIsDirectory, got.m_fIsDirectory);
    EXPECT_EQ(want.m_fIsFile, got.m_fIsFile);
    EXPECT_EQ(want.m_nSizeKnown, got.m_nSizeKnown);
    EXPECT_EQ(want.m_nSize, got.m_nSize);
    EXPECT_EQ(want.m_tModified, got.m_tModified);
    EXPECT_EQ(want.m_strAttributes, got.m_strAttributes);
    EXPECT_EQ(want.m_strOwner, got.m_strOwner);
    EXPECT_EQ(want.m_strGroup, got.m_strGroup);
    EXPECT_EQ(want.m_strLinks, got.m_strLinks);
    EXPECT_EQ(want.m_nIdKnown, got.m_nIdKnown);
    EXPECT_EQ(want.m_strId, got.m_strId);
}

// A record full of leftovers, to show that every parse starts from a cleared one.
CFTPFileStatus DirtyRecord()
{
    // Every field holds a value that no case expects, so a field the parser fails to clear shows
    // as a mismatch.
    CFTPFileStatus s;
    s.m_strName = L"left";
    s.m_strPath = L"/over";
    s.m_fIsDirectory = s.m_fIsFile = true;
    s.m_nSizeKnown = 1;
    s.m_nSize = 77;
    s.m_tModified = 1234;
    s.m_strAttributes = s.m_strOwner = s.m_strGroup = s.m_strLinks = s.m_strId = L"x";
    s.m_nIdKnown = 1;
    return s;
}

// Shorthand for the many UNIX cases: kind, size, time, attributes, owner, group, links.
CExpected Unix(std::wstring strName, EKind nKind, std::int64_t nSize, std::int64_t tModified,
               std::wstring strAttributes, std::wstring strOwner, std::wstring strGroup, std::wstring strLinks)
{
    // Aggregate order: name, kind, size-known flag (always 1), size, time, attributes, owner,
    // group, links. The identifier fields stay cleared.
    return {std::move(strName),
            nKind,
            1,
            nSize,
            tModified,
            std::move(strAttributes),
            std::move(strOwner),
            std::move(strGroup),
            std::move(strLinks)};
}

// The mode text of most UNIX cases.
const std::wstring kRw = L"-rw-r--r--";

// Epoch values for Europe/Berlin, from the zone database (CET +1, CEST +2 from the last Sunday of March).
constexpr std::int64_t kMar05_1407 = 1678021620; // 2023-03-05 13:07 UTC
// 18000 seconds, or five hours, before kMar05_1407. That is 09:07 Berlin time, 08:07 UTC.
constexpr std::int64_t kMar05_0907 = 1678003620;
// 1689406200 minus 1689379800 gives 26400... the reading is two hours behind Berlin: 09:30 CEST is
// 07:30 UTC, because summer time started on the last Sunday of March.
constexpr std::int64_t kJul15_0930 = 1689406200; // 2023-07-15 07:30 UTC, summer time
// 2023-12-31 23:59 Berlin, or 22:59 UTC. With the year passed in, a time entry takes that year
// even late in December.
constexpr std::int64_t kDec31_2359 = 1704063540;
// 2023-01-16 18:53 CET, used by the NetWare-style rows.
constexpr std::int64_t kJan16_1853 = 1673891580;
// 2023-03-03 10:00 CET. February 2023 has 28 days, so "Feb 31" rolls over 3 days into March.
constexpr std::int64_t kMar03_1000 = 1677834000;
// 2020-01-10 00:00 Berlin, which is 1578614400 minus 3600 in UTC.
constexpr std::int64_t k2020Jan10 = 1578610800;
// 2001-01-01 00:00 Berlin. A year column gives midnight: 978307200 minus the one-hour CET offset.
constexpr std::int64_t k2001Jan01 = 978303600;
// 1900-01-01 00:00 Berlin, before the epoch and so negative. 1900 is accepted, while 1899 gets no
// date.
constexpr std::int64_t k1900Jan01 = -2208992400;
constexpr std::int64_t kVmsSep08 = 842191740; // 1996-09-08 16:09 CEST
constexpr std::int64_t kVmsDec30 = 851964240; // 1996-12-30 17:44 CET
constexpr std::int64_t kDos2109 = 956862540;  // 2000-04-27 21:09 CEST
// 75840 seconds, or 21 h 04 min, before kDos2109, so 12:05AM is 00:05 on the same day.
constexpr std::int64_t kDos0005 = 956786700;
// 43200 seconds after kDos0005, so 12:05PM is noon plus five minutes.
constexpr std::int64_t kDos1205 = 956829900;
// Two-digit year 99 reads as 1999.
constexpr std::int64_t kDos1999 = 925196940;         // 1999-04-27 09:09
// 49 still reads as a year in the 2000s. That is exactly 50 years, or 18263 days, after kDos1999.
constexpr std::int64_t kDos2049 = 2503120140;        // 2049-04-27 09:09
constexpr std::int64_t k2002Oct08_0947 = 1034063220; // CEST
// The same day at midnight, 35220 seconds (9 h 47 min) before k2002Oct08_0947, for the rows with
// no time.
constexpr std::int64_t k2002Oct08 = 1034028000;
// 2004-10-01 00:00 CEST, for the row with the day before the month.
constexpr std::int64_t k2004Oct01 = 1096581600;

// The layout follows from the line's first character: UNIX mode letters, "+" for EPLF, a semicolon
// for VMS, digits and dashes for MS-DOS. No other layout is tried afterwards. A date value out of
// range keeps the entry with time 0. A day column that is not a day rejects the whole line. A size
// that is not a number gives -1 in UNIX rows and 0 in EPLF and MS-DOS rows. A device entry "1,
// 3" takes 3 as its size.
const std::vector<CParseCase> kCases = {
    // UNIX, the classic layout and its variants.
    {"UnixOwnerAndGroup", L"-rw-r--r--   1 ann      staff        4096 Mar  5 14:07 notes.txt",
     Unix(L"notes.txt", kFile, 4096, kMar05_1407, kRw, L"ann", L"staff", L"1")},
    {"UnixNoGroup", L"-rw-r--r--   1 ann          4096 Mar  5 14:07 notes.txt",
     Unix(L"notes.txt", kFile, 4096, kMar05_1407, kRw, L"ann", L"", L"1")},
    {"UnixFolderWordNoOwner", L"drwxrwxrwx   folder        2 Mar  5 14:07 pub",
     Unix(L"pub", kDir, 2, kMar05_1407, L"drwxrwxrwx", L"", L"", L"folder")},
    {"UnixSixLetterWordNotStartingWithF", L"drwxrwxrwx   golder  ann   2 Mar  5 14:07 pub",
     Unix(L"pub", kDir, 2, kMar05_1407, L"drwxrwxrwx", L"ann", L"", L"golder")},
    {"UnixLinkKeepsTarget", L"lrwxrwxrwx   1 root     root            7 Jan 10  2020 bin -> usr/bin",
     Unix(L"bin -> usr/bin", kBoth, 7, k2020Jan10, L"lrwxrwxrwx", L"root", L"root", L"1")},
    {"UnixYearGivesMidnight", L"drwxr-xr-x   2 ann      ann          4096 Jan  1  2001 old",
     Unix(L"old", kDir, 4096, k2001Jan01, L"drwxr-xr-x", L"ann", L"ann", L"2")},
    {"UnixShortTime", L"-rw-r--r-- 1 ann ann 5 mar 05 9:07 x",
     Unix(L"x", kFile, 5, kMar05_0907, kRw, L"ann", L"ann", L"1")},
    {"UnixFutureTimeStaysInCurrentYear", L"-rw-r--r-- 1 ann ann 5 DEC 31 23:59 x",
     Unix(L"x", kFile, 5, kDec31_2359, kRw, L"ann", L"ann", L"1")},
    {"UnixSizeNotANumber", L"-rw-r--r-- 1 ann ann big Mar 05 14:07 x",
     Unix(L"x", kFile, -1, kMar05_1407, kRw, L"ann", L"ann", L"1")},
    {"UnixDeviceTakesLastNumberBeforeMonth", L"crw-rw-rw-   1 root     root       1,   3 Mar  5 14:07 null",
     Unix(L"null", kNeither, 3, kMar05_1407, L"crw-rw-rw-", L"root", L"root", L"1")},
    {"UnixSignedAndBlankNumbers", L"-rw-r--r-- 1 ann ann +12 Mar \t+5 14:07 x",
     Unix(L"x", kFile, 12, kMar05_1407, kRw, L"ann", L"ann", L"1")},
    {"UnixSize64Bit", L"-rw-r--r-- 1 ann ann 5368709120 Mar 05 14:07 dvd.iso",
     Unix(L"dvd.iso", kFile, 5368709120, kMar05_1407, kRw, L"ann", L"ann", L"1")},
    {"UnixNameKeepsInnerAndLeadingSpaces", L"-rw-r--r-- 1 ann ann 5 Mar 05 14:07  two  spaces ",
     Unix(L" two  spaces ", kFile, 5, kMar05_1407, kRw, L"ann", L"ann", L"1")},
    {"UnixLatin1NameSurvives", L"-rw-r--r-- 1 ann ann 5 Mar 05 14:07 caf\u00e9.txt",
     Unix(L"caf\u00e9.txt", kFile, 5, kMar05_1407, kRw, L"ann", L"ann", L"1")},
    {"UnixEmptyNameAfterFinalSpace", L"-rw-r--r-- 1 ann ann 5 Mar 05 14:07 ",
     Unix(L"", kFile, 5, kMar05_1407, kRw, L"ann", L"ann", L"1")},
    {"UnixFeb31RollsOver", L"-rw-r--r-- 1 ann ann 5 Feb 31 10:00 x",
     Unix(L"x", kFile, 5, kMar03_1000, kRw, L"ann", L"ann", L"1")},
    {"Unix1900IsInRange", L"-rw-r--r-- 1 ann ann 5 Jan 01  1900 x",
     Unix(L"x", kFile, 5, k1900Jan01, kRw, L"ann", L"ann", L"1")},

    // The three-space rule: only when the second character is a space or "[".
    {"UnixNetWareDropsThreeSpaces", L"d [R----F--] supervisor            512       Jan 16 18:53    login",
     Unix(L"login", kDir, 512, kJan16_1853, L"d", L"supervisor", L"", L"[R----F--]")},
    {"UnixBracketDropsThreeSpaces", L"-[RWCEAFMS] 1 supervisor 1024 Jan 16 18:53    readme",
     Unix(L"readme", kFile, 1024, kJan16_1853, L"-[RWCEAFMS]", L"supervisor", L"", L"1")},
    {"UnixOtherLinesKeepThreeSpaces", L"-rw-r--r-- 1 ann ann 5 Jan 16 18:53    x",
     Unix(L"   x", kFile, 5, kJan16_1853, kRw, L"ann", L"ann", L"1")},
    {"UnixThreeSpacesAloneAreKept", L"d [R----F--] supervisor 512 Jan 16 18:53    ",
     Unix(L"   ", kDir, 512, kJan16_1853, L"d", L"supervisor", L"", L"[R----F--]")},

    // Other date layouts: a comma after the day with the time after the year, and the day before the month.
    {"UnixCommaAfterDay", L"-rwxr-xr-x 1 user group 9 Oct 08, 2002 09:47 notes file",
     Unix(L"notes file", kFile, 9, k2002Oct08_0947, L"-rwxr-xr-x", L"user", L"group", L"1")},
    {"UnixCommaAfterDayNoTime", L"-rw-r--r-- 1 user group 9 Oct 08, 2002 notes",
     Unix(L"notes", kFile, 9, k2002Oct08, kRw, L"user", L"group", L"1")},
    {"UnixCommaAfterDayNoTimeNameOfWords", L"-rw-r--r-- 1 user group 9 Oct 08, 2002  my notes",
     Unix(L" my notes", kFile, 9, k2002Oct08, kRw, L"user", L"group", L"1")},
    {"UnixCommaAfterDayEndsOnTime", L"-rw-r--r-- 1 user group 9 Oct 08, 2002 09:47", std::nullopt},
    {"UnixDayBeforeMonth", L"drwxr-xr-x 3 user group 512 01 oct 2004 my dir",
     Unix(L"my dir", kDir, 512, k2004Oct01, L"drwxr-xr-x", L"user", L"group", L"3")},
    {"UnixDayBeforeMonthWithTime", L"-rw-r--r-- 1 ann 512 05 Mar 14:07 x",
     Unix(L"x", kFile, 512, kMar05_1407, kRw, L"ann", L"", L"1")},

    // A day column that is no day: the layout is not what it seems, and the line is rejected rather than have
    // its later columns taken for the name.
    {"UnixDay32", L"-rw-r--r-- 1 ann ann 5 Mar 32 14:07 x", std::nullopt},
    {"UnixDay0", L"-rw-r--r-- 1 ann ann 5 Mar 0 14:07 x", std::nullopt},
    {"UnixDayNotANumber", L"-rw-r--r-- 1 ann ann 5 Mar x5 14:07 x", std::nullopt},
    {"UnixYearWhereTheDayShouldBe", L"-rw-r--r-- 1 ann ann 5 Mar 2004 notes file", std::nullopt},
    {"UnixDayBeforeMonthWithoutSize", L"-rw-r--r-- 1 ann ann 05 Mar 2004 notes file", std::nullopt},
    {"UnixDayBeforeMonthThenNoDate", L"-rw-r--r-- 1 ann ann 512 05 Mar notes file", std::nullopt},
    {"UnixCommaAfterNoDay", L"-rw-r--r-- 1 ann ann 5 Mar 40, 2002 09:47 x", std::nullopt},

    // Dates out of range keep the entry without a date.
    {"UnixHour24", L"-rw-r--r-- 1 ann ann 5 Mar 05 24:00 x", Unix(L"x", kFile, 5, 0, kRw, L"ann", L"ann", L"1")},
    {"UnixMinute60", L"-rw-r--r-- 1 ann ann 5 Mar 05 12:60 x", Unix(L"x", kFile, 5, 0, kRw, L"ann", L"ann", L"1")},
    {"UnixNegativeHour", L"-rw-r--r-- 1 ann ann 5 Mar 05 -1:30 x", Unix(L"x", kFile, 5, 0, kRw, L"ann", L"ann", L"1")},
    {"UnixYear1899", L"-rw-r--r-- 1 ann ann 5 Mar 05  1899 x", Unix(L"x", kFile, 5, 0, kRw, L"ann", L"ann", L"1")},
    {"UnixYearNotANumber", L"-rw-r--r-- 1 ann ann 5 Mar 05 20x1 x", Unix(L"x", kFile, 5, 0, kRw, L"ann", L"ann", L"1")},
    {"UnixYearBeyondAnyCalendar", L"-rw-r--r-- 1 ann ann 5 Mar 05 99999999999999999999 x",
     Unix(L"x", kFile, 5, 0, kRw, L"ann", L"ann", L"1")},

    // UNIX rejections.
    {"UnixEndsOnTime", L"-rw-r--r--   1 ann      ann          4096 Mar  5 14:07", std::nullopt},
    {"UnixYearTooShort", L"-rw-r--r-- 1 ann ann 5 Mar 05 201 x", std::nullopt},
    {"UnixNoMonth", L"-rw-r--r-- 1 ann ann 5 6 7 8 9 x", std::nullopt},
    {"UnixTooFewColumns", L"drwxr-xr-x 2", std::nullopt},

    // pyftpdlib, as it answers LIST: recent files with a time, older ones with a year.
    {"PyftpdlibRecent", L"-rw-r--r--   1 ann      ann          1024 Mar 05 14:07 notes.txt",
     Unix(L"notes.txt", kFile, 1024, kMar05_1407, kRw, L"ann", L"ann", L"1")},
    {"PyftpdlibSummer", L"-rw-r--r--   1 ann      ann           512 Jul 15 09:30 summer.txt",
     Unix(L"summer.txt", kFile, 512, kJul15_0930, kRw, L"ann", L"ann", L"1")},
    {"PyftpdlibOld", L"drwxr-xr-x   2 ann      ann          4096 Jan 01  2001 old",
     Unix(L"old", kDir, 4096, k2001Jan01, L"drwxr-xr-x", L"ann", L"ann", L"2")},
    {"PyftpdlibNameWithSpaces", L"-rw-r--r--   1 ann      ann             0 Mar 05 14:07 my file.txt",
     Unix(L"my file.txt", kFile, 0, kMar05_1407, kRw, L"ann", L"ann", L"1")},
    {"PyftpdlibLink", L"lrwxrwxrwx   1 ann      ann             9 Mar 05 14:07 latest -> notes.txt",
     Unix(L"latest -> notes.txt", kBoth, 9, kMar05_1407, L"lrwxrwxrwx", L"ann", L"ann", L"1")},

    // EPLF.
    {"EplfFile", L"+s280,r,m86400,i42,\ta.html",
     CExpected{.strName = L"a.html",
               .nKind = kFile,
               .nSizeKnown = 1,
               .nSize = 280,
               .tModified = 86400,
               .nIdKnown = 1,
               .strId = L"42"}},
    {"EplfDirectory", L"+/,\tpub", CExpected{.strName = L"pub", .nKind = kDir}},
    {"EplfReal", L"+i8388621.48594,m825718503,r,s280,\tdjb.html",
     CExpected{.strName = L"djb.html",
               .nKind = kFile,
               .nSizeKnown = 1,
               .nSize = 280,
               .tModified = 825718503,
               .nIdKnown = 1,
               .strId = L"8388621.48594"}},
    {"EplfFactCutByTabIgnored", L"+r,s99\tx", CExpected{.strName = L"x", .nKind = kFile}},
    {"EplfUnknownAndEmptyFactsIgnored", L"+up755,,/,\tdir", CExpected{.strName = L"dir", .nKind = kDir}},
    {"EplfSizeNotANumber", L"+s12k,\tx", CExpected{.strName = L"x", .nKind = kNeither, .nSizeKnown = 1, .nSize = 0}},
    {"EplfSize64Bit", L"+s5368709120,r,\tdvd.iso",
     CExpected{.strName = L"dvd.iso", .nKind = kFile, .nSizeKnown = 1, .nSize = 5368709120}},
    {"EplfTimeAfter2038", L"+m4102444800,r,\tfuture",
     CExpected{.strName = L"future", .nKind = kFile, .tModified = 4102444800}},
    {"EplfNameKeepsSpacesAndTabs", L"+r,\t a\tb ", CExpected{.strName = L" a\tb ", .nKind = kFile}},
    {"EplfNoTab", L"+s280,r,m86400,i42,a.html", std::nullopt},

    // VMS.
    {"VmsDirectory", L"CORE.DIR;1      1  8-SEP-1996 16:09 [SYSTEM] (RWE,RWE,RE,RE)",
     CExpected{.strName = L"CORE", .nKind = kDir, .tModified = kVmsSep08}},
    {"VmsFile", L"00README.TXT;1      2 30-DEC-1996 17:44 [SYSTEM] (RWED,RWED,RE,RE)",
     CExpected{.strName = L"00README.TXT", .nKind = kFile, .tModified = kVmsDec30}},
    {"VmsDirSuffixIsCaseSensitive", L"Core.dir;1 1 30-DEC-1996 17:44 [SYSTEM]",
     CExpected{.strName = L"Core.dir", .nKind = kFile, .tModified = kVmsDec30}},
    // No fall-back: a first letter of the UNIX set decides, and the UNIX rules find no month.
    {"VmsNameStartingWithUnixLetter", L"core.dir;1 1 30-DEC-1996 17:44 [SYSTEM]", std::nullopt},
    {"VmsBareDirSuffixIsAFile", L".DIR;1 1 30-DEC-1996 17:44 [SYSTEM]",
     CExpected{.strName = L".DIR", .nKind = kFile, .tModified = kVmsDec30}},
    {"VmsSecondsAfterMinute", L"A.B;3 12/14 30-DEC-1996 17:44:12 [SYSTEM]",
     CExpected{.strName = L"A.B", .nKind = kFile, .tModified = kVmsDec30}},
    {"VmsDay40KeptWithoutDate", L"A.B;3 1 40-DEC-1996 17:44 [SYSTEM]", CExpected{.strName = L"A.B", .nKind = kFile}},
    {"VmsBadMonth", L"CORE.DIR;1 1 8-SEX-1996 16:09 [SYSTEM]", std::nullopt},
    {"VmsEndsOnTime", L"CORE.DIR;1 1 8-SEP-1996 16:09", std::nullopt},
    {"VmsNameOnly", L"CORE.DIR;1", std::nullopt},
    // No fall-back: a semicolon sends an MS-DOS line to the VMS rules, which find no size column after it.
    {"DosWithSemicolonIsVms", L"04-27-00  09:09PM       <DIR>          a;b", std::nullopt},

    // MS-DOS.
    {"DosDirectory", L"04-27-00  09:09PM       <DIR>          pub",
     CExpected{.strName = L"pub", .nKind = kDir, .tModified = kDos2109}},
    {"DosMidnightHour", L"04-27-00  12:05AM                 1234 a.txt",
     CExpected{.strName = L"a.txt", .nKind = kFile, .nSizeKnown = 1, .nSize = 1234, .tModified = kDos0005}},
    {"DosNoonHour", L"04-27-00  12:05PM                 1234 a.txt",
     CExpected{.strName = L"a.txt", .nKind = kFile, .nSizeKnown = 1, .nSize = 1234, .tModified = kDos1205}},
    {"DosYear99", L"04-27-99  09:09AM  1 x",
     CExpected{.strName = L"x", .nKind = kFile, .nSizeKnown = 1, .nSize = 1, .tModified = kDos1999}},
    {"DosYear49", L"04-27-49  09:09AM  1 x",
     CExpected{.strName = L"x", .nKind = kFile, .nSizeKnown = 1, .nSize = 1, .tModified = kDos2049}},
    {"DosFourDigitYear", L"04-27-2000  09:09PM  1 x",
     CExpected{.strName = L"x", .nKind = kFile, .nSizeKnown = 1, .nSize = 1, .tModified = kDos2109}},
    {"DosSizeNotANumber", L"04-27-00  09:09PM  1,234 x",
     CExpected{.strName = L"x", .nKind = kFile, .nSizeKnown = 1, .nSize = 0, .tModified = kDos2109}},
    {"DosSize64Bit", L"04-27-00  09:09PM  5368709120 dvd.iso",
     CExpected{.strName = L"dvd.iso", .nKind = kFile, .nSizeKnown = 1, .nSize = 5368709120, .tModified = kDos2109}},
    {"DosNameWithSpaces", L"04-27-00  09:09PM       <DIR>          My Documents",
     CExpected{.strName = L"My Documents", .nKind = kDir, .tModified = kDos2109}},
    {"DosMonth13KeptWithoutDate", L"13-27-00  09:09PM  1 x",
     CExpected{.strName = L"x", .nKind = kFile, .nSizeKnown = 1, .nSize = 1, .tModified = 0}},
    {"Dos13PmKeptWithoutDate", L"04-27-00  13:09PM  1 x",
     CExpected{.strName = L"x", .nKind = kFile, .nSizeKnown = 1, .nSize = 1, .tModified = 0}},
    {"Dos24HourTime", L"04-27-00  21:09       <DIR>          pub", std::nullopt},
    {"Dos24HourTimeWithPInName", L"04-27-00  21:09       <DIR>          Pub", std::nullopt},
    {"DosNoName", L"04-27-00  09:09PM       <DIR>", std::nullopt},
    {"DosDateOnly", L"04-27-00", std::nullopt},

    // Lines of no known layout.
    {"TotalHeader", L"total 12", std::nullopt},
    {"Empty", L"", std::nullopt},
    {"OneCharacter", L"-", std::nullopt},
    {"LeadingBlank", L" -rw-r--r-- 1 ann ann 5 Mar 05 14:07 x", std::nullopt},
    {"Prose", L"Directory listing follows", std::nullopt},
};

// Runs every row of kCases. The test names come from the labels.
class ListParserTest : public ::testing::TestWithParam<CParseCase>
{
protected:
    // The epoch constants are Berlin local times, so every table row is parsed in this zone.
    CTimeZone m_zone{"Europe/Berlin"};
};

// Parses each line twice: as a wide string through ParseListLine, and as wire bytes through a
// CListParser. Both start from a dirty record and must agree with each other and with the row.
TEST_P(ListParserTest, GivesTheRecord)
{
    const CParseCase& c = GetParam();
    CFTPFileStatus status = DirtyRecord();
    const bool fAccepted = nsFTP::ParseListLine(c.strLine, status, kYear);
    // A fatal check, so a wrongly accepted or rejected line stops before the record comparison.
    ASSERT_EQ(c.expected.has_value(), fAccepted);
    // A rejected line leaves a cleared record behind.
    ExpectSame(c.expected ? ToRecord(*c.expected) : CFTPFileStatus{}, status);

    // The same line as bytes from the wire, as listings read it.
    const std::optional<std::string> strBytes = nsFTP::WireFromWide(c.strLine);
    // Every line in the table, including the Latin-1 é, must turn into wire bytes.
    ASSERT_TRUE(strBytes);
    // Fixes the year as kYear, like the third argument of ParseListLine, so both parses date
    // "h:mm" entries alike.
    nsFTP::CListParser parser = nsFTP::CListParser::ForYear(kYear);
    CFTPFileStatus fromBytes = DirtyRecord();
    EXPECT_EQ(c.expected.has_value(), parser.Parse(std::string_view(*strBytes), fromBytes));
    // Compared with the wide parse rather than the row, so the two paths must match field for
    // field.
    ExpectSame(status, fromBytes);
}

// gtest requires test names that are unique and made of letters, digits and underscores, so every
// label must be one.
INSTANTIATE_TEST_SUITE_P(Lines, ListParserTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CParseCase>& info) { return info.param.pszLabel; });

// The same local times in zones on either side of UTC and of the equator, winter and summer, so that a
// conversion as UTC, or with a fixed daylight-saving guess, shows.
struct CZoneCase
{
    const char* pszZone;
    std::wstring strLine;
    // The expected UTC seconds for the line read as local time in that zone.
    std::int64_t tModified;
};

TEST(ListParserZones, LocalTimeOfTheComputer)
{
    // Worked offsets: UTC 1678025220 is 3600 seconds after Berlin's kMar05_1407. New York in March
    // adds 18000 (five hours) to UTC. In July, New York is 21600 seconds after Berlin, six hours.
    // Sydney in March is 39600 seconds, 11 hours, before UTC. In July, Sydney is 28800 seconds,
    // eight hours, before Berlin.
    const std::vector<CZoneCase> vCases = {
        {"America/New_York", L"-rw-r--r-- 1 ann ann 5 Mar 05 14:07 x", 1678043220},
        {"America/New_York", L"-rw-r--r-- 1 ann ann 5 Jul 15 09:30 x", 1689427800},
        {"America/New_York", L"04-27-00  09:09PM  1 x", 956884140},
        {"America/New_York", L"CORE.DIR;1 1 8-SEP-1996 16:09 [SYSTEM]", 842213340},
        {"Australia/Sydney", L"-rw-r--r-- 1 ann ann 5 Mar 05 14:07 x", 1677985620},
        {"Australia/Sydney", L"-rw-r--r-- 1 ann ann 5 Jul 15 09:30 x", 1689377400},
        {"Australia/Sydney", L"drwxr-xr-x 2 ann ann 4096 Jan 01  2001 old", 978267600},
        {"UTC", L"-rw-r--r-- 1 ann ann 5 Mar 05 14:07 x", 1678025220},
    };
    for (const CZoneCase& c : vCases)
    {
        SCOPED_TRACE(c.pszZone);
        // The zone object is built inside the loop, so each row is parsed under its own zone.
        CTimeZone zone(c.pszZone);
        CFTPFileStatus status;
        ASSERT_TRUE(nsFTP::ParseListLine(c.strLine, status, kYear)) << c.strLine;
        EXPECT_EQ(c.tModified, status.m_tModified) << c.strLine;
    }
}

// A UNIX entry with a time and no year is the most recent such day not more than a day ahead of the moment of
// the listing: read on 5 January, "Nov 20" is last November.
struct CNoYearCase
{
    std::int64_t tNow;
    const char* pszDate; // month, day and time or year, as the columns give them
    // Expected UTC seconds, with each row's time read as Berlin local time.
    std::int64_t tModified;
    const char* pszWhy;
};

TEST(ListParserDates, TimeWithoutYearIsTheMostRecentSuchDay)
{
    constexpr std::int64_t kJan05Noon = 1704452400;  // 2024-01-05 12:00 CET
    constexpr std::int64_t kDec31_2330 = 1704061800; // 2023-12-31 23:30 CET
    constexpr std::int64_t kMar10_2023 = 1678446000; // 2023-03-10 12:00 CET
    constexpr std::int64_t kMar10_2024 = 1710068400; // 2024-03-10 12:00 CET
    constexpr std::int64_t kFeb28Noon = 1709118000;  // 2024-02-28 12:00 CET
    // Worked: at kJan05Noon, "Jan 06 12:01" is 24 h 01 min ahead, so it falls back to 2023. "Feb
    // 29 12:00" at kFeb28Noon is exactly a day ahead and stays in 2024. Where the year has no 29
    // February, the search goes back to 2020.
    const std::vector<CNoYearCase> vCases = {
        {kJan05Noon, "Nov 20 10:00", 1700470800, "2023-11-20: this year's lies ahead"},
        {kJan05Noon, "Jan 05 10:00", 1704445200, "2024-01-05: earlier today"},
        {kJan05Noon, "Jan 06 11:59", 1704538740, "2024-01-06: a minute less than a day ahead"},
        {kJan05Noon, "Jan 06 12:01", 1673002860, "2023-01-06: more than a day ahead"},
        {kJan05Noon, "Nov 20  2031", 1952895600, "a year column stays as it is"},
        {kDec31_2330, "Jan 01 00:10", 1704064200, "2024-01-01: just after New Year, 40 minutes ahead"},
        {kDec31_2330, "Dec 31 23:50", 1704063000, "2023-12-31: 20 minutes ahead"},
        {kMar10_2023, "Feb 29 08:00", 1582959600, "2020-02-29: the last leap year"},
        {kMar10_2024, "Feb 29 08:00", 1709190000, "2024-02-29: this year is one"},
        {kFeb28Noon, "Feb 29 12:00", 1709204400, "2024-02-29: exactly a day ahead"},
        {kFeb28Noon, "Feb 29 12:01", 1582974060, "2020-02-29: more than a day ahead"},
    };
    CTimeZone zone("Europe/Berlin");
    for (const CNoYearCase& c : vCases)
    {
        // This parser takes the moment of the listing, unlike ForYear, and that moment decides the
        // year of each time entry.
        nsFTP::CListParser parser(c.tNow);
        CFTPFileStatus status;
        // Every row uses the same size 5 and name x, so only the date columns vary.
        const std::string strLine = std::string("-rw-r--r-- 1 ann ann 5 ") + c.pszDate + " x";
        ASSERT_TRUE(parser.Parse(std::string_view(strLine), status)) << strLine;
        EXPECT_EQ(status.m_tModified, c.tModified) << strLine << ": " << c.pszWhy;
    }
}

// One parser reads a whole listing and hands the same texts out again where lines repeat them; every record
// must still get its own line's texts, also when more distinct ones come than it keeps at hand.
TEST(ListParserDates, RepeatedTextsStayRight)
{
    // Times play no part here, so the zone only keeps the run reproducible.
    CTimeZone zone("UTC");
    nsFTP::CListParser parser = nsFTP::CListParser::ForYear(kYear);
    CFTPFileStatus status, previous;
    // Owners cycle through 20 values, groups through 11, link counts through 4 and modes through
    // 2. Worked: i = 3 gives owner u1 (21 mod 20), group g3, links "3" and mode -rwx------ (3 mod
    // 3 is 0).
    for (int i = 0; i < 60; ++i)
    {
        const std::string strOwner = "u" + std::to_string(i * 7 % 20);
        const std::string strMode = i % 3 ? "-rw-r--r--" : "-rwx------";
        const std::string strLine = strMode + " " + std::to_string(i % 4) + " " + strOwner + " g" +
                                    std::to_string(i % 11) + " 5 Mar 05 14:07 f" + std::to_string(i);
        ASSERT_TRUE(parser.Parse(std::string_view(strLine), status)) << strLine;
        EXPECT_EQ(status.m_strOwner, std::wstring(strOwner.begin(), strOwner.end())) << strLine;
        EXPECT_EQ(status.m_strGroup, L"g" + std::to_wstring(i % 11)) << strLine;
        EXPECT_EQ(status.m_strLinks, std::to_wstring(i % 4)) << strLine;
        EXPECT_EQ(status.m_strAttributes, std::wstring(strMode.begin(), strMode.end())) << strLine;
        EXPECT_EQ(status.m_strName, L"f" + std::to_wstring(i)) << strLine;
        // An earlier record keeps its texts.
        if (i > 0)
        {
            // This is checked after the next Parse, so a record must keep its texts when the
            // parser moves on to a later line.
            EXPECT_EQ(previous.m_strName, L"f" + std::to_wstring(i - 1));
        }
        previous = status;
    }
}

TEST(ListParserZones, CurrentYearDatesTimeEntries)
{
    CTimeZone zone("UTC");
    CFTPFileStatus status;
    // With 2024 passed in, a time entry is dated in 2024: 1709647620 is 2024-03-05 14:07 under
    // UTC.
    ASSERT_TRUE(nsFTP::ParseListLine(L"-rw-r--r-- 1 ann ann 5 Mar 05 14:07 x", status, 2024));
    EXPECT_EQ(1709647620, status.m_tModified); // 2024-03-05 14:07 UTC
    ASSERT_TRUE(nsFTP::ParseListLine(L"-rw-r--r-- 1 ann ann 5 Mar 05  2001 x", status, 2024));
    // A year column overrides the passed year. 983750400 is 2001-03-05 00:00 UTC.
    EXPECT_EQ(983750400, status.m_tModified); // the year column wins over the current year
}

} // namespace
