// Shared texts: every character survives the trip in and out, copies share one allocation and outlive each
// other, and copies may be made and dropped on several threads at once.

#include "ftp/SharedText.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{

using nsFTP::CSharedText;

struct CRoundTrip
{
    std::wstring str;
    bool fNarrow;
};

// Each case goes in as a wide string and must come back unchanged through every accessor,
// comparison and index, while IsNarrow reports how the text chose to store it.
TEST(SharedText, EveryCharacterComesBack)
{
    // The cases straddle the storage boundary: U+00FF alone keeps a text narrow, and one U+0100 or
    // any character beyond makes it wide. The NUL case passes its length of 10 explicitly, so the
    // characters after the NUL also reach the text.
    const std::vector<CRoundTrip> vCases = {
        {L"", true},
        {L"a", true},
        {L"caf\u00e9 \u00ff", true},
        {std::wstring(L"nul\0inside", 10), true},
        {L"snow\u2603man", false},
        {L"\u00ff\u0100", false},
        {L"\U0001F600", false},
    };
    for (const CRoundTrip& c : vCases)
    {
        const CSharedText text(c.str);
        EXPECT_EQ(text.Wide(), c.str);
        EXPECT_EQ(static_cast<std::wstring>(text), c.str);
        EXPECT_EQ(text.size(), c.str.size());
        EXPECT_EQ(text.empty(), c.str.empty());
        EXPECT_EQ(text.IsNarrow(), c.fNarrow);
        // Indexing must give the same wchar_t whichever way the text is stored. The streamed index
        // names the first position that differs.
        for (size_t i = 0; i < c.str.size(); ++i)
            EXPECT_EQ(text[i], c.str[i]) << i;
        // Equality is checked against a string, a view, with the operands swapped and against an
        // independently built text, so each comparison overload is exercised.
        EXPECT_TRUE(text == c.str);
        EXPECT_TRUE(text == std::wstring_view(c.str));
        EXPECT_TRUE(c.str == text);
        EXPECT_TRUE(text == CSharedText(c.str));
        // A string one character longer must compare unequal, so a comparison may not stop at the
        // shorter length.
        EXPECT_FALSE(text == c.str + L"x");
    }
    EXPECT_TRUE(CSharedText(L"abc") == L"abc");
    EXPECT_FALSE(CSharedText(L"abc") == L"abd");
}

TEST(SharedText, WireBytesAreCharactersOfTheSameCode)
{
    std::string strBytes;
    // All 256 byte values go in order into one string, so byte n sits at index n.
    for (int n = 0; n < 256; ++n)
        strBytes += static_cast<char>(n);
    const CSharedText text = CSharedText::FromWire(strBytes);
    ASSERT_EQ(text.size(), 256u);
    // Bytes 128 to 255 are negative as a signed char, but they must still come back as characters
    // 128 to 255. For example, byte 0xE9 must read as U+00E9.
    for (int n = 0; n < 256; ++n)
        EXPECT_EQ(text[static_cast<size_t>(n)], static_cast<wchar_t>(n));
    EXPECT_TRUE(text.IsNarrow());
    // Narrow gives back exactly the bytes that went in.
    EXPECT_EQ(text.Narrow(), strBytes);
    // The same characters from wide text are the same text.
    EXPECT_TRUE(text == CSharedText(text.Wide()));
    EXPECT_TRUE(CSharedText::FromWire("").empty());
}

TEST(SharedText, CopiesShareAndOutliveEachOther)
{
    // The original lives on the heap so it can be destroyed while its copy still lives.
    auto pFirst = std::make_unique<CSharedText>(L"notes.txt");
    CSharedText copy = *pFirst;
    EXPECT_TRUE(copy.SharesWith(*pFirst));
    // Once the original is gone, the copy still reads the full text, so the shared storage
    // outlives any single holder.
    pFirst.reset();
    EXPECT_EQ(copy, L"notes.txt");

    CSharedText other(L"other");
    CSharedText moved = std::move(copy);
    // The test relies on a moved-from text being empty.
    EXPECT_TRUE(copy.empty());
    moved = other; // lets go of notes.txt, shares other
    EXPECT_TRUE(moved.SharesWith(other));
    // Self-assignment must leave the text intact and still shared.
    moved = moved;
    EXPECT_EQ(moved, L"other");
    // Clearing one holder leaves every other holder's text unchanged.
    other.clear();
    EXPECT_TRUE(other.empty());
    EXPECT_EQ(moved, L"other");
}

TEST(SharedText, FindAndLeft)
{
    const CSharedText link(L"link -> /etc/target");
    // "link" fills indices 0 to 3, so the separator starts at 4.
    EXPECT_EQ(link.find(L" -> "), 4u);
    // Starting at 5 skips the only occurrence, which gives npos.
    EXPECT_EQ(link.find(L" -> ", 5), CSharedText::npos);
    // "link" (4 characters) plus " -> " (4) plus "/etc/" (5) puts "target" at 13.
    EXPECT_EQ(link.find(L"target"), 13u);
    // A character above U+00FF cannot occur in narrow text, so the search gives npos.
    EXPECT_EQ(link.find(L"\u2603"), CSharedText::npos);
    // An empty needle is found at the start.
    EXPECT_EQ(link.find(L""), 0u);
    EXPECT_EQ(link.Left(4), L"link");
    // A length past the end yields the whole text, sharing the original's storage.
    EXPECT_TRUE(link.Left(100).SharesWith(link));
    EXPECT_TRUE(link.Left(0).empty());
    // Indices count characters, so in wide text the snowman is index 0 and the separator is found
    // at 1.
    const CSharedText wide(L"\u2603 -> x");
    EXPECT_EQ(wide.find(L" -> "), 1u);
    EXPECT_EQ(wide.Left(1), L"\u2603");
    EXPECT_EQ(CSharedText().find(L"x"), CSharedText::npos);
}

TEST(SharedText, CopiesComeAndGoOnManyThreads)
{
    // The text is 22 characters long, which is the size each thread checks.
    const CSharedText text(L"shared by every thread");
    std::vector<std::thread> vThreads;
    for (int nThread = 0; nThread < 4; ++nThread)
        vThreads.emplace_back(
            [&text]
            {
                // Four threads each make two copies and drop one per iteration, 20000 times. This
                // churns the shared storage from several threads at once.
                for (int i = 0; i < 20000; ++i)
                {
                    CSharedText copy = text;
                    CSharedText another = copy;
                    copy.clear();
                    // After its source is cleared, the second copy must still hold all 22
                    // characters.
                    if (another.size() != 22) ADD_FAILURE();
                }
            });
    for (std::thread& thread : vThreads)
        thread.join();
    // After every thread has joined, the original is unchanged.
    EXPECT_EQ(text, L"shared by every thread");
}

} // namespace
