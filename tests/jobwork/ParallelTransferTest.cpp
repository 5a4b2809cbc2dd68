// Trees over several connections to one server, against real servers: every byte arrives, a server that allows
// one connection still gets the whole job without a word, a Cancel stops every connection and leaves no cut file
// under its final name, and failures on two connections make one report.

#include "JobFixture.h"

#include "jobs/work/ExtraLogon.h"

#include "fixtures/CertificateQuestionRecorder.h"
#include "fixtures/FtpdProcess.h"
#include "fixtures/ScriptedServer.h"
#include "fixtures/TestCertificate.h"
#include "fixtures/VsftpdServer.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <set>

namespace
{

using namespace nsJobTest;

constexpr int kConnections = 3;

enum class EServer
{
    Pyftpdlib,
    Proftpd,
    PureFtpd,
    VsftpdTls,
};

std::string ServerName(const ::testing::TestParamInfo<EServer>& info)
{
    switch (info.param)
    {
    case EServer::Pyftpdlib:
        return "Pyftpdlib";
    case EServer::Proftpd:
        return "Proftpd";
    case EServer::PureFtpd:
        return "PureFtpd";
    case EServer::VsftpdTls:
        return "VsftpdTls";
    }
    return "Unknown";
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file below folder by its path relative to it, with its bytes.
std::map<std::string, std::string> Files(const fs::path& folder)
{
    std::map<std::string, std::string> map;
    if (!fs::exists(folder)) return map;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) map[fs::relative(entry.path(), folder).string()] = ReadAll(entry.path());
    return map;
}

// A dozen small files of random bytes in three levels, one of them empty; readable by any server's user.
void MakeTree(const fs::path& root, std::size_t nBigSize = 0)
{
    std::mt19937 random(20261213);
    const std::vector<std::string> vNames = {
        "a.bin",     "b.bin",         "c.bin",         "d.bin",         "empty", "one/e.bin", "one/f.bin",
        "one/g.bin", "one/two/h.bin", "one/two/i.bin", "one/two/j.bin", "k.bin", "l.bin"};
    for (std::size_t n = 0; n < vNames.size(); ++n)
    {
        const fs::path path = root / vNames[n];
        fs::create_directories(path.parent_path());
        std::string strBytes(vNames[n] == "empty" ? 0 : (nBigSize != 0 ? nBigSize : 500 + n * 397), '\0');
        for (char& c : strBytes)
            c = static_cast<char>(random());
        std::ofstream(path, std::ios::binary) << strBytes;
    }
    for (const auto& entry : fs::recursive_directory_iterator(root))
        fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all : fs::perms(0644));
    fs::permissions(root, fs::perms::all);
}

// Runs the job on a worker thread with up to kConnections connections, the further ones logged on like client.
struct CParallelRun
{
    std::atomic<int> nTried{0};
    std::atomic<int> nOpened{0};
    std::chrono::steady_clock::time_point ended;

    void Run(nsFTP::CFTPClient& client, int nKind, std::unique_ptr<CTransferList> pList,
             const std::wstring& strDestination, CJobTestHost& host, const CEvent& stop)
    {
        const CExtraLogon::CModel model = CExtraLogon::ModelOf(client, true);
        std::thread worker(
            [&]
            {
                CTransferJob job(nKind, std::move(pList), strDestination, host, stop);
                job.UseExtraConnections(
                    [&](const nsSocket::CCancelSignal& cancel) -> std::unique_ptr<IJobConnection>
                    {
                        ++nTried;
                        std::unique_ptr<CExtraLogon> pLogon = CExtraLogon::Open(model, cancel);
                        if (pLogon) ++nOpened;
                        return pLogon;
                    },
                    kConnections - 1);
                job.Run();
                ended = std::chrono::steady_clock::now();
            });
        worker.join();
    }
};

// A real server with the tree below a folder "upload" that its user may write to, and a client logged on as the
// program would.
class ParallelTree : public ::testing::TestWithParam<EServer>
{
protected:
    void SetUp() override { StartServer(GetParam()); }

    void StartServer(EServer eServer, const nsTest::CFtpdOptions& options = {})
    {
        nsFTP::CLogonParameters logon = nsTest::LoopbackLogon(0);
        logon.m_fExtensions = true;
        switch (eServer)
        {
        case EServer::Pyftpdlib:
            ASSERT_TRUE(m_pyftpd.Start()) << m_pyftpd.Error();
            m_strRoot = m_pyftpd.Root();
            logon.m_nPort = m_pyftpd.Port();
            break;
        case EServer::Proftpd:
        case EServer::PureFtpd:
            m_pFtpd = eServer == EServer::Proftpd ? std::unique_ptr<nsTest::CFtpdProcess>(new nsTest::CProftpdServer)
                                                  : std::unique_ptr<nsTest::CFtpdProcess>(new nsTest::CPureFtpdServer);
            if (!m_pFtpd->Start(options))
            {
                if (nsTest::TestServersRequired()) FAIL() << m_pFtpd->Error();
                GTEST_SKIP() << m_pFtpd->Name() << " cannot run here: " << m_pFtpd->Error();
            }
            m_strRoot = m_pFtpd->Root();
            logon.m_nPort = m_pFtpd->Port();
            break;
        case EServer::VsftpdTls:
            ASSERT_TRUE(m_certificate.Create(m_certFolder.Path(), "vsftpd")) << m_certificate.Error();
            if (!m_vsftpd.Start(m_certificate.CertFile(), m_certificate.KeyFile()))
                GTEST_SKIP() << "vsftpd cannot run here: " << m_vsftpd.Error();
            m_strRoot = m_vsftpd.Root();
            logon.m_nPort = m_vsftpd.Port();
            logon.m_strUser = L"anonymous";
            logon.m_strPassword = L"anonymous@user.net";
            logon.m_eEncryption = nsFTP::EEncryption::Required;
            break;
        }
        fs::create_directories(Upload());
        fs::permissions(Upload(), fs::perms::all);
        // The fixture's own probe of the port may still count as a connection for a moment.
        bool fLoggedOn = m_client.LogOn(logon, 5);
        for (int n = 0; n < 40 && !fLoggedOn && options.nMaxPerAddress > 0; ++n)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            fLoggedOn = m_client.LogOn(logon, 5);
        }
        ASSERT_TRUE(fLoggedOn) << ::testing::PrintToString(m_report.Errors());
        m_report.Clear();
    }

    fs::path Upload() const { return fs::path(m_strRoot) / "upload"; }
    fs::path Local() const { return m_local.Path(); }

    // Runs the job with up to kConnections connections, the further ones logged on like m_client.
    void Run(int nKind, std::unique_ptr<CTransferList> pList, const std::wstring& strDestination,
             CJobTestHost* pHost = nullptr)
    {
        m_run.nTried = 0;
        m_run.nOpened = 0;
        m_run.Run(m_client, nKind, std::move(pList), strDestination, pHost != nullptr ? *pHost : m_host, m_stop);
    }
    std::unique_ptr<CTransferList> ListOf(bool fRemote, const fs::path& local, const std::wstring& strRemote)
    {
        auto pList = std::make_unique<CTransferList>(CServerAccess(m_client, true));
        if (fRemote)
            pList->Add(true, strRemote.substr(strRemote.rfind(L'/') + 1), strRemote, 0, 0);
        else
            pList->Add(true, Wide(local.filename()), Wide(local), 0, 0);
        return pList;
    }
    // Holds the job at its first progress until the further connections have logged on (at most 5 s): a small
    // tree may otherwise be done on the first before they are.
    void WaitForAllAtFirstProgress(CJobTestHost& host)
    {
        host.fnOnProgress = [this, fWaited = false](std::uint64_t) mutable
        {
            if (fWaited) return;
            fWaited = true;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (m_run.nOpened.load() < kConnections - 1 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        };
    }
    std::size_t Count(EItemResult eResult) const
    {
        std::size_t n = 0;
        for (const CItemResult& result : m_host.Results())
            n += result.eResult == eResult ? 1 : 0;
        return n;
    }

    CReportRecorder m_report;
    CPyFtpServer m_pyftpd;
    std::unique_ptr<nsTest::CFtpdProcess> m_pFtpd;
    CTempFolder m_certFolder;
    nsTest::CTestCertificate m_certificate;
    nsTest::CVsftpdServer m_vsftpd;
    nsTest::CCertificateQuestionRecorder m_question{nsFTP::ECertificateAnswer::AcceptOnce};
    std::string m_strRoot;
    CTestClient m_client;
    CTempFolder m_local;
    CJobTestHost m_host;
    CEvent m_stop;
    CParallelRun m_run;
};

// Down over three connections, and back up over three into a new folder: byte for byte both ways, one progress
// count that ends at the whole tree, and no word from any connection.
TEST_P(ParallelTree, MovesEveryByteBothWays)
{
    MakeTree(Upload() / "tree");
    const auto mapServer = Files(Upload() / "tree");
    ASSERT_EQ(mapServer.size(), 13u);
    std::uint64_t nBytes = 0;
    for (const auto& [strName, strBytes] : mapServer)
        nBytes += strBytes.size();

    WaitForAllAtFirstProgress(m_host);
    Run(JOB_DOWNLOAD, ListOf(true, {}, L"/upload/tree"), Wide(Local()));
    EXPECT_EQ(m_run.nOpened.load(), kConnections - 1) << "the further connections logged on";
    EXPECT_EQ(Files(Local() / "tree"), mapServer);
    EXPECT_EQ(Count(EItemResult::Done), mapServer.size());
    EXPECT_TRUE(m_host.Reports().empty()) << ::testing::PrintToString(m_host.Messages());
    ASSERT_FALSE(m_host.Progress().empty());
    EXPECT_EQ(m_host.Progress().back(), nBytes);

    CJobTestHost up;
    WaitForAllAtFirstProgress(up);
    Run(JOB_UPLOAD, ListOf(false, Local() / "tree", {}), L"/upload/back", &up);
    EXPECT_EQ(m_run.nOpened.load(), kConnections - 1);
    EXPECT_EQ(Files(Upload() / "back" / "tree"), mapServer) << "folders made before their files, every byte there";
    EXPECT_EQ(up.Results().size(), mapServer.size());
    for (const CItemResult& result : up.Results())
        EXPECT_EQ(result.eResult, EItemResult::Done) << LocalBytesFromWide(result.strPath);
    EXPECT_TRUE(up.Reports().empty()) << ::testing::PrintToString(up.Messages());
    EXPECT_TRUE(m_report.Errors().empty()) << ::testing::PrintToString(m_report.Errors());
    // The certificate the user accepted once stands for the job's further connections: asked once, at the logon.
    EXPECT_EQ(m_question.Asked().size(), GetParam() == EServer::VsftpdTls ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Servers, ParallelTree,
                         ::testing::Values(EServer::Pyftpdlib, EServer::Proftpd, EServer::PureFtpd, EServer::VsftpdTls),
                         ServerName);

// A server that allows one connection per address refuses the further logons (proftpd with 530, pure-ftpd with
// 421): the job does it all on the one it has, and nobody hears of the refusals.
class ParallelOneAllowed : public ParallelTree
{
protected:
    void SetUp() override
    {
        nsTest::CFtpdOptions options;
        options.nMaxPerAddress = 1;
        StartServer(GetParam(), options);
    }
};

TEST_P(ParallelOneAllowed, DoesTheJobOnOneWithoutAWord)
{
    MakeTree(Upload() / "tree");
    Run(JOB_DOWNLOAD, ListOf(true, {}, L"/upload/tree"), Wide(Local()));
    EXPECT_EQ(m_run.nTried.load(), kConnections - 1);
    EXPECT_EQ(m_run.nOpened.load(), 0);
    EXPECT_EQ(Files(Local() / "tree"), Files(Upload() / "tree"));
    EXPECT_TRUE(m_host.Reports().empty()) << ::testing::PrintToString(m_host.Messages());
    EXPECT_TRUE(m_report.Errors().empty()) << ::testing::PrintToString(m_report.Errors());
    EXPECT_EQ(m_host.Ends(), std::vector<bool>{true});
}

INSTANTIATE_TEST_SUITE_P(Servers, ParallelOneAllowed, ::testing::Values(EServer::Proftpd, EServer::PureFtpd),
                         ServerName);

// pure-ftpd sending downloads at 64 KiB/s, so that every connection is in the middle of a file.
class ParallelSlow : public ParallelTree
{
protected:
    void SetUp() override
    {
        nsTest::CFtpdOptions options;
        options.nDownloadKiBPerSecond = 64;
        StartServer(EServer::PureFtpd, options);
        if (IsSkipped()) return;
        MakeTree(Upload() / "tree", 192 * 1024);
    }
    // Calls fnAct once, when kConnections files have begun and none has ended.
    void WhenAllBusy(std::function<void()> fnAct)
    {
        m_host.fnOnProgress = [this, fnAct = std::move(fnAct), fDone = false](std::uint64_t) mutable
        {
            if (fDone || m_host.Items().size() < kConnections || !m_host.Results().empty()) return;
            fDone = true;
            fnAct();
        };
    }
};

TEST_F(ParallelSlow, CancelEndsEveryConnectionAndLeavesNoCutFile)
{
    std::chrono::steady_clock::time_point cancelled;
    WhenAllBusy(
        [&]
        {
            cancelled = std::chrono::steady_clock::now();
            m_stop.Set();
        });
    Run(JOB_DOWNLOAD, ListOf(true, {}, L"/upload/tree"), Wide(Local()));
    ASSERT_NE(cancelled, std::chrono::steady_clock::time_point{}) << "three files never ran at once";
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(m_run.ended - cancelled);
    std::cout << "job ended " << elapsed.count() << " ms after the Cancel\n";
    // Bounded, not timed: three connections each owe an abort; far less than the files' remaining seconds.
    EXPECT_LT(elapsed, std::chrono::milliseconds(1500));
    EXPECT_EQ(Count(EItemResult::Done), 0u);
    EXPECT_EQ(Count(EItemResult::Cancelled), static_cast<std::size_t>(kConnections));
    // What arrived waits under a partial name; no final name holds a cut file.
    const auto mapServer = Files(Upload() / "tree");
    for (const auto& [strName, strBytes] : Files(Local() / "tree"))
    {
        if (mapServer.count(strName) != 0)
        {
            EXPECT_EQ(strBytes, mapServer.at(strName)) << strName;
        }
    }
    EXPECT_TRUE(m_host.Reports().empty()) << ::testing::PrintToString(m_host.Messages());
}

// The server goes away while two connections are each in a file: both failures, in one report.
TEST_F(ParallelSlow, FailuresOnTwoConnectionsMakeOneReport)
{
    WhenAllBusy([&] { m_pFtpd->Stop(); });
    Run(JOB_DOWNLOAD, ListOf(true, {}, L"/upload/tree"), Wide(Local()));
    ASSERT_EQ(m_host.Reports().size(), 1u);
    EXPECT_GE(m_host.Failures().size(), 2u) << ::testing::PrintToString(m_host.Messages());
    EXPECT_EQ(Count(EItemResult::Failed), m_host.Failures().size());
    std::set<std::wstring> setNames;
    for (const nsFTP::CFailure& failure : m_host.Failures())
        EXPECT_TRUE(setNames.insert(failure.strName).second) << "named twice: " << LocalBytesFromWide(failure.strName);
    EXPECT_EQ(m_host.Ends(), std::vector<bool>{true});
}

// A server that takes further connections in but never greets them (the scripted one serves one at a time): the
// job does its files on the first and ends when they are done, not when the further logons time out.
TEST(ParallelScripted, ServerThatNeverGreetsDoesNotHoldTheJob)
{
    CReportRecorder report;
    CTempFolder local;
    nsTest::CScriptedServer server;
    server.Reply("220 hi").On("USER ann", "230 in").On("PWD", "257 \"/\"").On("TYPE I", "200 ok");
    for (const char* pszName : {"a", "b"})
    {
        server.Expect("PASV").ReplyPassive().AcceptData().On(std::string("RETR /") + pszName, "150 here");
        server.SendData(std::string(1000, *pszName)).CloseData().Reply("226 done");
    }
    server.Start();
    CTestClient client;
    ASSERT_TRUE(client.LogOnTo(server.Port()));
    auto pList = std::make_unique<CTransferList>(CServerAccess(client, true));
    pList->Add(false, L"a", L"/a", 1000, 0);
    pList->Add(false, L"b", L"/b", 1000, 0);
    CJobTestHost host;
    CEvent stop;
    CParallelRun run;
    const auto started = std::chrono::steady_clock::now();
    run.Run(client, JOB_DOWNLOAD, std::move(pList), Wide(local.Path()), host, stop);
    EXPECT_TRUE(server.WaitDone());
    EXPECT_EQ(run.nOpened.load(), 0);
    // Bounded by the logon's time-out (5 s) otherwise.
    EXPECT_LT(run.ended - started, std::chrono::seconds(3));
    EXPECT_EQ(Files(local.Path()),
              (std::map<std::string, std::string>{{"a", std::string(1000, 'a')}, {"b", std::string(1000, 'b')}}));
    EXPECT_TRUE(host.Reports().empty()) << ::testing::PrintToString(host.Messages());
    EXPECT_TRUE(report.Errors().empty()) << ::testing::PrintToString(report.Errors());
}

} // namespace
