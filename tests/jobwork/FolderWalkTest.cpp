// The folder walks: local trees read from a temporary folder, server trees from pyftpdlib, and hostile or
// looping listings from the scripted server.

#include "jobs/work/FolderWalk.h"
#include "jobs/work/LocalPath.h"
#include "jobs/work/WalkedFolders.h"

#include "fixtures/LocalFiles.h"
#include "fixtures/PyFtpServer.h"
#include "fixtures/ReportRecorder.h"
#include "fixtures/ScriptedServer.h"
#include "fixtures/TestClient.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using nsTest::CPyFtpServer;
using nsTest::CReportRecorder;
using nsTest::CScriptedServer;
using nsTest::CTempFolder;
using nsTest::CTestClient;
using nsTest::WriteFile;

// Expected full paths and left-out names are built through the same local-bytes conversion, so
// they compare equal to the wide strings the walk is checked against.
std::wstring Wide(const fs::path& path)
{
    return WideFromLocalBytes(path.string());
}

// Collects relative paths of the items from nFrom up to but not including nTo, clipped to the
// list's size; with the defaults it covers the whole list. For example, on a list of 12 items,
// (list, 10) gives items 10 and 11.
std::vector<std::wstring> RelativePaths(const CTransferList& list, size_t nFrom = 0, size_t nTo = SIZE_MAX)
{
    std::vector<std::wstring> v;
    for (size_t n = nFrom; n < std::min(nTo, list.Size()); ++n)
        v.push_back(list.At(n).m_strRelativePath);
    return v;
}

// A set, because inside one folder the items follow the file system's order, so a level can only
// be compared without order.
std::set<std::wstring> Level(const CTransferList& list, size_t nFrom, size_t nTo)
{
    const std::vector<std::wstring> v = RelativePaths(list, nFrom, nTo);
    return {v.begin(), v.end()};
}

// Linear search for the first item with this relative path; it returns nullptr when there is none,
// which is why callers assert on the result before using it.
const CTransferItem* Find(const CTransferList& list, const std::wstring& strRelative)
{
    for (size_t n = 0; n < list.Size(); ++n)
        if (list.At(n).m_strRelativePath == strRelative) return &list.At(n);
    return nullptr;
}

// Keeps the order in which the walk recorded the entries, so tests that compare a vector rather
// than a set also check that order.
std::vector<std::wstring> LeftOut(const CTransferList& list, ELeftOut reason)
{
    std::vector<std::wstring> v;
    for (const CLeftOut& entry : list.GetLeftOut())
        if (entry.reason == reason) v.push_back(entry.strName);
    return v;
}

// ---- local walks ----

class LocalWalk : public ::testing::Test
{
protected:
    // The walked tree lives in this fixture's own temporary folder, made fresh for each test.
    fs::path Root() const { return m_temp.Path(); }
    // Adds a caller's folder item: its relative path is the bare name, its full path lies under
    // the root, and size and modified time are 0.
    CTransferItem* AddFolder(CTransferList& list, const std::string& strName)
    {
        return list.Add(true, WideFromLocalBytes(strName), Wide(Root() / strName), 0, 0);
    }

    CTempFolder m_temp;
};

TEST_F(LocalWalk, TreeComesOutBreadthFirstWithSlashRelativePaths)
{
    WriteFile(Root() / "docs/one.txt", "1");
    WriteFile(Root() / "docs/two.txt", "22");
    WriteFile(Root() / "docs/img/a.png", "png");
    WriteFile(Root() / "docs/.hidden", "h");
    fs::create_directories(Root() / "docs/empty");
    WriteFile(Root() / "more/m.txt", "m");
    WriteFile(Root() / "more/deep/x.txt", "x");
    WriteFile(Root() / "top.txt", "t");

    CTransferList list;
    AddFolder(list, "docs");
    list.Add(false, L"top.txt", Wide(Root() / "top.txt"), 1, 0);
    AddFolder(list, "more");
    ExpandLocalFolders(list);

    // 12 items: the 3 caller's items, then 5 entries in docs, 2 in more, and one each in docs/img
    // and more/deep.
    ASSERT_EQ(list.Size(), 12u) << ::testing::PrintToString(RelativePaths(list));
    // The caller's items stay in front, in the order they were added, whatever their kind.
    EXPECT_EQ(RelativePaths(list, 0, 3), (std::vector<std::wstring>{L"docs", L"top.txt", L"more"}));
    // Within a folder the file system's order; the folders of a level in the order they were added.
    EXPECT_EQ(Level(list, 3, 8),
              (std::set<std::wstring>{L"docs/one.txt", L"docs/two.txt", L"docs/img", L"docs/.hidden", L"docs/empty"}));
    // The entries of more follow all of docs because docs was added first.
    EXPECT_EQ(Level(list, 8, 10), (std::set<std::wstring>{L"more/m.txt", L"more/deep"}));
    // Compared as a vector: each of the two deepest folders holds one file, and docs/img's file
    // comes first because docs came first.
    EXPECT_EQ(RelativePaths(list, 10), (std::vector<std::wstring>{L"docs/img/a.png", L"more/deep/x.txt"}));

    const CTransferItem* pPng = Find(list, L"docs/img/a.png");
    ASSERT_NE(pPng, nullptr);
    EXPECT_EQ(pPng->m_strFullPath, Wide(Root() / "docs/img/a.png"));
    EXPECT_FALSE(pPng->m_fFolder);
    EXPECT_EQ(pPng->m_nSize, 3u);
    // Depth counts from the caller's item: docs is 0, docs/img is 1, and a.png is 2.
    EXPECT_EQ(pPng->m_nDepth, 2);
    EXPECT_GT(pPng->m_nModified, 0u);
    EXPECT_EQ(pPng->m_nItemIndex, 10u);
    // Folders carry a size of 0.
    EXPECT_EQ(Find(list, L"docs/img")->m_nSize, 0u);
    // Every folder is expanded, the empty one included.
    for (size_t n = 0; n < list.Size(); ++n)
        EXPECT_EQ(list.At(n).m_fExpanded, list.At(n).m_fFolder) << list.At(n).m_strRelativePath;
    // Only files are counted, the caller's top.txt included: 1 (top) + 1 (one) + 2 (two) + 3 (png)
    // + 1 (.hidden) + 1 (m) + 1 (x) = 10.
    EXPECT_EQ(list.GetFileBytes(), 1u + 1 + 2 + 3 + 1 + 1 + 1);
    EXPECT_TRUE(list.GetLeftOut().empty());
}

TEST_F(LocalWalk, ListWithoutFoldersIsLeftAsItIsByBothWalks)
{
    CTestClient client; // never connected: a walk that asked the server would fail loudly
    // The list gets server access so that ExpandServerFolders has a client to use, even though
    // this client never logs on.
    CTransferList list(CServerAccess(client, true));
    list.Add(false, L"a", L"/a", 1, 0);
    list.Add(false, L"b", L"/b", 2, 0);
    ExpandLocalFolders(list);
    // With no folder item, neither walk adds, expands or leaves out anything.
    ExpandServerFolders(list);
    EXPECT_EQ(RelativePaths(list), (std::vector<std::wstring>{L"a", L"b"}));
    EXPECT_TRUE(list.GetLeftOut().empty());
}

TEST_F(LocalWalk, LinksBackIntoTheTreeAreLeftOutAndOthersFollowed)
{
    WriteFile(Root() / "docs/f.txt", "f");
    WriteFile(Root() / "elsewhere/e.txt", "e");
    // "." leads back to docs itself, and ".." leads to the root that holds docs.
    fs::create_directory_symlink(".", Root() / "docs/self");
    fs::create_directory_symlink("..", Root() / "docs/up");
    // "/" lies above every folder of the tree.
    fs::create_directory_symlink("/", Root() / "docs/root");
    // This link leads outside the tree, so it is followed and listed as a folder under the link's
    // own name.
    fs::create_directory_symlink(Root() / "elsewhere", Root() / "docs/ext");

    CTransferList list;
    AddFolder(list, "docs");
    ExpandLocalFolders(list);

    EXPECT_EQ(Level(list, 1, list.Size()), (std::set<std::wstring>{L"docs/f.txt", L"docs/ext", L"docs/ext/e.txt"}));
    // For a local walk, the left-out names are the links' full paths.
    const std::vector<std::wstring> vLoops = LeftOut(list, ELeftOut::LinkLoop);
    EXPECT_EQ(
        std::set<std::wstring>(vLoops.begin(), vLoops.end()),
        (std::set<std::wstring>{Wide(Root() / "docs/self"), Wide(Root() / "docs/up"), Wide(Root() / "docs/root")}));
}

// A transfer cannot read these: a FIFO would block it, the links lead nowhere. A delete removes them all the same.
TEST_F(LocalWalk, WhatIsNoFileOrFolderIsLeftOutOfTransfersAndKeptForDeletes)
{
    WriteFile(Root() / "docs/f.txt", "f");
    // mkfifo creates a named pipe, which is neither a regular file nor a folder.
    ASSERT_EQ(::mkfifo((Root() / "docs/pipe").c_str(), 0600), 0);
    // This target does not exist, so the link cannot be resolved.
    fs::create_symlink(Root() / "docs/missing", Root() / "docs/dangling");
    // A link to itself, which can never be resolved.
    fs::create_symlink(Root() / "docs/loop", Root() / "docs/loop");
    fs::create_symlink(Root() / "docs/f.txt", Root() / "docs/good");

    // fFollow true stands for a transfer walk and false for a delete walk.
    for (const bool fFollow : {true, false})
    {
        SCOPED_TRACE(fFollow ? "transfer" : "delete");
        CTransferList list;
        AddFolder(list, "docs");
        CWalkOptions options;
        options.fFollowLinks = fFollow;
        ExpandLocalFolders(list, options);
        const std::set<std::wstring> setAll{L"docs/f.txt", L"docs/pipe", L"docs/dangling", L"docs/loop", L"docs/good"};
        const std::set<std::wstring> setFiles{L"docs/f.txt", L"docs/good"};
        // When following links, only what resolves to a regular file stays (the good link counts
        // as a file); without following, all five entries stay.
        EXPECT_EQ(Level(list, 1, list.Size()), fFollow ? setFiles : setAll);
        const std::vector<std::wstring> vLeftOut = LeftOut(list, ELeftOut::NotAFile);
        const std::set<std::wstring> setLeftOut(vLeftOut.begin(), vLeftOut.end());
        const std::set<std::wstring> setNotFiles{Wide(Root() / "docs/pipe"), Wide(Root() / "docs/dangling"),
                                                 Wide(Root() / "docs/loop")};
        // The delete walk leaves nothing out for not being a file.
        EXPECT_EQ(setLeftOut, fFollow ? setNotFiles : std::set<std::wstring>{});
    }
}

TEST_F(LocalWalk, DeleteWalkTakesLinksAsEntriesOfTheirOwn)
{
    WriteFile(Root() / "docs/f.txt", "f");
    WriteFile(Root() / "elsewhere/keep.txt", "k");
    fs::create_directory_symlink(Root() / "elsewhere", Root() / "docs/ext");
    // A link at the root that is itself handed in as a caller's item.
    fs::create_directory_symlink(Root() / "elsewhere", Root() / "picked");

    CTransferList list;
    AddFolder(list, "docs");
    CTransferItem* pPicked = AddFolder(list, "picked");
    CWalkOptions options;
    options.fFollowLinks = false;
    ExpandLocalFolders(list, options);

    // The level starts at 2 because there are two caller's items, and keep.txt is absent: the link
    // docs/ext is not entered.
    EXPECT_EQ(Level(list, 2, list.Size()), (std::set<std::wstring>{L"docs/f.txt", L"docs/ext"}));
    const CTransferItem* pExt = Find(list, L"docs/ext");
    ASSERT_NE(pExt, nullptr);
    EXPECT_TRUE(pExt->m_fLink);
    // With links not followed, a link to a folder is not a folder, so it is never expanded.
    EXPECT_FALSE(pExt->m_fFolder);
    // The caller's own pick is a link: it is marked, never read.
    EXPECT_TRUE(pPicked->m_fLink);
    EXPECT_FALSE(pPicked->m_fExpanded);
}

TEST_F(LocalWalk, DepthAndPathLengthBoundTheWalk)
{
    fs::path deep = Root();
    // The chain is three levels deeper than the limit, so the walk must stop well before
    // bottom.txt.
    for (int n = 0; n < kMaxWalkDepth + 3; ++n)
        deep /= "a";
    WriteFile(deep / "bottom.txt", "b");
    // 6 characters of "a/a/a/" and a name of 255: a relative path of 261.
    WriteFile(Root() / "a/a/a" / std::string(255, 'n'), "n");

    CTransferList list;
    AddFolder(list, "a");
    ExpandLocalFolders(list);

    int nDeepest = 0;
    for (size_t n = 0; n < list.Size(); ++n)
        nDeepest = std::max(nDeepest, list.At(n).m_nDepth);
    // The deepest item sits exactly at the depth limit.
    EXPECT_EQ(nDeepest, kMaxWalkDepth);
    // Each level 0..kMaxWalkDepth adds just its "a" folder; the long-named file is left out. With
    // a limit of 3 that gives a, a/a, a/a/a, a/a/a/a: 4 items.
    EXPECT_EQ(list.Size(), size_t(kMaxWalkDepth) + 1);
    // Root/a is depth 0, so kMaxWalkDepth+1 parts name the folder at the limit: it is listed, but
    // its content is not read.
    fs::path limit = Root();
    for (int n = 0; n <= kMaxWalkDepth; ++n)
        limit /= "a";
    EXPECT_EQ(LeftOut(list, ELeftOut::TooDeep), std::vector<std::wstring>{Wide(limit)});
    // Only the long name is left out of its folder; its sibling "a" is still walked.
    EXPECT_EQ(LeftOut(list, ELeftOut::PathTooLong),
              std::vector<std::wstring>{Wide(Root() / "a/a/a" / std::string(255, 'n'))});
}

TEST_F(LocalWalk, FolderThatCannotBeReadIsNamedAndStaysUnexpanded)
{
    CTransferList list;
    // Nothing exists at "gone", so it cannot be listed.
    CTransferItem* pGone = AddFolder(list, "gone");
    ExpandLocalFolders(list);
    // The item stays in the list, unexpanded, and is named with its full path.
    EXPECT_EQ(list.Size(), 1u);
    EXPECT_FALSE(pGone->m_fExpanded);
    EXPECT_EQ(LeftOut(list, ELeftOut::Unreadable), std::vector<std::wstring>{Wide(Root() / "gone")});
}

TEST(LinkLeadsAbove, TargetsThatReachTheFolderOrAboveIt)
{
    const struct
    {
        const wchar_t* pszFolder;
        const wchar_t* pszTarget;
        bool fAbove;
    } kCases[] = {
        {L"/a/b", L".", true},    {L"/a/b", L"..", true},    {L"/a/b", L"./../b", true}, {L"/a/b", L"/", true},
        {L"/a/b", L"/a", true},   {L"/a/b", L"/a/b/", true}, {L"/a/b", L"../c", false},  {L"/a/b", L"/a/bc", false},
        {L"/a/b", L"sub", false}, {L"/a/b", L"", false},     {L"pub", L"..", true},      {L"pub", L"../other", false},
    };
    // Relative targets are resolved against the folder: "./../b" comes back to /a/b itself, and
    // "/a/b/" is the same folder despite the trailing slash. "/a/bc" shares a prefix with /a/b but
    // no whole part, so it is not above; an empty target is not above either. The relative folder
    // "pub" is resolved the same way.
    for (const auto& c : kCases)
        EXPECT_EQ(LinkLeadsAbove(c.pszFolder, c.pszTarget), c.fAbove)
            << LocalBytesFromWide(c.pszFolder) << " -> " << LocalBytesFromWide(c.pszTarget);
}

TEST(WalkedFolders, FoldersAreKnownByAnyOfTheirNamesAndAboveMeansWholeParts)
{
    const struct
    {
        const wchar_t* pszPath;
        const wchar_t* pszFolder;
        bool fSameOrAbove;
    } kCases[] = {
        {L"/", L"/tree", true},
        {L"/tree", L"/tree/", true},
        {L"/tree/./x/..", L"/tree", true},
        {L"/tr", L"/tree", false},
        {L"/tree/sub", L"/tree", false},
        {L"", L"/tree", false},
        {L"/srv/ftp/tree", L"/tree", false},
    };
    // Paths are normalised before comparing: "/tree/./x/.." is /tree. "/tr" matches only part of a
    // name, and "/srv/ftp/tree" is a different path, so both are false.
    for (const auto& c : kCases)
        EXPECT_EQ(CWalkedFolders::IsSameOrAbove(c.pszPath, c.pszFolder), c.fSameOrAbove)
            << LocalBytesFromWide(c.pszPath) << " / " << LocalBytesFromWide(c.pszFolder);

    CWalkedFolders walked;
    // The second argument is an identity, and an empty identity is stored with this path.
    walked.Add(L"/tree/sub/", L"");
    walked.Add(L"/other", L"U1");
    // A known folder is matched by its path after doubled slashes and ".." are resolved, whatever
    // identity is asked with.
    EXPECT_TRUE(walked.Knows(L"/tree//sub", L""));
    EXPECT_TRUE(walked.Knows(L"/tree/x/../sub", L"U9"));
    // Or by its identity alone, even with no path.
    EXPECT_TRUE(walked.Knows(L"", L"U1"));
    // Only the exact folder is known, not the folders above it.
    EXPECT_FALSE(walked.Knows(L"/tree", L""));
    // Empty path and empty identity match nothing, not even the entry added with an empty
    // identity.
    EXPECT_FALSE(walked.Knows(L"", L""));
}

// ---- server walks ----

class ServerWalk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An assertion failure in SetUp ends the test before its body runs.
        ASSERT_TRUE(m_server.Start()) << m_server.Error();
        ASSERT_TRUE(m_client.LogOnTo(m_server.Port()));
    }
    fs::path Root() const { return m_server.Root(); }

    // Tests check at their end that it recorded no errors.
    CReportRecorder m_report;
    CPyFtpServer m_server;
    CTestClient m_client;
};

TEST_F(ServerWalk, TreeComesOutBreadthFirstAndALinkToAFolderOfTheTreeIsNotFollowed)
{
    m_server.WriteFile("docs/one.txt", "1");
    m_server.WriteFile("docs/two.txt", "22");
    m_server.WriteFile("docs/img/a.png", "png");
    // A relative link inside docs to docs/img, a folder that the walk already reaches under its
    // own name.
    fs::create_directory_symlink("img", Root() / "docs/imglink");

    CTransferList list(CServerAccess(m_client, true));
    list.Add(true, L"docs", L"/docs", 0, 0);
    ExpandServerFolders(list);

    // docs/img is taken in once, under its own name: the link to it would write its files a second time.
    ASSERT_EQ(list.Size(), 5u) << ::testing::PrintToString(RelativePaths(list));
    EXPECT_EQ(Level(list, 1, 4), (std::set<std::wstring>{L"docs/one.txt", L"docs/two.txt", L"docs/img"}));
    EXPECT_EQ(Level(list, 4, 5), (std::set<std::wstring>{L"docs/img/a.png"}));
    const CTransferItem* pPng = Find(list, L"docs/img/a.png");
    ASSERT_NE(pPng, nullptr);
    // Server items keep the server's full path.
    EXPECT_EQ(pPng->m_strFullPath, L"/docs/img/a.png");
    EXPECT_EQ(pPng->m_nSize, 3u);
    EXPECT_GT(pPng->m_nModified, 0u);
    // The link is named by its server path.
    EXPECT_EQ(LeftOut(list, ELeftOut::NotFollowed), std::vector<std::wstring>{L"/docs/imglink"});
    EXPECT_TRUE(m_report.Errors().empty()) << ::testing::PrintToString(m_report.Errors());
}

TEST_F(ServerWalk, LinkToItsOwnFolderEndsAtTheDepthLimit)
{
    // An absolute link names the server's own file system, which the walk cannot compare with its paths:
    // only the depth limit stops it.
    m_server.WriteFile("d/f.txt", "f");
    // An absolute link inside d to d itself.
    fs::create_directory_symlink(Root() / "d", Root() / "d/abs");

    CTransferList list(CServerAccess(m_client, true));
    list.Add(true, L"d", L"/d", 0, 0);
    ExpandServerFolders(list);

    // Each level 1..kMaxWalkDepth adds f.txt and abs. With a limit of 3: d, then 3 × 2 = 7 items.
    EXPECT_EQ(list.Size(), 1u + 2 * kMaxWalkDepth);
    std::wstring strLimit = L"/d";
    for (int n = 0; n < kMaxWalkDepth; ++n)
        strLimit += L"/abs";
    // The deepest abs, at the limit, is not read and is named with kMaxWalkDepth "/abs" parts.
    EXPECT_EQ(LeftOut(list, ELeftOut::TooDeep), std::vector<std::wstring>{strLimit});
}

TEST_F(ServerWalk, FoldersAMachineListingNamesAsAnAncestorAreLeftOut)
{
    // pyftpdlib's MLSD shows a link to a folder as that folder, with the folder's "unique" fact. Two links back in
    // one folder would branch 2^32 ways before the depth limit; by identity each is entered at most once, and only
    // where the folder it leads to is not yet known (the caller's own item comes without an identity).
    m_server.WriteFile("top/d/f.txt", "f");
    fs::create_directory_symlink(".", Root() / "top/d/loop");
    fs::create_directory_symlink(".", Root() / "top/d/loop2");
    CTestClient client;
    // A separate client, logged on with extensions, so that it lists with MLSD rather than LIST.
    nsFTP::CLogonParameters logon = nsTest::LoopbackLogon(m_server.Port());
    logon.m_fExtensions = true;
    ASSERT_TRUE(client.LogOn(logon, 5));
    ASSERT_TRUE(client.UsesMachineListings());

    // Without the caller's own identity, one link back may be entered once from /top/d; never both, and never a
    // second level.
    const struct
    {
        const wchar_t* pszItem;
        const wchar_t* pszFirstFile;
        std::size_t nFiles;
        std::size_t nLeftOut;
    } kCases[] = {
        {L"/top", L"top/d/f.txt", 1, 2},
        {L"/top/d", L"d/f.txt", 2, 3},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(LocalBytesFromWide(c.pszItem));
        CTransferList list(CServerAccess(client, true));
        const std::wstring strItem = c.pszItem;
        // The item's name is the part after the last slash.
        list.Add(true, strItem.substr(strItem.rfind(L'/') + 1), strItem, 0, 0);
        ExpandServerFolders(list);
        std::vector<std::wstring> vFiles;
        for (std::size_t n = 0; n < list.Size(); ++n)
            if (!list.At(n).m_fFolder) vFiles.push_back(list.At(n).m_strRelativePath);
        ASSERT_EQ(vFiles.size(), c.nFiles) << ::testing::PrintToString(vFiles);
        // Breadth first, the picked folder's own file comes before any file reached through a
        // link.
        EXPECT_EQ(vFiles[0], c.pszFirstFile);
        // The two reasons are summed because the test does not pin which of them each link back
        // receives.
        EXPECT_EQ(LeftOut(list, ELeftOut::LinkLoop).size() + LeftOut(list, ELeftOut::NotFollowed).size(), c.nLeftOut);
        // Identity stops the growth long before the depth limit.
        EXPECT_TRUE(LeftOut(list, ELeftOut::TooDeep).empty());
    }
    EXPECT_TRUE(m_report.Errors().empty()) << ::testing::PrintToString(m_report.Errors());
}

// A scripted server that lists one folder; tests add what follows.
class ScriptedWalk : public ::testing::Test
{
protected:
    // Every scripted test starts with the greeting, the log-on and a PWD that answers "/".
    ScriptedWalk() { m_server.Reply("220 hi").On("USER ann", "230 in").On("PWD", "257 \"/\""); }
    // Scripts one passive LIST of strPath that sends strLines and closes the data connection; it
    // returns the server so a test can chain further steps.
    CScriptedServer& List(const std::string& strPath, const std::string& strLines)
    {
        return m_server.Expect("PASV")
            .ReplyPassive()
            .AcceptData()
            .On("LIST " + strPath, "150 here it comes")
            .SendData(strLines)
            .CloseData()
            .Reply("226 done");
    }
    // Starts the server only after the test has scripted its whole exchange, then logs on.
    void Go()
    {
        m_server.Start();
        ASSERT_TRUE(m_client.LogOnTo(m_server.Port()));
    }

    CReportRecorder m_report;
    CScriptedServer m_server;
    CTestClient m_client;
};

// Builds one Unix-style LIST line with a fixed owner, size 5 and date, ending in CRLF.
std::string Line(const char* pszAttributes, const std::string& strName)
{
    return std::string(pszAttributes) + "   1 ann      ann            5 Mar 05 14:07 " + strName + "\r\n";
}

TEST_F(ScriptedWalk, HostileNamesAndLinksBackAreLeftOut)
{
    // Going up, absolute, containing a slash, and an embedded NUL (5 bytes) are all unsafe names;
    // "." and ".." are skipped without appearing anywhere.
    List("/d", Line("-rw-r--r--", "../../evil") + Line("-rw-r--r--", "/etc/x") + Line("-rw-r--r--", "a/b") +
                   Line("drwxr-xr-x", ".") + Line("drwxr-xr-x", "..") + Line("-rw-r--r--", std::string("nul\0x", 5)) +
                   Line("lrwxrwxrwx", "self -> .") + Line("lrwxrwxrwx", "up -> ..") + Line("lrwxrwxrwx", "root -> /") +
                   Line("lrwxrwxrwx", "link -> target") + Line("-rw-r--r--", "plain -> target") +
                   Line("-rw-r--r--", "ok.txt"));
    // "target" is no entry of the listing: the server is asked where the link leads.
    m_server.On("CWD /d/link", "250 ok").On("PWD", "257 \"/elsewhere/target\"");
    // Once entered, the link's folder lists nothing.
    List("/d/link", "");
    // The walk returns to "/" after asking where the link led.
    m_server.On("CWD /", "250 ok");
    Go();

    CTransferList list(CServerAccess(m_client, true));
    list.Add(true, L"d", L"/d", 0, 0);
    ExpandServerFolders(list);

    // A link is cut before " -> " only when the permissions say it is one.
    EXPECT_EQ(RelativePaths(list), (std::vector<std::wstring>{L"d", L"d/link", L"d/plain -> target", L"d/ok.txt"}));
    // d/link was settled as a folder and listed.
    EXPECT_TRUE(list.At(1).m_fExpanded);
    EXPECT_EQ(LeftOut(list, ELeftOut::UnsafeName),
              (std::vector<std::wstring>{L"../../evil", L"/etc/x", L"a/b", std::wstring(L"nul\0x", 5)}));
    // Links back are named by their server paths, in listing order.
    EXPECT_EQ(LeftOut(list, ELeftOut::LinkLoop), (std::vector<std::wstring>{L"/d/self", L"/d/up", L"/d/root"}));
    EXPECT_TRUE(m_server.WaitDone());
    EXPECT_TRUE(m_server.Errors().empty()) << ::testing::PrintToString(m_server.Errors());
}

TEST(ScriptedMachineWalk, LinksAreSettledByTargetIdentityOrTheServersWord)
{
    // MLSD marks links with "OS.unix=slink" (a target after ":") or "OS.unix=symlink" (none); proftpd gives a link
    // the "unique" fact of what it leads to. A target in the listing, or a known identity, needs no question; the
    // others are asked with CWD (PWD says where it led) and SIZE.
    CReportRecorder report;
    CScriptedServer server;
    server.Reply("220 hi").On("USER ann", "230 in");
    // FEAT announces MLST and SIZE, which lets the client use machine listings.
    server.On("FEAT", "211-Features:\r\n EPSV\r\n MLST type*;size*;unique*;\r\n SIZE\r\n211 End");
    server.On("PWD", "257 \"/\"");
    server.Expect("EPSV")
        .ReplyExtendedPassive()
        .AcceptData()
        .On("MLSD /d", "150 here")
        .SendData("type=cdir;unique=D; /d\r\n"
                  "type=file;size=6;unique=F1; readme.txt\r\n"
                  "type=dir;unique=S; sub\r\n"
                  "type=OS.unix=slink:readme.txt;unique=F1; to_file\r\n"
                  "type=OS.unix=symlink;unique=S; to_sub\r\n"
                  "type=OS.unix=symlink;unique=P; to_parent\r\n"
                  "type=OS.unix=symlink;unique=F2; far_file\r\n"
                  "type=OS.unix=symlink;unique=G; gone\r\n")
        .CloseData()
        .Reply("226 done");
    // PWD after entering to_parent says "/", which lies above /d, so the link is a loop.
    server.On("CWD /d/to_parent", "250 ok").On("PWD", "257 \"/\"");
    // CWD is refused, so SIZE decides: a file of 1234 bytes.
    server.On("CWD /d/far_file", "550 Not a directory").On("TYPE I", "200 ok").On("SIZE /d/far_file", "213 1234");
    // Both CWD and SIZE fail, so gone is neither folder nor file.
    server.On("CWD /d/gone", "550 No such file").On("SIZE /d/gone", "550 No such file");
    server.On("TYPE A N", "200 ok");
    // sub's listing is empty.
    server.Expect("EPSV")
        .ReplyExtendedPassive()
        .AcceptData()
        .On("MLSD /d/sub", "150 here")
        .CloseData()
        .Reply("226 done");
    server.On("CWD /", "250 ok");
    server.Start();
    CTestClient client;
    nsFTP::CLogonParameters logon;
    logon.m_strHost = L"127.0.0.1";
    logon.m_nPort = server.Port();
    logon.m_strUser = L"ann";
    logon.m_fExtensions = true;
    ASSERT_TRUE(client.LogOn(logon, 5));
    ASSERT_TRUE(client.UsesMachineListings());

    CTransferList list(CServerAccess(client, true));
    list.Add(true, L"d", L"/d", 0, 0);
    ExpandServerFolders(list);

    // to_file and to_sub are scripted without any CWD: one has a target in the listing, the other
    // an identity already seen (S is sub).
    EXPECT_EQ(RelativePaths(list),
              (std::vector<std::wstring>{L"d", L"d/readme.txt", L"d/sub", L"d/to_file", L"d/far_file"}));
    const struct
    {
        const wchar_t* pszPath;
        bool fFolder;
        std::uint64_t nSize;
    } kItems[] = {{L"d/to_file", false, 6}, {L"d/far_file", false, 1234}};
    for (const auto& c : kItems)
    {
        const CTransferItem* pItem = Find(list, c.pszPath);
        ASSERT_NE(pItem, nullptr) << LocalBytesFromWide(c.pszPath);
        EXPECT_EQ(pItem->m_fFolder, c.fFolder);
        EXPECT_EQ(pItem->m_nSize, c.nSize);
        EXPECT_TRUE(pItem->m_fLink);
    }
    EXPECT_EQ(LeftOut(list, ELeftOut::NotFollowed), std::vector<std::wstring>{L"/d/to_sub"});
    EXPECT_EQ(LeftOut(list, ELeftOut::LinkLoop), std::vector<std::wstring>{L"/d/to_parent"});
    EXPECT_EQ(LeftOut(list, ELeftOut::NotAFile), std::vector<std::wstring>{L"/d/gone"});
    EXPECT_TRUE(server.WaitDone());
    EXPECT_TRUE(server.Errors().empty()) << ::testing::PrintToString(server.Errors());
    EXPECT_TRUE(report.Errors().empty()) << ::testing::PrintToString(report.Errors());
}

TEST_F(ScriptedWalk, FolderThatCannotBeListedIsNotTriedAgain)
{
    // The refusal comes right after PASV and sends no data.
    m_server.Expect("PASV").ReplyPassive().AcceptData().On("LIST /a", "550 No access.");
    List("/b", Line("-rw-r--r--", "f.txt"));
    Go();

    CTransferList list(CServerAccess(m_client, true));
    list.Add(true, L"a", L"/a", 0, 0);
    list.Add(true, L"b", L"/b", 0, 0);
    ExpandServerFolders(list);

    EXPECT_EQ(RelativePaths(list), (std::vector<std::wstring>{L"a", L"b", L"b/f.txt"}));
    // The folder that could not be listed stays unexpanded, and the walk goes on to "b".
    EXPECT_FALSE(list.At(0).m_fExpanded);
    EXPECT_TRUE(m_server.WaitDone());
    // One LIST per folder: the failed one is not asked again after "b" was expanded.
    int nLists = 0;
    // Counts the commands that start with "LIST".
    for (const std::string& strLine : m_server.Received())
        nLists += strLine.rfind("LIST", 0) == 0 ? 1 : 0;
    EXPECT_EQ(nLists, 2);
    // The failed listing is the single error recorded.
    EXPECT_EQ(m_report.Errors().size(), 1u);
}

} // namespace
