/*
 * Converts between wide strings, UTF-16 code units and little-endian UTF-16 bytes. Utf16FromWide
 * and WideFromUtf16 split code points above 0xFFFF into surrogate pairs and join them back, while
 * AppendUtf16Le and Utf16FromLeBytes move units to and from bytes, two bytes per unit, through
 * WriteLe16 and ReadLe16.
 */
#include "Utf16.h"

#include "LittleEndian.h"

std::optional<std::u16string> Utf16FromWide(std::wstring_view str)
{
    std::u16string units;
    units.reserve(str.size());
    for (wchar_t ch : str)
    {
        const auto nCode = static_cast<std::uint32_t>(ch);
        if (nCode <= 0xFFFF)
            units.push_back(static_cast<char16_t>(nCode));
        else if (nCode <= 0x10FFFF)
        {
            // Example: U+1F600 gives offset 0xF600, so the high unit is 0xD800 + 0x3D = 0xD83D and
            // the low one is 0xDC00 + 0x200 = 0xDE00.
            const std::uint32_t nOffset = nCode - 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (nOffset >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (nOffset & 0x3FF)));
        }
        else
            return std::nullopt;
    }
    return units;
}

std::wstring WideFromUtf16(std::u16string_view units)
{
    std::wstring str;
    str.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i)
    {
        const std::uint32_t nUnit = units[i];
        // Only a high unit followed by a low one is joined; a lone surrogate of either kind is
        // kept as its own value, so no unit is dropped.
        if (nUnit >= 0xD800 && nUnit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF)
        {
            const std::uint32_t nLow = units[++i];
            str.push_back(static_cast<wchar_t>(0x10000 + ((nUnit - 0xD800) << 10) + (nLow - 0xDC00)));
        }
        else
            str.push_back(static_cast<wchar_t>(nUnit));
    }
    return str;
}

void AppendUtf16Le(std::vector<std::uint8_t>& vBytes, std::u16string_view units)
{
    std::size_t nOffset = vBytes.size();
    // The buffer grows once, and the units are written after the bytes already there.
    vBytes.resize(nOffset + units.size() * 2);
    for (char16_t unit : units)
    {
        WriteLe16(vBytes, nOffset, unit);
        nOffset += 2;
    }
}

std::u16string Utf16FromLeBytes(std::span<const std::uint8_t> bytes)
{
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // An odd last byte has no partner and is left out.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(ReadLe16(bytes, i)));
    return units;
}
