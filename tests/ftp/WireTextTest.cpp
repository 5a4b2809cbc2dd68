// Names on the wire: Latin-1 as ever, and UTF-8 that gives back every byte string it was handed, valid or not.

#include "ftp/Text.h"

#include <gtest/gtest.h>

using nsFTP::ReadableName;
using nsFTP::Utf8FromWide;
using nsFTP::WideFromUtf8;

namespace
{

TEST(WireText, Utf8DecodesValidTextAndEscapesEveryOtherByte)
{
    struct
    {
        const char* szCase;
        std::string strBytes;
        std::wstring strWide;
    } const kCases[] = {
        {"ascii", "notes.txt", L"notes.txt"},
        {"two-byte", "Caf\xC3\xA9.txt", L"Caf\u00E9.txt"},
        {"three-byte", "\xE2\x82\xAC", L"\u20AC"},
        {"four-byte", "\xF0\x9F\x98\x80", L"\U0001F600"},
        {"latin-1 byte", "Caf\xE9.txt", L"Caf\uF7E9.txt"},
        {"truncated sequence", "a\xC3", L"a\uF7C3"},
        {"overlong slash", "\xC0\xAF", L"\uF7C0\uF7AF"},
        {"encoded surrogate", "\xED\xA0\x80", L"\uF7ED\uF7A0\uF780"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", L"\uF7F4\uF790\uF780\uF780"},
        // An escape character that came as valid UTF-8 is escaped byte by byte, so that it cannot be taken for
        // the byte it stands for on the way back.
        {"escape character itself", "\xEF\x9F\xA9", L"\uF7EF\uF79F\uF7A9"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.szCase);
        EXPECT_EQ(WideFromUtf8(c.strBytes), c.strWide);
        // Whatever came goes back byte for byte.
        EXPECT_EQ(Utf8FromWide(WideFromUtf8(c.strBytes)), c.strBytes);
    }
}

TEST(WireText, EveryByteStringSurvivesTheRoundTrip)
{
    // All two-byte strings, and a stretch of three-byte ones around the escape block.
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
        {
            const std::string str{static_cast<char>(a), static_cast<char>(b)};
            ASSERT_EQ(Utf8FromWide(WideFromUtf8(str)), str) << a << " " << b;
        }
    for (int b = 0x80; b < 0xC0; ++b)
        for (int c = 0x80; c < 0xC0; ++c)
        {
            const std::string str{'\xEF', static_cast<char>(b), static_cast<char>(c)};
            ASSERT_EQ(Utf8FromWide(WideFromUtf8(str)), str) << b << " " << c;
        }
}

TEST(WireText, WhatUtf8CannotCarryIsRefusedAndEscapesReadAsLatin1)
{
    EXPECT_FALSE(Utf8FromWide(std::wstring(1, wchar_t(0xD800))));
    EXPECT_FALSE(Utf8FromWide(std::wstring(1, wchar_t(0x110000))));
    EXPECT_EQ(Utf8FromWide(L"\u00E9"), "\xC3\xA9");
    EXPECT_EQ(ReadableName(WideFromUtf8("Caf\xE9.txt")), L"Caf\u00E9.txt");
    EXPECT_EQ(ReadableName(L"Caf\u00E9.txt"), L"Caf\u00E9.txt");
    // Latin-1 as ever: one byte per character, nothing above U+00FF.
    EXPECT_EQ(nsFTP::WideFromWire("Caf\xC3\xA9", nsFTP::EWireCharset::Latin1), L"Caf\u00C3\u00A9");
    EXPECT_FALSE(nsFTP::WireFromWide(L"\u20AC", nsFTP::EWireCharset::Latin1));
}

} // namespace
