#pragma once
// Texts of listing fields, for both listing parsers: decoded as the listing's charset says, and the few seen last
// handed out again instead of made anew (permissions, owners and groups repeat line after line).

#include "SharedText.h"
#include "Text.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace nsFTP
{

// [p, pEnd) as a text: bytes are UTF-8 when fUtf8 says so and they are not plain ASCII, else each byte is its
// character; wide characters are what they are.
inline CSharedText ListingText(bool fUtf8, const char* p, const char* pEnd)
{
    const std::string_view str(p, static_cast<std::size_t>(pEnd - p));
    if (fUtf8 && !IsAscii(str)) return CSharedText(WideFromUtf8(str));
    return CSharedText::FromWire(str);
}

inline CSharedText ListingText(bool /*fUtf8*/, const wchar_t* p, const wchar_t* pEnd)
{
    return CSharedText(std::wstring_view(p, static_cast<std::size_t>(pEnd - p)));
}

class CRecentTexts
{
public:
    template <class Char> CSharedText Get(bool fUtf8, const Char* p, const Char* pEnd)
    {
        if (p == pEnd) return {};
        for (const CSharedText& text : m_aTexts)
            if (Same(text, p, pEnd)) return text;
        // Found by their bytes, which are their characters in Latin-1 and in ASCII only: in UTF-8 other texts are
        // made anew each time (they are rare in these columns).
        if (fUtf8 && !IsAsciiRange(p, pEnd)) return ListingText(fUtf8, p, pEnd);
        CSharedText& slot = m_aTexts[m_nNext];
        m_nNext = (m_nNext + 1) % m_aTexts.size();
        slot = ListingText(fUtf8, p, pEnd);
        return slot;
    }

private:
    static bool Same(const CSharedText& text, const char* p, const char* pEnd)
    {
        return text.IsNarrow() && text.Narrow() == std::string_view(p, static_cast<std::size_t>(pEnd - p));
    }
    static bool Same(const CSharedText& text, const wchar_t* p, const wchar_t* pEnd)
    {
        return text == std::wstring_view(p, static_cast<std::size_t>(pEnd - p));
    }
    static bool IsAsciiRange(const char* p, const char* pEnd)
    {
        return IsAscii(std::string_view(p, static_cast<std::size_t>(pEnd - p)));
    }
    static bool IsAsciiRange(const wchar_t*, const wchar_t*) { return true; } // nothing to decode

    std::array<CSharedText, 8> m_aTexts;
    unsigned m_nNext = 0;
};

} // namespace nsFTP
