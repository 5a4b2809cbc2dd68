// CServerConnection: logging in with a site, start folders, listings and the keep-alive, against the scripted
// server where the command lines matter and against pyftpdlib where a real server does.

#include "connection/ServerConnection.h"
#include "fixtures/CertificateQuestionRecorder.h"
#include "fixtures/PyFtpServer.h"
#include "fixtures/ReportRecorder.h"
#include "fixtures/ScriptedServer.h"
#include "fixtures/TestCertificate.h"
#include "helpers/EventLoopWait.h"
#include "helpers/LoopbackSite.h"
#include "helpers/TempRegistry.h"
#include "platform/Registry.h"
#include "sites/CertificateDlg.h"
#include "sites/SiteStore.h"

#include <QAbstractButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <map>
#include <optional>
#include <set>

using nsTest::CPyFtpServer;
using nsTest::CReportRecorder;
using nsTest::CScriptedServer;

namespace
{

// Returns the elements after the first nSkip, or an empty vector when there are no more than
// nSkip. The tests pass 4 to drop the logon's USER, PASS, FEAT and PWD, so only the commands after
// the logon are compared. For example, six received lines with nSkip 4 leave the last two.
std::vector<std::string> Tail(const std::vector<std::string>& v, size_t nSkip)
{
    // The size check keeps begin() + nSkip within the vector. With nSkip equal to or past the
    // size, the result is empty.
    return v.size() > nSkip ? std::vector<std::string>(v.begin() + static_cast<long>(nSkip), v.end())
                            : std::vector<std::string>{};
}

// ---- start folders (scripted) ----

struct StartFolderCase
{
    // Becomes the suffix of the instantiated test's name through the name generator below, so it
    // must be unique and use only letters, digits and underscores.
    const char* szName;
    // The folder that the scripted PWD reply gives as the home folder.
    const char* szHome;
    // The start folder as the user stored it, passed unchanged to OpenStartFolder.
    std::wstring strStart;
    // The order matters: the commands received after the logon must equal these first members in
    // this order. An empty list means that no command may follow the logon.
    std::vector<std::pair<std::string, std::string>> vExchanges; // what the server sees and answers
    // What GetCurrentFolder must report once OpenStartFolder returns.
    const wchar_t* szFinal;
};

// A start folder that begins with the home folder, even in other case, is not joined a second
// time, and the result keeps the home's own spelling. "/home/annex" only shares characters with
// "/home/ann", so it is joined whole. On a 550 the connection changes to the home folder instead.
// An empty or blank start, or the home itself, sends no CWD.
const StartFolderCase kStartFolders[] = {
    {"relative", "/home/ann", L"pub", {{"CWD /home/ann/pub", "250 ok"}}, L"/home/ann/pub"},
    {"absolute", "/home/ann", L"/pub", {{"CWD /home/ann/pub", "250 ok"}}, L"/home/ann/pub"},
    {"home_prefix", "/home/ann", L"/home/ann/pub", {{"CWD /home/ann/pub", "250 ok"}}, L"/home/ann/pub"},
    {"home_prefix_other_case", "/home/ann", L"/HOME/Ann/pub", {{"CWD /home/ann/pub", "250 ok"}}, L"/home/ann/pub"},
    {"blanks", "/home/ann", L"  pub \t", {{"CWD /home/ann/pub", "250 ok"}}, L"/home/ann/pub"},
    {"backslash", "/home/ann", L"\\pub", {{"CWD /home/ann/pub", "250 ok"}}, L"/home/ann/pub"},
    {"empty", "/home/ann", L"", {}, L"/home/ann"},
    {"blank", "/home/ann", L"   ", {}, L"/home/ann"},
    {"home_itself", "/home/ann", L"/home/ann", {}, L"/home/ann"},
    {"refused",
     "/home/ann",
     L"pub",
     {{"CWD /home/ann/pub", "550 No such directory."}, {"CWD /home/ann", "250 ok"}},
     L"/home/ann"},
    {"sibling_is_not_inside_home",
     "/home/ann",
     L"/home/annex",
     {{"CWD /home/ann/home/annex", "250 ok"}},
     L"/home/ann/home/annex"},
    {"root_home", "/", L"/pub", {{"CWD /pub", "250 ok"}}, L"/pub"},
};

// An empty fixture; it exists only so the table below can be run as parameters.
class StartFolder : public ::testing::TestWithParam<StartFolderCase>
{
};

TEST_P(StartFolder, IsTakenRelativeToTheHomeFolder)
{
    const StartFolderCase& c = GetParam();
    CReportRecorder report;
    CScriptedServer server;
    // The logon script common to all cases. FEAT gets 500, so the server advertises no features.
    server.Reply("220 hi")
        .On("USER ann", "331 pw")
        .On("PASS secret", "230 in")
        .On("FEAT", "500 not understood")
        .On("PWD", std::string("257 \"") + c.szHome + "\" is the current directory");
    // Each case's CWD exchanges are scripted after the logon. They are answered in the order the
    // connection sends them.
    for (const auto& [strCommand, strReply] : c.vExchanges)
        server.On(strCommand, strReply);
    server.Start();

    CServerConnection connection;
    // Connect performs the four-command logon. That is why the comparison below skips four
    // received lines.
    ASSERT_TRUE(connection.Connect(LoopbackSite(server.Port())));
    connection.OpenStartFolder(c.strStart);
    EXPECT_EQ(connection.GetCurrentFolder(), c.szFinal);
    // Received is compared only after the server has worked through its script.
    ASSERT_TRUE(server.WaitDone());
    std::vector<std::string> vExpected;
    for (const auto& exchange : c.vExchanges)
        vExpected.push_back(exchange.first);
    // For "refused", Received is USER ann, PASS secret, FEAT, PWD, CWD /home/ann/pub, CWD
    // /home/ann. Tail(…, 4) leaves the two CWDs, which match vExpected.
    EXPECT_EQ(Tail(server.Received(), 4), vExpected);
    EXPECT_TRUE(server.Errors().empty());
}

// The lambda names each instance after szName, giving for instance
// Table/StartFolder.IsTakenRelativeToTheHomeFolder/refused.
INSTANTIATE_TEST_SUITE_P(Table, StartFolder, ::testing::ValuesIn(kStartFolders),
                         [](const auto& info) { return std::string(info.param.szName); });

// ---- listing, records, keep-alive (scripted) ----

class ScriptedConnection : public ::testing::Test
{
protected:
    // Scripts the logon shared by every test. Tests add their own steps before calling Go, because
    // Go starts the server and the script must be complete by then.
    ScriptedConnection()
    {
        m_server.Reply("220 hi")
            .On("USER ann", "331 pw")
            .On("PASS secret", "230 in")
            .On("FEAT", "500 not understood")
            .On("PWD", "257 \"/home/ann\"");
    }
    // Starts the server and then overwrites the site's port with the one the server listens on, so
    // the port passed to LoopbackSite is not used. With settings, the two-argument Connect gets
    // them; without, the one-argument Connect is called.
    void Go(CSiteRecord site, std::optional<CSiteSettings> settings = std::nullopt)
    {
        m_server.Start();
        site.SetPort(m_server.Port());
        if (settings)
        {
            ASSERT_TRUE(m_connection.Connect(site, *settings));
        }
        else
        {
            ASSERT_TRUE(m_connection.Connect(site));
        }
    }
    // Scripts one passive listing of the home folder: PASV, the data connection accepted, LIST
    // answered 150, the text sent, the data connection closed, then 226. Each call adds one such
    // exchange, so a test that lists n times calls it n times, in order.
    void ListWith(const std::string& strList)
    {
        m_server.Expect("PASV").ReplyPassive().AcceptData().On("LIST /home/ann", "150 ok").SendData(strList);
        m_server.CloseData().Reply("226 done");
    }

    // Holds the errors and status replies that the tests read. Members are built in declaration
    // order and destroyed in reverse, so the connection goes before the server and the recorder.
    CReportRecorder m_report;
    CScriptedServer m_server;
    CServerConnection m_connection;
};

TEST_F(ScriptedConnection, DotEntriesNeverAppearAndLinksKeepBothNames)
{
    // Of these five lines, "." and ".." are dropped, leaving link, odd and notes.txt.
    ListWith("drwxr-xr-x   2 ann      ann          4096 Mar 05 14:07 .\r\n"
             "drwxr-xr-x   9 root     root         4096 Mar 05 14:07 ..\r\n"
             "lrwxrwxrwx   1 ann      ann            11 Mar 05 14:07 link -> /etc/target\r\n"
             "lrwxrwxrwx   1 ann      ann            11 Mar 05 14:07 odd\r\n"
             "-rw-r--r--   1 ann      ann            10 Mar 05 14:07 notes.txt\r\n");
    Go(LoopbackSite(0));
    ASSERT_TRUE(m_connection.ReadListing());
    const auto& vListing = m_connection.GetListing();
    ASSERT_EQ(vListing.size(), 3u);
    // Links count as folders (they can be entered), so they come first.
    EXPECT_EQ(vListing[0].m_strDisplayName, L"link");
    // The raw name keeps the " -> /etc/target" part, while the display name stops before it.
    EXPECT_EQ(vListing[0].m_strRawName, L"link -> /etc/target");
    EXPECT_EQ(vListing[0].m_nLink, 1);
    EXPECT_EQ(vListing[0].m_nDirectory, 1);
    EXPECT_EQ(vListing[0].m_strAttributes, L"lrwxrwxrwx");
    EXPECT_EQ(vListing[0].m_strOwner, L"ann");
    EXPECT_EQ(vListing[0].m_strFolderPath, L"/home/ann");
    EXPECT_EQ(vListing[1].m_strDisplayName, L"odd"); // a link without an arrow still is one
    EXPECT_EQ(vListing[1].m_nLink, 1);
    EXPECT_EQ(vListing[2].m_strDisplayName, L"notes.txt");
    EXPECT_EQ(vListing[2].m_nSize, 10);
    EXPECT_EQ(vListing[2].m_nLink, 0);
}

// Names that cannot be one entry of the folder: joined to it, they would name the folder itself or one above it,
// and an open, a delete or a rename would act on that.
TEST_F(ScriptedConnection, NamesThatAreNoEntryOfTheFolderAreLeftOut)
{
    // The names here are empty, "../", "/", "a/b", an empty link name and ".." as a link. All of
    // them are dropped, so only ok.txt stays.
    ListWith("drwxr-xr-x   2 ann      ann          4096 Mar 05 14:07 \r\n"
             "drwxr-xr-x   2 ann      ann          4096 Mar 05 14:07 ../\r\n"
             "drwxr-xr-x   2 ann      ann          4096 Mar 05 14:07 /\r\n"
             "-rw-r--r--   1 ann      ann             5 Mar 05 14:07 a/b\r\n"
             "lrwxrwxrwx   1 ann      ann             5 Mar 05 14:07  -> /etc\r\n"
             "lrwxrwxrwx   1 ann      ann             5 Mar 05 14:07 .. -> /etc\r\n"
             "-rw-r--r--   1 ann      ann             5 Mar 05 14:07 ok.txt\r\n");
    Go(LoopbackSite(0));
    ASSERT_TRUE(m_connection.ReadListing());
    ASSERT_EQ(m_connection.GetListing().size(), 1u);
    EXPECT_EQ(m_connection.GetListing()[0].m_strDisplayName, L"ok.txt");
}

TEST(ScriptedConnectionMachineListing, NamesThatAreNoEntryOfTheFolderAreLeftOut)
{
    CReportRecorder report;
    CScriptedServer server;
    // A FEAT reply that lists MLST switches the engine to machine listings. UsesMachineListings
    // checks this, and it is why the script expects MLSD rather than LIST.
    server.Reply("220 hi")
        .On("USER ann", "331 pw")
        .On("PASS secret", "230 in")
        .On("FEAT", "211-Features:\r\n MLST type*;size*;modify*;\r\n211 End")
        .On("PWD", "257 \"/home/ann\"");
    server.Expect("PASV")
        .ReplyPassive()
        .AcceptData()
        .On("MLSD /home/ann", "150 ok")
        .SendData("type=dir;modify=20240101000000; ../\r\n"
                  "type=dir;modify=20240101000000; /\r\n"
                  "type=file;size=5;modify=20240101000000; a/b\r\n"
                  "type=file;size=5;modify=20240101000000; ok.txt\r\n")
        .CloseData()
        .Reply("226 done");
    server.Start();
    CServerConnection connection;
    ASSERT_TRUE(connection.Connect(LoopbackSite(server.Port())));
    ASSERT_TRUE(connection.GetEngine().UsesMachineListings());
    ASSERT_TRUE(connection.ReadListing());
    ASSERT_EQ(connection.GetListing().size(), 1u);
    EXPECT_EQ(connection.GetListing()[0].m_strDisplayName, L"ok.txt");
    EXPECT_TRUE(server.WaitDone());
    // The message after << is built only when the expectation fails, so Errors()[0] is read only
    // when there is at least one error.
    EXPECT_TRUE(server.Errors().empty()) << server.Errors()[0];
}

// A link whose target the listing shows, or whose "unique" fact is a plain entry's (proftpd's MLSD), is that
// entry's kind: a link to a file is shown and opened as a file. Others stay folders until a transfer asks.
TEST(ScriptedConnectionLinks, ALinkToAFileOfTheListingIsAFile)
{
    // Each case pairs a FEAT reply with the listing command that reply leads to, and a listing in
    // that command's format.
    const struct
    {
        const char* pszFeat;
        const char* pszCommand;
        std::string strListing;
    } kCases[] = {
        {"500 not understood", "LIST /home/ann",
         "-rw-r--r--   1 ann ann 6 Mar 05 14:07 readme.txt\r\n"
         "drwxr-xr-x   2 ann ann 4096 Mar 05 14:07 sub\r\n"
         "lrwxrwxrwx   1 ann ann 10 Mar 05 14:07 to_file -> readme.txt\r\n"
         "lrwxrwxrwx   1 ann ann 3 Mar 05 14:07 to_sub -> sub\r\n"
         "lrwxrwxrwx   1 ann ann 9 Mar 05 14:07 elsewhere -> /etc/motd\r\n"},
        {"211-Features:\r\n MLST type*;size*;unique*;UNIX.mode*;\r\n211 End", "MLSD /home/ann",
         "type=file;size=6;unique=F1;UNIX.mode=0644; readme.txt\r\n"
         "type=dir;unique=S1;UNIX.mode=0755; sub\r\n"
         "type=OS.unix=symlink;size=10;unique=F1;UNIX.mode=0777; to_file\r\n"
         "type=OS.unix=symlink;size=3;unique=S1;UNIX.mode=0777; to_sub\r\n"
         "type=OS.unix=symlink;size=9;unique=X9;UNIX.mode=0777; elsewhere\r\n"},
    };
    for (const auto& c : kCases)
    {
        // Adds the command to every failure inside this pass, so a failure shows which format it
        // came from.
        SCOPED_TRACE(c.pszCommand);
        CReportRecorder report;
        CScriptedServer server;
        server.Reply("220 hi")
            .On("USER ann", "331 pw")
            .On("PASS secret", "230 in")
            .On("FEAT", c.pszFeat)
            .On("PWD", "257 \"/home/ann\"");
        server.Expect("PASV")
            .ReplyPassive()
            .AcceptData()
            .On(c.pszCommand, "150 ok")
            .SendData(c.strListing)
            .CloseData()
            .Reply("226 done");
        server.Start();
        CServerConnection connection;
        ASSERT_TRUE(connection.Connect(LoopbackSite(server.Port())));
        ASSERT_TRUE(connection.ReadListing());
        std::map<std::wstring, std::pair<int, int>> mapKinds; // name: directory flag, link flag
        for (const CListingRecord& record : connection.GetListing())
        {
            // The display name is converted with Wide() so it can be the key of a map of
            // std::wstring.
            mapKinds[record.m_strDisplayName.Wide()] = {record.m_nDirectory, record.m_nLink};
            // A link to a file shows the file's size, not that of its target's name.
            if (record.m_strDisplayName == L"to_file")
            {
                // to_file's own line says size 10, while readme.txt says 6. The record therefore
                // carries the size of the entry it links to.
                EXPECT_EQ(record.m_nSize, 6);
            }
        }
        // to_file resolves to readme.txt, by the arrow's target in LIST and by the shared
        // unique=F1 in MLSD. to_sub resolves to sub through its arrow or S1. elsewhere points
        // outside the listing, or has a unique value no entry shares, so it stays a folder. All
        // three keep the link flag.
        const std::map<std::wstring, std::pair<int, int>> expected{{L"readme.txt", {0, 0}},
                                                                   {L"sub", {1, 0}},
                                                                   {L"to_file", {0, 1}},
                                                                   {L"to_sub", {1, 1}},
                                                                   {L"elsewhere", {1, 1}}};
        EXPECT_EQ(mapKinds, expected);
        EXPECT_TRUE(server.WaitDone());
    }
}

TEST_F(ScriptedConnection, RecordTimeIsTheTrueUtcInstant)
{
    // The listing's 14:07 is local time in Berlin (CET in March, UTC+1): the record holds 13:07 UTC, and shown
    // in local time it is 14:07 again, not shifted once more.
    setenv("TZ", "Europe/Berlin", 1);
    // Makes the C library read the TZ value set just above before any local-time conversion.
    tzset();
    // The line shows a year and no time of day, so the time is midnight local. In Berlin, at UTC+1
    // in March, that is 2024-03-04 23:00 UTC, the instant checked below.
    ListWith("-rw-r--r--   1 ann      ann            10 Mar 05  2024 notes.txt\r\n");
    Go(LoopbackSite(0));
    ASSERT_TRUE(m_connection.ReadListing());
    const CListingRecord& record = m_connection.GetListing().at(0);
    EXPECT_EQ(UnixSecondsFromFileTime(record.m_ftModified), 1709593200); // 2024-03-04 23:00 UTC
    SYSTEMTIME stLocal;
    // Converting back to local time gives 2024-03-05 00:00. This shows the UTC instant is stored
    // once and not shifted a second time on display.
    ASSERT_TRUE(FileTimeToLocalSystemTime(record.m_ftModified, stLocal));
    EXPECT_EQ(stLocal.wYear, 2024);
    EXPECT_EQ(stLocal.wMonth, 3);
    EXPECT_EQ(stLocal.wDay, 5);
    EXPECT_EQ(stLocal.wHour, 0);
    SYSTEMTIME stUtc;
    ASSERT_TRUE(FileTimeToSystemTime(record.m_ftModified, stUtc));
    EXPECT_EQ(stUtc.wDay, 4);
    EXPECT_EQ(stUtc.wHour, 23);
}

// The order of the C library's wide-character comparison without regard to case, folders first.
bool ComesBefore(const CListingRecord& a, const CListingRecord& b)
{
    // A directory flag of 1 sorts before 0. Within one kind, wcscasecmp decides. Equal records
    // give false both ways, so neighbours that tie pass the check below.
    if (a.m_nDirectory != b.m_nDirectory) return a.m_nDirectory > b.m_nDirectory;
    return wcscasecmp(a.m_strDisplayName.Wide().c_str(), b.m_strDisplayName.Wide().c_str()) < 0;
}

TEST_F(ScriptedConnection, OrderIsFoldersFirstThenNamesAsTheCLibraryComparesThem)
{
    // Names that differ only in case, agree in their first sixteen letters or more, are the start of one
    // another, or carry 8-bit letters.
    const std::string strA20(20, 'a'), strUpperA20(20, 'A'), strA16(16, 'a'), strA15(15, 'a');
    // The kind character becomes the first letter of the mode string: '-' for a file, 'd' for a
    // folder, 'l' for a link.
    const std::vector<std::pair<char, std::string>> vEntries = {
        {'-', "Makefile"},
        {'-', "makefile.am"},
        {'-', "README"},
        {'-', "readme"},
        {'-', "Readme.txt"},
        {'-', strA20 + "c"},
        {'-', strUpperA20 + "b"},
        {'-', strA20 + "B"},
        {'-', strA16},
        {'-', strA16 + "X"},
        {'-', strA15 + "Z"},
        {'-', strA15},
        {'-', "caf\xe9"},
        {'-', "Caf\xc9"},
        {'-', "CAF\xc9s"},
        {'-', "\xe9"
              "clair"},
        {'-', "Eclair"},
        {'-', "_x"},
        {'-', "1file"},
        {'-', "10file"},
        {'-', "9file"},
        {'-', "Zebra"},
        {'-', "zulu"},
        {'-', "a b"},
        {'-', "a-b"},
        {'-', "a.b"},
        {'d', "Docs"},
        {'d', "apps"},
        {'d', "Zeta"},
        {'d', ".hidden"},
        {'d', "."},
        {'d', ".."},
        {'l', "bin -> usr/bin"},
        {'l', "Lib -> usr/lib"},
        {'l', "BIN2 -> x"},
    };
    std::string strList;
    std::multiset<std::wstring> expected;
    for (const auto& [chKind, strName] : vEntries)
    {
        // Each entry becomes one LIST line with size 1 and a year in place of a time.
        strList += chKind + std::string("rwxr-xr-x   1 ann      ann             1 Mar 05  2020 ") + strName + "\r\n";
        // "." and ".." are sent but left out of the expected names, since the listing drops them.
        if (strName == "." || strName == "..") continue;
        // On a Latin-1 site the wire's bytes are the characters of the same codes.
        std::wstring strWide;
        // Each byte is widened to the wchar_t of the same code. Going through unsigned char keeps
        // bytes of 0x80 and above from turning negative first.
        for (unsigned char ch : strName)
            strWide += static_cast<wchar_t>(ch);
        expected.insert(strWide);
    }
    ListWith(strList);
    // Starts from the settings of a site stored before settings existed and changes only the
    // character set. Go then uses the two-argument Connect.
    CSiteSettings latin1 = CSiteSettings::StoredBefore();
    latin1.m_eCharset = nsFTP::ECharset::Latin1;
    Go(LoopbackSite(0), latin1);
    ASSERT_TRUE(m_connection.ReadListing());
    const std::vector<CListingRecord>& vListing = m_connection.GetListing();
    std::multiset<std::wstring> got;
    for (const CListingRecord& record : vListing)
        got.insert(record.m_strRawName.Wide());
    EXPECT_EQ(got, expected);
    // Only neighbours are compared: no record may sort strictly before the one above it. Records
    // that tie may come in either order.
    for (size_t i = 1; i < vListing.size(); ++i)
        EXPECT_FALSE(ComesBefore(vListing[i], vListing[i - 1]))
            << vListing[i - 1].m_strDisplayName << " before " << vListing[i].m_strDisplayName;
}

// A listing that fails leaves none of the part that arrived. The previous listing of the same folder stays on
// screen, with the failure on the status line; that of another folder goes.
TEST_F(ScriptedConnection, FailedListingKeepsOnlyThePreviousListingOfTheFolder)
{
    const std::string strList = "-rw-r--r--   1 ann      ann            10 Mar 05 14:07 a\r\n"
                                "-rw-r--r--   1 ann      ann            10 Mar 05 14:07 b\r\n"
                                "-rw-r--r--   1 ann      ann            10 Mar 05 14:07 c\r\n";
    // This first exchange serves the successful read. The later scripts are used up in order by
    // the cap, refused, reset and other-folder reads below, so the script's order must follow the
    // reads' order.
    ListWith(strList);
    // Beyond the entry cap.
    ListWith(strList);
    // Refused at the end.
    m_server.Expect("PASV").ReplyPassive().AcceptData().On("LIST /home/ann", "150 ok").SendData(strList);
    m_server.CloseData().Reply("451 Local error in processing.");
    // Broken off by the server in the middle.
    m_server.Expect("PASV").ReplyPassive().AcceptData().On("LIST /home/ann", "150 ok").SendData(strList);
    // The server sends the whole text, waits, then resets the data connection instead of closing
    // it and answers 426.
    m_server.Pause(100).ResetData().Reply("426 Connection closed; transfer aborted.");
    // Another folder, refused.
    m_server.On("CWD /home/ann/pub", "250 ok").Expect("PASV").ReplyPassive().AcceptData();
    m_server.On("LIST /home/ann/pub", "150 ok").SendData(strList).CloseData().Reply("451 Local error in processing.");
    Go(LoopbackSite(0));
    ASSERT_TRUE(m_connection.ReadListing());
    EXPECT_EQ(m_connection.GetListing().size(), 3u);

    // Every status on the same folder is this sentence followed by the cause.
    const std::wstring strKept = L"The folder could not be read again; the list shows it as it was before. ";
    struct
    {
        const char* szCase;
        // The entry limit set before each read. The "cap" case uses 2 so three entries exceed it.
        // The later cases set kMaxListingEntries again, so the cap left by the first case does not
        // cut them.
        std::int64_t nCap;
        std::wstring strStatus;
    } const kCases[] = {
        {"cap", 2, strKept + L"The server's listing has more than 2 entries. It was not read to the end."},
        {"refused", nsFTP::CFTPClient::kMaxListingEntries, strKept + L"451 Local error in processing."},
        {"reset", nsFTP::CFTPClient::kMaxListingEntries,
         strKept + L"The server closed the connection while sending the folder."},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.szCase);
        m_connection.GetEngine().SetMaxListingEntries(c.nCap);
        // Cleared before each read so that Replies().back() is that read's status.
        m_report.Clear();
        EXPECT_FALSE(m_connection.ReadListing());
        EXPECT_EQ(m_connection.GetListing().size(), 3u);
        // On the folder already shown, the failure goes to the status replies, not to the errors.
        // PrintToString shows every error if any appear.
        EXPECT_TRUE(m_report.Errors().empty()) << ::testing::PrintToString(m_report.Errors());
        ASSERT_FALSE(m_report.Replies().empty());
        EXPECT_EQ(m_report.Replies().back(), c.strStatus);
    }

    m_report.Clear();
    ASSERT_TRUE(m_connection.ChangeFolder(L"/home/ann/pub"));
    EXPECT_FALSE(m_connection.ReadListing());
    // After a change of folder, a failed listing leaves the list empty and is reported as an error
    // instead.
    EXPECT_TRUE(m_connection.GetListing().empty());
    EXPECT_EQ(m_report.Errors(), (std::vector<std::wstring>{L"451 Local error in processing."}));
    EXPECT_TRUE(m_server.Errors().empty()) << m_server.Errors().front();
}

TEST_F(ScriptedConnection, KeepAliveProbesOnlyWhenAskedAndNeverWhileHeld)
{
    // The constructor's PWD answers the logon. This second PWD answers the one keep-alive probe,
    // which is why the received tail is PWD then QUIT.
    m_server.On("PWD", "257 \"/home/ann\"");
    CSiteRecord site = LoopbackSite(0);
    Go(site);
    m_connection.KeepAlive(); // one probe
    {
        // The hold marks the connection as taken by a Job for as long as it is in scope. The check
        // after the block shows the connection is free again once the hold is destroyed.
        const CConnectionOwner::CHold hold = m_connection.Owner().Take(CConnectionOwner::EHolder::Job);
        EXPECT_TRUE(m_connection.IsHeldByWorker());
        m_connection.KeepAlive(); // held: nothing
    }
    EXPECT_FALSE(m_connection.IsHeldByWorker());
    m_connection.Disconnect();
    // Disconnect has already sent QUIT, so nothing more may follow it.
    m_connection.KeepAlive(); // not connected: nothing
    // Waits until the client has closed the control connection, so that Received holds everything
    // sent.
    ASSERT_TRUE(m_server.WaitClientClosed());
    EXPECT_EQ(Tail(m_server.Received(), 4), (std::vector<std::string>{"PWD", "QUIT"}));
    EXPECT_TRUE(m_report.Errors().empty());
}

TEST_F(ScriptedConnection, KeepAliveStaysQuietWhenTheSiteDoesNotAskForIt)
{
    CSiteRecord site = LoopbackSite(0);
    // With keep-alive switched off for the site, KeepAlive sends nothing, and QUIT is the only
    // command after the logon.
    site.SetKeepAlive(false);
    Go(site);
    m_connection.KeepAlive();
    m_connection.Disconnect();
    ASSERT_TRUE(m_server.WaitClientClosed());
    EXPECT_EQ(Tail(m_server.Received(), 4), std::vector<std::string>{"QUIT"});
}

TEST(ScriptedConnectionLogon, AnonymousSiteIgnoresTheStoredCredentials)
{
    CReportRecorder report;
    CScriptedServer server;
    server.Reply("220 hi")
        .On("USER anonymous", "331 send your e-mail")
        .On("PASS anonymous@user.net", "230 welcome")
        .On("FEAT", "500 not understood")
        .On("PWD", "257 \"/\"")
        .Start();
    // The site carries ann/secret, but the script answers only USER anonymous and the fixed
    // password, so a logon with the stored credentials would not get through.
    CSiteRecord site = LoopbackSite(server.Port(), L"ann", L"secret");
    site.SetAnonymous(true);
    CServerConnection connection;
    ASSERT_TRUE(connection.Connect(site));
    EXPECT_EQ(std::wstring(CServerConnection::kAnonymousPassword).size(), 18u);
    EXPECT_EQ(connection.GetHomeFolder(), L"/");
    // FEAT was answered 500 in this logon, and restart is expected to be off.
    EXPECT_FALSE(connection.GetEngine().IsRestartAllowed());
    EXPECT_TRUE(server.Errors().empty());
}

// ... and leaves no session open behind it: a connection that counted as connected with nobody logged on would
// keep Connect unavailable.
TEST(ScriptedConnectionLogon, FailedLogonKeepsThePreviousSiteAndHomeAndEndsTheSession)
{
    CReportRecorder report;
    CScriptedServer server;
    server.Reply("220 hi")
        .On("USER ann", "331 pw")
        .On("PASS secret", "530 Login incorrect.")
        .On("QUIT", "221 bye")
        .Start();
    CServerConnection connection;
    // PASS gets 530. After that, the connection keeps no new site or home, but it keeps the logon
    // parameters it tried.
    EXPECT_FALSE(connection.Connect(LoopbackSite(server.Port())));
    EXPECT_EQ(connection.GetSite().GetHost(), L"");
    EXPECT_EQ(connection.GetHomeFolder(), L"");
    EXPECT_EQ(connection.GetLogonParameters().m_strUser, L"ann");
    EXPECT_EQ(report.Errors(), std::vector<std::wstring>{L"530 Login incorrect."});
    EXPECT_FALSE(connection.IsConnected());
    ASSERT_TRUE(server.WaitDone());
    // Only QUIT follows the refusal; no FEAT or PWD is sent.
    EXPECT_EQ(server.Received(), (std::vector<std::string>{"USER ann", "PASS secret", "QUIT"}));
}

// ---- against pyftpdlib ----

class RealConnection : public ::testing::Test
{
protected:
    // A fatal failure in SetUp stops gtest from running the test body, so no test runs against a
    // server that did not start.
    void SetUp() override { ASSERT_TRUE(m_server.Start()) << m_server.Error(); }

    CReportRecorder m_report;
    CPyFtpServer m_server;
    CServerConnection m_connection;
};

TEST_F(RealConnection, UserAndAnonymousSitesLogIn)
{
    ASSERT_TRUE(m_connection.Connect(LoopbackSite(m_server.Port())));
    EXPECT_EQ(m_connection.GetHomeFolder(), L"/");
    EXPECT_EQ(m_connection.GetSite().GetLabel(), L"Test");
    m_connection.Disconnect();
    EXPECT_FALSE(m_connection.IsConnected());

    // Wrong credentials on an anonymous site do not matter, because the anonymous logon does not
    // use them.
    CSiteRecord anonymous = LoopbackSite(m_server.Port(), L"nobody", L"wrong");
    anonymous.SetAnonymous(true);
    ASSERT_TRUE(m_connection.Connect(anonymous));
    EXPECT_TRUE(m_connection.IsConnected());
    EXPECT_TRUE(m_report.Errors().empty());
}

TEST_F(RealConnection, OnlyTheLowSixteenBitsOfThePortCount)
{
    CSiteRecord site = LoopbackSite(0);
    // Only the low sixteen bits are used. For example, server port 2121 gives 67657, whose low
    // sixteen bits are 2121 again.
    site.SetPort(65536 + m_server.Port());
    EXPECT_TRUE(m_connection.Connect(site));
}

TEST_F(RealConnection, ListingPutsFoldersFirstAndIgnoresCase)
{
    for (const char* szFile : {"B", "a", "c"})
        m_server.WriteFile(szFile, "x");
    for (const char* szFolder : {"Z", "y"})
        m_server.MakeFolder(szFolder);
    m_server.MakeFolder("empty");
    ASSERT_TRUE(m_connection.Connect(LoopbackSite(m_server.Port())));
    ASSERT_TRUE(m_connection.ChangeFolder(L"/"));
    ASSERT_TRUE(m_connection.ReadListing());
    std::vector<std::wstring> vNames;
    for (const CListingRecord& record : m_connection.GetListing())
        vNames.push_back(record.m_strDisplayName);
    // Folders come first (empty, y, Z), then files (a, B, c), each group sorted without regard to
    // case.
    EXPECT_EQ(vNames, (std::vector<std::wstring>{L"empty", L"y", L"Z", L"a", L"B", L"c"}));

    // An empty folder lists fine but stores nothing.
    ASSERT_TRUE(m_connection.ChangeFolder(L"/empty"));
    // Here false only means that no entries were stored. The errors stay empty, so it is not a
    // failure.
    EXPECT_FALSE(m_connection.ReadListing());
    EXPECT_TRUE(m_connection.GetListing().empty());
    EXPECT_TRUE(m_report.Errors().empty());
}

TEST_F(RealConnection, JobOperationsReachTheServer)
{
    m_server.WriteFile("gone.txt", "x");
    ASSERT_TRUE(m_connection.Connect(LoopbackSite(m_server.Port())));
    EXPECT_TRUE(m_connection.MakeFolder(L"/made", true));
    // A second MakeFolder of the same path, with false as its second argument, returns false.
    // Neither call adds an error.
    EXPECT_FALSE(m_connection.MakeFolder(L"/made", false));
    EXPECT_TRUE(m_report.Errors().empty());
    nsFTP::TFileStatusSequence vEntries;
    ASSERT_TRUE(m_connection.ListFolder(L"/", vEntries));
    // The two entries are the file gone.txt and the folder made.
    EXPECT_EQ(vEntries.size(), 2u);
    m_connection.RemoveFolder(L"/made");
    m_connection.DeleteRemoteFile(L"/gone.txt");
    EXPECT_FALSE(m_server.Exists("made"));
    EXPECT_FALSE(m_server.Exists("gone.txt"));

    // Opens a data transfer to /new.txt. Writing "hello" and closing it leaves that text in the
    // server's file. The pointer is moved into CloseTransfer and not used after that.
    auto pData = m_connection.OpenTransfer(L"/new.txt", true);
    ASSERT_TRUE(pData);
    int nSent = 0;
    EXPECT_TRUE(m_connection.GetEngine().WriteTransfer(*pData, "hello", 5, nSent));
    EXPECT_TRUE(m_connection.GetEngine().CloseTransfer(std::move(pData)));
    EXPECT_EQ(m_server.ReadFile("new.txt"), "hello");
}

// The settings stored beside the site decide encryption; a site stored before them logs on in plain FTP as ever.
TEST(ConnectionSettings, StoredSettingsDecideWhetherToAskForTls)
{
    struct
    {
        const char* szCase;
        std::optional<nsFTP::EEncryption> eStored;
        bool fAuth;
        bool fLogsOn;
    } const kCases[] = {
        {"stored before", std::nullopt, false, true},
        {"if available", nsFTP::EEncryption::IfAvailable, true, true},
        {"required", nsFTP::EEncryption::Required, true, false},
        {"plain", nsFTP::EEncryption::Plain, false, true},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.szCase);
        // Built inside the loop, so each case gets its own registry.
        CTempRegistry registry;
        CReportRecorder report;
        if (c.eStored)
        {
            CSiteSettings settings;
            settings.m_eEncryption = *c.eStored;
            ASSERT_TRUE(CSiteStore().SaveSettings(L"Test", settings));
        }
        CScriptedServer server;
        server.Reply("220 hi");
        // The script answers AUTH TLS and the logon commands only in the cases that expect them.
        if (c.fAuth) server.On("AUTH TLS", "502 no TLS here");
        if (c.fLogsOn)
            server.On("USER ann", "331 pw").On("PASS secret", "230 in").On("FEAT", "500 no").On("PWD", "257 \"/\"");
        server.Start();
        CServerConnection connection;
        // Connect must succeed exactly in the cases that log on.
        EXPECT_EQ(connection.Connect(LoopbackSite(server.Port())), c.fLogsOn);
        EXPECT_TRUE(server.WaitDone());
        EXPECT_TRUE(server.Errors().empty()) << server.Errors()[0];
        if (!c.fLogsOn)
        {
            // No credentials go out; the session ends at once.
            EXPECT_EQ(server.Received(), (std::vector<std::string>{"AUTH TLS", "QUIT"}));
            EXPECT_EQ(report.Errors().size(), 1u);
            EXPECT_FALSE(connection.IsConnected());
        }
        else
        {
            ASSERT_FALSE(report.Replies().empty());
            EXPECT_EQ(report.Replies().back(), L"Connected with plain FTP: the session is not encrypted.");
        }
    }
}

TEST(ConnectionSettings, AlwaysTrustedCertificateIsStoredWithTheSite)
{
    CTempRegistry registry;
    CReportRecorder report;
    nsTest::CTempFolder folder;
    nsTest::CTestCertificate certificate;
    ASSERT_TRUE(certificate.Create(folder.Path(), "server", {"localhost", {"DNS:localhost"}, true, false}));
    nsTest::CPyFtpOptions options;
    options.strCertFile = certificate.CertFile();
    options.strKeyFile = certificate.KeyFile();
    options.fTlsRequired = true;
    CPyFtpServer server;
    ASSERT_TRUE(server.Start(options)) << server.Error();
    // Default settings are stored for the site. The check below shows their encryption is
    // IfAvailable.
    ASSERT_TRUE(CSiteStore().SaveSettings(L"Test", CSiteSettings()));
    CServerConnection connection;
    std::wstring strFingerprint;
    {
        // Scoped to the first connection: its answer is AlwaysTrust, and the certificate's
        // fingerprint is taken from its single question.
        nsTest::CCertificateQuestionRecorder question(nsFTP::ECertificateAnswer::AlwaysTrust);
        ASSERT_TRUE(connection.Connect(LoopbackSite(server.Port())));
        ASSERT_EQ(question.Asked().size(), 1u);
        strFingerprint = question.Asked()[0].m_strFingerprint;
    }
    EXPECT_EQ(CSiteStore().LoadSettings(L"Test").m_strTrustedFingerprint, strFingerprint);
    EXPECT_EQ(CSiteStore().LoadSettings(L"Test").m_eEncryption, nsFTP::EEncryption::IfAvailable);
    connection.Disconnect();
    // This recorder would refuse, yet it is never asked. The stored fingerprint accepts the same
    // certificate on the second connection.
    nsTest::CCertificateQuestionRecorder question(nsFTP::ECertificateAnswer::Refuse);
    ASSERT_TRUE(connection.Connect(LoopbackSite(server.Port())));
    EXPECT_TRUE(question.Asked().empty());
    EXPECT_TRUE(connection.GetEngine().IsEncrypted());
    EXPECT_TRUE(report.Errors().empty());
}

// A site that is not stored (an address typed or clicked) leaves the store alone: what its logon learns stays with
// the engine, for the caller to store with the site if the user wants it.
TEST(ConnectionSettings, AnUnstoredSiteStoresNothingOfWhatItsLogonLearns)
{
    CTempRegistry registry;
    CReportRecorder report;
    nsTest::CTempFolder folder;
    nsTest::CTestCertificate certificate;
    ASSERT_TRUE(certificate.Create(folder.Path(), "server", {"localhost", {"DNS:localhost"}, true, false}));
    nsTest::CPyFtpOptions options;
    options.strCertFile = certificate.CertFile();
    options.strKeyFile = certificate.KeyFile();
    CPyFtpServer server;
    ASSERT_TRUE(server.Start(options)) << server.Error();
    CServerConnection connection;
    nsTest::CCertificateQuestionRecorder question(nsFTP::ECertificateAnswer::AlwaysTrust);
    // Logs on without storing the site. The fingerprint that the user trusted stays available
    // through GetNewlyTrustedFingerprint.
    ASSERT_TRUE(connection.ConnectUnstored(LoopbackSite(server.Port()), CSiteSettings()));
    ASSERT_EQ(question.Asked().size(), 1u);
    EXPECT_TRUE(connection.GetEngine().IsEncrypted());
    EXPECT_EQ(connection.GetEngine().GetNewlyTrustedFingerprint(), question.Asked()[0].m_strFingerprint);
    EXPECT_TRUE(CSiteStore().EnumSiteLabels().empty());
    // Neither a site label nor any value under the settings key was written.
    EXPECT_EQ(CRegistry::EnumValueNames(CSiteStore::kSettingsKey), std::vector<std::wstring>{});
    EXPECT_TRUE(report.Errors().empty());
}

// A site that has logged on with TLS keeps a record of it, and from then on a server that refuses AUTH (as anyone
// in the way could make it) gets no password in plain text, until the user chooses plain FTP for the site.
TEST(ConnectionSettings, SiteThatSpokeTlsRefusesToFallBackToPlainText)
{
    CTempRegistry registry;
    CReportRecorder report;
    nsTest::CTempFolder folder;
    nsTest::CTestCertificate certificate;
    ASSERT_TRUE(certificate.Create(folder.Path(), "server")) << certificate.Error();
    // The certificate is trusted through its CA file, so no question is needed. That is why the
    // stored fingerprint stays empty while m_fSpokeTls is set.
    nsTest::CTrustStoreOverride trust(certificate.CaFile());
    ASSERT_TRUE(CSiteStore().SaveSettings(L"Test", CSiteSettings()));
    CServerConnection connection;
    {
        nsTest::CPyFtpOptions options;
        options.strCertFile = certificate.CertFile();
        options.strKeyFile = certificate.KeyFile();
        CPyFtpServer server;
        ASSERT_TRUE(server.Start(options)) << server.Error();
        ASSERT_TRUE(connection.Connect(LoopbackSite(server.Port())));
        EXPECT_TRUE(connection.GetEngine().IsEncrypted());
        connection.Disconnect();
    }
    EXPECT_TRUE(CSiteStore().LoadSettings(L"Test").m_fSpokeTls);
    EXPECT_TRUE(CSiteStore().LoadSettings(L"Test").m_strTrustedFingerprint.empty());

    CScriptedServer refusing;
    refusing.Reply("220 hi").On("AUTH TLS", "502 no TLS here");
    refusing.Start();
    report.Clear();
    EXPECT_FALSE(connection.Connect(LoopbackSite(refusing.Port())));
    EXPECT_TRUE(refusing.WaitDone());
    // Only AUTH TLS reached the server: neither USER nor PASS was sent after the refusal.
    EXPECT_EQ(refusing.Received(), std::vector<std::string>{"AUTH TLS"});
    ASSERT_EQ(report.Errors().size(), 1u);
    EXPECT_NE(report.Errors()[0].find(L"has used it before"), std::wstring::npos);
    EXPECT_FALSE(connection.IsConnected());

    // The user's choice of plain FTP in the site's properties clears the record with the encryption.
    CSiteSettings plain = CSiteStore().LoadSettings(L"Test");
    plain.m_eEncryption = nsFTP::EEncryption::Plain;
    plain.m_fSpokeTls = false;
    ASSERT_TRUE(CSiteStore().SaveSettings(L"Test", plain));
    CScriptedServer plainServer;
    plainServer.Reply("220 hi")
        .On("USER ann", "331 pw")
        .On("PASS secret", "230 in")
        .On("FEAT", "500 no")
        .On("PWD", "257 \"/\"");
    plainServer.Start();
    EXPECT_TRUE(connection.Connect(LoopbackSite(plainServer.Port())));
    // A plain logon leaves m_fSpokeTls cleared, so the record stays off.
    EXPECT_FALSE(CSiteStore().LoadSettings(L"Test").m_fSpokeTls);
}

// The programs' certificate question on a real server: the user's "always trust" is stored and asked no more; a
// server that then shows another certificate is refused with a warning, without a question.
TEST(ConnectionSettings, CertificateDialogDecidesAndAChangedCertificateIsRefusedWithAWarning)
{
    CTempRegistry registry;
    CReportRecorder report;
    CCertificateQuestionUi question;
    ASSERT_TRUE(CSiteStore().SaveSettings(L"Test", CSiteSettings()));
    nsTest::CTempFolder folderFirst, folderSecond;
    nsTest::CTestCertificate first, second;
    // Both certificates are made with the same options in different folders. They differ, so the
    // second shows the server with another fingerprint.
    const nsTest::CCertificateOptions selfSigned{"localhost", {"DNS:localhost", "IP:127.0.0.1"}, true, false};
    ASSERT_TRUE(first.Create(folderFirst.Path(), "server", selfSigned)) << first.Error();
    ASSERT_TRUE(second.Create(folderSecond.Path(), "server", selfSigned)) << second.Error();
    auto Start = [](CPyFtpServer& server, const nsTest::CTestCertificate& certificate)
    {
        nsTest::CPyFtpOptions options;
        options.strCertFile = certificate.CertFile();
        options.strKeyFile = certificate.KeyFile();
        options.fTlsRequired = true;
        return server.Start(options);
    };
    CServerConnection connection;
    {
        CPyFtpServer server;
        ASSERT_TRUE(Start(server, first)) << server.Error();
        QString strAsked;
        // Handles the next dialog shown: it records the title and clicks the button found by its
        // object name in the certificate dialog.
        nsTest::HandleNextDialog(
            [&](QDialog& dlg)
            {
                strAsked = dlg.windowTitle();
                if (auto* pButton = dlg.findChild<QAbstractButton*>(CCertificateDlg::kAlwaysTrustName))
                    pButton->click();
            });
        ASSERT_TRUE(connection.Connect(LoopbackSite(server.Port())));
        EXPECT_EQ(strAsked, "Server Certificate");
        EXPECT_TRUE(connection.GetEngine().IsEncrypted());
        EXPECT_EQ(report.Replies().back(), L"Connected with FTP over TLS: the session is encrypted.");
        EXPECT_FALSE(CSiteStore().LoadSettings(L"Test").m_strTrustedFingerprint.empty());
        connection.Disconnect();
    }
    const std::wstring strTrusted = CSiteStore().LoadSettings(L"Test").m_strTrustedFingerprint;
    // From here on nothing may ask; the flag outlives the test for the watcher's sake.
    auto pAsked = std::make_shared<bool>(false);
    // The second connection with the first certificate matches the stored fingerprint, so no
    // dialog may open.
    nsTest::HandleNextDialog([pAsked](QDialog&) { *pAsked = true; });
    {
        CPyFtpServer server;
        ASSERT_TRUE(Start(server, first)) << server.Error();
        ASSERT_TRUE(connection.Connect(LoopbackSite(server.Port())));
        connection.Disconnect();
    }
    report.Clear();
    CPyFtpServer server;
    ASSERT_TRUE(Start(server, second)) << server.Error();
    // The second certificate does not match the stored fingerprint. The logon fails without a
    // question, with one error that begins with the warning, and the stored fingerprint is left
    // unchanged.
    EXPECT_FALSE(connection.Connect(LoopbackSite(server.Port())));
    EXPECT_FALSE(*pAsked);
    ASSERT_EQ(report.Errors().size(), 1u);
    // rfind with start position 0 returns 0 only when the message begins with the warning text.
    EXPECT_EQ(report.Errors()[0].rfind(L"Warning: the server's certificate has changed", 0), 0u);
    EXPECT_EQ(CSiteStore().LoadSettings(L"Test").m_strTrustedFingerprint, strTrusted);
}

} // namespace
