#include "platform/TimeText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

namespace
{

// A time text object settles the zone when it is made: its texts keep that zone however TZ changes later,
// while a single text takes the zone as it is then.
TEST(TimeTextTest, ZoneIsSettledWhenTheObjectIsMade)
{
    const char* pszOldZone = std::getenv("TZ");
    const std::optional<std::string> strOldZone = pszOldZone ? std::optional<std::string>(pszOldZone) : std::nullopt;
    const std::string strOldLocale = std::setlocale(LC_TIME, nullptr);
    std::setlocale(LC_TIME, "C");

    ::setenv("TZ", "UTC0", 1);
    const CLocalTimeText text;
    ::setenv("TZ", "<+0530>-5:30", 1);
    const FILETIME ft = FileTimeFromUnixSeconds(1709647620); // 2024-03-05 14:07 UTC
    EXPECT_EQ(text.Format(ft), L"03/05/24 14:07:00");
    EXPECT_EQ(text.Format(static_cast<std::time_t>(1709647620)), L"03/05/24 14:07:00");
    EXPECT_EQ(FormatLocalTimeText(ft), L"03/05/24 19:37:00");

    strOldZone ? ::setenv("TZ", strOldZone->c_str(), 1) : ::unsetenv("TZ");
    ::tzset();
    std::setlocale(LC_TIME, strOldLocale.c_str());
}

} // namespace
