#include "LocalPath.h"

#include "ftp/TextHelpers.h"

namespace
{

constexpr wchar_t kEscapeBase = 0xDC00; // U+DC80..U+DCFF carry the bytes 0x80..0xFF that are not UTF-8

void AppendUtf8(std::string& str, char32_t ch)
{
    if (ch < 0x80)
    {
        str += static_cast<char>(ch);
    }
    else if (ch < 0x800)
    {
        str += static_cast<char>(0xC0 | (ch >> 6));
        str += static_cast<char>(0x80 | (ch & 0x3F));
    }
    else if (ch < 0x10000)
    {
        str += static_cast<char>(0xE0 | (ch >> 12));
        str += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        str += static_cast<char>(0x80 | (ch & 0x3F));
    }
    else
    {
        str += static_cast<char>(0xF0 | (ch >> 18));
        str += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        str += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        str += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

// The length of the valid UTF-8 sequence at nPos (1 to 4) and its code point, or 0 when none starts there.
size_t DecodeUtf8(std::string_view str, size_t nPos, char32_t& ch)
{
    const auto byte = [&](size_t n) { return static_cast<unsigned char>(str[nPos + n]); };
    const unsigned char b0 = byte(0);
    size_t nLength = 0;
    char32_t nMin = 0;
    if (b0 < 0x80)
    {
        ch = b0;
        return 1;
    }
    if ((b0 & 0xE0) == 0xC0)
    {
        nLength = 2;
        ch = b0 & 0x1F;
        nMin = 0x80;
    }
    else if ((b0 & 0xF0) == 0xE0)
    {
        nLength = 3;
        ch = b0 & 0x0F;
        nMin = 0x800;
    }
    else if ((b0 & 0xF8) == 0xF0)
    {
        nLength = 4;
        ch = b0 & 0x07;
        nMin = 0x10000;
    }
    else
    {
        return 0;
    }
    if (nPos + nLength > str.size()) return 0;
    for (size_t n = 1; n < nLength; ++n)
    {
        if ((byte(n) & 0xC0) != 0x80) return 0;
        ch = (ch << 6) | (byte(n) & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not valid UTF-8.
    if (ch < nMin || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return 0;
    return nLength;
}

} // namespace

std::string LocalBytesFromWide(std::wstring_view str)
{
    std::string strBytes;
    strBytes.reserve(str.size());
    for (const wchar_t wch : str)
    {
        const auto ch = static_cast<char32_t>(wch);
        if (ch >= kEscapeBase + 0x80 && ch <= kEscapeBase + 0xFF)
            strBytes += static_cast<char>(ch - kEscapeBase);
        else if ((ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF)
            AppendUtf8(strBytes, 0xFFFD);
        else
            AppendUtf8(strBytes, ch);
    }
    return strBytes;
}

std::wstring WideFromLocalBytes(std::string_view str)
{
    std::wstring strWide;
    strWide.reserve(str.size());
    for (size_t nPos = 0; nPos < str.size();)
    {
        char32_t ch = 0;
        const size_t nLength = DecodeUtf8(str, nPos, ch);
        if (nLength == 0)
        {
            strWide += static_cast<wchar_t>(kEscapeBase + static_cast<unsigned char>(str[nPos]));
            ++nPos;
        }
        else
        {
            strWide += static_cast<wchar_t>(ch);
            nPos += nLength;
        }
    }
    return strWide;
}

bool IsSafeServerName(std::wstring_view strName)
{
    return !strName.empty() && strName != L"." && strName != L".." && strName.find(L'/') == std::wstring_view::npos &&
           strName.find(L'\0') == std::wstring_view::npos;
}

bool JoinLocalPathBelow(const std::wstring& strFolder, const std::wstring& strRelative, std::wstring& strPath)
{
    const std::wstring_view strRest(strRelative);
    size_t nStart = 0;
    for (;;)
    {
        const size_t nSlash = strRest.find(L'/', nStart);
        const std::wstring_view strPart =
            strRest.substr(nStart, nSlash == std::wstring_view::npos ? std::wstring_view::npos : nSlash - nStart);
        if (!IsSafeServerName(strPart)) return false;
        if (nSlash == std::wstring_view::npos) break;
        nStart = nSlash + 1;
    }
    strPath = JoinLocalPath(strFolder, strRelative);
    return true;
}
