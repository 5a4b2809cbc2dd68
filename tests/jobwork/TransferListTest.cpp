// The transfer list, the texts that name left-out entries, local path text and the guard for server names.

#include "jobs/work/TransferList.h"
#include "ftp/Text.h"
#include "jobs/work/LocalPath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

std::vector<std::wstring> Walk(CTransferList& list, bool fSkipFolders)
{
    std::vector<std::wstring> v;
    for (CTransferItem* p = list.First(fSkipFolders); p != nullptr; p = list.Next(fSkipFolders))
        v.push_back(p->m_strRelativePath);
    return v;
}

TEST(TransferList, AddStoresIndexesAndKeepsSixtyFourBitTotals)
{
    CTransferList list;
    constexpr std::uint64_t k5GiB = std::uint64_t{5} << 30;
    const struct
    {
        bool fFolder;
        const wchar_t* pszName;
        std::uint64_t nSize;
        std::uint32_t nFileIndex;
        std::uint32_t nItemIndex;
    } kItems[] = {
        {true, L"docs", 4096, 0, 0}, {false, L"a.txt", 10, 0, 1}, {false, L"big.iso", k5GiB, 1, 2},
        {true, L"empty", 0, 2, 3},   {false, L"b.txt", 7, 2, 4},
    };
    for (const auto& c : kItems)
    {
        CTransferItem* pItem = list.Add(c.fFolder, c.pszName, std::wstring(L"/l/") + c.pszName, c.nSize, 42);
        ASSERT_NE(pItem, nullptr);
        EXPECT_EQ(pItem->m_nFileIndex, c.nFileIndex) << pItem->m_strRelativePath;
        EXPECT_EQ(pItem->m_nItemIndex, c.nItemIndex) << pItem->m_strRelativePath;
        EXPECT_EQ(pItem->m_nModified, 42u);
        EXPECT_FALSE(pItem->m_fExpanded);
    }
    EXPECT_EQ(list.GetItemCount(), 5u);
    EXPECT_EQ(list.GetFileCount(), 3u);
    EXPECT_EQ(list.GetTotalSize(), 4096 + 10 + k5GiB + 7);
    EXPECT_EQ(list.GetFileBytes(), 10 + k5GiB + 7);

    EXPECT_EQ(Walk(list, false), (std::vector<std::wstring>{L"docs", L"a.txt", L"big.iso", L"empty", L"b.txt"}));
    EXPECT_EQ(Walk(list, true), (std::vector<std::wstring>{L"a.txt", L"big.iso", L"b.txt"}));
    // Past the end the cursor stays past it.
    EXPECT_EQ(list.Next(false), nullptr);
    EXPECT_EQ(list.Next(true), nullptr);

    list.Clear();
    EXPECT_EQ(list.Size(), 0u);
    EXPECT_EQ(list.GetItemCount(), 0u);
    EXPECT_EQ(list.GetFileCount(), 0u);
    EXPECT_EQ(list.GetTotalSize(), 0u);
    EXPECT_EQ(list.First(false), nullptr);
    // Counting starts again from zero.
    EXPECT_EQ(list.Add(false, L"c", L"/l/c", 1, 0)->m_nItemIndex, 0u);
}

TEST(TransferList, FirstSkippingFoldersFindsNothingInAListOfFolders)
{
    CTransferList list;
    list.Add(true, L"a", L"/a", 0, 0);
    list.Add(true, L"b", L"/b", 0, 0);
    EXPECT_EQ(list.First(true), nullptr);
    EXPECT_EQ(Walk(list, false).size(), 2u);
}

TEST(TransferList, ALinkSettledAsAFileMovesIntoTheFileCountsWithItsFilesSize)
{
    // A link's listing gives it the folder flag (LIST) or the size of its target text; the file it leads to has
    // its own size. Either way the totals must be those of the file, and later items' file indexes follow.
    for (const bool fListedAsFolder : {true, false})
    {
        SCOPED_TRACE(fListedAsFolder ? "listed as a folder" : "listed as a file");
        CTransferList list;
        list.Add(false, L"a.txt", L"/a.txt", 5, 0);
        list.Add(fListedAsFolder, L"link", L"/link", 10, 0, true);
        list.Add(false, L"b.txt", L"/b.txt", 7, 0);
        list.MakeFile(1, 1000);
        EXPECT_FALSE(list.At(1).m_fFolder);
        EXPECT_EQ(list.At(1).m_nSize, 1000u);
        EXPECT_EQ(list.GetFileCount(), 3u);
        EXPECT_EQ(list.GetFileBytes(), 1012u);
        EXPECT_EQ(list.GetTotalSize(), 1012u);
        EXPECT_EQ(list.At(2).m_nFileIndex, 2u);
    }
}

TEST(TransferList, PathsLongerThanTheirFieldsAreLeftOutNotCut)
{
    const struct
    {
        size_t nRelative;
        size_t nFull;
        bool fAdded;
    } kCases[] = {
        {259, 10, true},
        {260, 10, false},
        {10, 4095, true},
        {10, 4096, false},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << c.nRelative << "/" << c.nFull);
        CTransferList list;
        const std::wstring strFull(c.nFull, L'f');
        CTransferItem* pItem = list.Add(false, std::wstring(c.nRelative, L'r'), strFull, 1, 0);
        EXPECT_EQ(pItem != nullptr, c.fAdded);
        EXPECT_EQ(list.GetItemCount(), c.fAdded ? 1u : 0u);
        if (c.fAdded)
        {
            EXPECT_EQ(pItem->m_strFullPath.size(), c.nFull);
            EXPECT_TRUE(list.GetLeftOut().empty());
        }
        else
        {
            ASSERT_EQ(list.GetLeftOut().size(), 1u);
            EXPECT_EQ(list.GetLeftOut()[0].reason, ELeftOut::PathTooLong);
            EXPECT_EQ(list.GetLeftOut()[0].strName, strFull);
        }
    }
}

TEST(TransferList, LeftOutEntriesAreNamedInOneBoundedMessagePerKind)
{
    EXPECT_TRUE(LeftOutMessages({}).empty());

    std::vector<CLeftOut> vLeftOut{{ELeftOut::UnsafeName, {}, std::wstring(L"nul\0name", 8)}};
    for (int i = 0; i < 25; ++i)
        vLeftOut.push_back({ELeftOut::UnsafeName, L"/d", L"../" + std::to_wstring(i)});
    vLeftOut.push_back({ELeftOut::TooDeep, {}, L"/d/loop/loop"});
    vLeftOut.push_back({ELeftOut::LinkLoop, {}, L"/d/self"});

    const std::vector<std::wstring> vMessages = LeftOutMessages(vLeftOut);
    ASSERT_EQ(vMessages.size(), 2u);
    // Names, quoted because they may hold "/", with the folder they were listed in.
    EXPECT_NE(vMessages[0].find(L"\n\"nul?name\"\n\"../0\" in /d\n"), std::wstring::npos) << vMessages[0];
    EXPECT_NE(vMessages[0].find(L"\"../18\" in /d"), std::wstring::npos);
    EXPECT_EQ(vMessages[0].find(L"\"../19\""), std::wstring::npos);
    EXPECT_NE(vMessages[0].find(L"(and 6 more)"), std::wstring::npos);
    EXPECT_EQ(vMessages[0].find(L'\0'), std::wstring::npos);
    EXPECT_NE(vMessages[1].find(L"\n/d/loop/loop\n/d/self"), std::wstring::npos) << vMessages[1];

    // A job shows them as one message, the kinds in paragraphs of their own.
    vLeftOut.push_back({ELeftOut::NotAFile, {}, L"/l/pipe"});
    vLeftOut.push_back({ELeftOut::InTheWay, {}, L"/l/dest/d"});
    const std::wstring strMessage = LeftOutMessage(vLeftOut);
    const std::vector<std::wstring> vParagraphs = LeftOutMessages(vLeftOut);
    ASSERT_EQ(vParagraphs.size(), 4u);
    EXPECT_EQ(strMessage,
              vParagraphs[0] + L"\n\n" + vParagraphs[1] + L"\n\n" + vParagraphs[2] + L"\n\n" + vParagraphs[3]);
    EXPECT_NE(vParagraphs[2].find(L"\n/l/pipe"), std::wstring::npos);
    EXPECT_NE(vParagraphs[3].find(L"\n/l/dest/d"), std::wstring::npos);
    EXPECT_TRUE(LeftOutMessage({}).empty());
}

TEST(TransferList, LeftOutMessagesOfADeleteSayWhatWasNotDeleted)
{
    const std::vector<CLeftOut> vLeftOut{{ELeftOut::UnsafeName, L"/d", L"a/b"},
                                         {ELeftOut::PathTooLong, {}, L"/d/long"},
                                         {ELeftOut::Unreadable, {}, L"/home/ann/locked"}};
    const std::vector<std::wstring> vCopy = LeftOutMessages(vLeftOut);
    const std::vector<std::wstring> vDelete = LeftOutMessages(vLeftOut, true);
    ASSERT_EQ(vCopy.size(), 3u);
    ASSERT_EQ(vDelete.size(), 3u);
    EXPECT_NE(vCopy[0].find(L"left out"), std::wstring::npos);
    for (std::size_t n = 0; n < vDelete.size(); ++n)
    {
        SCOPED_TRACE(n);
        EXPECT_EQ(vDelete[n].find(L"local file"), std::wstring::npos) << vDelete[n];
        EXPECT_EQ(vDelete[n].find(L"left out"), std::wstring::npos) << vDelete[n];
        EXPECT_NE(vDelete[n].find(L"not deleted"), std::wstring::npos) << vDelete[n];
        // The same entries, named the same way.
        EXPECT_EQ(vDelete[n].substr(vDelete[n].find(L'\n')), vCopy[n].substr(vCopy[n].find(L'\n')));
    }
}

TEST(LocalPath, ServerNamesThatCouldLeaveTheFolderAreRefused)
{
    const struct
    {
        std::wstring strName;
        bool fSafe;
    } kNames[] = {
        {L"notes.txt", true},
        {L".hidden", true},
        {L"...", true},
        {L"a b", true},
        {L"back\\slash", true},
        {L"", false},
        {L".", false},
        {L"..", false},
        {L"../../.bashrc", false},
        {L"/etc/x", false},
        {L"a/b", false},
        {L"dir/", false},
        {std::wstring(L"a\0b", 3), false},
    };
    for (const auto& c : kNames)
        EXPECT_EQ(IsSafeServerName(c.strName), c.fSafe) << LocalBytesFromWide(c.strName);

    const struct
    {
        const wchar_t* pszRelative;
        const wchar_t* pszExpected; // null: refused
    } kJoins[] = {
        {L"a.txt", L"/dest/a.txt"}, {L"docs/img/a.png", L"/dest/docs/img/a.png"},
        {L"docs/../a", nullptr},    {L"../a", nullptr},
        {L"/abs", nullptr},         {L"a//b", nullptr},
        {L"a/", nullptr},           {L"", nullptr},
        {L"a/./b", nullptr},
    };
    for (const auto& c : kJoins)
    {
        std::wstring strPath = L"untouched";
        const bool fJoined = JoinLocalPathBelow(L"/dest", c.pszRelative, strPath);
        EXPECT_EQ(fJoined, c.pszExpected != nullptr) << LocalBytesFromWide(c.pszRelative);
        EXPECT_EQ(strPath, c.pszExpected != nullptr ? c.pszExpected : L"untouched");
    }
}

TEST(LocalPath, EveryLocalNameSurvivesTheRoundTripThroughWideText)
{
    const struct
    {
        std::string strBytes;
        std::wstring strWide;
    } kCases[] = {
        {"plain.txt", L"plain.txt"},
        {"caf\xc3\xa9", L"caf\u00e9"},
        {"\xe6\x97\xa5\xe6\x9c\xac", L"\u65e5\u672c"},
        {"\xf0\x9f\x98\x80", L"\U0001F600"},
        // Latin-1 bytes, a lone continuation byte, a cut sequence and an overlong "/": each byte kept alone, as
        // the escape the engine gives names from the server that are not UTF-8.
        {"caf\xe9", L"caf\xf7e9"},
        {"\x80x", L"\xf780x"},
        {"\xe6\x97", L"\xf7e6\xf797"},
        {"\xc0\xaf", L"\xf7c0\xf7af"},
        // A name that holds one of the escape characters itself goes back as its own bytes, not as the byte the
        // character stands for.
        {"\xef\x9f\xa9.txt", L"\xf7ef\xf79f\xf7a9.txt"},
    };
    for (const auto& c : kCases)
    {
        EXPECT_EQ(WideFromLocalBytes(c.strBytes), c.strWide) << c.strBytes;
        EXPECT_EQ(LocalBytesFromWide(c.strWide), c.strBytes) << c.strBytes;
        // One codec: a local name reads as the same name would from the server.
        EXPECT_EQ(WideFromLocalBytes(c.strBytes), nsFTP::WideFromUtf8(c.strBytes)) << c.strBytes;
    }
    // What no byte string decodes to (a lone surrogate, from typed text) names no file.
    EXPECT_EQ(LocalBytesFromWide(std::wstring(L"a") + wchar_t(0xDC80)), "");
}

} // namespace
