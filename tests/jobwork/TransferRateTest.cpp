// The rate and the time left of the progress dialog: smoothed over a few seconds, and held back until they mean
// something.

#include "jobs/work/TransferRate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace
{

using namespace std::chrono_literals;
using CClock = CTransferRate::CClock;

// One scenario: the samples fed to a fresh CTransferRate in order, the bytes still to send, and
// the rate and time left expected afterwards, where an empty optional means nothing should be
// shown yet.
struct RateCase
{
    const char* pszCase;
    // Bytes moved at each time (ms after the first sample).
    std::vector<std::pair<int, std::uint64_t>> vSamples;
    std::uint64_t nLeft;
    // Worked example from the "slow start" case: at 8000 ms the five-second window starts after
    // the 2000 ms sample, and 600'000 bytes over 6 s is 100'000 B/s; with 1'000'000 bytes left
    // that gives 10 s.
    std::optional<double> fRate; // bytes a second
    // Rounded up, as in 250'001 bytes at 100'000 B/s, which is 2.5 s and reads as 3.
    std::optional<std::int64_t> nSecondsLeft;
};

TEST(TransferRate, SmoothsOverTheWindowAndWaitsForASensibleEstimate)
{
    // In the last case 4 bytes in 4 s is 1 B/s, so 1'000'000'000 bytes would take far more than
    // 360'000 s (a hundred hours), and no time left is given.
    const RateCase kCases[] = {
        {"nothing yet", {}, 1000, std::nullopt, std::nullopt},
        {"too early for a rate", {{0, 0}, {500, 50'000}}, 1000, std::nullopt, std::nullopt},
        {"a rate after a second, no time left yet",
         {{0, 0}, {500, 50'000}, {1000, 100'000}},
         1000,
         100'000.0,
         std::nullopt},
        {"time left once three seconds are seen, rounded up",
         {{0, 0}, {1000, 100'000}, {2000, 200'000}, {3000, 300'000}},
         250'001,
         100'000.0,
         3},
        // Smoothed over the last five seconds: a burst is spread, an old slow start forgotten.
        {"a slow start drops out of the window",
         {{0, 0}, {1000, 1'000}, {2000, 2'000}, {7000, 502'000}, {8000, 602'000}},
         1'000'000,
         100'000.0,
         10},
        {"a stall brings the rate down and hides the time left",
         {{0, 0}, {1000, 100'000}, {2000, 200'000}, {3000, 300'000}, {8000, 300'000}},
         1000,
         0.0,
         std::nullopt},
        {"a count that goes back starts the watch again",
         {{0, 0}, {1000, 100'000}, {2000, 200'000}, {3000, 300'000}, {3500, 10}},
         1000,
         std::nullopt,
         std::nullopt},
        {"an estimate beyond a hundred hours says nothing", {{0, 0}, {4000, 4}}, 1'000'000'000, 1.0, std::nullopt},
    };
    for (const RateCase& c : kCases)
    {
        SCOPED_TRACE(c.pszCase);
        CTransferRate rate;
        // Samples are placed at fixed offsets from a default time point instead of the real clock,
        // so each case always sees exactly the same times.
        const CClock::time_point start{};
        for (const auto& [nMs, nMoved] : c.vSamples)
            rate.Add(start + std::chrono::milliseconds(nMs), nMoved);
        const std::optional<double> fRate = rate.BytesPerSecond();
        // Checking presence first with ASSERT stops the case before an empty optional could be
        // dereferenced.
        ASSERT_EQ(fRate.has_value(), c.fRate.has_value());
        if (fRate)
        {
            EXPECT_DOUBLE_EQ(*fRate, *c.fRate);
        }
        const std::optional<std::chrono::seconds> left = rate.TimeLeft(c.nLeft);
        ASSERT_EQ(left.has_value(), c.nSecondsLeft.has_value());
        if (left)
        {
            EXPECT_EQ(left->count(), *c.nSecondsLeft);
        }
    }
}

TEST(TransferRate, Texts)
{
    const struct
    {
        double fRate;
        const wchar_t* pszText;
    } kRates[] = {
        {0.0, L"0 B/s"},  {512.4, L"512 B/s"}, {1536.0, L"1.50 KB/s"}, {3.5 * 1024 * 1024, L"3.50 MB/s"},
        {-1.0, L"0 B/s"},
    };
    for (const auto& c : kRates)
        EXPECT_EQ(RateText(c.fRate), c.pszText) << c.fRate;
    // Sizes in texts of the program's own: bytes with a capital B, and a space before the count.
    const struct
    {
        std::int64_t nBytes;
        const wchar_t* pszSize;
        const wchar_t* pszWithCount;
    } kSizes[] = {
        {0, L"0 B", L"0 B (0 bytes)"},
        {1023, L"1023 B", L"1023 B (1023 bytes)"},
        {1024, L"1.00 KB", L"1.00 KB (1024 bytes)"},
        {1048575, L"1024.00 KB", L"1024.00 KB (1048575 bytes)"},
        {3'000'000, L"2.86 MB", L"2.86 MB (3000000 bytes)"},
        {4'294'967'295, L"4.00 GB", L"4.00 GB (4294967295 bytes)"},
        {5'368'709'120, L"5.00 GB", L"5.00 GB (5368709120 bytes)"},
    };
    for (const auto& c : kSizes)
    {
        EXPECT_EQ(ByteSizeText(c.nBytes), c.pszSize) << c.nBytes;
        EXPECT_EQ(ByteSizeAndCountText(c.nBytes), c.pszWithCount) << c.nBytes;
    }
    // -1 stands for an unknown size and yields empty text, not a figure.
    EXPECT_EQ(ByteSizeText(-1), L"") << "the unknown size";
    const struct
    {
        std::int64_t nSeconds;
        const wchar_t* pszText;
    } kTimes[] = {
        {0, L"0 s left"},           {59, L"59 s left"},
        {60, L"1 min 00 s left"},   {3599, L"59 min 59 s left"},
        {3600, L"1 h 00 min left"}, {100 * 3600 - 1, L"99 h 59 min left"},
    };
    for (const auto& c : kTimes)
        EXPECT_EQ(TimeLeftText(std::chrono::seconds(c.nSeconds)), c.pszText) << c.nSeconds;
}

} // namespace
