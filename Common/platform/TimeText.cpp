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
    const std::size_t nLength = std::wcsftime(szText, kCapacity, L"%x %X", &tmLocal);
    return nLength == 0 ? std::wstring() : std::wstring(szText, nLength);
}

// Time zero's text, for times before 1900.
std::wstring ZeroText()
{
    const std::time_t nZero = 0;
    std::tm tmLocal{};
    if (localtime_r(&nZero, &tmLocal) == nullptr) return {};
    return Text(tmLocal);
}

} // namespace

CLocalTimeText::CLocalTimeText()
{
    tzset();
}

std::wstring CLocalTimeText::Format(FILETIME ftUtc) const
{
    if (ftUtc.nTicks > kFileTimeMaxTicks) return {};
    const std::time_t nTime = static_cast<std::time_t>(UnixSecondsFromFileTime(ftUtc));
    std::tm tmLocal{};
    if (localtime_r(&nTime, &tmLocal) == nullptr) return {};
    // Local fields that a FILETIME cannot hold have no text at all.
    const int nYear = tmLocal.tm_year + 1900;
    if (nYear < 1601 || nYear > 30827) return {};
    return nYear < 1900 ? ZeroText() : Text(tmLocal);
}

std::wstring CLocalTimeText::Format(std::time_t nTime) const
{
    std::tm tmLocal{};
    if (localtime_r(&nTime, &tmLocal) == nullptr) return {};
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
