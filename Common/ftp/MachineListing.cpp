#include "MachineListing.h"

#include <ctime>
#include <cwctype>
#include <optional>

namespace nsFTP
{

namespace
{

bool EqualsNoCase(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    return true;
}

bool StartsWithNoCase(std::wstring_view str, std::wstring_view prefix)
{
    return str.size() >= prefix.size() && EqualsNoCase(str.substr(0, prefix.size()), prefix);
}

std::optional<std::int64_t> Decimal(std::wstring_view str)
{
    if (str.empty() || str.size() > 18) return std::nullopt;
    std::int64_t n = 0;
    for (wchar_t ch : str)
    {
        if (ch < L'0' || ch > L'9') return std::nullopt;
        n = n * 10 + (ch - L'0');
    }
    return n;
}

// "YYYYMMDDHHMMSS" with optional ".sss", always UTC (RFC 3659 time-val); fractions are dropped.
std::optional<std::int64_t> UtcTime(std::wstring_view str)
{
    if (const size_t nDot = str.find(L'.'); nDot != std::wstring_view::npos) str = str.substr(0, nDot);
    if (str.size() != 14) return std::nullopt;
    auto Part = [&](size_t nFrom, size_t nLength) { return Decimal(str.substr(nFrom, nLength)); };
    const auto year = Part(0, 4), month = Part(4, 2), day = Part(6, 2);
    const auto hour = Part(8, 2), minute = Part(10, 2), second = Part(12, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = static_cast<int>(*year) - 1900;
    tm.tm_mon = static_cast<int>(*month) - 1;
    tm.tm_mday = static_cast<int>(*day);
    tm.tm_hour = static_cast<int>(*hour);
    tm.tm_min = static_cast<int>(*minute);
    tm.tm_sec = static_cast<int>(*second);
    return static_cast<std::int64_t>(timegm(&tm));
}

} // namespace

std::wstring PermissionText(std::wstring_view mode, wchar_t chKind)
{
    // Some servers write the mode as their language prints octal numbers ("0o644").
    if (mode.size() > 2 && mode[0] == L'0' && (mode[1] == L'o' || mode[1] == L'O')) mode.remove_prefix(2);
    if (mode.empty() || mode.size() > 6) return {};
    unsigned nMode = 0;
    for (wchar_t ch : mode)
    {
        if (ch < L'0' || ch > L'7') return {};
        nMode = nMode * 8 + static_cast<unsigned>(ch - L'0');
    }
    std::wstring str(10, L'-');
    str[0] = chKind;
    static const wchar_t kLetters[] = L"rwx";
    for (int i = 0; i < 9; ++i)
        if (nMode & (0400u >> i)) str[static_cast<size_t>(1 + i)] = kLetters[i % 3];
    // set-user-ID, set-group-ID and sticky show in the execute places, as ls shows them.
    auto Special = [&](unsigned nBit, size_t nPlace, wchar_t chSet, wchar_t chSetOnly)
    {
        if (nMode & nBit) str[nPlace] = str[nPlace] == L'x' ? chSet : chSetOnly;
    };
    Special(04000, 3, L's', L'S');
    Special(02000, 6, L's', L'S');
    Special(01000, 9, L't', L'T');
    return str;
}

bool ParseMachineListLine(std::wstring_view line, CFTPFileStatus& status)
{
    status.Clear();
    // Facts, each ended by ";", then one space and the name. A line without facts starts with the space.
    size_t nPos = 0;
    std::wstring_view type, mode, target;
    bool fFacts = false;
    while (nPos < line.size() && line[nPos] != L' ')
    {
        const size_t nEnd = line.find(L';', nPos);
        if (nEnd == std::wstring_view::npos) return false;
        const std::wstring_view fact = line.substr(nPos, nEnd - nPos);
        nPos = nEnd + 1;
        const size_t nEquals = fact.find(L'=');
        if (nEquals == std::wstring_view::npos) continue;
        fFacts = true;
        const std::wstring_view name = fact.substr(0, nEquals);
        const std::wstring_view value = fact.substr(nEquals + 1);
        if (EqualsNoCase(name, L"type"))
            type = value;
        else if (EqualsNoCase(name, L"size"))
        {
            if (const auto n = Decimal(value))
            {
                status.m_nSize = *n;
                status.m_nSizeKnown = 1;
            }
        }
        else if (EqualsNoCase(name, L"modify"))
        {
            if (const auto t = UtcTime(value)) status.m_tModified = *t;
        }
        else if (EqualsNoCase(name, L"UNIX.mode"))
            mode = value;
        else if (EqualsNoCase(name, L"UNIX.owner") || (EqualsNoCase(name, L"UNIX.uid") && status.m_strOwner.empty()))
            status.m_strOwner = value;
        else if (EqualsNoCase(name, L"UNIX.group") || (EqualsNoCase(name, L"UNIX.gid") && status.m_strGroup.empty()))
            status.m_strGroup = value;
        else if (EqualsNoCase(name, L"unique"))
        {
            status.m_nIdKnown = 1;
            status.m_strId = value;
        }
    }
    if (!fFacts || nPos + 1 >= line.size()) return false; // no facts, or no name after the space
    std::wstring strName(line.substr(nPos + 1));

    wchar_t chKind = L'-';
    if (EqualsNoCase(type, L"file"))
        status.m_fIsFile = true;
    else if (EqualsNoCase(type, L"dir"))
    {
        status.m_fIsDirectory = true;
        chKind = L'd';
    }
    else if (EqualsNoCase(type, L"cdir") || EqualsNoCase(type, L"pdir"))
        return false;
    else if (StartsWithNoCase(type, L"OS.unix=slink") || StartsWithNoCase(type, L"OS.unix=symlink"))
    {
        // A link can be entered and fetched, as in UNIX listings; the target, when given, follows the name the
        // same way ls shows it.
        status.m_fIsDirectory = true;
        status.m_fIsFile = true;
        chKind = L'l';
        if (const size_t nColon = type.find(L':'); nColon != std::wstring_view::npos) target = type.substr(nColon + 1);
        if (!target.empty()) strName += L" -> " + std::wstring(target);
    }
    else if (type.empty())
        status.m_fIsFile = true; // facts without a type: most likely a file
    status.m_strName = strName;
    status.m_strAttributes = PermissionText(mode, chKind);
    // A link's attributes must say so even without a mode: that is how links are told apart.
    if (chKind == L'l' && status.m_strAttributes.empty()) status.m_strAttributes = L"l?????????";
    return true;
}

} // namespace nsFTP
