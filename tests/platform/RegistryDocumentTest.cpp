/*
 * Checks the in-memory settings document by itself, with no file involved. Keys and values are
 * filled in through OpenOrCreateKey and Set, or through Parse, and then checked through Format,
 * FindKey, Find and Entries. Parse returns how many lines it could not read, so each test can give
 * exact counts of skipped lines. Lookups of key paths and value names ignore letter case, and they
 * must stay right while erases and replacements change a key's entries.
 */
#include "platform/RegistryDocument.h"

#include <gtest/gtest.h>

namespace
{

// Key path shared by the tests; the other tests spell it in other cases to show that lookups
// ignore case.
const std::wstring kSites = L"SOFTWARE\\Ravelin FTPClient\\Sites";

// Lists the names in the order Entries gives them, with their stored spelling, so tests can check
// both order and case.
std::vector<std::wstring> NamesOf(const CRegistryKey& key)
{
    std::vector<std::wstring> vNames;
    for (const CRegEntry& entry : key.Entries())
        vNames.push_back(entry.strName);
    return vNames;
}

TEST(RegistryDocumentTest, TextIsWrittenAndReadBackExactly)
{
    CRegistryDocument doc;
    CRegistryKey& sites = doc.OpenOrCreateKey(kSites);
    sites.Set(L"Home", CRegValue{REG_BINARY, {0x01, 0xAB}});
    sites.Set(L"", CRegistryDocument::DwordValue(42));
    doc.OpenOrCreateKey(L"SOFTWARE\\Ravelin FTPClient\\Layout")
        .Set(L"Say \"hi\"", CRegistryDocument::SzValue(L"a\\b\nc\x01é"));
    const std::string strText = doc.Format();
    EXPECT_EQ(strText, "; Ravelin FTPClient settings. The programs rewrite this file on every change.\n"
                       "\n[SOFTWARE\\Ravelin FTPClient\\Sites]\n"
                       "\"Home\"=hex:01,ab\n"
                       "@=dword:0000002a\n"
                       "\n[SOFTWARE\\Ravelin FTPClient\\Layout]\n"
                       "\"Say \\\"hi\\\"\"=\"a\\\\b\\nc\\u0001\xC3\xA9\"\n");

    CRegistryDocument read;
    // Zero unreadable lines, and formatting the parsed document gives the same text again, so the
    // round trip loses nothing.
    EXPECT_EQ(read.Parse(strText), 0u);
    EXPECT_EQ(read.Format(), strText);
    // The key was stored as kSites but is found under a different letter case.
    ASSERT_TRUE(read.FindKey(L"software\\ravelin ftpclient\\SITES"));
    EXPECT_EQ(*read.FindKey(kSites)->Find(L"HOME"), (CRegValue{REG_BINARY, {0x01, 0xAB}}));
}

TEST(RegistryDocumentTest, UnreadableLinesAreCountedAndSkipped)
{
    const struct
    {
        const char* pszLine;
        bool fReadable;
    } kCases[] = {
        {"\"Good\"=dword:00000001", true},
        {"  \"Spaces\" = hex: 01 , 02  ", true},
        {"@=\"default\"", true},
        {"; comment", true},
        {"# comment", true},
        {"", true},
        {"REGEDIT4", true},
        {"garbage", false},
        {"\"NoValue\"=", false},
        {"\"Dword\"=dword:123456789", false}, // nine digits
        {"\"Hex\"=hex:1", false},
        {"\"Hex\"=hex(zz):01", false},
        {"\"Escape\\q\"=dword:1", false},
        {"\"Open=dword:1", false},
        {"\"Text\"=\"open", false},
        {"\"Bad\xC3\x28utf8\"=dword:3", false},
        {"\"Surrogate \xED\xA0\x80\"=dword:3", false},
        {"[Unclosed", false},
        {"[A\\\\B]", false},
        {"\"Deleted\"=-", false},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszLine);
        CRegistryDocument doc;
        // Each line sits under a valid section, so only the line itself decides whether it is
        // counted as unreadable.
        const std::string strText = "[SOFTWARE\\Ravelin FTPClient\\Sites]\n" + std::string(c.pszLine) + "\n";
        EXPECT_EQ(doc.Parse(strText), c.fReadable ? 0u : 1u);
    }

    // A value before any section, or after an unreadable one, belongs nowhere.
    CRegistryDocument doc;
    // Three lines are unreadable here: the value before any section, the unclosed "[Bad", and the
    // value that follows it. Only the "[Good]" section with "Kept" survives.
    EXPECT_EQ(doc.Parse("\"Orphan\"=dword:1\n[Bad\n\"Orphan2\"=dword:2\n[Good]\n\"Kept\"=dword:3\n"), 3u);
    ASSERT_EQ(doc.Keys().size(), 1u);
    EXPECT_EQ(NamesOf(doc.Keys()[0]), std::vector<std::wstring>{L"Kept"});
}

TEST(RegistryDocumentTest, LookupsStayRightThroughErasesAndReplacements)
{
    CRegistryDocument doc;
    // "A" repeats "a" under another case, so it replaces it rather than adding a fifth entry.
    EXPECT_EQ(doc.Parse("[K]\n\"a\"=dword:1\n\"B\"=dword:2\n\"c\"=dword:3\n\"d\"=dword:4\n\"A\"=dword:5\n"), 0u);
    CRegistryKey& key = *doc.FindKey(L"k");
    EXPECT_EQ(NamesOf(key), (std::vector<std::wstring>{L"A", L"B", L"c", L"d"})); // the repeat replaced in place

    // Erasing ignores case; the second erase returns false because nothing is left to remove.
    EXPECT_TRUE(key.Erase(L"b"));
    EXPECT_FALSE(key.Erase(L"B"));
    // Set returns whether anything changed: the same value under the same spelling is no change.
    EXPECT_FALSE(key.Set(L"c", CRegistryDocument::DwordValue(3))); // the same: no change
    EXPECT_TRUE(key.Set(L"C", CRegistryDocument::DwordValue(3)));  // a new spelling is a change
    EXPECT_TRUE(key.Set(L"D", CRegistryDocument::DwordValue(40)));
    EXPECT_TRUE(key.Set(L"b", CRegistryDocument::DwordValue(20)));
    EXPECT_TRUE(key.Erase(L"a"));

    // Trace: from A,B,c,d, erasing b gives A,c,d. The C and D spellings replace c and d in place,
    // b is appended at the end, and erasing a leaves C,D,b.
    EXPECT_EQ(NamesOf(key), (std::vector<std::wstring>{L"C", L"D", L"b"}));
    const struct
    {
        const wchar_t* pszName;
        std::uint32_t nValue;
    } kExpected[] = {{L"c", 3}, {L"d", 40}, {L"B", 20}};
    for (const auto& e : kExpected)
    {
        const CRegValue* pValue = key.Find(e.pszName);
        ASSERT_TRUE(pValue) << e.pszName;
        EXPECT_EQ(*pValue, CRegistryDocument::DwordValue(e.nValue));
    }
    EXPECT_FALSE(key.Find(L"a"));
}

} // namespace
