/*
 * Turns a time into the locale's date and time text, using one time zone that is settled when the
 * object is made. Both Format overloads break the time down to local fields with the object's
 * CLocalTime and send years before 1900 to ZeroText; Text then writes the fields with wcsftime.
 * The free functions build a fresh object on each call, so each call settles the zone again.
 */
#include "TimeText.h"

#include <cwchar>

namespace
{

// 127 characters and the terminator.
constexpr std::size_t kCapacity = 128;

// Empty when the locale's text does not fit.
std::wstring Text(const std::tm& tmLocal)
{
    wchar_t szText[kCapacity];
    // wcsftime returns 0 both when the text would not fit in 128 characters and when it comes out
    // empty; either way the result is an empty string.
    const std::size_t nLength = std::wcsftime(szText, kCapacity, L"%x %X", &tmLocal);
    return nLength == 0 ? std::wstring() : std::wstring(szText, nLength);
}

} // namespace

CLocalTimeText::CLocalTimeText() = default;

std::wstring CLocalTimeText::ZeroText() const
{
    std::tm tmLocal{};
    if (!m_zone.ToLocal(0, tmLocal)) return {};
    return Text(tmLocal);
}

std::wstring CLocalTimeText::Format(FILETIME ftUtc) const
{
    if (ftUtc.nTicks > kFileTimeMaxTicks) return {};
    std::tm tmLocal{};
    if (!m_zone.ToLocal(UnixSecondsFromFileTime(ftUtc), tmLocal)) return {};
    // Local fields that a FILETIME cannot hold have no text at all.
    const int nYear = tmLocal.tm_year + 1900;
    if (nYear < 1601 || nYear > 30827) return {};
    return nYear < 1900 ? ZeroText() : Text(tmLocal);
}

std::wstring CLocalTimeText::Format(std::time_t nTime) const
{
    std::tm tmLocal{};
    if (!m_zone.ToLocal(nTime, tmLocal)) return {};
    return tmLocal.tm_year < 0 ? ZeroText() : Text(tmLocal);
}

std::wstring FormatLocalTimeText(FILETIME ftUtc)
{
    return CLocalTimeText().Format(ftUtc);
}

std::wstring FormatLocalTimeText(std::time_t nTime)
{
    return CLocalTimeText().Format(nTime);
}
