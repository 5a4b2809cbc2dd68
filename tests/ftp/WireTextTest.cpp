// Names on the wire and on disk: Latin-1 as ever, and UTF-8 that gives back every byte string it was handed,
// valid or not.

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
        // A name is UTF-8 or not as a whole: a Latin-1 name whose first two bytes happen to be valid UTF-8 is
        // still read byte for byte ("\xC3\xA9t\xE9" is Latin-1 for "Ã©té").
        {"latin-1 name with a valid pair", "\xC3\xA9t\xE9", L"\uF7C3\uF7A9t\uF7E9"},
        // Each component of a path on its own.
        {"path of both kinds",
         "/Gr\xC3\xBC\xC3\x9F"
         "e/Caf\xE9/x",
         L"/Gr\u00FC\u00DFe/Caf\uF7E9/x"},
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
    EXPECT_EQ(ReadableName(WideFromUtf8("\xC3\xA9t\xE9")), L"\u00C3\u00A9t\u00E9");
    // Latin-1 as ever: one byte per character, nothing above U+00FF.
    EXPECT_EQ(nsFTP::WideFromWire("Caf\xC3\xA9", nsFTP::EWireCharset::Latin1), L"Caf\u00C3\u00A9");
    EXPECT_FALSE(nsFTP::WireFromWide(L"\u20AC", nsFTP::EWireCharset::Latin1));
    // A local name that was not UTF-8 goes as its bytes on a Latin-1 connection too.
    EXPECT_EQ(nsFTP::WireFromWide(L"Caf\uF7E9", nsFTP::EWireCharset::Latin1), "Caf\xE9");
}

// A name edited in its readable form: what was left at either end keeps its bytes, what was typed is as typed.
TEST(WireText, EditedReadableNameKeepsTheBytesOfWhatWasLeft)
{
    const struct
    {
        std::wstring strName;
        std::wstring strEdited;
        std::wstring strResult;
    } kCases[] = {
        {L"Caf\uF7E9.txt", L"Caf\u00E9.txt", L"Caf\uF7E9.txt"},
        {L"Caf\uF7E9.txt", L"Caf\u00E9-old.txt", L"Caf\uF7E9-old.txt"},
        {L"Caf\uF7E9.txt", L"../Caf\u00E9.txt", L"../Caf\uF7E9.txt"},
        {L"Caf\uF7E9.txt", L"Cafe.txt", L"Cafe.txt"},
        {L"\uF7E9\uF7E9", L"\u00E9", L"\uF7E9"},
        {L"Caf\u00E9", L"Caf\u00E9s", L"Caf\u00E9s"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(nsFTP::NameFromReadable(c.strName, c.strEdited), c.strResult) << Utf8FromWide(c.strEdited).value();
}

} // namespace
