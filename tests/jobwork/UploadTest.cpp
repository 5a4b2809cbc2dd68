// Where an upload writes on the server: beside the target, renamed over it only when whole, straight to the target
// on a server whose rename will not replace a file; and what a cancelled upload counts. Against the scripted
// server, where the exact commands and bytes matter.

#include "JobFixture.h"

#include "jobs/work/PartialFile.h"
#include "jobs/work/UploadNotes.h"

#include "fixtures/FtpdProcess.h"
#include "fixtures/ScriptedServer.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace
{

using namespace nsJobTest;
using nsTest::CScriptedServer;
using nsTest::WriteFile;

// A scripted server up to the point where an upload to /up begins: logon, the destination's (empty) listing and
// its folder.
void ScriptUpToUpload(CScriptedServer& server)
{
    server.Reply("220 hi").On("USER ann", "230 in").On("PWD", "257 \"/\"");
    server.Expect("PASV").ReplyPassive().AcceptData().On("LIST /up", "150 here").CloseData().Reply("226 done");
    server.On("MKD /up", "550 exists");
}

bool LogOnTo(CTestClient& client, const CScriptedServer& server)
{
    nsFTP::CLogonParameters logon;
    logon.m_strHost = L"127.0.0.1";
    logon.m_nPort = server.Port();
    logon.m_strUser = L"ann";
    return client.LogOn(logon, 5);
}

std::string ServerName(const CScriptedServer& server)
{
    return "ann@127.0.0.1:" + std::to_string(server.Port());
}

// A server that will not rename over an existing file: the first upload learns it (RNTO refused), sends the file
// again straight to the target and removes what it left beside it; later uploads to that server go straight to
// their targets. Where such a direct upload fails, the message says the server's file is incomplete.
TEST(Upload, ServerWhoseRenameKeepsTheTarget)
{
    const std::string strF(1000, 'f');
    const std::string strG(700, 'g');
    const struct
    {
        const char* pszCase;
        bool fKnownBefore; // an earlier job of this run has learnt it
        const char* pszDirectReply;
        EItemResult eFirst;
    } kCases[] = {
        {"learnt by the first upload", false, "226 stored", EItemResult::Done},
        {"known, the direct upload fails", true, "451 Local error: disk full.", EItemResult::Failed},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszCase);
        CReportRecorder report;
        CTempFolder temp;
        WriteFile(fs::path(temp.Path()) / "f.bin", strF);
        WriteFile(fs::path(temp.Path()) / "g.bin", strG);
        CScriptedServer server;
        ScriptUpToUpload(server);
        server.On("TYPE I", "200 ok");
        if (!c.fKnownBefore)
        {
            server.On("SIZE /up/f.bin.partial", "550 no such file").Expect("PASV").ReplyPassive().AcceptData();
            server.On("STOR /up/f.bin.partial", "150 go on").ReceiveData().Reply("226 stored");
            server.On("RNFR /up/f.bin.partial", "350 go on").On("RNTO /up/f.bin", "553 File exists.");
            server.On("DELE /up/f.bin.partial", "250 deleted");
        }
        server.Expect("PASV").ReplyPassive().AcceptData();
        server.On("STOR /up/f.bin", "150 go on").ReceiveData().Reply(c.pszDirectReply);
        if (c.eFirst == EItemResult::Done)
        {
            server.Expect("PASV").ReplyPassive().AcceptData();
            server.On("STOR /up/g.bin", "150 go on").ReceiveData().Reply("226 stored");
        }
        CUploadNotes::Instance().SetRenameReplaces(ServerName(server),
                                                   c.fKnownBefore ? ERenameReplaces::No : ERenameReplaces::Unknown);
        server.Start();
        CTestClient client;
        ASSERT_TRUE(LogOnTo(client, server));

        CJobTestHost host;
        CEvent stop;
        auto pList = std::make_unique<CTransferList>(CServerAccess(client, true));
        pList->Add(false, L"f.bin", Wide(fs::path(temp.Path()) / "f.bin"), strF.size(), 0);
        pList->Add(false, L"g.bin", Wide(fs::path(temp.Path()) / "g.bin"), strG.size(), 0);
        RunJob(JOB_UPLOAD, std::move(pList), L"/up", host, stop);

        EXPECT_TRUE(server.WaitDone());
        EXPECT_TRUE(server.Errors().empty()) << ::testing::PrintToString(server.Errors());
        EXPECT_EQ(CUploadNotes::Instance().RenameReplaces(ServerName(server)), ERenameReplaces::No);
        ASSERT_EQ(host.Results().size(), 2u);
        EXPECT_EQ(host.Results()[0].eResult, c.eFirst);
        if (c.eFirst == EItemResult::Done)
        {
            EXPECT_EQ(host.Results()[1].eResult, EItemResult::Done);
            EXPECT_TRUE(server.DataReceived() == strF + strF + strG);
            EXPECT_TRUE(host.Messages().empty()) << ::testing::PrintToString(host.Messages());
        }
        else
        {
            ASSERT_EQ(host.Messages().size(), 1u);
            EXPECT_NE(host.Messages()[0].find(L"The file on the server is incomplete"), std::wstring::npos)
                << ::testing::PrintToString(host.Messages());
        }
    }
}

// A Cancel while the server reads nothing: the figure shown is what the system took for the server, which the
// server then receives, to the byte; what waited in the client's own buffer is neither counted nor sent.
TEST(Upload, CancelCountsWhatTheSystemTook)
{
    CReportRecorder report;
    CTempFolder temp;
    const std::string strContent = Pattern(24 * 1024 * 1024);
    WriteFile(fs::path(temp.Path()) / "f.bin", strContent);
    CEvent stop;
    std::atomic<bool> fStopped{false};

    CScriptedServer server;
    ScriptUpToUpload(server);
    server.On("TYPE I", "200 ok").On("SIZE /up/f.bin.partial", "550 no such file");
    server.Expect("PASV").ReplyPassive().AcceptData().On("STOR /up/f.bin.partial", "150 go on");
    // Reads nothing until the Cancel; then everything that reached this side.
    server.Do(
        [&](CScriptedServer&)
        {
            for (int n = 0; n < 1000 && !fStopped; ++n)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
    server.ReceiveData().On("ABOR", "226 Abort successful").On("NOOP", "200 ok");
    server.Start();
    CTestClient client;
    ASSERT_TRUE(LogOnTo(client, server));

    CJobTestHost host;
    // The client's buffers are full once the count stands still.
    std::thread watcher(
        [&]
        {
            std::uint64_t nLast = 0;
            auto since = std::chrono::steady_clock::now();
            const auto deadline = since + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < deadline)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                const std::vector<std::uint64_t> v = host.Progress();
                const std::uint64_t nNow = v.empty() ? 0 : v.back();
                if (nNow != nLast)
                {
                    nLast = nNow;
                    since = std::chrono::steady_clock::now();
                }
                else if (nNow > 0 && std::chrono::steady_clock::now() - since > std::chrono::milliseconds(300))
                {
                    break;
                }
            }
            stop.Set();
            fStopped = true;
        });
    auto pList = std::make_unique<CTransferList>(CServerAccess(client, true));
    pList->Add(false, L"f.bin", Wide(fs::path(temp.Path()) / "f.bin"), strContent.size(), 0);
    RunJob(JOB_UPLOAD, std::move(pList), L"/up", host, stop);
    watcher.join();

    EXPECT_TRUE(server.WaitDone());
    EXPECT_TRUE(server.Errors().empty()) << ::testing::PrintToString(server.Errors());
    ASSERT_EQ(host.Results().size(), 1u);
    EXPECT_EQ(host.Results()[0].eResult, EItemResult::Cancelled);
    ASSERT_FALSE(host.Progress().empty());
    // Stopped in the middle, not at the end.
    ASSERT_LT(server.DataReceived().size(), strContent.size());
    EXPECT_EQ(host.Progress().back(), server.DataReceived().size());
    EXPECT_TRUE(server.DataReceived() == strContent.substr(0, server.DataReceived().size()));
}

} // namespace

namespace
{

using namespace nsJobTest;

// proftpd and pure-ftpd as they are: a Cancel leaves the server's old file whole, Resume goes on from the file
// beside it, and the rename at the end replaces the old file (both servers let RNTO name an existing file).
class RealUpload : public ::testing::TestWithParam<const char*>
{
};

TEST_P(RealUpload, CancelKeepsTheOldFileAndRenameReplacesIt)
{
    std::unique_ptr<nsTest::CFtpdProcess> pServer;
    if (std::string(GetParam()) == "proftpd")
        pServer = std::make_unique<nsTest::CProftpdServer>();
    else
        pServer = std::make_unique<nsTest::CPureFtpdServer>();
    if (!pServer->Start())
    {
        EXPECT_FALSE(nsTest::TestServersRequired()) << GetParam() << " does not start: " << pServer->Error();
        GTEST_SKIP() << GetParam() << " cannot run here: " << pServer->Error();
    }
    CReportRecorder report;
    CTempFolder temp;
    const std::string strContent = Pattern(1024 * 1024 + 7);
    const std::string strOld(200 * 1024, 'o');
    const fs::path local = fs::path(temp.Path()) / "f.bin";
    nsTest::WriteFile(local, strContent);
    pServer->WriteFile("f.bin", strOld);
    CTestClient client;
    nsFTP::CLogonParameters logon = nsTest::LoopbackLogon(pServer->Port());
    logon.m_fExtensions = true;
    ASSERT_TRUE(client.LogOn(logon, 5));
    const auto List = [&]
    {
        auto pList = std::make_unique<CTransferList>(CServerAccess(client, true));
        pList->Add(false, L"f.bin", Wide(local), strContent.size(), 0);
        return pList;
    };

    CJobTestHost first;
    CEvent stopFirst;
    first.fnOnProgress = [&](std::uint64_t nDone)
    {
        if (nDone >= 300 * 1024) stopFirst.Set();
    };
    RunJob(JOB_UPLOAD, List(), L"/", first, stopFirst);
    ASSERT_EQ(first.Results().size(), 1u);
    EXPECT_EQ(first.Results()[0].eResult, EItemResult::Cancelled);
    EXPECT_TRUE(pServer->ReadFile("f.bin") == strOld);
    const std::string strArrived = pServer->ReadFile("f.bin.partial");
    EXPECT_LE(strArrived.size(), first.Progress().back());

    CJobTestHost second;
    second.fnAnswer = [](const CReplaceQuestion&) { return EReplaceAnswer::Resume; };
    CEvent stop;
    RunJob(JOB_UPLOAD, List(), L"/", second, stop);
    ASSERT_EQ(second.Questions().size(), 1u);
    EXPECT_TRUE(second.Questions()[0].fCanResume);
    ASSERT_EQ(second.Results().size(), 1u);
    EXPECT_EQ(second.Results()[0].eResult, EItemResult::Done) << ::testing::PrintToString(second.Messages());
    // proftpd as installed refuses REST before STOR ("451 Append/Restart not permitted"): the file is sent whole.
    if (std::string(GetParam()) != "proftpd")
    {
        EXPECT_EQ(second.Results()[0].nResumedAt, strArrived.size());
    }
    EXPECT_TRUE(pServer->ReadFile("f.bin") == strContent);
    EXPECT_FALSE(fs::exists(fs::path(pServer->Root()) / "f.bin.partial"));
    EXPECT_NE(CUploadNotes::Instance().RenameReplaces(PartialServerName(logon)), ERenameReplaces::No);
}

INSTANTIATE_TEST_SUITE_P(Servers, RealUpload, ::testing::Values("proftpd", "pure_ftpd"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
