#pragma once
// The rate of a transfer and the time it still needs, as the progress dialog shows them: smoothed over the last few
// seconds, so that the figures neither jump with each block nor lag far behind a change of speed, and held back
// until they mean something (a rate after the first second, a time left once a few seconds have been seen and
// bytes are moving).

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

class CTransferRate
{
public:
    using CClock = std::chrono::steady_clock;

    // The span the rate is taken over.
    static constexpr std::chrono::milliseconds kWindow{5000};
    // No rate before the transfer has been watched this long.
    static constexpr std::chrono::milliseconds kFirstRate{1000};
    // No time left before this.
    static constexpr std::chrono::milliseconds kFirstEstimate{3000};
    // Estimates beyond this say nothing useful.
    static constexpr std::chrono::hours kLongest{100};

    // nMoved: the bytes the job has really moved so far (the part of a file an earlier transfer brought is not
    // counted), seen at time t. Times never go back; a count that goes back starts the watch again.
    void Add(CClock::time_point t, std::uint64_t nMoved);
    // Bytes a second over the window; nothing until kFirstRate has passed since the first sample.
    std::optional<double> BytesPerSecond() const;
    // The time nLeft more bytes take at that rate, rounded up to a second; nothing without a sensible estimate
    // (too early, no bytes moving in the window, longer than kLongest).
    std::optional<std::chrono::seconds> TimeLeft(std::uint64_t nLeft) const;

private:
    struct CSample
    {
        CClock::time_point t;
        std::uint64_t nMoved;
    };
    std::deque<CSample> m_qSamples;
    CClock::time_point m_tFirst{};
};

// Sizes in the program's own texts, which the list's size texts ("1.50 Kb") do not cover: "512 B", "1.50 KB",
// "2.86 MB", "4.00 GB" (units of 1024), with capital B, so that nobody reads bits. Empty for negative sizes.
std::wstring ByteSizeText(std::int64_t nBytes);
// "2.86 MB (3000000 bytes)".
std::wstring ByteSizeAndCountText(std::int64_t nBytes);
// "512 B/s", "1.50 MB/s": ByteSizeText per second.
std::wstring RateText(double fBytesPerSecond);
// "45 s left", "3 min 05 s left", "2 h 10 min left".
std::wstring TimeLeftText(std::chrono::seconds left);
