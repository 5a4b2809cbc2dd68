/*
 * Converts names and paths between bytes (on the wire or on disk) and wide strings. Latin-1 maps
 * each byte to the character with the same code. The UTF-8 side decodes each "/"-separated
 * component with DecodeOne; if any sequence in a component fails, the whole component falls back
 * to byte escapes. Encoding goes back through AppendUtf8, with each escape becoming its single
 * byte again. ReadableName and NameFromReadable let people see and edit escaped names without
 * losing the bytes they left alone.
 */
#include "Text.h"

#include <algorithm>
#include <cstring>

namespace nsFTP
{

namespace
{

// Adding a byte from 0x80..0xFF gives U+F780..U+F7FF, the kFirstByteEscape..kLastByteEscape range;
// subtracting it gives the byte back.
constexpr wchar_t kEscapeBase = 0xF700;

bool IsByteEscape(std::uint32_t ch)
{
    return ch >= static_cast<std::uint32_t>(kFirstByteEscape) && ch <= static_cast<std::uint32_t>(kLastByteEscape);
}

// The length of the valid UTF-8 sequence at the start of str and its code point; 0 when there is none.
size_t DecodeOne(std::string_view str, std::uint32_t& nCode)
{
    // The caller passes a non-empty view, since str[0] is read without a check; AppendComponent
    // only calls this at a position inside the component.
    const auto b0 = static_cast<unsigned char>(str[0]);
    if (b0 < 0x80)
    {
        nCode = b0;
        return 1;
    }
    size_t nLength = 0;
    std::uint32_t nMin = 0;
    // Lead bytes C0 and C1 could only start overlong two-byte forms, and F5 up only code points
    // past U+10FFFF, so they fall to the else and give 0.
    if (b0 >= 0xC2 && b0 <= 0xDF)
    {
        nLength = 2;
        nCode = b0 & 0x1F;
        nMin = 0x80;
    }
    else if (b0 >= 0xE0 && b0 <= 0xEF)
    {
        nLength = 3;
        nCode = b0 & 0x0F;
        nMin = 0x800;
    }
    else if (b0 >= 0xF0 && b0 <= 0xF4)
    {
        nLength = 4;
        nCode = b0 & 0x07;
        nMin = 0x10000;
    }
    else
        return 0;
    // A sequence cut off by the end of the component fails: "Caf\xE9" ends right after the
    // three-byte lead E9.
    if (str.size() < nLength) return 0;
    for (size_t i = 1; i < nLength; ++i)
    {
        const auto b = static_cast<unsigned char>(str[i]);
        if ((b & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        nCode = (nCode << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and code points beyond Unicode are not valid UTF-8; nor, for the round trip's
    // sake, are the escape characters themselves.
    if (nCode < nMin || nCode > 0x10FFFF || (nCode >= 0xD800 && nCode <= 0xDFFF) || IsByteEscape(nCode)) return 0;
    return nLength;
}

// Takes a code point already checked by Utf8FromWide, so no surrogate and nothing above U+10FFFF
// reaches here.
void AppendUtf8(std::string& strOut, std::uint32_t nCode)
{
    if (nCode < 0x80)
        strOut += static_cast<char>(nCode);
    else if (nCode < 0x800)
    {
        strOut += static_cast<char>(0xC0 | (nCode >> 6));
        strOut += static_cast<char>(0x80 | (nCode & 0x3F));
    }
    else if (nCode < 0x10000)
    {
        strOut += static_cast<char>(0xE0 | (nCode >> 12));
        strOut += static_cast<char>(0x80 | ((nCode >> 6) & 0x3F));
        strOut += static_cast<char>(0x80 | (nCode & 0x3F));
    }
    else
    {
        strOut += static_cast<char>(0xF0 | (nCode >> 18));
        strOut += static_cast<char>(0x80 | ((nCode >> 12) & 0x3F));
        strOut += static_cast<char>(0x80 | ((nCode >> 6) & 0x3F));
        strOut += static_cast<char>(0x80 | (nCode & 0x3F));
    }
}

// Appends one path component: as UTF-8 when all of it is valid UTF-8, otherwise every byte from 0x80 up as its
// escape.
void AppendComponent(std::wstring& strOut, std::string_view str)
{
    // Where this component began in strOut, so that a failure partway through can drop what was
    // already appended for it.
    const size_t nStart = strOut.size();
    for (size_t nPos = 0; nPos < str.size();)
    {
        const auto b = static_cast<unsigned char>(str[nPos]);
        if (b < 0x80)
        {
            strOut += static_cast<wchar_t>(b);
            ++nPos;
            continue;
        }
        std::uint32_t nCode = 0;
        const size_t nLength = DecodeOne(str.substr(nPos), nCode);
        if (nLength == 0)
        {
            // One bad sequence sends the whole component to escapes, not just the bad bytes:
            // "Caf\xE9" becomes C, a, f, U+F7E9, while ASCII bytes stay themselves.
            strOut.resize(nStart);
            for (const char ch : str)
            {
                const auto byte = static_cast<unsigned char>(ch);
                strOut += static_cast<wchar_t>(byte < 0x80 ? byte : kEscapeBase + byte);
            }
            return;
        }
        strOut += static_cast<wchar_t>(nCode);
        nPos += nLength;
    }
}

} // namespace

// ORs every byte together and then tests the high bit of each of the eight byte lanes; any byte
// from 0x80 up leaves one of them set.
bool IsAscii(std::string_view str)
{
    // Eight bytes at a time: a listing in UTF-8 asks this of every name.
    const char* p = str.data();
    const char* const pEnd = p + str.size();
    std::uint64_t nHigh = 0;
    for (; pEnd - p >= 8; p += 8)
    {
        std::uint64_t nWord;
        // memcpy reads an unaligned eight-byte chunk without breaking aliasing rules.
        std::memcpy(&nWord, p, sizeof nWord);
        nHigh |= nWord;
    }
    for (; p != pEnd; ++p)
        nHigh |= static_cast<unsigned char>(*p);
    return (nHigh & 0x8080808080808080u) == 0;
}

std::wstring WideFromWire(std::string_view str)
{
    std::wstring result(str.size(), L'\0');
    for (size_t i = 0; i < str.size(); ++i)
        result[i] = static_cast<wchar_t>(static_cast<unsigned char>(str[i]));
    return result;
}

std::optional<std::string> WireFromWide(std::wstring_view str)
{
    std::string result(str.size(), '\0');
    for (size_t i = 0; i < str.size(); ++i)
    {
        auto ch = static_cast<std::uint32_t>(str[i]);
        // A name read from a local disk may carry bytes that were not UTF-8 there: they go as those bytes.
        if (IsByteEscape(ch))
            ch -= static_cast<std::uint32_t>(kEscapeBase);
        else if (ch > 0xFF)
            return std::nullopt;
        // Here ch is at most 0xFF: either an escape turned back into 0x80..0xFF or a Latin-1
        // character.
        result[i] = static_cast<char>(static_cast<unsigned char>(ch));
    }
    return result;
}

std::wstring WideFromWire(std::string_view str, EWireCharset eCharset)
{
    return eCharset == EWireCharset::Utf8 ? WideFromUtf8(str) : WideFromWire(str);
}

std::optional<std::string> WireFromWide(std::wstring_view str, EWireCharset eCharset)
{
    return eCharset == EWireCharset::Utf8 ? Utf8FromWide(str) : WireFromWide(str);
}

std::wstring WideFromUtf8(std::string_view str)
{
    std::wstring result;
    result.reserve(str.size());
    for (;;)
    {
        // The "/" itself is kept as is and never escaped. An empty string, or the gap in "a//b",
        // gives an empty component that appends nothing.
        const size_t nSlash = str.find('/');
        AppendComponent(result, str.substr(0, nSlash));
        if (nSlash == std::string_view::npos) break;
        result += L'/';
        str.remove_prefix(nSlash + 1);
    }
    return result;
}

std::optional<std::string> Utf8FromWide(std::wstring_view str)
{
    std::string result;
    result.reserve(str.size());
    for (wchar_t ch : str)
    {
        const auto nCode = static_cast<std::uint32_t>(ch);
        // An escape becomes one raw byte rather than its own three-byte UTF-8 form, so a component
        // decoded byte for byte is encoded back to the same bytes.
        if (IsByteEscape(nCode))
            result += static_cast<char>(nCode - static_cast<std::uint32_t>(kEscapeBase));
        else if (nCode > 0x10FFFF || (nCode >= 0xD800 && nCode <= 0xDFFF))
            return std::nullopt;
        else
            AppendUtf8(result, nCode);
    }
    return result;
}

std::wstring ReadableName(std::wstring_view str)
{
    std::wstring result(str);
    for (wchar_t& ch : result)
        if (IsByteEscape(static_cast<std::uint32_t>(ch))) ch = static_cast<wchar_t>(ch - kEscapeBase);
    return result;
}

std::wstring NameFromReadable(std::wstring_view strName, std::wstring_view strEdited)
{
    const std::wstring strShown = ReadableName(strName);
    const size_t nMost = std::min(strShown.size(), strEdited.size());
    size_t nFront = 0;
    while (nFront < nMost && strShown[nFront] == strEdited[nFront])
        ++nFront;
    size_t nBack = 0;
    // Bounded by nMost - nFront so that the matched front and back never overlap, even when one
    // string is a prefix of the other.
    while (nBack < nMost - nFront && strShown[strShown.size() - 1 - nBack] == strEdited[strEdited.size() - 1 - nBack])
        ++nBack;
    std::wstring result(strName.substr(0, nFront));
    result += strEdited.substr(nFront, strEdited.size() - nFront - nBack);
    result += strName.substr(strName.size() - nBack);
    return result;
}

} // namespace nsFTP
