// Local calendar fields to instants with the zone read once: the clock changes of zones north and south of the
// equator (values from the zone database, worked out apart from the code), then a sweep over the clock changes
// of many zones and years against the C library itself.

#include "ftp/LocalTime.h"
#include "fixtures/TimeZone.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace
{

using nsFTP::CLocalTime;
using nsTest::CTimeZone;

struct CEdgeCase
{
    const char* pszZone;
    int nYear, nMonth, nDay, nHour, nMinute;
    std::int64_t tExpected;
    const char* pszWhy;
};

TEST(LocalTime, ClockChangesNorthAndSouth)
{
    const std::vector<CEdgeCase> vCases = {
        // Berlin springs forward at 02:00 CET and falls back at 03:00 CEST.
        {"Europe/Berlin", 2023, 3, 26, 1, 59, 1679792340, "last minute of winter time"},
        {"Europe/Berlin", 2023, 3, 26, 2, 0, 1679792400, "skipped: read as winter time, 03:00 summer time"},
        {"Europe/Berlin", 2023, 3, 26, 2, 30, 1679794200, "skipped: 03:30 summer time"},
        {"Europe/Berlin", 2023, 3, 26, 3, 0, 1679792400, "first summer time"},
        {"Europe/Berlin", 2023, 10, 29, 1, 59, 1698537540, "summer time"},
        {"Europe/Berlin", 2023, 10, 29, 2, 0, 1698537600, "twice: the earlier, summer time"},
        {"Europe/Berlin", 2023, 10, 29, 2, 30, 1698539400, "twice: the earlier, summer time"},
        {"Europe/Berlin", 2023, 10, 29, 3, 0, 1698544800, "winter time"},
        // Sydney falls back in April and springs forward in October.
        {"Australia/Sydney", 2023, 4, 2, 1, 59, 1680361140, "summer time"},
        {"Australia/Sydney", 2023, 4, 2, 2, 0, 1680361200, "twice: the earlier, summer time"},
        {"Australia/Sydney", 2023, 4, 2, 2, 30, 1680363000, "twice: the earlier, summer time"},
        {"Australia/Sydney", 2023, 4, 2, 3, 0, 1680368400, "winter time"},
        {"Australia/Sydney", 2023, 10, 1, 1, 59, 1696089540, "last minute of winter time"},
        {"Australia/Sydney", 2023, 10, 1, 2, 30, 1696091400, "skipped: 03:30 summer time"},
        {"Australia/Sydney", 2023, 10, 1, 3, 0, 1696089600, "first summer time"},
        // Lord Howe Island moves its clocks by half an hour.
        {"Australia/Lord_Howe", 2023, 10, 1, 2, 15, 1696088700, "skipped: 02:45 summer time"},
        {"Australia/Lord_Howe", 2023, 4, 2, 1, 45, 1680360300, "twice: the earlier"},
        {"America/New_York", 2023, 3, 12, 2, 30, 1678606200, "skipped: 03:30 summer time"},
        {"America/New_York", 2023, 11, 5, 1, 30, 1699162200, "twice: the earlier"},
        // Days beyond the month's end run on, as mktime has them; the oldest year a listing may name.
        {"Europe/Berlin", 2023, 2, 31, 10, 0, 1677834000, "February 31 is March 3"},
        {"Europe/Berlin", 1900, 1, 1, 0, 0, -2208992400, "1900"},
    };
    for (const CEdgeCase& c : vCases)
    {
        CTimeZone zone(c.pszZone);
        CLocalTime localTime;
        EXPECT_EQ(localTime.ToUtc(c.nYear, c.nMonth, c.nDay, c.nHour, c.nMinute), c.tExpected)
            << c.pszZone << " " << c.nYear << "-" << c.nMonth << "-" << c.nDay << " " << c.nHour << ":" << c.nMinute
            << ": " << c.pszWhy;
    }
}

TEST(LocalTime, FieldsOutOfRangeOrBeyondTheCalendarGiveNothing)
{
    CTimeZone zone("Europe/Berlin");
    CLocalTime localTime;
    struct
    {
        std::int64_t nYear;
        int nMonth, nDay, nHour, nMinute, nSecond;
    } const kCases[] = {
        {2023, 0, 1, 0, 0, 0},           {2023, 13, 1, 0, 0, 0}, {2023, 1, 0, 0, 0, 0},  {2023, 1, 32, 0, 0, 0},
        {2023, 1, 1, 24, 0, 0},          {2023, 1, 1, -1, 0, 0}, {2023, 1, 1, 0, 60, 0}, {2023, 1, 1, 0, 0, 60},
        {30'000'000'000, 1, 1, 0, 0, 0}, // beyond what the C library breaks down
    };
    for (const auto& c : kCases)
        EXPECT_FALSE(localTime.ToUtc(c.nYear, c.nMonth, c.nDay, c.nHour, c.nMinute, c.nSecond))
            << c.nYear << "-" << c.nMonth << "-" << c.nDay << " " << c.nHour << ":" << c.nMinute << ":" << c.nSecond;
    EXPECT_EQ(localTime.ToUtc(2023, 7, 15, 9, 30, 59), 1689406259);
}

// ---- against the C library ----

struct CFields
{
    std::int64_t nYear;
    int nMonth, nDay, nHour, nMinute;
};

CFields LocalFields(std::int64_t t)
{
    const auto tt = static_cast<std::time_t>(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min};
}

std::int64_t Offset(std::int64_t t, bool* pfDst = nullptr)
{
    const auto tt = static_cast<std::time_t>(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    if (pfDst) *pfDst = tm.tm_isdst > 0;
    return tm.tm_gmtoff;
}

std::int64_t MkTime(const CFields& f)
{
    std::tm tm{};
    tm.tm_year = static_cast<int>(f.nYear - 1900);
    tm.tm_mon = f.nMonth - 1;
    tm.tm_mday = f.nDay;
    tm.tm_hour = f.nHour;
    tm.tm_min = f.nMinute;
    tm.tm_isdst = -1;
    return mktime(&tm);
}

// The instants of a year at which the offset changes, found by the hour and then to the second.
std::vector<std::int64_t> ChangesIn(int nYear)
{
    std::tm tm{};
    tm.tm_year = nYear - 1900;
    tm.tm_mday = 1;
    const std::int64_t tStart = timegm(&tm);
    std::vector<std::int64_t> vChanges;
    for (std::int64_t t = tStart; t < tStart + 366 * 86400; t += 3600)
    {
        if (Offset(t) == Offset(t + 3600)) continue;
        std::int64_t tLow = t, tHigh = t + 3600;
        while (tHigh - tLow > 1)
        {
            const std::int64_t tMiddle = tLow + (tHigh - tLow) / 2;
            (Offset(tMiddle) == Offset(tLow) ? tLow : tHigh) = tMiddle;
        }
        vChanges.push_back(tHigh);
    }
    return vChanges;
}

// Around every clock change of these zones and years, every quarter hour of local time from three hours before
// to three hours after: a time that occurs once gives that instant, as mktime does; one that occurs twice the
// earlier; a skipped one what mktime gives where mktime always gives the same (one side keeps daylight saving
// time), else the reading with the offset from before the change.
TEST(LocalTime, EveryQuarterHourAroundClockChangesAgreesWithTheCLibrary)
{
    const char* const kZones[] = {"Europe/Berlin", "Australia/Sydney",  "Australia/Lord_Howe", "America/New_York",
                                  "Europe/Dublin", "America/Sao_Paulo", "Pacific/Chatham",     "Europe/Moscow",
                                  "Pacific/Apia",  "Asia/Pyongyang",    "America/St_Johns",    "Asia/Tehran"};
    const int kYears[] = {1916, 1945, 1996, 2011, 2015, 2018, 2023, 2047};
    int nChecked = 0;
    for (const char* pszZone : kZones)
    {
        CTimeZone zone(pszZone);
        CLocalTime localTime;
        for (const int nYear : kYears)
            for (const std::int64_t tChange : ChangesIn(nYear))
            {
                bool fDstBefore = false, fDstAfter = false;
                const std::int64_t nBefore = Offset(tChange - 1, &fDstBefore);
                const std::int64_t nAfter = Offset(tChange, &fDstAfter);
                // Local quarter hours around the change, read as if they were UTC.
                const std::int64_t nLocalChange = (tChange + std::min(nBefore, nAfter)) / 900 * 900;
                for (std::int64_t nLocal = nLocalChange - 3 * 3600; nLocal <= nLocalChange + 3 * 3600; nLocal += 900)
                {
                    // The local time's fields, and the instants that show them.
                    const auto tAsUtc = static_cast<std::time_t>(nLocal);
                    std::tm tmWanted{};
                    gmtime_r(&tAsUtc, &tmWanted);
                    const CFields want{tmWanted.tm_year + 1900, tmWanted.tm_mon + 1, tmWanted.tm_mday, tmWanted.tm_hour,
                                       tmWanted.tm_min};
                    std::set<std::int64_t> valid;
                    for (const std::int64_t nOffset : {nBefore, nAfter})
                    {
                        const CFields got = LocalFields(nLocal - nOffset);
                        if (got.nYear == want.nYear && got.nMonth == want.nMonth && got.nDay == want.nDay &&
                            got.nHour == want.nHour && got.nMinute == want.nMinute)
                            valid.insert(nLocal - nOffset);
                    }
                    const std::optional<std::int64_t> t =
                        localTime.ToUtc(want.nYear, want.nMonth, want.nDay, want.nHour, want.nMinute);
                    SCOPED_TRACE(std::string(pszZone) + " " + std::to_string(want.nYear) + "-" +
                                 std::to_string(want.nMonth) + "-" + std::to_string(want.nDay) + " " +
                                 std::to_string(want.nHour) + ":" + std::to_string(want.nMinute));
                    ASSERT_TRUE(t);
                    if (valid.size() == 1)
                        EXPECT_EQ(*t, MkTime(want));
                    else if (valid.size() == 2)
                        EXPECT_EQ(*t, *valid.begin());
                    else if (fDstBefore != fDstAfter)
                        EXPECT_EQ(*t, MkTime(want));
                    else
                        EXPECT_EQ(*t, nLocal - nBefore);
                    ++nChecked;
                }
            }
    }
    EXPECT_GT(nChecked, 1000);
}

TEST(LocalTime, TheZoneIsReadWhenTheObjectIsMade)
{
    CTimeZone zone("Europe/Berlin");
    CLocalTime berlin;
    // Changed without tzset: the object made before still converts with the zone it read (mktime would read the
    // new one now), the next object made reads the new one.
    setenv("TZ", "America/New_York", 1);
    EXPECT_EQ(berlin.ToUtc(2023, 7, 15, 9, 30), 1689406200); // 07:30 UTC
    CLocalTime newYork;
    EXPECT_EQ(newYork.ToUtc(2023, 7, 15, 9, 30), 1689427800); // 13:30 UTC
}

} // namespace
