/*
 * Estimates a transfer's speed and time left from a sliding window of (time, bytes moved) samples,
 * and formats sizes, rates and times as text. Add appends each sample and drops the ones that fall
 * wholly before the window. BytesPerSecond divides the bytes moved across the window by the
 * window's span, and TimeLeft divides the remaining bytes by that rate. m_tFirst marks the first
 * sample since the last reset; neither figure is given until kFirstRate or kFirstEstimate has
 * passed since then.
 */
#include "TransferRate.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>

void CTransferRate::Add(CClock::time_point t, std::uint64_t nMoved)
{
    // A count that goes backwards restarts the samples and m_tFirst, so the unsigned difference in
    // BytesPerSecond never wraps.
    if (!m_qSamples.empty() && nMoved < m_qSamples.back().nMoved) m_qSamples.clear();
    if (m_qSamples.empty()) m_tFirst = t;
    m_qSamples.push_back({t, nMoved});
    // The oldest sample kept is the last one at or before the window's start, so the window is always whole.
    while (m_qSamples.size() > 2 && m_qSamples[1].t <= t - kWindow)
        m_qSamples.pop_front();
}

std::optional<double> CTransferRate::BytesPerSecond() const
{
    // A rate needs two samples with a span between them.
    if (m_qSamples.size() < 2) return std::nullopt;
    const CSample& last = m_qSamples.back();
    if (last.t - m_tFirst < kFirstRate) return std::nullopt;
    const CSample& first = m_qSamples.front();
    const double fSeconds = std::chrono::duration<double>(last.t - first.t).count();
    if (fSeconds <= 0) return std::nullopt;
    return static_cast<double>(last.nMoved - first.nMoved) / fSeconds;
}

std::optional<std::chrono::seconds> CTransferRate::TimeLeft(std::uint64_t nLeft) const
{
    if (m_qSamples.empty() || m_qSamples.back().t - m_tFirst < kFirstEstimate) return std::nullopt;
    const std::optional<double> fRate = BytesPerSecond();
    if (!fRate || *fRate <= 0) return std::nullopt;
    // Rounding up gives, for example, 2 s rather than 1 s for 1,500 bytes at 1,000 B/s.
    const double fSeconds = std::ceil(static_cast<double>(nLeft) / *fRate);
    // Estimates longer than kLongest are not given at all.
    if (fSeconds > std::chrono::duration<double>(kLongest).count()) return std::nullopt;
    return std::chrono::seconds(static_cast<std::int64_t>(fSeconds));
}

std::wstring ByteSizeText(std::int64_t nBytes)
{
    if (nBytes < 0) return {};
    constexpr std::int64_t nKiB = 1024;
    if (nBytes < nKiB) return std::to_wstring(nBytes) + L" B";
    const struct
    {
        std::int64_t nUnit;
        const char* pszUnit;
    } kUnits[] = {{nKiB, "KB"}, {nKiB * nKiB, "MB"}, {nKiB * nKiB * nKiB, "GB"}};
    std::size_t n = 0;
    // Picks the largest unit not above the value, so 1,572,864 bytes is 1.50 MB. Values past a GB
    // stay in GB.
    while (n + 1 < std::size(kUnits) && nBytes >= kUnits[n + 1].nUnit)
        ++n;
    // to_chars: always a "." for the decimal point, whatever the locale.
    char szText[48];
    const auto result =
        std::to_chars(szText, szText + sizeof szText,
                      static_cast<double>(nBytes) / static_cast<double>(kUnits[n].nUnit), std::chars_format::fixed, 2);
    std::wstring str(szText, result.ptr);
    str += L' ';
    // The unit names are ASCII, so each char is widened as it stands.
    for (const char* p = kUnits[n].pszUnit; *p != 0; ++p)
        str += static_cast<wchar_t>(*p);
    return str;
}

std::wstring ByteSizeAndCountText(std::int64_t nBytes)
{
    return ByteSizeText(nBytes) + L" (" + std::to_wstring(nBytes) + L" bytes)";
}

std::wstring RateText(double fBytesPerSecond)
{
    // A negative rate shows as 0 B/s; the fraction of a byte is dropped.
    return ByteSizeText(static_cast<std::int64_t>(std::max(fBytesPerSecond, 0.0))) + L"/s";
}

std::wstring TimeLeftText(std::chrono::seconds left)
{
    // Over an hour the seconds are dropped: 3,725 s gives "1 h 02 min left".
    const std::int64_t nSeconds = std::max<std::int64_t>(left.count(), 0);
    wchar_t szText[48];
    if (nSeconds < 60)
        std::swprintf(szText, std::size(szText), L"%lld s left", static_cast<long long>(nSeconds));
    else if (nSeconds < 3600)
        std::swprintf(szText, std::size(szText), L"%lld min %02lld s left", static_cast<long long>(nSeconds / 60),
                      static_cast<long long>(nSeconds % 60));
    else
        std::swprintf(szText, std::size(szText), L"%lld h %02lld min left", static_cast<long long>(nSeconds / 3600),
                      static_cast<long long>(nSeconds % 3600 / 60));
    return szText;
}
