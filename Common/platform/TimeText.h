#pragma once
// Modification times as the user reads them: local time, in the locale's own date and time ("%x %X").

#include "FileTime.h"
#include "ftp/LocalTime.h"

#include <ctime>
#include <string>

// Texts of at most 127 characters. Times before the year 1900 show as time zero (1970-01-01 00:00 UTC); a time
// that cannot be broken down or formatted gives an empty text. Follows the process's LC_TIME as it is at each
// call.
//
// The time zone is settled once, when the object is made (TZ as it is then), by the engine's local time, which
// listings use as well; its many rows then cost no tzset, and no stat of /etc/localtime, each. One object per
// display of a listing.
class CLocalTimeText
{
public:
    CLocalTimeText();

    std::wstring Format(FILETIME ftUtc) const;
    // Seconds since 1970 UTC.
    std::wstring Format(std::time_t nTime) const;

private:
    // Time zero's text, for times before 1900.
    std::wstring ZeroText() const;

    nsFTP::CLocalTime m_zone;
};

// One text, with the zone settled for it.
std::wstring FormatLocalTimeText(FILETIME ftUtc);
std::wstring FormatLocalTimeText(std::time_t nTime);
