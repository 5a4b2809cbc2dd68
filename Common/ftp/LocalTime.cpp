#include "LocalTime.h"

#include <algorithm>

namespace nsFTP
{

namespace
{

constexpr std::int64_t kSecondsPerDay = 86400;
// No zone has been further from UTC than this; a local time's instant lies within this distance of it.
constexpr std::int64_t kMaxOffset = 16 * 3600;
// The day cache starts small (one line on its own needs three days) and grows when days collide, up to a size
// that holds four decades.
constexpr std::size_t kFirstDaySlots = 64;
constexpr std::size_t kMaxDaySlots = 16384;
// Far beyond every year the C library can break down, and small enough to keep the arithmetic exact.
constexpr std::int64_t kMaxYear = 100'000'000'000;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

struct CProbe
{
    std::int32_t nOffset = 0;
    bool fDst = false;
};

std::optional<CProbe> Probe(std::int64_t t)
{
    const auto tt = static_cast<std::time_t>(t);
    std::tm tm{};
    if (localtime_r(&tt, &tm) == nullptr) return std::nullopt;
    return CProbe{static_cast<std::int32_t>(tm.tm_gmtoff), tm.tm_isdst > 0};
}

} // namespace

CLocalTime::CLocalTime()
{
    tzset();
}

std::int64_t CLocalTime::DaysFromCivil(std::int64_t nYear, int nMonth, int nDay)
{
    // Years counted from March, so that a leap day is the last day of its year.
    const std::int64_t y = nMonth <= 2 ? nYear - 1 : nYear;
    const std::int64_t nEra = FloorDiv(y, 400);
    const std::int64_t nYearOfEra = y - nEra * 400;
    const std::int64_t nDayOfYear = (153 * (nMonth > 2 ? nMonth - 3 : nMonth + 9) + 2) / 5 + nDay - 1;
    const std::int64_t nDayOfEra = nYearOfEra * 365 + nYearOfEra / 4 - nYearOfEra / 100 + nDayOfYear;
    return nEra * 146097 + nDayOfEra - 719468;
}

const CLocalTime::CDay* CLocalTime::Day(std::int64_t nDay)
{
    if (m_vDays.empty()) m_vDays.resize(kFirstDaySlots);
    CDay* pSlot = &m_vDays[static_cast<std::uint64_t>(nDay) % m_vDays.size()];
    if (pSlot->fKnown && pSlot->nDay == nDay) return pSlot;
    if (pSlot->fKnown && m_vDays.size() < kMaxDaySlots)
    {
        std::vector<CDay> vOld(m_vDays.size() * 4);
        vOld.swap(m_vDays);
        for (const CDay& old : vOld)
            if (old.fKnown) m_vDays[static_cast<std::uint64_t>(old.nDay) % m_vDays.size()] = old;
        pSlot = &m_vDays[static_cast<std::uint64_t>(nDay) % m_vDays.size()];
    }

    std::int64_t tLow = nDay * kSecondsPerDay;
    std::int64_t tHigh = tLow + kSecondsPerDay;
    const std::optional<CProbe> start = Probe(tLow);
    const std::optional<CProbe> end = Probe(tHigh);
    if (!start || !end) return nullptr;
    CDay found;
    found.nDay = nDay;
    found.nOffsetStart = start->nOffset;
    found.nOffsetEnd = end->nOffset;
    found.tChange = tHigh;
    found.fDstBefore = start->fDst;
    found.fDstAfter = end->fDst;
    if (start->nOffset != end->nOffset)
    {
        // The first second with the new offset.
        while (tHigh - tLow > 1)
        {
            const std::int64_t tMiddle = tLow + (tHigh - tLow) / 2;
            const std::optional<CProbe> middle = Probe(tMiddle);
            if (!middle) return nullptr;
            if (middle->nOffset == start->nOffset)
            {
                tLow = tMiddle;
                found.fDstBefore = middle->fDst;
            }
            else
            {
                tHigh = tMiddle;
                found.fDstAfter = middle->fDst;
            }
        }
        found.tChange = tHigh;
    }
    found.fKnown = true;
    *pSlot = found;
    return pSlot;
}

std::optional<std::int64_t> CLocalTime::ToUtc(std::int64_t nYear, int nMonth, int nDay, int nHour, int nMinute,
                                              int nSecond)
{
    if (nYear < -kMaxYear || nYear > kMaxYear || nMonth < 1 || nMonth > 12 || nDay < 1 || nDay > 31 || nHour < 0 ||
        nHour > 23 || nMinute < 0 || nMinute > 59 || nSecond < 0 || nSecond > 59)
        return std::nullopt;
    const std::int64_t nLocal =
        DaysFromCivil(nYear, nMonth, nDay) * kSecondsPerDay + nHour * 3600 + nMinute * 60 + nSecond;

    // The offsets that can matter: those of the UTC days within kMaxOffset of the local time, as pieces that
    // each begin at a change (the first one at the window's start).
    struct CPiece
    {
        std::int64_t tFrom;
        std::int32_t nOffset;
        bool fDstBefore;
        bool fDstAfter;
    };
    CPiece pieces[4];
    int nPieces = 0;
    const std::int64_t nFirstDay = FloorDiv(nLocal - kMaxOffset, kSecondsPerDay);
    const std::int64_t nLastDay = FloorDiv(nLocal + kMaxOffset, kSecondsPerDay);
    for (std::int64_t nDayNumber = nFirstDay; nDayNumber <= nLastDay; ++nDayNumber)
    {
        const CDay* pDay = Day(nDayNumber);
        if (!pDay) return std::nullopt;
        if (nPieces == 0) pieces[nPieces++] = {INT64_MIN, pDay->nOffsetStart, false, false};
        if (pDay->nOffsetEnd != pDay->nOffsetStart && nPieces < 4)
            pieces[nPieces++] = {pDay->tChange, pDay->nOffsetEnd, pDay->fDstBefore, pDay->fDstAfter};
    }

    // Every instant whose local time this is; the earliest when the clocks went back.
    for (int i = 0; i < nPieces; ++i)
    {
        const std::int64_t t = nLocal - pieces[i].nOffset;
        if (t >= pieces[i].tFrom && (i + 1 == nPieces || t < pieces[i + 1].tFrom)) return t;
    }
    // None: the clocks went forward over it.
    for (int i = 1; i < nPieces; ++i)
    {
        const CPiece& change = pieces[i];
        const std::int64_t tWithBefore = nLocal - pieces[i - 1].nOffset;
        const std::int64_t tWithAfter = nLocal - change.nOffset;
        if (tWithBefore < change.tFrom || tWithAfter >= change.tFrom) continue;
        return change.fDstBefore && !change.fDstAfter ? tWithAfter : tWithBefore;
    }
    return nLocal - pieces[0].nOffset;
}

bool CLocalTime::ToLocal(std::int64_t tUtc, std::tm& tmLocal) const
{
    const auto tt = static_cast<std::time_t>(tUtc);
    return localtime_r(&tt, &tmLocal) != nullptr;
}

} // namespace nsFTP
