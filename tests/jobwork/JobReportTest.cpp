// What a job tells the user of its failures: one report at its end, whatever the number of items that failed,
// each item named with what the server (or the system) said of it. Against pyftpdlib where a real server's
// refusals matter, and the scripted server where the exact replies do.

#include "JobFixture.h"

#include "jobs/work/JobReport.h"

#include "fixtures/ReportRecorder.h"
#include "fixtures/ScriptedServer.h"
#include "fixtures/TestClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

using nsTest::CReportRecorder;
using nsTest::CScriptedServer;
using nsTest::CTestClient;
using namespace nsJobTest;

// ---- the message's text ----

TEST(JobReportText, CountsWhatFailedSaysWhereTheJobStoppedAndWhatItLeftOut)
{
    const std::vector<nsFTP::CFailure> one{{L"/a", L"550 No."}};
    const std::vector<nsFTP::CFailure> three{{L"/a", L"550 No."}, {L"/b", L"550 No."}, {L"/c", L"550 No."}};
    const struct
    {
        const char* pszCase;
        int nKind;
        std::vector<nsFTP::CFailure> vFailures;
        std::size_t nItems;
        std::size_t nNotReached;
        const wchar_t* pszLeftOut;
        bool fCancelled;
        const wchar_t* pszText;
    } kCases[] = {
        {"the one item of a delete", JOB_DELETE_REMOTE, one, 1, 0, L"", false, L"The item could not be deleted."},
        {"some items of a delete", JOB_DELETE_LOCAL, three, 26, 0, L"", false, L"3 of 26 items could not be deleted."},
        {"a delete that lost its connection", JOB_DELETE_REMOTE, one, 4, 3, L"", false,
         L"1 of 4 items could not be deleted.\n\nThe delete stopped there: 3 more items were not deleted."},
        {"a download that stopped at its failure", JOB_DOWNLOAD, one, 3, 2, L"", false,
         L"1 item could not be downloaded.\n\nThe download stopped there: 2 more files were not downloaded."},
        {"an upload whose last file failed", JOB_UPLOAD, one, 1, 0, L"", false, L"1 item could not be uploaded."},
        {"one more file not reached", JOB_UPLOAD, three, 4, 1, L"", false,
         L"3 items could not be uploaded.\n\nThe upload stopped there: 1 more file was not uploaded."},
        {"a Cancel: what was not reached is no news", JOB_DOWNLOAD, one, 5, 4, L"", true,
         L"1 item could not be downloaded."},
        {"left out, and a failure", JOB_DOWNLOAD, one, 1, 0, L"Left out: x.", false,
         L"1 item could not be downloaded.\n\nLeft out: x."},
        {"left out only", JOB_UPLOAD, {}, 2, 0, L"Left out: x.", false, L"Left out: x."},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszCase);
        CJobReport report;
        report.vFailures = c.vFailures;
        report.nItems = c.nItems;
        report.nNotReached = c.nNotReached;
        report.strLeftOut = c.pszLeftOut;
        report.fCancelled = c.fCancelled;
        EXPECT_FALSE(report.IsEmpty());
        EXPECT_EQ(report.Text(c.nKind), c.pszText) << LocalBytesFromWide(report.Text(c.nKind));
    }
    EXPECT_TRUE(CJobReport().IsEmpty());
}

// ---- on a real server ----

std::string Numbered(const char* pszFormat, int n)
{
    char szName[32];
    std::snprintf(szName, sizeof szName, pszFormat, n);
    return szName;
}

// The anonymous user of the test server may read but not delete: a folder of 25 files is a read-only folder to
// it. Every refusal is kept, each with the server's reply, and reported once at the end (the engine shows none
// on the way, which would stop the job behind a box each).
TEST_F(Job, DeleteOfAReadOnlyFolderReportsEveryRefusalOnceAtTheEnd)
{
    for (int n = 1; n <= 25; ++n)
        m_server.WriteFile(Numbered("ro/f%02d.txt", n), "x");
    CTestClient anonymous;
    ASSERT_TRUE(anonymous.LogOnTo(m_server.Port(), L"anonymous", L"guest@"));
    auto pList = std::make_unique<CTransferList>(CServerAccess(anonymous, true));
    AddRemote(*pList, true, L"/ro", 0);
    RunJob(JOB_DELETE_REMOTE, std::move(pList), L"/", m_host, m_stop);

    EXPECT_EQ(m_host.Ends(), std::vector<bool>{true});
    // Every entry was tried: the job went on after each refusal.
    ASSERT_FALSE(m_host.Progress().empty());
    EXPECT_EQ(m_host.Progress().back(), 26u);
    const std::vector<CJobReport> vReports = m_host.Reports();
    ASSERT_EQ(vReports.size(), 1u);
    const CJobReport& report = vReports[0];
    EXPECT_EQ(report.Text(JOB_DELETE_REMOTE), L"26 of 26 items could not be deleted.");
    ASSERT_EQ(report.vFailures.size(), 26u);
    std::vector<std::wstring> vNames;
    for (const nsFTP::CFailure& failure : report.vFailures)
    {
        vNames.push_back(failure.strName);
        EXPECT_EQ(failure.strText.rfind(L"550 ", 0), 0u) << LocalBytesFromWide(failure.strText);
    }
    // The folder last: its content goes first (in the server's listing order).
    EXPECT_EQ(vNames.back(), L"/ro");
    vNames.pop_back();
    std::sort(vNames.begin(), vNames.end());
    for (int n = 0; n < 25; ++n)
        EXPECT_EQ(vNames[n], Wide("/ro/" + Numbered("f%02d.txt", n + 1)));
    EXPECT_TRUE(report.strLeftOut.empty());
    EXPECT_TRUE(m_report.Errors().empty()) << ::testing::PrintToString(m_report.Errors());
    EXPECT_TRUE(fs::exists(Remote() / "ro/f25.txt"));
}

// ---- what belongs to which item (scripted) ----

void ScriptList(CScriptedServer& server, const std::string& strPath, const std::string& strLines,
                const std::string& strRefusal = {})
{
    server.Expect("PASV").ReplyPassive();
    if (!strRefusal.empty())
    {
        server.On("LIST " + strPath, strRefusal);
        return;
    }
    server.AcceptData().On("LIST " + strPath, "150 here").SendData(strLines).CloseData().Reply("226 done");
}

// A folder the server will not list: why goes with that folder, and a delete's refused RMD of the same folder
// joins it (one entry, both replies). A download never tries the folder itself: the listing's refusal is its
// failure.
TEST(JobReportNames, AFolderThatCannotBeListedIsOneEntryWithEveryReplyAboutIt)
{
    for (const int nKind : {JOB_DELETE_REMOTE, JOB_DOWNLOAD})
    {
        SCOPED_TRACE(nKind);
        const bool fDelete = nKind == JOB_DELETE_REMOTE;
        CReportRecorder report;
        nsTest::CTempFolder local;
        CScriptedServer server;
        server.Reply("220 hi").On("USER ann", "230 in").On("PWD", "257 \"/\"");
        ScriptList(server, "/d",
                   "drwx------   2 ann      ann         4096 Mar 05 14:07 locked\r\n"
                   "-rw-r--r--   1 ann      ann            2 Mar 05 14:07 ok.txt\r\n");
        ScriptList(server, "/d/locked", {}, "550 /d/locked: Permission denied.");
        if (fDelete)
        {
            // Deepest first, in the listing's order.
            server.On("RMD /d/locked", "550 Directory not empty.");
            server.On("DELE /d/ok.txt", "250 Deleted.");
            server.On("RMD /d", "550 Directory not empty.");
        }
        else
        {
            server.On("TYPE I", "200 ok").Expect("PASV").ReplyPassive().AcceptData().On("RETR /d/ok.txt", "150 ok");
            server.SendData("ok").CloseData().Reply("226 done");
        }
        server.Start();
        CTestClient client;
        ASSERT_TRUE(client.LogOnTo(server.Port()));
        auto pList = std::make_unique<CTransferList>(CServerAccess(client, true));
        pList->Add(true, L"d", L"/d", 0, 0);
        CJobTestHost host;
        CEvent stop;
        RunJob(nKind, std::move(pList), fDelete ? L"/" : WideFromLocalBytes(local.Path()), host, stop);

        EXPECT_TRUE(server.WaitDone());
        EXPECT_TRUE(server.Errors().empty()) << ::testing::PrintToString(server.Errors());
        EXPECT_TRUE(report.Errors().empty()) << ::testing::PrintToString(report.Errors());
        const std::vector<nsFTP::CFailure> vFailures = host.Failures();
        ASSERT_EQ(vFailures.size(), fDelete ? 2u : 1u) << ::testing::PrintToString(host.Messages());
        EXPECT_EQ(vFailures[0].strName, L"/d/locked");
        EXPECT_EQ(vFailures[0].strText, fDelete ? L"550 /d/locked: Permission denied.\n550 Directory not empty."
                                                : L"550 /d/locked: Permission denied.");
        if (fDelete)
        {
            EXPECT_EQ(vFailures[1].strName, L"/d");
            EXPECT_EQ(vFailures[1].strText, L"550 Directory not empty.");
        }
    }
}

// A delete whose connection is gone stops there: every further entry would only fail the same way.
TEST(JobReportNames, ADeleteThatLostItsConnectionStopsAndSaysWhatItDidNotReach)
{
    CReportRecorder report;
    CScriptedServer server;
    server.Reply("220 hi").On("USER ann", "230 in").On("PWD", "257 \"/\"");
    ScriptList(server, "/d",
               "-rw-r--r--   1 ann      ann            1 Mar 05 14:07 a\r\n"
               "-rw-r--r--   1 ann      ann            1 Mar 05 14:07 b\r\n");
    server.Expect("DELE /d/a").Close();
    server.Start();
    CTestClient client;
    ASSERT_TRUE(client.LogOnTo(server.Port()));
    auto pList = std::make_unique<CTransferList>(CServerAccess(client, true));
    pList->Add(true, L"d", L"/d", 0, 0);
    CJobTestHost host;
    CEvent stop;
    RunJob(JOB_DELETE_REMOTE, std::move(pList), L"/", host, stop);

    EXPECT_TRUE(server.WaitDone());
    const std::vector<CJobReport> vReports = host.Reports();
    ASSERT_EQ(vReports.size(), 1u);
    ASSERT_EQ(vReports[0].vFailures.size(), 1u);
    EXPECT_EQ(vReports[0].vFailures[0].strName, L"/d/a");
    EXPECT_FALSE(vReports[0].vFailures[0].strText.empty());
    EXPECT_EQ(vReports[0].nNotReached, 2u);
    EXPECT_EQ(vReports[0].Text(JOB_DELETE_REMOTE),
              L"1 of 3 items could not be deleted.\n\nThe delete stopped there: 2 more items were not deleted.");
    EXPECT_TRUE(report.Errors().empty()) << ::testing::PrintToString(report.Errors());
}

} // namespace
