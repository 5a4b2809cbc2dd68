// Going on from where a transfer stopped: a download from the job's own partial file, an upload after what the
// server has. Against pyftpdlib and vsftpd (both offer REST STREAM), and the scripted server where the commands
// matter (a server that refuses REST, one without REST STREAM).

#include "JobFixture.h"

#include "ftp/UniqueFd.h"
#include "jobs/work/PartialFile.h"
#include "jobs/work/UploadNotes.h"

#include "fixtures/ScriptedServer.h"
#include "fixtures/TestCertificate.h"
#include "fixtures/VsftpdServer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstring>
#include <random>

namespace
{

using namespace nsJobTest;
using nsTest::CScriptedServer;
using nsTest::ReadFile;
using nsTest::Tree;
using nsTest::WriteFile;

// 2024-03-05 14:07:00 UTC as FILETIME ticks: the time a listing gave for the server's file.
constexpr std::uint64_t kListedTime = (1709647620ull + 11644473600ull) * 10'000'000ull;

std::string Random(std::size_t nSize, unsigned nSeed)
{
    std::string str(nSize, '\0');
    std::mt19937 rng(nSeed);
    for (char& ch : str)
        ch = static_cast<char>(rng() & 0xFF);
    return str;
}

// Gives a partial file the record a download of strPath from the server of logon leaves on it.
void MarkPartial(const fs::path& partial, const nsFTP::CLogonParameters& logon, const std::string& strPath,
                 std::uint64_t nSize)
{
    const CUniqueFd fd(::open(partial.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(CPartialFile::Mark(fd.Get(), {PartialServerName(logon), strPath, nSize, 0})) << std::strerror(errno);
}

enum class EServer
{
    Pyftpdlib,
    Vsftpd,
};

// A real server with a writable folder "upload", and a client logged on with the extensions the program asks
// for (FEAT, so that it learns of REST STREAM).
class Resume : public ::testing::TestWithParam<EServer>
{
protected:
    void SetUp() override
    {
        nsFTP::CLogonParameters logon;
        logon.m_strHost = L"127.0.0.1";
        logon.m_fExtensions = true;
        if (GetParam() == EServer::Pyftpdlib)
        {
            ASSERT_TRUE(m_pyftpd.Start()) << m_pyftpd.Error();
            m_pyftpd.MakeFolder("upload");
            m_strRoot = m_pyftpd.Root();
            logon.m_nPort = m_pyftpd.Port();
            logon.m_strUser = L"ann";
            logon.m_strPassword = L"secret";
        }
        else
        {
            ASSERT_TRUE(m_certificate.Create(m_certFolder.Path(), "vsftpd")) << m_certificate.Error();
            if (!m_vsftpd.Start(m_certificate.CertFile(), m_certificate.KeyFile(), "127.0.0.1", false))
                GTEST_SKIP() << "vsftpd cannot run here: " << m_vsftpd.Error();
            m_strRoot = m_vsftpd.Root();
            logon.m_nPort = m_vsftpd.Port();
            logon.m_strUser = L"anonymous";
            logon.m_strPassword = L"anonymous@user.net";
        }
        ASSERT_TRUE(m_client.LogOn(logon, 5));
        ASSERT_TRUE(m_client.CanRestartStream());
    }
    fs::path Local() const { return m_local.Path(); }
    fs::path Remote(const std::string& strName) const { return fs::path(m_strRoot) / "upload" / strName; }
    static std::wstring RemotePath(const std::string& strName) { return L"/upload/" + Wide(strName); }
    std::unique_ptr<CTransferList> List(bool fFolder, const std::wstring& strRelative, const std::wstring& strFull,
                                        std::uint64_t nSize, std::uint64_t nModified = kListedTime)
    {
        auto pList = std::make_unique<CTransferList>(CServerAccess(m_client, true));
        pList->Add(fFolder, strRelative, strFull, nSize, nModified);
        return pList;
    }
    // A download of the server's big.bin into folder, stopped once nStopAt bytes have arrived (0: not stopped).
    void Download(CJobTestHost& host, const fs::path& folder, std::uint64_t nSize, std::uint64_t nStopAt = 0,
                  std::uint64_t nModified = kListedTime)
    {
        CEvent stop;
        host.fnOnProgress = [&](std::uint64_t nDone)
        {
            if (nStopAt != 0 && nDone >= nStopAt) stop.Set();
        };
        RunJob(JOB_DOWNLOAD, List(false, L"big.bin", RemotePath("big.bin"), nSize, nModified), Wide(folder), host,
               stop);
    }

    CReportRecorder m_report;
    CTempFolder m_local;
    CTempFolder m_certFolder;
    nsTest::CTestCertificate m_certificate;
    CPyFtpServer m_pyftpd;
    nsTest::CVsftpdServer m_vsftpd;
    std::string m_strRoot;
    CTestClient m_client;
};

TEST_P(Resume, DownloadGoesOnFromWhatAnEarlierOneReceived)
{
    const std::string strContent = Random(1024 * 1024 + 333, 1);
    WriteFile(Remote("big.bin"), strContent);
    const fs::path partial = Local() / "big.bin.partial";

    CJobTestHost first;
    Download(first, Local(), strContent.size(), 256 * 1024);
    ASSERT_EQ(first.Results().size(), 1u);
    EXPECT_EQ(first.Results()[0].eResult, EItemResult::Cancelled);
    EXPECT_FALSE(fs::exists(Local() / "big.bin"));
    // Stopped after the step that reached 256 KiB (a step moves what has come, up to 64 KiB).
    ASSERT_FALSE(first.Progress().empty());
    const std::uint64_t nKept = first.Progress().back();
    ASSERT_GE(nKept, 256u * 1024);
    ASSERT_LE(nKept, 320u * 1024);
    ASSERT_EQ(fs::file_size(partial), nKept);
    // The user's Cancel is no failure: nothing to report (the next download offers to resume).
    EXPECT_TRUE(first.Reports().empty()) << ::testing::PrintToString(first.Messages());

    CJobTestHost second;
    Download(second, Local(), strContent.size());
    ASSERT_EQ(second.Results().size(), 1u);
    const CItemResult result = second.Results()[0];
    EXPECT_EQ(result.eResult, EItemResult::Done);
    EXPECT_EQ(result.nResumedAt, nKept);
    EXPECT_EQ(result.nSize, strContent.size());
    // The server sent only the rest: the bar starts where the partial file ended.
    const std::vector<std::uint64_t> vProgress = second.Progress();
    ASSERT_FALSE(vProgress.empty());
    EXPECT_EQ(vProgress.front(), nKept);
    EXPECT_EQ(vProgress.back(), strContent.size());
    EXPECT_TRUE(second.Messages().empty()) << ::testing::PrintToString(second.Messages());
    EXPECT_TRUE(m_report.Errors().empty()) << ::testing::PrintToString(m_report.Errors());

    // End to end: the same bytes as a download in one go.
    const fs::path whole = Local() / "whole";
    CJobTestHost full;
    Download(full, whole, strContent.size());
    ASSERT_EQ(full.Results().size(), 1u);
    EXPECT_EQ(full.Results()[0].nResumedAt, 0u);
    EXPECT_EQ(fs::file_size(Local() / "big.bin"), strContent.size());
    EXPECT_TRUE(ReadFile(Local() / "big.bin") == ReadFile(whole / "big.bin"));
    EXPECT_TRUE(ReadFile(Local() / "big.bin") == strContent);
    EXPECT_FALSE(fs::exists(partial));
}

// An upload goes to a file beside the target and is renamed over it only once it is whole: a Cancel leaves the
// server's old copy as it was. Resume is offered where this run sent the beginning of this very file, never on
// the sizes alone, and goes on from what the server has of it.
TEST_P(Resume, UploadGoesOnFromWhatAnEarlierOneSent)
{
    const std::string strContent = Random(700 * 1024 + 5, 2);
    const std::string strOld = Random(300 * 1024, 8); // shorter, and no beginning of the local file
    WriteFile(Local() / "big.bin", strContent);
    WriteFile(Remote("big.bin"), strOld);
    if (GetParam() == EServer::Vsftpd) ::chmod(Remote("big.bin").c_str(), 0666);
    auto List = [&]
    {
        auto pList = std::make_unique<CTransferList>(CServerAccess(m_client, true));
        pList->Add(false, L"big.bin", Wide(Local() / "big.bin"), strContent.size(), 0);
        return pList;
    };

    CJobTestHost first;
    CEvent stopFirst;
    first.fnOnProgress = [&](std::uint64_t nDone)
    {
        if (nDone >= 300 * 1024) stopFirst.Set();
    };
    RunJob(JOB_UPLOAD, List(), L"/upload", first, stopFirst);
    ASSERT_EQ(first.Questions().size(), 1u);
    EXPECT_FALSE(first.Questions()[0].fCanResume);
    ASSERT_EQ(first.Results().size(), 1u);
    EXPECT_EQ(first.Results()[0].eResult, EItemResult::Cancelled);
    EXPECT_TRUE(ReadFile(Remote("big.bin")) == strOld);
    const std::string strArrived = ReadFile(Remote("big.bin.partial"));
    // The figure shown at the Cancel is no less than what the server has.
    ASSERT_FALSE(first.Progress().empty());
    EXPECT_LE(strArrived.size(), first.Progress().back());
    EXPECT_TRUE(strArrived == strContent.substr(0, strArrived.size()));

    CJobTestHost second;
    second.fnAnswer = [](const CReplaceQuestion&) { return EReplaceAnswer::Resume; };
    CEvent stop;
    RunJob(JOB_UPLOAD, List(), L"/upload", second, stop);
    ASSERT_EQ(second.Questions().size(), 1u);
    EXPECT_TRUE(second.Questions()[0].fCanResume);
    EXPECT_EQ(static_cast<std::uint64_t>(second.Questions()[0].nResumeAt), first.Progress().back());
    ASSERT_EQ(second.Results().size(), 1u);
    EXPECT_EQ(second.Results()[0].eResult, EItemResult::Done);
    EXPECT_EQ(second.Results()[0].nResumedAt, strArrived.size());
    // A server may drop what it had not stored yet when it hears ABOR; then the file comes from the beginning, its
    // first step at most 64 KiB.
    if (strArrived.empty())
        EXPECT_LE(second.Progress().front(), 64u * 1024);
    else
        EXPECT_EQ(second.Progress().front(), strArrived.size());
    EXPECT_TRUE(ReadFile(Remote("big.bin")) == strContent);
    EXPECT_FALSE(fs::exists(Remote("big.bin.partial")));
    EXPECT_TRUE(second.Messages().empty()) << ::testing::PrintToString(second.Messages());
    EXPECT_TRUE(m_report.Errors().empty()) << ::testing::PrintToString(m_report.Errors());
}

// A partial file is gone on from only when it is the job's own (its record says so), of this version of this
// server file, and no longer than it; otherwise the file comes from the beginning and nothing that is not the
// job's is touched. A mode of 0600 alone proves nothing: every file downloaded under umask 077 has it.
TEST(ResumeFit, PartialFileIsUsedOnlyWhenItFits)
{
    const std::string strContent = Random(64 * 1024, 3);
    const std::string strPrefix = strContent.substr(0, 10 * 1024);
    enum class ERecord
    {
        None,        // a file that merely has the name (the server's own "big.bin.partial", downloaded)
        Fits,        // this server, this path, this size and time
        OtherTime,   // another version of the file
        OtherPath,   // a partial file of another server file that had this name
        OtherServer, // the same path on another server
    };
    const struct
    {
        const char* pszCase;
        std::string strPartial;
        mode_t nMode;
        ERecord eRecord;
        bool fLink;         // the partial file's name is a link to a file elsewhere
        bool fTargetExists; // and so the question is asked
        EReplaceAnswer eAnswer;
        std::uint64_t nListedTime;
        std::uint64_t nResumedAt;
        bool fOwn; // the job may replace or use up what has the name
    } kCases[] = {
        {"fits", strPrefix, 0600, ERecord::Fits, false, false, EReplaceAnswer::Replace, kListedTime, 10 * 1024, true},
        {"the server gave no time", strPrefix, 0600, ERecord::Fits, false, false, EReplaceAnswer::Replace, 0, 10 * 1024,
         true},
        {"another version", strPrefix, 0600, ERecord::OtherTime, false, false, EReplaceAnswer::Replace, kListedTime, 0,
         true},
        {"another server file", strPrefix, 0600, ERecord::OtherPath, false, false, EReplaceAnswer::Replace, kListedTime,
         0, true},
        {"another server", strPrefix, 0600, ERecord::OtherServer, false, false, EReplaceAnswer::Replace, kListedTime, 0,
         true},
        {"longer than the file", std::string(65 * 1024, 'x'), 0600, ERecord::Fits, false, false,
         EReplaceAnswer::Replace, kListedTime, 0, true},
        {"no record, mode 0600: a downloaded file", strPrefix, 0600, ERecord::None, false, false,
         EReplaceAnswer::Replace, kListedTime, 0, false},
        {"no record, resume asked", strPrefix, 0600, ERecord::None, false, true, EReplaceAnswer::Resume, kListedTime, 0,
         false},
        {"not the job's: mode 0644", strPrefix, 0644, ERecord::Fits, false, false, EReplaceAnswer::Replace, kListedTime,
         0, false},
        {"a link", "", 0600, ERecord::None, true, false, EReplaceAnswer::Replace, kListedTime, 0, false},
        {"the user chose to replace", strPrefix, 0600, ERecord::Fits, false, true, EReplaceAnswer::Replace, kListedTime,
         0, true},
        {"the user chose to resume", strPrefix, 0600, ERecord::Fits, false, true, EReplaceAnswer::Resume, kListedTime,
         10 * 1024, true},
    };
    CPyFtpServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    server.WriteFile("big.bin", strContent);
    CTestClient client;
    nsFTP::CLogonParameters logon = nsTest::LoopbackLogon(server.Port());
    logon.m_fExtensions = true;
    ASSERT_TRUE(client.LogOn(logon, 5));
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszCase);
        CReportRecorder report;
        CTempFolder temp;
        const fs::path dest = fs::path(temp.Path()) / "dest";
        const fs::path partial = dest / "big.bin.partial";
        const fs::path elsewhere = fs::path(temp.Path()) / "elsewhere";
        WriteFile(elsewhere, "elsewhere");
        fs::create_directories(dest);
        if (c.fLink)
        {
            fs::create_symlink(elsewhere, partial);
        }
        else
        {
            WriteFile(partial, c.strPartial);
            ASSERT_EQ(::chmod(partial.c_str(), c.nMode), 0);
            CPartialOrigin origin{PartialServerName(logon), "/big.bin", strContent.size(), kListedTime};
            if (c.eRecord == ERecord::OtherTime) origin.nModified += 10'000'000;
            if (c.eRecord == ERecord::OtherPath) origin.strPath = "/old/big.bin";
            if (c.eRecord == ERecord::OtherServer) origin.strServer = "ann@127.0.0.2:21";
            if (c.eRecord != ERecord::None)
            {
                const CUniqueFd fd(::open(partial.c_str(), O_RDONLY | O_CLOEXEC));
                ASSERT_TRUE(CPartialFile::Mark(fd.Get(), origin)) << std::strerror(errno);
            }
        }
        if (c.fTargetExists) WriteFile(dest / "big.bin", "the old copy");

        CJobTestHost host;
        host.fnAnswer = [&](const CReplaceQuestion&) { return c.eAnswer; };
        CEvent stop;
        auto pList = std::make_unique<CTransferList>(CServerAccess(client, true));
        pList->Add(false, L"big.bin", L"/big.bin", strContent.size(), c.nListedTime);
        RunJob(JOB_DOWNLOAD, std::move(pList), Wide(dest), host, stop);

        ASSERT_EQ(host.Results().size(), 1u);
        EXPECT_EQ(host.Results()[0].eResult, EItemResult::Done);
        EXPECT_EQ(host.Results()[0].nResumedAt, c.nResumedAt);
        EXPECT_TRUE(ReadFile(dest / "big.bin") == strContent);
        ASSERT_EQ(host.Questions().size(), c.fTargetExists ? 1u : 0u);
        if (c.fTargetExists)
        {
            EXPECT_EQ(host.Questions()[0].fCanResume, c.fOwn);
            EXPECT_EQ(host.Questions()[0].nResumeAt, c.fOwn ? 10 * 1024 : 0);
        }
        // The job's own partial file is used up or replaced; anything else of that name stays as it was.
        EXPECT_EQ(fs::exists(fs::symlink_status(partial)), !c.fOwn);
        if (c.fLink)
        {
            EXPECT_TRUE(fs::is_symlink(partial));
        }
        else if (!c.fOwn)
        {
            EXPECT_TRUE(ReadFile(partial) == c.strPartial);
        }
        EXPECT_EQ(ReadFile(elsewhere), "elsewhere");
        EXPECT_EQ(Tree(dest).size(), c.fOwn ? 1u : 2u) << ::testing::PrintToString(Tree(dest));
        // What the job put in place is an ordinary file: no later download takes it for a partial one.
        char record[16];
        EXPECT_LT(::getxattr((dest / "big.bin").c_str(), CPartialFile::kRecordAttribute, record, sizeof record), 0);
        EXPECT_TRUE(host.Messages().empty()) << ::testing::PrintToString(host.Messages());
    }
}

// A server that lists REST STREAM but refuses REST sends the whole file; one that does not list it is not asked.
TEST(ResumeScripted, ServerThatWillNotRestartSendsTheWholeFile)
{
    const std::string strContent = Random(5000, 4);
    const struct
    {
        const char* pszCase;
        const char* pszFeat;
        bool fRestSent;
    } kCases[] = {
        {"REST refused", "211-Features:\r\n REST STREAM\r\n SIZE\r\n211 End", true},
        {"no REST STREAM", "211-Features:\r\n SIZE\r\n211 End", false},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszCase);
        CReportRecorder report;
        CTempFolder temp;
        const fs::path partial = fs::path(temp.Path()) / "f.bin.partial";
        WriteFile(partial, strContent.substr(0, 1000));
        ASSERT_EQ(::chmod(partial.c_str(), 0600), 0);

        CScriptedServer server;
        server.Reply("220 hi").On("USER ann", "331 pass").On("PASS secret", "230 in").On("FEAT", c.pszFeat);
        server.On("PWD", "257 \"/\"").On("TYPE I", "200 ok").Expect("PASV").ReplyPassive().AcceptData();
        if (c.fRestSent) server.On("REST 1000", "502 Command not implemented.");
        server.On("RETR /f.bin", "150 here").SendData(strContent).CloseData().Reply("226 done");
        server.Start();
        CTestClient client;
        nsFTP::CLogonParameters logon = nsTest::LoopbackLogon(server.Port());
        logon.m_fExtensions = true;
        ASSERT_TRUE(client.LogOn(logon, 5));
        MarkPartial(partial, logon, "/f.bin", strContent.size());

        CJobTestHost host;
        CEvent stop;
        auto pList = std::make_unique<CTransferList>(CServerAccess(client, true));
        pList->Add(false, L"f.bin", L"/f.bin", strContent.size(), 0);
        RunJob(JOB_DOWNLOAD, std::move(pList), Wide(temp.Path()), host, stop);

        EXPECT_TRUE(server.WaitDone());
        EXPECT_TRUE(server.Errors().empty()) << server.Errors()[0];
        ASSERT_EQ(host.Results().size(), 1u);
        EXPECT_EQ(host.Results()[0].eResult, EItemResult::Done);
        EXPECT_EQ(host.Results()[0].nResumedAt, 0u);
        EXPECT_TRUE(ReadFile(fs::path(temp.Path()) / "f.bin") == strContent);
        EXPECT_EQ(Tree(temp.Path()), std::vector<std::string>{"f.bin"});
        EXPECT_TRUE(report.Errors().empty()) << ::testing::PrintToString(report.Errors());
    }
}

// A server may take REST and send from byte 0 all the same: the two parts then add up to more (or less) than the
// server's file. The total is checked against SIZE, or the listed size where the server has no SIZE; where they
// disagree the file comes again from the beginning, once, and is Done only with the server's bytes.
TEST(ResumeScripted, ResumeThatDoesNotAddUpStartsOverOnce)
{
    const std::string strContent = Random(5000, 6);
    const struct
    {
        const char* pszCase;
        const char* pszFeat;
        const char* pszSize; // the reply to SIZE, or nullptr where the server has none
        std::string strSent; // what RETR after REST 1000 sends
    } kCases[] = {
        {"sent from 0, SIZE", "211-Features:\r\n REST STREAM\r\n SIZE\r\n211 End", "213 5000", strContent},
        {"sent from 0, listed size", "211-Features:\r\n REST STREAM\r\n211 End", nullptr, strContent},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszCase);
        CReportRecorder report;
        CTempFolder temp;
        const fs::path partial = fs::path(temp.Path()) / "f.bin.partial";
        WriteFile(partial, strContent.substr(0, 1000));
        ASSERT_EQ(::chmod(partial.c_str(), 0600), 0);

        CScriptedServer server;
        server.Reply("220 hi").On("USER ann", "331 pass").On("PASS secret", "230 in").On("FEAT", c.pszFeat);
        server.On("PWD", "257 \"/\"").On("TYPE I", "200 ok").Expect("PASV").ReplyPassive().AcceptData();
        server.On("REST 1000", "350 Restarting at 1000.");
        server.On("RETR /f.bin", "150 here").SendData(c.strSent).CloseData().Reply("226 done");
        server.On("SIZE /f.bin", c.pszSize != nullptr ? c.pszSize : "500 Unknown command.");
        server.Expect("PASV").ReplyPassive().AcceptData();
        server.On("RETR /f.bin", "150 here").SendData(strContent).CloseData().Reply("226 done");
        server.Start();
        CTestClient client;
        nsFTP::CLogonParameters logon = nsTest::LoopbackLogon(server.Port());
        logon.m_fExtensions = true;
        ASSERT_TRUE(client.LogOn(logon, 5));
        MarkPartial(partial, logon, "/f.bin", strContent.size());

        CJobTestHost host;
        CEvent stop;
        auto pList = std::make_unique<CTransferList>(CServerAccess(client, true));
        pList->Add(false, L"f.bin", L"/f.bin", strContent.size(), 0);
        RunJob(JOB_DOWNLOAD, std::move(pList), Wide(temp.Path()), host, stop);

        EXPECT_TRUE(server.WaitDone());
        EXPECT_TRUE(server.Errors().empty()) << server.Errors()[0];
        ASSERT_EQ(host.Results().size(), 1u);
        EXPECT_EQ(host.Results()[0].eResult, EItemResult::Done);
        EXPECT_EQ(host.Results()[0].nResumedAt, 0u);
        EXPECT_EQ(host.Results()[0].nSize, strContent.size());
        EXPECT_TRUE(ReadFile(fs::path(temp.Path()) / "f.bin") == strContent);
        EXPECT_EQ(Tree(temp.Path()), std::vector<std::string>{"f.bin"});
        // The bar ends at the file's size, not at the sum of both attempts.
        EXPECT_EQ(host.Progress().back(), strContent.size());
        EXPECT_TRUE(host.Messages().empty()) << ::testing::PrintToString(host.Messages());
    }
}

// Where the second attempt cannot be made, the download fails, says why, and the old file stays.
TEST(ResumeScripted, ResumeThatDoesNotAddUpNeverReplacesTheOldFile)
{
    const std::string strContent = Random(5000, 7);
    CReportRecorder report;
    CTempFolder temp;
    const fs::path partial = fs::path(temp.Path()) / "f.bin.partial";
    WriteFile(partial, strContent.substr(0, 1000));
    ASSERT_EQ(::chmod(partial.c_str(), 0600), 0);
    WriteFile(fs::path(temp.Path()) / "f.bin", "the old copy");

    CScriptedServer server;
    server.Reply("220 hi").On("USER ann", "331 pass").On("PASS secret", "230 in");
    server.On("FEAT", "211-Features:\r\n REST STREAM\r\n SIZE\r\n211 End");
    server.On("PWD", "257 \"/\"").On("TYPE I", "200 ok").Expect("PASV").ReplyPassive().AcceptData();
    server.On("REST 1000", "350 Restarting at 1000.");
    server.On("RETR /f.bin", "150 here").SendData(strContent).CloseData().Reply("226 done");
    server.On("SIZE /f.bin", "213 5000");
    // The second attempt's data connection cannot be opened.
    server.On("PASV", "425 No data connection.");
    server.Start();
    CTestClient client;
    nsFTP::CLogonParameters logon = nsTest::LoopbackLogon(server.Port());
    logon.m_fExtensions = true;
    ASSERT_TRUE(client.LogOn(logon, 5));
    MarkPartial(partial, logon, "/f.bin", strContent.size());

    CJobTestHost host;
    host.fnAnswer = [](const CReplaceQuestion&) { return EReplaceAnswer::Resume; };
    CEvent stop;
    auto pList = std::make_unique<CTransferList>(CServerAccess(client, true));
    pList->Add(false, L"f.bin", L"/f.bin", strContent.size(), 0);
    RunJob(JOB_DOWNLOAD, std::move(pList), Wide(temp.Path()), host, stop);

    EXPECT_TRUE(server.WaitDone());
    ASSERT_EQ(host.Results().size(), 1u);
    EXPECT_EQ(host.Results()[0].eResult, EItemResult::Failed);
    EXPECT_EQ(ReadFile(fs::path(temp.Path()) / "f.bin"), "the old copy");
    // Nothing of the 6000 bytes is kept as a beginning of the file.
    EXPECT_EQ(Tree(temp.Path()), std::vector<std::string>{"f.bin"});
}

// Without REST STREAM an upload goes on with APPE at the end the server's SIZE names, and the server's size
// afterwards must be the local file's; only then is it renamed over the target.
TEST(ResumeScripted, UploadAppendsWhereTheServerHasNoRestart)
{
    const std::string strContent = Random(5000, 5);
    const struct
    {
        const char* pszCase;
        const char* pszSizeAfter;
        EItemResult eResult;
    } kCases[] = {
        {"the whole file arrived", "213 5000", EItemResult::Done},
        {"the server's file is not the local one", "213 4999", EItemResult::Failed},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszCase);
        CReportRecorder report;
        CTempFolder temp;
        const fs::path local = fs::path(temp.Path()) / "f.bin";
        WriteFile(local, strContent);

        CScriptedServer server;
        // What an earlier upload of this run sent of this file to the name beside the target.
        struct stat st
        {
        };
        ASSERT_EQ(::stat(local.c_str(), &st), 0);
        CUploadNote note;
        note.nDevice = st.st_dev;
        note.nInode = st.st_ino;
        note.nSize = strContent.size();
        note.nModifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        note.nSent = 1500;
        CUploadNotes::Instance().Remember("ann@127.0.0.1:" + std::to_string(server.Port()), L"/up/f.bin.partial", note);

        server.Reply("220 hi").On("USER ann", "331 pass").On("PASS secret", "230 in");
        server.On("FEAT", "211-Features:\r\n SIZE\r\n211 End").On("PWD", "257 \"/\"");
        server.Expect("PASV").ReplyPassive().AcceptData().On("LIST /up", "150 here");
        server.SendData("-rw-r--r--   1 ann      ann          1500 Mar 05 14:07 f.bin\r\n")
            .CloseData()
            .Reply("226 done");
        server.On("MKD /up", "550 exists").On("TYPE I", "200 ok").On("SIZE /up/f.bin.partial", "213 1500");
        server.Expect("PASV").ReplyPassive().AcceptData();
        server.On("APPE /up/f.bin.partial", "150 go").ReceiveData().Reply("226 ok");
        server.On("SIZE /up/f.bin.partial", c.pszSizeAfter);
        if (c.eResult == EItemResult::Done)
            server.On("RNFR /up/f.bin.partial", "350 go on").On("RNTO /up/f.bin", "250 renamed");
        server.Start();
        CTestClient client;
        nsFTP::CLogonParameters logon = nsTest::LoopbackLogon(server.Port());
        logon.m_fExtensions = true;
        ASSERT_TRUE(client.LogOn(logon, 5));

        CJobTestHost host;
        host.fnAnswer = [](const CReplaceQuestion&) { return EReplaceAnswer::Resume; };
        CEvent stop;
        auto pList = std::make_unique<CTransferList>(CServerAccess(client, true));
        pList->Add(false, L"f.bin", Wide(fs::path(temp.Path()) / "f.bin"), strContent.size(), 0);
        RunJob(JOB_UPLOAD, std::move(pList), L"/up", host, stop);

        EXPECT_TRUE(server.WaitDone());
        EXPECT_TRUE(server.Errors().empty()) << server.Errors()[0];
        EXPECT_TRUE(server.DataReceived() == strContent.substr(1500)) << server.DataReceived().size();
        ASSERT_EQ(host.Results().size(), 1u);
        EXPECT_EQ(host.Results()[0].eResult, c.eResult);
        EXPECT_EQ(host.Messages().size(), c.eResult == EItemResult::Done ? 0u : 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, Resume, ::testing::Values(EServer::Pyftpdlib, EServer::Vsftpd),
                         [](const auto& info)
                         { return std::string(info.param == EServer::Pyftpdlib ? "pyftpdlib" : "vsftpd"); });

} // namespace
