// The four workers on a worker thread of their own, against pyftpdlib and (where the bytes on the wire matter)
// the scripted server: what reaches the server or the disk, what the host is told, and when the job stops.

#include "JobFixture.h"

#include "ftp/Text.h"
#include "jobs/work/LocalPath.h"

#include "fixtures/LocalFiles.h"
#include "fixtures/PyFtpServer.h"
#include "fixtures/ReportRecorder.h"
#include "fixtures/ScriptedServer.h"
#include "fixtures/TestClient.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using nsTest::CPyFtpServer;
using nsTest::CReportRecorder;
using nsTest::CScriptedServer;
using nsTest::CTempFolder;
using nsTest::CTestClient;
using nsTest::ReadFile;
using nsTest::Tree;
using nsTest::WriteFile;

using namespace nsJobTest;

// ---- upload ----

TEST_F(Job, UploadMakesFoldersOnlyForFilesAndEndsWithTheWholeCount)
{
    const std::string strA = Pattern(3000);
    WriteFile(Local() / "up/a.txt", strA);
    WriteFile(Local() / "up/zero.bin", "");
    WriteFile(Local() / "up/sub/b.txt", "bee");
    fs::create_directories(Local() / "up/emptydir");
    // A folder that holds only a folder: its level is made on the way down to the file.
    WriteFile(Local() / "up/deep/only/c.txt", "sea");
    m_server.MakeFolder("incoming");

    auto pList = NewList();
    AddLocal(*pList, Local() / "up");
    Run(JOB_UPLOAD, std::move(pList), L"/incoming");

    EXPECT_EQ(m_host.Ends(), std::vector<bool>{true});
    EXPECT_TRUE(m_host.Messages().empty()) << ::testing::PrintToString(m_host.Messages());
    EXPECT_TRUE(m_report.Errors().empty()) << ::testing::PrintToString(m_report.Errors());
    EXPECT_EQ(Tree(Remote() / "incoming"),
              (std::vector<std::string>{"up/", "up/a.txt", "up/deep/", "up/deep/only/", "up/deep/only/c.txt", "up/sub/",
                                        "up/sub/b.txt", "up/zero.bin"}));
    EXPECT_EQ(m_server.ReadFile("incoming/up/a.txt"), strA);
    EXPECT_EQ(m_server.ReadFile("incoming/up/sub/b.txt"), "bee");
    EXPECT_EQ(m_host.Ranges(), std::vector<std::uint64_t>{3006});
    ASSERT_FALSE(m_host.Progress().empty());
    EXPECT_EQ(m_host.Progress().back(), 3006u);
    // One step for each small file (the kernel sends it whole), none for the empty file.
    const std::vector<std::uint64_t> vProgress = m_host.Progress();
    EXPECT_EQ(vProgress, (std::vector<std::uint64_t>{3000, 3003, 3006}));
}

TEST_F(Job, UploadOfAnUnreadableFileLeavesTheServerFileAlone)
{
    m_server.WriteFile("x.txt", "precious");
    auto pList = NewList();
    const fs::path missing = Local() / "x.txt";
    pList->Add(false, L"x.txt", Wide(missing), 5, 0);
    Run(JOB_UPLOAD, std::move(pList), L"/");

    EXPECT_EQ(m_server.ReadFile("x.txt"), "precious");
    // The system's error is kept with the file, named by where it was to go, for the report at the end.
    const std::vector<nsFTP::CFailure> vFailures = m_host.Failures();
    ASSERT_EQ(vFailures.size(), 1u);
    EXPECT_EQ(vFailures[0].strName, L"/x.txt");
    EXPECT_NE(vFailures[0].strText.find(L"Error code: 2\n"), std::wstring::npos) << vFailures[0].strText;
    EXPECT_NE(vFailures[0].strText.find(Wide(missing)), std::wstring::npos);
    EXPECT_TRUE(m_report.Errors().empty()) << ::testing::PrintToString(m_report.Errors());
    // The job stops after a failed file; the dialog still closes with OK.
    EXPECT_EQ(m_host.Ends(), std::vector<bool>{true});
    EXPECT_TRUE(m_host.Items().empty());
}

// A FIFO, a socket, a link to nowhere and a link to itself: none is a file to upload. The FIFO would block the job
// in open() for ever; the links used to end the job at whichever came first in the folder.
TEST_F(Job, UploadLeavesOutWhatIsNoFileOrFolderAndGoesOn)
{
    const fs::path up = Local() / "up";
    for (const char* pszName : {"a.txt", "m.txt", "z.txt"})
        WriteFile(up / pszName, pszName);
    ASSERT_EQ(::mkfifo((up / "pipe").c_str(), 0600), 0);
    fs::create_symlink(up / "missing", up / "dangling");
    fs::create_symlink(up / "loop", up / "loop");
    const int fdSocket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fdSocket, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string strSocket = (up / "sock").string();
    ASSERT_LT(strSocket.size(), sizeof addr.sun_path);
    std::copy(strSocket.begin(), strSocket.end(), addr.sun_path);
    ASSERT_EQ(::bind(fdSocket, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    m_server.MakeFolder("in");

    auto pList = NewList();
    AddLocal(*pList, up);
    {
        const CFifoWatchdog watch(up / "pipe");
        Run(JOB_UPLOAD, std::move(pList), L"/in");
        EXPECT_FALSE(watch.SteppedIn()) << "the job opened the FIFO";
    }
    ::close(fdSocket);

    EXPECT_EQ(Tree(Remote() / "in"), (std::vector<std::string>{"up/", "up/a.txt", "up/m.txt", "up/z.txt"}));
    EXPECT_EQ(m_host.Ends(), std::vector<bool>{true});
    ASSERT_EQ(m_host.Messages().size(), 1u) << ::testing::PrintToString(m_host.Messages());
    for (const char* pszName : {"pipe", "sock", "dangling", "loop"})
        EXPECT_NE(m_host.Messages()[0].find(Wide(up / pszName)), std::wstring::npos) << pszName;
    EXPECT_TRUE(m_report.Errors().empty()) << ::testing::PrintToString(m_report.Errors());
}

// ---- download ----

TEST_F(Job, DownloadFollowsTheWalkOrderAndWritesTheTree)
{
    m_server.WriteFile("docs/one.txt", Pattern(2500));
    m_server.WriteFile("docs/zero.bin", "");
    m_server.WriteFile("docs/img/a.png", "png");
    m_server.WriteFile("docs/img/deeper/b.txt", "b");
    m_server.MakeFolder("docs/empty");

    auto pList = NewList();
    AddRemote(*pList, true, L"/docs", 0);
    Run(JOB_DOWNLOAD, std::move(pList), Wide(Local()));

    EXPECT_EQ(m_host.Ends(), std::vector<bool>{true});
    EXPECT_TRUE(m_host.Messages().empty()) << ::testing::PrintToString(m_host.Messages());
    EXPECT_EQ(Tree(Local()), (std::vector<std::string>{"docs/", "docs/img/", "docs/img/a.png", "docs/img/deeper/",
                                                       "docs/img/deeper/b.txt", "docs/one.txt", "docs/zero.bin"}));
    EXPECT_EQ(ReadFile(Local() / "docs/one.txt"), Pattern(2500));
    EXPECT_EQ(fs::file_size(Local() / "docs/zero.bin"), 0u);
    // Breadth-first: the files of a level before those of the next.
    const std::vector<std::wstring> vItems = m_host.Items();
    ASSERT_EQ(vItems.size(), 4u);
    EXPECT_LT(std::max(IndexOf(vItems, L"/docs/one.txt"), IndexOf(vItems, L"/docs/zero.bin")),
              IndexOf(vItems, L"/docs/img/a.png"));
    EXPECT_EQ(vItems.back(), L"/docs/img/deeper/b.txt");
    EXPECT_EQ(m_host.Ranges(), std::vector<std::uint64_t>{2504});
}

TEST_F(Job, DownloadOverALongerLocalFileLeavesExactlyTheDownloadedBytes)
{
    m_server.WriteFile("f.txt", "new bytes");
    WriteFile(Local() / "f.txt", std::string(5000, 'o'));

    auto pList = NewList();
    AddRemote(*pList, false, L"/f.txt", 9);
    Run(JOB_DOWNLOAD, std::move(pList), Wide(Local()));

    EXPECT_EQ(ReadFile(Local() / "f.txt"), "new bytes");
    ASSERT_EQ(m_host.Questions().size(), 1u);
    const CReplaceQuestion q = m_host.Questions()[0];
    EXPECT_EQ(q.strName, L"f.txt");
    EXPECT_FALSE(q.fFolder);
    EXPECT_TRUE(q.fDownload);
    EXPECT_EQ(q.nServerSize, 9);
    EXPECT_EQ(q.nLocalSize, 5000);
    EXPECT_GT(q.nLocalModified, 0u);
}

// The job tells what became of every item: done (a file that grew or shrank on the server since it was listed
// arrives whole as it is now), left out, failed, or not reached after a failure.
TEST_F(Job, EveryItemIsToldWhatBecameOfIt)
{
    m_server.WriteFile("a.txt", "a");
    m_server.WriteFile("grown.txt", "grown");
    m_server.WriteFile("shrunk.txt", "s");
    m_server.WriteFile("c.txt", "c");
    auto pList = NewList();
    AddRemote(*pList, false, L"/a.txt", 1);
    pList->Add(false, L"../x", L"/x", 1, 0);
    AddRemote(*pList, false, L"/grown.txt", 2);
    AddRemote(*pList, false, L"/shrunk.txt", 9);
    AddRemote(*pList, false, L"/gone.txt", 4);
    AddRemote(*pList, false, L"/c.txt", 1);
    Run(JOB_DOWNLOAD, std::move(pList), Wide(Local()));

    const std::vector<CItemResult> vResults = m_host.Results();
    ASSERT_EQ(vResults.size(), 6u);
    const struct
    {
        const wchar_t* pszPath;
        EItemResult eResult;
        std::uint64_t nSize;
        const char* pszTarget; // below the destination; null: none
    } kExpected[] = {
        {L"/a.txt", EItemResult::Done, 1, "a.txt"},         {L"/x", EItemResult::LeftOut, 0, nullptr},
        {L"/grown.txt", EItemResult::Done, 5, "grown.txt"}, {L"/shrunk.txt", EItemResult::Done, 1, "shrunk.txt"},
        {L"/gone.txt", EItemResult::Failed, 0, nullptr},    {L"/c.txt", EItemResult::NotReached, 0, nullptr},
    };
    for (size_t n = 0; n < vResults.size(); ++n)
    {
        SCOPED_TRACE(n);
        EXPECT_EQ(vResults[n].strPath, kExpected[n].pszPath);
        EXPECT_EQ(vResults[n].eResult, kExpected[n].eResult);
        EXPECT_EQ(vResults[n].nSize, kExpected[n].nSize);
        if (kExpected[n].pszTarget)
        {
            EXPECT_EQ(vResults[n].strTarget, Wide(Local() / kExpected[n].pszTarget));
        }
    }
    EXPECT_EQ(ReadFile(Local() / "grown.txt"), "grown");
    EXPECT_EQ(ReadFile(Local() / "shrunk.txt"), "s");
    EXPECT_FALSE(fs::exists(Local() / "c.txt"));
    // One report: the refused RETR with the server's reply, the file not reached, the unsafe name; nothing said
    // about the changed sizes, and nothing shown on the way.
    const std::vector<CJobReport> vReports = m_host.Reports();
    ASSERT_EQ(vReports.size(), 1u);
    ASSERT_EQ(vReports[0].vFailures.size(), 1u);
    EXPECT_EQ(vReports[0].vFailures[0].strName, L"/gone.txt");
    EXPECT_EQ(vReports[0].vFailures[0].strText.rfind(L"550 ", 0), 0u) << vReports[0].vFailures[0].strText;
    EXPECT_EQ(vReports[0].nNotReached, 1u);
    EXPECT_NE(vReports[0].strLeftOut.find(L"../x"), std::wstring::npos);
    EXPECT_TRUE(m_report.Errors().empty()) << ::testing::PrintToString(m_report.Errors());
}

// ---- the replace question ----

struct ReplaceCase
{
    const char* pszName;
    int nKind;
    bool fAnswer;
};

class Replace : public Job, public ::testing::WithParamInterface<ReplaceCase>
{
};

// The caller picks "a.txt", "b.txt" and folder "sub"; the other side already has "A.TXT" and "sub/a.txt". The
// caller's names that clash are asked about (the folder too), the clash inside "sub" is not; a Cancel ends the
// questions and the job.
TEST_P(Replace, AskedForTheCallersClashesOnly)
{
    const ReplaceCase& c = GetParam();
    const bool fUpload = c.nKind == JOB_UPLOAD;
    const fs::path source = fUpload ? Local() : Remote();
    const fs::path target = fUpload ? Remote() : Local();
    WriteFile(source / "a.txt", "new a");
    WriteFile(source / "b.txt", "new b");
    WriteFile(source / "sub/a.txt", "new sub a");
    WriteFile(target / "A.TXT", "old");
    WriteFile(target / "sub/a.txt", "old sub");
    m_host.fnAnswer = [&](const CReplaceQuestion&)
    { return c.fAnswer ? EReplaceAnswer::Replace : EReplaceAnswer::Cancel; };

    auto pList = NewList();
    for (const char* pszName : {"a.txt", "b.txt", "sub"})
    {
        if (fUpload)
            AddLocal(*pList, source / pszName);
        else if (fs::is_directory(source / pszName))
            AddRemote(*pList, true, L"/" + Wide(pszName), 0);
        else
            AddRemote(*pList, false, L"/" + Wide(pszName), 5);
    }
    Run(c.nKind, std::move(pList), fUpload ? L"/" : Wide(Local()));

    const std::vector<CReplaceQuestion> vQuestions = m_host.Questions();
    ASSERT_EQ(vQuestions.size(), c.fAnswer ? 2u : 1u);
    for (const CReplaceQuestion& q : vQuestions)
    {
        EXPECT_EQ(q.fDownload, !fUpload);
        if (q.fFolder)
        {
            EXPECT_EQ(q.strName, L"sub");
            continue;
        }
        // An upload names the server's entry, a download the list's item.
        EXPECT_EQ(q.strName, fUpload ? L"A.TXT" : L"a.txt");
        EXPECT_EQ(fUpload ? q.nServerSize : q.nLocalSize, 3);
        EXPECT_EQ(fUpload ? q.nLocalSize : q.nServerSize, 5);
    }
    EXPECT_EQ(m_host.Ends(), std::vector<bool>{c.fAnswer});
    if (c.fAnswer)
    {
        EXPECT_EQ(vQuestions[0].fFolder + vQuestions[1].fFolder, 1);
        EXPECT_EQ(ReadFile(target / "b.txt"), "new b");
        EXPECT_EQ(ReadFile(target / "sub/a.txt"), "new sub a");
    }
    else
    {
        // Nothing moved, not even the names that did not clash.
        EXPECT_FALSE(fs::exists(target / "b.txt"));
        EXPECT_EQ(ReadFile(target / "sub/a.txt"), "old sub");
        EXPECT_TRUE(m_host.Progress().empty());
        EXPECT_TRUE(m_host.Ranges().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Replace,
                         ::testing::Values(ReplaceCase{"upload_ok", JOB_UPLOAD, true},
                                           ReplaceCase{"upload_cancel", JOB_UPLOAD, false},
                                           ReplaceCase{"download_ok", JOB_DOWNLOAD, true},
                                           ReplaceCase{"download_cancel", JOB_DOWNLOAD, false}),
                         [](const auto& info) { return std::string(info.param.pszName); });

// Beside OK and Cancel the question offers Skip (this item stays as it is), Rename (both are kept, the new one
// under a free name) and "Apply to all"; OK on a folder merges (files of the same name inside are replaced, the
// others stay). Each both ways: the caller picks "a.txt", "b.txt" and folder "d", all of which the other side has,
// and "a (2).txt" is taken there too.
TEST_F(Job, ReplaceQuestionSkipsRenamesAndAppliesToAll)
{
    using Answers = std::map<std::wstring, CReplaceAnswer>;
    const struct
    {
        const char* pszCase;
        Answers mapAnswers;
        std::size_t nQuestions;
        std::vector<std::pair<const char*, const char*>> vAfter; // every file at the target afterwards
    } kCases[] = {
        {"skip one, OK the rest",
         {{L"a.txt", EReplaceAnswer::Skip}, {L"b.txt", EReplaceAnswer::Replace}, {L"d", EReplaceAnswer::Replace}},
         3,
         {{"a (2).txt", "old a2"}, {"a.txt", "old a"}, {"b.txt", "new b"}, {"d/x.txt", "new x"}, {"d/y.txt", "old y"}}},
        {"rename a file and a folder",
         {{L"a.txt", EReplaceAnswer::Rename}, {L"b.txt", EReplaceAnswer::Skip}, {L"d", EReplaceAnswer::Rename}},
         3,
         {{"a (2).txt", "old a2"},
          {"a (3).txt", "new a"},
          {"a.txt", "old a"},
          {"b.txt", "old b"},
          {"d (2)/x.txt", "new x"},
          {"d/x.txt", "old x"},
          {"d/y.txt", "old y"}}},
        {"skip, for all",
         {{L"*", CReplaceAnswer(EReplaceAnswer::Skip, true)}},
         1,
         {{"a (2).txt", "old a2"}, {"a.txt", "old a"}, {"b.txt", "old b"}, {"d/x.txt", "old x"}, {"d/y.txt", "old y"}}},
        {"rename, for all",
         {{L"*", CReplaceAnswer(EReplaceAnswer::Rename, true)}},
         1,
         {{"a (2).txt", "old a2"},
          {"a (3).txt", "new a"},
          {"a.txt", "old a"},
          {"b (2).txt", "new b"},
          {"b.txt", "old b"},
          {"d (2)/x.txt", "new x"},
          {"d/x.txt", "old x"},
          {"d/y.txt", "old y"}}},
    };
    for (const int nKind : {JOB_UPLOAD, JOB_DOWNLOAD})
    {
        const bool fUpload = nKind == JOB_UPLOAD;
        for (const auto& c : kCases)
        {
            SCOPED_TRACE(std::string(c.pszCase) + (fUpload ? ", upload" : ", download"));
            const std::string strCase = std::to_string(&c - kCases) + (fUpload ? "up" : "down");
            const fs::path source = (fUpload ? Local() : Remote()) / ("from" + strCase);
            const fs::path target = (fUpload ? Remote() : Local()) / ("to" + strCase);
            WriteFile(source / "a.txt", "new a");
            WriteFile(source / "b.txt", "new b");
            WriteFile(source / "d/x.txt", "new x");
            WriteFile(target / "a.txt", "old a");
            WriteFile(target / "a (2).txt", "old a2");
            WriteFile(target / "b.txt", "old b");
            WriteFile(target / "d/x.txt", "old x");
            WriteFile(target / "d/y.txt", "old y");
            CJobTestHost host;
            host.fnAnswer = [&](const CReplaceQuestion& q)
            {
                // "*": whichever question comes first (the order of a folder's entries is the system's).
                auto it = c.mapAnswers.find(q.strName);
                if (it == c.mapAnswers.end()) it = c.mapAnswers.find(L"*");
                return it == c.mapAnswers.end() ? CReplaceAnswer(EReplaceAnswer::Cancel) : it->second;
            };
            auto pList = NewList();
            for (const char* pszName : {"a.txt", "b.txt", "d"})
            {
                const std::wstring strRemote = L"/from" + Wide(strCase) + L"/" + Wide(pszName);
                if (fUpload)
                    AddLocal(*pList, source / pszName);
                else
                    AddRemote(*pList, fs::is_directory(source / pszName), strRemote, 5);
            }
            RunJob(nKind, std::move(pList), fUpload ? L"/to" + Wide(strCase) : Wide(target), host, m_stop);

            EXPECT_EQ(host.Questions().size(), c.nQuestions);
            EXPECT_EQ(host.Ends(), std::vector<bool>{true});
            std::vector<std::string> vExpected;
            for (const auto& [pszPath, pszContent] : c.vAfter)
            {
                vExpected.push_back(pszPath);
                EXPECT_EQ(ReadFile(target / pszPath), pszContent) << pszPath;
            }
            std::vector<std::string> vFiles;
            for (const std::string& strEntry : Tree(target))
                if (strEntry.back() != '/') vFiles.push_back(strEntry);
            std::sort(vExpected.begin(), vExpected.end());
            EXPECT_EQ(vFiles, vExpected);
            // What the user chose to skip is no failure and nothing to name.
            EXPECT_TRUE(host.Reports().empty()) << ::testing::PrintToString(host.Messages());
        }
    }
}

// ---- Cancel in the middle of a file ----

// The user asked for the stop: the file is told as cancelled, and nothing is reported (neither the job's "Failed to
// ..." nor what the server says of the aborted transfer).
TEST_F(Job, CancelInTheMiddleOfAFileIsNoFailureAndKeepsThePartialFile)
{
    for (const int nKind : {JOB_UPLOAD, JOB_DOWNLOAD})
    {
        SCOPED_TRACE(nKind);
        const bool fUpload = nKind == JOB_UPLOAD;
        const std::string strContent = Pattern(256 * 1024);
        const fs::path source = (fUpload ? Local() : Remote()) / "big.bin";
        const fs::path target = (fUpload ? Remote() : Local()) / "big.bin";
        fs::remove(target);
        WriteFile(source, strContent);
        CJobTestHost host;
        CEvent stop;
        host.fnOnProgress = [&](std::uint64_t nDone)
        {
            if (nDone >= 3 * 1024) stop.Set();
        };
        constexpr std::uint64_t kStep = 64 * 1024; // what one step moves at most

        auto pList = NewList();
        if (fUpload)
            AddLocal(*pList, source);
        else
            AddRemote(*pList, false, L"/big.bin", strContent.size());
        RunJob(nKind, std::move(pList), fUpload ? L"/" : Wide(Local()), host, stop);

        // The step in flight is the last one. An upload then counts only what the system took for the server:
        // what waited in the socket's buffer is dropped with the connection.
        const std::vector<std::uint64_t> vProgress = host.Progress();
        ASSERT_FALSE(vProgress.empty());
        const auto itStop = std::find_if(vProgress.begin(), vProgress.end(), [](auto n) { return n >= 3u * 1024; });
        ASSERT_NE(itStop, vProgress.end());
        EXPECT_LE(*itStop, 3u * 1024 + kStep);
        EXPECT_EQ(vProgress.end() - itStop, fUpload && vProgress.back() != *itStop ? 2 : 1);
        EXPECT_LT(vProgress.back(), strContent.size());
        EXPECT_TRUE(host.Reports().empty()) << ::testing::PrintToString(host.Messages());
        EXPECT_TRUE(m_report.Errors().empty()) << ::testing::PrintToString(m_report.Errors());
        EXPECT_EQ(host.Ends(), std::vector<bool>{true});
        ASSERT_EQ(host.Results().size(), 1u);
        EXPECT_EQ(host.Results()[0].eResult, EItemResult::Cancelled);
        // Received by the server or kept here, in a partial file beside the target (which is not made): a true
        // beginning of the file, never more than the figure shown at the Cancel.
        const fs::path partial = fs::path(target.string() + ".partial");
        EXPECT_FALSE(fs::exists(target));
        ASSERT_TRUE(fs::exists(partial));
        const std::string strPartial = ReadFile(partial);
        EXPECT_LE(strPartial.size(), vProgress.back());
        EXPECT_TRUE(strPartial == strContent.substr(0, strPartial.size()));
        if (!fUpload)
        {
            EXPECT_EQ(strPartial.size(), *itStop);
        }
    }
}

// A server that stops sending in the middle of a file: the stop event wakes the worker out of its receive at once,
// not at the time-out, and the connection is left in step.
TEST(JobCancel, StopWakesADownloadFromAServerThatHasStoppedSending)
{
    CReportRecorder report;
    CTempFolder local;
    CScriptedServer server;
    server.Reply("220 hi").On("USER ann", "230 in").On("PWD", "257 \"/\"");
    server.On("TYPE I", "200 ok").Expect("PASV").ReplyPassive().AcceptData().On("RETR /big.bin", "150 here");
    // The server notices the closed data connection and says so.
    server.SendData(std::string(1000, 'b')).ReceiveData().Reply("426 Transfer aborted.");
    server.Expect("ABOR").Reply("226 ABOR command successful.").On("NOOP", "200 NOOP ok.");
    server.On("CWD /pub", "250 ok").Start();
    constexpr int kLongTimeoutSec = 30;
    CTestClient client(kLongTimeoutSec);
    ASSERT_TRUE(client.LogOnTo(server.Port(), L"ann", L"secret", kLongTimeoutSec));

    auto pList = std::make_unique<CTransferList>(CServerAccess(client, true));
    pList->Add(false, L"big.bin", L"/big.bin", 5000, 0);
    CJobTestHost host;
    CEvent stop;
    std::thread canceller;
    std::atomic<std::int64_t> nStopAt{0};
    host.fnOnProgress = [&](std::uint64_t)
    {
        if (canceller.joinable()) return;
        canceller = std::thread(
            [&]
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                nStopAt = std::chrono::steady_clock::now().time_since_epoch().count();
                stop.Set();
            });
    };
    RunJob(JOB_DOWNLOAD, std::move(pList), Wide(local.Path()), host, stop);
    const auto ended = std::chrono::steady_clock::now().time_since_epoch().count();
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::duration(ended - nStopAt.load()), std::chrono::milliseconds(1500));

    EXPECT_EQ(host.Ends(), std::vector<bool>{true});
    // The cut-short wait and the server's "426" are the Cancel's doing: no failure, nothing reported.
    ASSERT_EQ(host.Results().size(), 1u);
    EXPECT_EQ(host.Results()[0].eResult, EItemResult::Cancelled);
    EXPECT_TRUE(host.Reports().empty()) << ::testing::PrintToString(host.Messages());
    EXPECT_TRUE(report.Errors().empty()) << ::testing::PrintToString(report.Errors());
    EXPECT_FALSE(fs::exists(fs::path(local.Path()) / "big.bin"));
    EXPECT_EQ(ReadFile(fs::path(local.Path()) / "big.bin.partial"), std::string(1000, 'b'));
    ASSERT_TRUE(client.IsConnected());
    EXPECT_EQ(client.GetCancelSignal(), nullptr) << "the job's stop event is the engine's no more";
    EXPECT_EQ(client.ChangeDirectory(L"/pub"), nsFTP::EResult::Accepted);
    EXPECT_TRUE(server.WaitDone());
    EXPECT_TRUE(server.Errors().empty()) << ::testing::PrintToString(server.Errors());
}

// ---- delete ----

TEST_F(Job, DeleteGoesDeepestFirstAndCountsEveryEntry)
{
    for (const int nKind : {JOB_DELETE_REMOTE, JOB_DELETE_LOCAL})
    {
        SCOPED_TRACE(nKind);
        const bool fRemote = nKind == JOB_DELETE_REMOTE;
        const fs::path root = fRemote ? Remote() : Local();
        WriteFile(root / "d/f1", "1");
        WriteFile(root / "d/s/f2", "2");
        WriteFile(root / "d/s/t/f3", "3");
        fs::create_directories(root / "d/e");
        WriteFile(root / "keep", "k");
        CJobTestHost host;
        CEvent stop;

        auto pList = fRemote ? NewList() : std::make_unique<CTransferList>();
        pList->Add(true, L"d", fRemote ? L"/d" : Wide(root / "d"), 0, 0);
        RunJob(nKind, std::move(pList), L"", host, stop);

        EXPECT_FALSE(fs::exists(root / "d"));
        EXPECT_TRUE(fs::exists(root / "keep"));
        EXPECT_EQ(host.Ends(), std::vector<bool>{true});
        EXPECT_TRUE(host.Messages().empty());
        EXPECT_TRUE(m_report.Errors().empty()) << ::testing::PrintToString(m_report.Errors());
        EXPECT_EQ(host.Ranges(), std::vector<std::uint64_t>{7});
        EXPECT_EQ(host.Progress(), (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7}));
        const std::vector<std::wstring> vItems = host.Items();
        ASSERT_EQ(vItems.size(), 7u);
        EXPECT_TRUE(std::is_sorted(vItems.begin(), vItems.end(),
                                   [](const std::wstring& a, const std::wstring& b) { return a.size() > b.size(); }));
        EXPECT_EQ(vItems.back(), fRemote ? L"/d" : Wide(root / "d"));
    }
}

TEST_F(Job, CancelDuringADeleteStopsBeforeTheNextEntry)
{
    WriteFile(Local() / "d/f1", "1");
    WriteFile(Local() / "d/f2", "2");
    WriteFile(Local() / "d/f3", "3");
    m_host.fnOnProgress = [&](std::uint64_t nDone)
    {
        if (nDone == 2) m_stop.Set();
    };
    auto pList = std::make_unique<CTransferList>();
    pList->Add(true, L"d", Wide(Local() / "d"), 0, 0);
    Run(JOB_DELETE_LOCAL, std::move(pList), L"");

    EXPECT_EQ(m_host.Items().size(), 2u);
    EXPECT_EQ(Tree(Local()).size(), 2u) << ::testing::PrintToString(Tree(Local()));
    EXPECT_EQ(m_host.Ends(), std::vector<bool>{true});
}

TEST_F(Job, DeleteThatWasStoppedBeforeItBeganTellsNothing)
{
    WriteFile(Local() / "f", "1");
    m_stop.Set();
    auto pList = std::make_unique<CTransferList>();
    pList->Add(false, L"f", Wide(Local() / "f"), 1, 0);
    Run(JOB_DELETE_LOCAL, std::move(pList), L"");
    EXPECT_TRUE(fs::exists(Local() / "f"));
    EXPECT_TRUE(m_host.Ends().empty());
    EXPECT_TRUE(m_host.Ranges().empty());
}

TEST_F(Job, DeletingAFolderNeverDeletesWhatItsLinksPointAt)
{
    WriteFile(Local() / "elsewhere/keep.txt", "k");
    WriteFile(Local() / "d/f", "1");
    fs::create_directory_symlink(Local() / "elsewhere", Local() / "d/ext");
    fs::create_directory_symlink(Local() / "elsewhere", Local() / "picked");
    // The server side: a link to a folder beside the one deleted.
    m_server.WriteFile("other/keep.txt", "k");
    m_server.WriteFile("d/f", "1");
    fs::create_directory_symlink("../other", Remote() / "d/ext");

    auto pLocal = std::make_unique<CTransferList>();
    pLocal->Add(true, L"d", Wide(Local() / "d"), 0, 0);
    pLocal->Add(true, L"picked", Wide(Local() / "picked"), 0, 0);
    Run(JOB_DELETE_LOCAL, std::move(pLocal), L"");
    auto pRemote = NewList();
    AddRemote(*pRemote, true, L"/d", 0);
    Run(JOB_DELETE_REMOTE, std::move(pRemote), L"");

    EXPECT_EQ(Tree(Local()), (std::vector<std::string>{"elsewhere/", "elsewhere/keep.txt"}));
    EXPECT_EQ(Tree(Remote()), (std::vector<std::string>{"other/", "other/keep.txt"}));
    EXPECT_TRUE(m_host.Messages().empty()) << ::testing::PrintToString(m_host.Messages());
}

// ---- names from a hostile server ----

TEST(JobGuard, NothingIsWrittenOutsideTheDestination)
{
    CReportRecorder report;
    CTempFolder temp;
    const fs::path dest = fs::path(temp.Path()) / "dest";
    const fs::path outside = fs::path(temp.Path()) / "outside";
    fs::create_directories(dest);
    fs::create_directories(outside);
    const auto line = [](const std::string& strName)
    { return "-rw-r--r--   1 ann      ann            5 Mar 05 14:07 " + strName + "\r\n"; };

    CScriptedServer server;
    server.Reply("220 hi").On("USER ann", "230 in").On("PWD", "257 \"/\"");
    server.Expect("PASV")
        .ReplyPassive()
        .AcceptData()
        .On("LIST /d", "150 here")
        .SendData(line("../../evil") + line("../outside/x") + line((outside / "abs").string()) + line("a/b") +
                  line("..") + line("ok.txt"))
        .CloseData()
        .Reply("226 done");
    server.On("TYPE I", "200 ok")
        .Expect("PASV")
        .ReplyPassive()
        .AcceptData()
        .On("RETR /d/ok.txt", "150 here")
        .SendData("hello")
        .CloseData()
        .Reply("226 done");
    server.Start();
    CTestClient client;
    ASSERT_TRUE(client.LogOnTo(server.Port()));

    auto pList = std::make_unique<CTransferList>(CServerAccess(client, true));
    pList->Add(true, L"d", L"/d", 0, 0);
    // A caller's item named by a listing: the "open a remote file" case.
    pList->Add(false, L"../evil2", L"/evil2", 5, 0);
    CJobTestHost host;
    CEvent stop;
    RunJob(JOB_DOWNLOAD, std::move(pList), Wide(dest), host, stop);

    EXPECT_TRUE(server.WaitDone());
    EXPECT_TRUE(server.Errors().empty()) << ::testing::PrintToString(server.Errors());
    EXPECT_EQ(Tree(temp.Path()), (std::vector<std::string>{"dest/", "dest/d/", "dest/d/ok.txt", "outside/"}));
    EXPECT_EQ(ReadFile(dest / "d/ok.txt"), "hello");
    // Named once, all of them, and the rest of the job went on.
    ASSERT_EQ(host.Messages().size(), 1u);
    for (const std::wstring& strName :
         {std::wstring(L"\"../evil2\""), std::wstring(L"\"../../evil\" in /d"), std::wstring(L"\"../outside/x\" in /d"),
          L"\"" + Wide(outside / "abs") + L"\" in /d", std::wstring(L"\"a/b\" in /d")})
        EXPECT_NE(host.Messages()[0].find(strName), std::wstring::npos) << LocalBytesFromWide(strName);
    EXPECT_EQ(host.Ends(), std::vector<bool>{true});
}

TEST(JobGuard, ADeleteNamesTheEntriesItCouldNotDeleteAsNotDeleted)
{
    CReportRecorder report;
    CScriptedServer server;
    server.Reply("220 hi").On("USER ann", "230 in").On("PWD", "257 \"/\"");
    const auto list = [&](const std::string& strPath, const std::string& strLines)
    {
        server.Expect("PASV")
            .ReplyPassive()
            .AcceptData()
            .On("LIST " + strPath, "150 here")
            .SendData(strLines)
            .CloseData()
            .Reply("226 done");
    };
    list("/d", "-rw-r--r--   1 ann      ann            5 Mar 05 14:07 a/b\r\n");
    server.On("RMD /d", "550 Directory not empty");
    server.Start();
    CTestClient client;
    ASSERT_TRUE(client.LogOnTo(server.Port()));

    auto pList = std::make_unique<CTransferList>(CServerAccess(client, true));
    pList->Add(true, L"d", L"/d", 0, 0);
    CJobTestHost host;
    CEvent stop;
    RunJob(JOB_DELETE_REMOTE, std::move(pList), L"/", host, stop);

    EXPECT_TRUE(server.WaitDone());
    EXPECT_TRUE(server.Errors().empty()) << ::testing::PrintToString(server.Errors());
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_NE(host.Messages()[0].find(L"They were not deleted:\n\"a/b\" in /d"), std::wstring::npos)
        << LocalBytesFromWide(host.Messages()[0]);
    EXPECT_EQ(host.Messages()[0].find(L"local files"), std::wstring::npos);
}

// ---- names that are not UTF-8 ----

// A name goes from the server to the local disk and back to the server as the bytes it came as: UTF-8, a
// Latin-1 name that is no UTF-8, and a name whose UTF-8 spells one of the characters that stand for such bytes.
// Automatic and UTF-8 sites keep the server's bytes on disk as well; a Latin-1 site reads each byte as its
// character, which is what the local name then holds (in UTF-8).
TEST(JobNames, GoToDiskAndBackToTheServerByteForByte)
{
    const std::string kLatin1 = "caf\xe9.txt";
    const std::string kUtf8 = "Gr\xc3\xbc\xc3\x9f"
                              "e.txt";
    const std::string kEscapeChar = "\xef\x9f\xa9.txt";
    const struct
    {
        const char* pszCase;
        nsFTP::ECharset eCharset;
        std::vector<std::string> vOnDisk; // the local names of kLatin1, kUtf8 and kEscapeChar
    } kCases[] = {
        {"automatic", nsFTP::ECharset::Auto, {kLatin1, kUtf8, kEscapeChar}},
        {"UTF-8", nsFTP::ECharset::Utf8, {kLatin1, kUtf8, kEscapeChar}},
        {"Latin-1",
         nsFTP::ECharset::Latin1,
         {"caf\xc3\xa9.txt",
          "Gr\xc3\x83\xc2\xbc\xc3\x83\xc2\x9f"
          "e.txt",
          "\xc3\xaf\xc2\x9f\xc2\xa9.txt"}},
    };
    const auto line = [](const std::string& strName)
    { return "-rw-r--r--   1 ann      ann            1 Mar 05 14:07 " + strName + "\r\n"; };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszCase);
        CReportRecorder report;
        CTempFolder local;
        CScriptedServer server;
        server.Reply("220 hi").On("USER ann", "230 in");
        if (c.eCharset == nsFTP::ECharset::Utf8) server.On("OPTS UTF8 ON", "200 ok");
        server.On("PWD", "257 \"/\"");
        server.Expect("PASV")
            .ReplyPassive()
            .AcceptData()
            .On("LIST /d", "150 here")
            .SendData(line(kLatin1) + line(kUtf8) + line(kEscapeChar))
            .CloseData()
            .Reply("226 done");
        server.On("TYPE I", "200 ok");
        for (const std::string& strName : {kLatin1, kUtf8, kEscapeChar})
            server.Expect("PASV")
                .ReplyPassive()
                .AcceptData()
                .On("RETR /d/" + strName, "150 here")
                .SendData("x")
                .CloseData()
                .Reply("226 done");
        // And up again: the destination's listing (which has one of them already), its folder, each file.
        server.On("TYPE A N", "200 ok")
            .Expect("PASV")
            .ReplyPassive()
            .AcceptData()
            .On("LIST /up", "150 here")
            .SendData(line(kLatin1))
            .CloseData()
            .Reply("226 done");
        server.On("MKD /up", "550 exists").On("TYPE I", "200 ok");
        // Each beside its target first, then renamed over it.
        for (const std::string& strName : {kLatin1, kUtf8, kEscapeChar})
            server.On("SIZE /up/" + strName + ".partial", "550 no such file")
                .Expect("PASV")
                .ReplyPassive()
                .AcceptData()
                .On("STOR /up/" + strName + ".partial", "150 go on")
                .ReceiveData()
                .Reply("226 stored")
                .On("RNFR /up/" + strName + ".partial", "350 go on")
                .On("RNTO /up/" + strName, "250 renamed");
        server.Start();
        CTestClient client;
        nsFTP::CLogonParameters logon;
        logon.m_strHost = L"127.0.0.1";
        logon.m_nPort = server.Port();
        logon.m_strUser = L"ann";
        logon.m_eCharset = c.eCharset;
        ASSERT_TRUE(client.LogOn(logon, 5));

        CJobTestHost host;
        CEvent stop;
        auto pDown = std::make_unique<CTransferList>(CServerAccess(client, true));
        pDown->Add(true, L"d", L"/d", 0, 0);
        RunJob(JOB_DOWNLOAD, std::move(pDown), Wide(local.Path()), host, stop);
        std::vector<std::string> vExpected{"d/"};
        for (const std::string& strName : c.vOnDisk)
            vExpected.push_back("d/" + strName);
        std::sort(vExpected.begin(), vExpected.end());
        EXPECT_EQ(Tree(local.Path()), vExpected);

        auto pUp = std::make_unique<CTransferList>(CServerAccess(client, true));
        for (const std::string& strName : c.vOnDisk)
        {
            const fs::path path = fs::path(local.Path()) / "d" / strName;
            pUp->Add(false, Wide(path.filename()), Wide(path), 1, 0);
        }
        RunJob(JOB_UPLOAD, std::move(pUp), L"/up", host, stop);

        EXPECT_TRUE(server.WaitDone());
        EXPECT_TRUE(server.Errors().empty()) << ::testing::PrintToString(server.Errors());
        EXPECT_EQ(server.DataReceived(), "xxx");
        EXPECT_TRUE(host.Messages().empty()) << ::testing::PrintToString(host.Messages());
        EXPECT_TRUE(report.Errors().empty()) << ::testing::PrintToString(report.Errors());
        EXPECT_EQ(host.Ends(), (std::vector<bool>{true, true}));
        // The local name and the server's are the same name: the user is asked before it is replaced.
        ASSERT_EQ(host.Questions().size(), 1u);
        EXPECT_EQ(nsFTP::ReadableName(host.Questions()[0].strName), L"caf\u00e9.txt");
    }
}

} // namespace
