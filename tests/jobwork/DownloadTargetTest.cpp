// Where a download writes: never through a link it did not make, never into anything but a file, and never over
// the user's existing copy before the new one has arrived whole.

#include "JobFixture.h"

#include "fixtures/ScriptedServer.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{

using namespace nsJobTest;
using nsTest::CScriptedServer;
using nsTest::ReadFile;
using nsTest::Tree;
using nsTest::WriteFile;

mode_t ModeOf(const fs::path& path)
{
    struct stat st
    {
    };
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Sets the umask for the test's lifetime.
class CUmask
{
public:
    explicit CUmask(mode_t nMask) : m_nOld(::umask(nMask)) {}
    ~CUmask() { ::umask(m_nOld); }
    CUmask(const CUmask&) = delete;
    CUmask& operator=(const CUmask&) = delete;

private:
    mode_t m_nOld;
};

// dest/a.txt -> outside/victim, dest/d -> outside/dir; inside a picked folder that exists at the destination,
// top/f.txt -> outside/victim2 and top/sub -> outside/dir2. Nothing outside may change; links to files are
// replaced as names, links to folders are never entered and are named to the user.
TEST_F(Job, LinksAtTheDestinationAreNeverWrittenThrough)
{
    const fs::path dest = Local() / "dest";
    const fs::path outside = Local() / "outside";
    WriteFile(outside / "victim", "precious");
    WriteFile(outside / "victim2", "victim2");
    WriteFile(outside / "dir/keep", "keep");
    fs::create_directories(outside / "dir2");
    fs::create_directories(dest / "top");
    fs::create_symlink(outside / "victim", dest / "a.txt");
    fs::create_directory_symlink(outside / "dir", dest / "d");
    fs::create_symlink(outside / "victim2", dest / "top/f.txt");
    fs::create_directory_symlink(outside / "dir2", dest / "top/sub");

    m_server.WriteFile("a.txt", "new a");
    m_server.WriteFile("d/f.txt", "d f");
    m_server.WriteFile("top/f.txt", "top f");
    m_server.WriteFile("top/sub/g.txt", "top sub g");
    m_server.WriteFile("top/z.txt", "top z");

    auto pList = NewList();
    AddRemote(*pList, false, L"/a.txt", 5);
    AddRemote(*pList, true, L"/d", 0);
    AddRemote(*pList, true, L"/top", 0);
    Run(JOB_DOWNLOAD, std::move(pList), Wide(dest));

    EXPECT_EQ(Tree(outside), (std::vector<std::string>{"dir/", "dir/keep", "dir2/", "victim", "victim2"}));
    EXPECT_EQ(ReadFile(outside / "victim"), "precious");
    EXPECT_EQ(ReadFile(outside / "victim2"), "victim2");
    EXPECT_EQ(ReadFile(outside / "dir/keep"), "keep");

    EXPECT_FALSE(fs::is_symlink(dest / "a.txt"));
    EXPECT_EQ(ReadFile(dest / "a.txt"), "new a");
    EXPECT_FALSE(fs::is_symlink(dest / "top/f.txt"));
    EXPECT_EQ(ReadFile(dest / "top/f.txt"), "top f");
    EXPECT_EQ(ReadFile(dest / "top/z.txt"), "top z");
    EXPECT_TRUE(fs::is_symlink(dest / "d"));
    EXPECT_TRUE(fs::is_symlink(dest / "top/sub"));

    // The question shows the link as the link it is, not the victim; the folder link, which is left out, is not
    // asked about.
    std::vector<CReplaceQuestion> vQuestions = m_host.Questions();
    ASSERT_EQ(vQuestions.size(), 2u) << "a.txt and top";
    const auto a =
        std::find_if(vQuestions.begin(), vQuestions.end(), [](const auto& q) { return q.strName == L"a.txt"; });
    ASSERT_NE(a, vQuestions.end());
    EXPECT_TRUE(a->fLocalLink);
    EXPECT_EQ(a->strLocalLinkTarget, Wide(outside / "victim"));
    EXPECT_EQ(a->nLocalSize, static_cast<std::int64_t>((outside / "victim").string().size()));
    // The folder links are named, once, and the rest of the job went on.
    ASSERT_EQ(m_host.Messages().size(), 1u) << ::testing::PrintToString(m_host.Messages());
    for (const fs::path& link : {dest / "d", dest / "top/sub"})
        EXPECT_NE(m_host.Messages()[0].find(Wide(link)), std::wstring::npos) << link;
    EXPECT_EQ(m_host.Ends(), std::vector<bool>{true});
    EXPECT_TRUE(m_report.Errors().empty()) << ::testing::PrintToString(m_report.Errors());
}

// A FIFO where a file should go would block the job in open() for ever; a folder there cannot take the file.
TEST_F(Job, WhatIsNoFileAtTheDestinationIsLeftOutAndNamed)
{
    const fs::path dest = Local() / "dest";
    fs::create_directories(dest / "top/folder.txt");
    ASSERT_EQ(::mkfifo((dest / "pipe.txt").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dest / "top/pipe2.txt").c_str(), 0600), 0);
    m_server.WriteFile("pipe.txt", "p");
    m_server.WriteFile("b.txt", "b");
    m_server.WriteFile("top/pipe2.txt", "p2");
    m_server.WriteFile("top/folder.txt", "f");
    m_server.WriteFile("top/c.txt", "c");

    auto pList = NewList();
    AddRemote(*pList, false, L"/pipe.txt", 1);
    AddRemote(*pList, true, L"/top", 0);
    AddRemote(*pList, false, L"/b.txt", 1);
    {
        const CFifoWatchdog watch1(dest / "pipe.txt");
        const CFifoWatchdog watch2(dest / "top/pipe2.txt");
        Run(JOB_DOWNLOAD, std::move(pList), Wide(dest));
        EXPECT_FALSE(watch1.SteppedIn() || watch2.SteppedIn()) << "the job opened a FIFO";
    }
    EXPECT_EQ(fs::status(dest / "pipe.txt").type(), fs::file_type::fifo);
    EXPECT_EQ(fs::status(dest / "top/pipe2.txt").type(), fs::file_type::fifo);
    EXPECT_TRUE(fs::is_directory(dest / "top/folder.txt"));
    EXPECT_EQ(ReadFile(dest / "b.txt"), "b");
    EXPECT_EQ(ReadFile(dest / "top/c.txt"), "c");
    ASSERT_EQ(m_host.Messages().size(), 1u) << ::testing::PrintToString(m_host.Messages());
    for (const fs::path& path : {dest / "pipe.txt", dest / "top/pipe2.txt", dest / "top/folder.txt"})
        EXPECT_NE(m_host.Messages()[0].find(Wide(path)), std::wstring::npos) << path;
    EXPECT_EQ(m_host.Ends(), std::vector<bool>{true});
}

// The bytes arrive in a new file of the job's own, readable by this user only; the target appears (or changes)
// only once the file is whole, and then with the mode a new file gets, or the one the replaced file had.
TEST_F(Job, TargetChangesOnlyWhenTheFileIsWhole)
{
    const CUmask umask(022);
    const std::string strNew = Pattern(64 * 1024);
    m_server.WriteFile("new.bin", strNew);
    m_server.WriteFile("old.bin", strNew);
    WriteFile(Local() / "old.bin", "the old copy");
    ASSERT_EQ(::chmod((Local() / "old.bin").c_str(), 0640), 0);

    // What the folder holds while the bytes arrive: the old copy, the first target once it is done, and the
    // job's own file.
    struct CSample
    {
        std::uint64_t nDone;
        bool fOldIntact = false;
        bool fNewThere = false;
        std::vector<mode_t> vOwnModes;
    };
    std::vector<CSample> vSamples;
    m_host.fnOnProgress = [&](std::uint64_t nDone)
    {
        CSample sample;
        sample.nDone = nDone;
        for (const auto& entry : fs::directory_iterator(Local()))
        {
            const std::string strName = entry.path().filename().string();
            if (strName == "old.bin")
                sample.fOldIntact = ReadFile(entry.path()) == "the old copy";
            else if (strName == "new.bin")
                sample.fNewThere = true;
            else
                sample.vOwnModes.push_back(ModeOf(entry.path()));
        }
        vSamples.push_back(sample);
    };
    auto pList = NewList();
    AddRemote(*pList, false, L"/new.bin", strNew.size());
    AddRemote(*pList, false, L"/old.bin", strNew.size());
    Run(JOB_DOWNLOAD, std::move(pList), Wide(Local()));

    // At least one step per file (a step moves up to 64 KiB).
    ASSERT_GE(vSamples.size(), 2u);
    EXPECT_TRUE(std::any_of(vSamples.begin(), vSamples.end(),
                            [&](const CSample& sample) { return sample.nDone > strNew.size(); }));
    for (const CSample& sample : vSamples)
    {
        SCOPED_TRACE(sample.nDone);
        EXPECT_TRUE(sample.fOldIntact);
        EXPECT_EQ(sample.fNewThere, sample.nDone > strNew.size());
        EXPECT_EQ(sample.vOwnModes, std::vector<mode_t>{0600});
    }
    EXPECT_EQ(Tree(Local()), (std::vector<std::string>{"new.bin", "old.bin"}));
    EXPECT_EQ(ReadFile(Local() / "new.bin"), strNew);
    EXPECT_EQ(ReadFile(Local() / "old.bin"), strNew);
    EXPECT_EQ(ModeOf(Local() / "new.bin"), 0644u);
    EXPECT_EQ(ModeOf(Local() / "old.bin"), 0640u);
    EXPECT_TRUE(m_host.Messages().empty()) << ::testing::PrintToString(m_host.Messages());
}

// A download that breaks off leaves the user's existing copy exactly as it was.
TEST(DownloadTarget, FailedDownloadLeavesTheExistingFileAsItWas)
{
    const struct
    {
        const char* pszCase;
        bool fReset; // the data connection is reset; otherwise it ends early and the server says so
        const char* pszFinal;
    } kCases[] = {
        {"connection reset", true, "426 Connection closed; transfer aborted."},
        {"short file, refused at the end", false, "451 Local error in processing."},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszCase);
        nsTest::CReportRecorder report;
        nsTest::CTempFolder temp;
        const fs::path dest = temp.Path();
        const std::string strOld(5000, 'o');
        WriteFile(dest / "report.pdf", strOld);

        CScriptedServer server;
        server.Reply("220 hi").On("USER ann", "230 in").On("PWD", "257 \"/\"");
        server.On("TYPE I", "200 ok").Expect("PASV").ReplyPassive().AcceptData().On("RETR /report.pdf", "150 here");
        server.SendData(std::string(1500, 'n'));
        if (c.fReset)
            server.Pause(100).ResetData();
        else
            server.CloseData();
        server.Reply(c.pszFinal);
        server.Start();
        CTestClient client;
        ASSERT_TRUE(client.LogOnTo(server.Port()));

        auto pList = std::make_unique<CTransferList>(CServerAccess(client, true));
        pList->Add(false, L"report.pdf", L"/report.pdf", 5000, 0);
        CJobTestHost host;
        CEvent stop;
        RunJob(JOB_DOWNLOAD, std::move(pList), Wide(dest), host, stop);

        EXPECT_TRUE(server.WaitDone());
        EXPECT_TRUE(ReadFile(dest / "report.pdf") == strOld) << "the old copy changed";
        // One failure, named by the server's path, with the job's own word on it; nothing shown on the way.
        const std::vector<nsFTP::CFailure> vFailures = host.Failures();
        ASSERT_EQ(vFailures.size(), 1u);
        EXPECT_EQ(vFailures[0].strName, L"/report.pdf");
        EXPECT_NE(vFailures[0].strText.find(L"Failed to download file:\n" + Wide(dest / "report.pdf")),
                  std::wstring::npos)
            << LocalBytesFromWide(vFailures[0].strText);
        EXPECT_TRUE(report.Errors().empty()) << ::testing::PrintToString(report.Errors());
        EXPECT_EQ(host.Ends(), std::vector<bool>{true});
    }
}

} // namespace

namespace
{

using namespace nsJobTest;
using nsTest::ReadFile;
using nsTest::Tree;
using nsTest::WriteFile;

// A file that has a partial file's name and mode is not the job's for that: the server's own "f.bin.partial",
// downloaded under umask 077 (mode 0600), is neither continued nor removed by a download of "f.bin".
TEST_F(Job, DownloadedFileWithAPartialNameIsNotTakenForOne)
{
    const std::string strPartialNamed(47, 'p');
    const std::string strContent = Pattern(10'000);
    m_server.WriteFile("f.bin.partial", strPartialNamed);
    m_server.WriteFile("f.bin", strContent);

    auto pFirst = NewList();
    AddRemote(*pFirst, false, L"/f.bin.partial", strPartialNamed.size());
    Run(JOB_DOWNLOAD, std::move(pFirst), Wide(Local()));
    ASSERT_EQ(ReadFile(Local() / "f.bin.partial"), strPartialNamed);
    ASSERT_EQ(::chmod((Local() / "f.bin.partial").c_str(), 0600), 0); // as under umask 077

    CJobTestHost host;
    auto pSecond = NewList();
    AddRemote(*pSecond, false, L"/f.bin", strContent.size());
    RunJob(JOB_DOWNLOAD, std::move(pSecond), Wide(Local()), host, m_stop);
    ASSERT_EQ(host.Results().size(), 1u);
    EXPECT_EQ(host.Results()[0].eResult, EItemResult::Done);
    EXPECT_EQ(host.Results()[0].nResumedAt, 0u);
    EXPECT_TRUE(ReadFile(Local() / "f.bin") == strContent);
    EXPECT_EQ(ReadFile(Local() / "f.bin.partial"), strPartialNamed);
    EXPECT_EQ(Tree(Local()), (std::vector<std::string>{"f.bin", "f.bin.partial"}));
}

// While a download writes its partial file, nothing else happening to that name changes what it puts in place:
// a second download of the same name at the same time uses a partial file of its own, and a file put under the
// partial file's name by someone else is never renamed over the target.
TEST_F(Job, PartialFileInUseIsNeverSharedOrSwapped)
{
    enum class EMeanwhile
    {
        SecondDownload,
        OtherFileUnderItsName,
    };
    const struct
    {
        const char* pszCase;
        EMeanwhile eMeanwhile;
        EItemResult eFirst;
        const char* pszTargetAfter; // nullptr: the first download's content
        std::vector<std::string> vTree;
    } kCases[] = {
        {"a second download of the same name", EMeanwhile::SecondDownload, EItemResult::Done, nullptr, {"f.bin"}},
        {"another file put under the partial file's name",
         EMeanwhile::OtherFileUnderItsName,
         EItemResult::Failed,
         "the old copy",
         {"f.bin", "f.bin.partial"}},
    };
    const std::string strFirst = Pattern(200 * 1024);
    m_server.WriteFile("a/f.bin", strFirst);
    m_server.WriteFile("b/f.bin", "hi");
    CTestClient second;
    ASSERT_TRUE(second.LogOnTo(m_server.Port()));
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszCase);
        const fs::path dest = Local() / c.pszCase;
        WriteFile(dest / "f.bin", "the old copy");
        CJobTestHost meanwhile;
        bool fDone = false;
        CJobTestHost host;
        host.fnOnProgress = [&](std::uint64_t)
        {
            if (std::exchange(fDone, true)) return;
            if (c.eMeanwhile == EMeanwhile::SecondDownload)
            {
                auto pList = std::make_unique<CTransferList>(CServerAccess(second, true));
                AddRemote(*pList, false, L"/b/f.bin", 2);
                CEvent stop;
                RunJob(JOB_DOWNLOAD, std::move(pList), Wide(dest), meanwhile, stop);
                EXPECT_EQ(ReadFile(dest / "f.bin"), "hi");
            }
            else
            {
                WriteFile(dest / "other", "not what arrived");
                fs::rename(dest / "other", dest / "f.bin.partial");
            }
        };
        auto pList = NewList();
        AddRemote(*pList, false, L"/a/f.bin", strFirst.size());
        RunJob(JOB_DOWNLOAD, std::move(pList), Wide(dest), host, m_stop);

        ASSERT_TRUE(fDone);
        ASSERT_EQ(host.Results().size(), 1u);
        EXPECT_EQ(host.Results()[0].eResult, c.eFirst);
        if (c.eMeanwhile == EMeanwhile::SecondDownload)
        {
            ASSERT_EQ(meanwhile.Results().size(), 1u);
            EXPECT_EQ(meanwhile.Results()[0].eResult, EItemResult::Done);
            EXPECT_EQ(meanwhile.Results()[0].nResumedAt, 0u);
        }
        else
        {
            EXPECT_EQ(ReadFile(dest / "f.bin.partial"), "not what arrived");
        }
        EXPECT_TRUE(ReadFile(dest / "f.bin") == (c.pszTargetAfter != nullptr ? c.pszTargetAfter : strFirst));
        EXPECT_EQ(Tree(dest), c.vTree);
    }
}

} // namespace
