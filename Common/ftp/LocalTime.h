#pragma once
// The computer's local time for a whole listing (or a whole display of one), with the zone read once.
//
// mktime reads the zone again on every call; with TZ unset, as desktops run, that is a stat of /etc/localtime
// per call, and a listing of 100 000 lines paid it 100 000 times. An object of this class reads the zone when it
// is made (tzset) and then asks the C library only for the UTC offsets of days it has not seen yet (localtime_r,
// which does not read the zone again). Make one per listing: a change of the system's zone while the program
// runs is then picked up by the next listing.
//
// One object serves one thread. The conversions assume at most one change of the UTC offset within one UTC day,
// which every zone of the tz database bears out from 1900 on.

#include <cstdint>
#include <ctime>
#include <optional>
#include <vector>

namespace nsFTP
{

class CLocalTime
{
public:
    // Reads the zone: what TZ names, or the system's zone when TZ is unset.
    CLocalTime();

    // Local calendar fields to seconds since 1970 UTC, with the results mktime gives (tm_isdst -1) where mktime's
    // own result does not depend on its previous calls:
    // - a day beyond the month's end runs on into the next month (February 31 is March 2 or 3);
    // - a time that a clock change skipped is read with the offset of the side that keeps daylight saving time
    //   (02:30 on the day Berlin springs forward is 03:30 summer time); when neither or both sides do, with the
    //   offset from before the change;
    // - a time that occurs twice, when the clocks go back, is the earlier of the two instants (mktime takes the
    //   one of its previous call's offset).
    // None for a month outside 1 to 12, a day outside 1 to 31, an hour outside 0 to 23, a minute or second
    // outside 0 to 59, or an instant the C library cannot break down.
    std::optional<std::int64_t> ToUtc(std::int64_t nYear, int nMonth, int nDay, int nHour, int nMinute,
                                      int nSecond = 0);

    // Seconds since 1970 UTC as local calendar fields (localtime_r with the zone read at construction); false
    // when the instant cannot be broken down.
    bool ToLocal(std::int64_t tUtc, std::tm& tmLocal) const;

    // Days since 1970-01-01 of a proleptic Gregorian date; the day is counted on from the month's first, so a
    // day beyond the month's end lands in the next month.
    static std::int64_t DaysFromCivil(std::int64_t nYear, int nMonth, int nDay);

private:
    // The UTC offset of one UTC day: at its start, and from tChange on when it changes that day (with daylight
    // saving time on either side of the change).
    struct CDay
    {
        std::int64_t nDay = 0;
        std::int64_t tChange = 0;
        std::int32_t nOffsetStart = 0;
        std::int32_t nOffsetEnd = 0;
        bool fDstBefore = false;
        bool fDstAfter = false;
        bool fKnown = false;
    };

    const CDay* Day(std::int64_t nDay);

    // Direct-mapped by day number: consecutive days never collide.
    std::vector<CDay> m_vDays;
};

} // namespace nsFTP
