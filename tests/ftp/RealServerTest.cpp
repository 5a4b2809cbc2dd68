// The engine against a real server (pyftpdlib): logons and the folder and file commands.

#include "fixtures/PyFtpServer.h"
#include "fixtures/ReportRecorder.h"
#include "fixtures/TestClient.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using nsFTP::EResult;
using nsTest::CPyFtpServer;
using nsTest::CReportRecorder;
using nsTest::CTestClient;

namespace
{

// Each test gets a fresh server started in SetUp. If it fails to start, ASSERT_TRUE ends the test
// before the body runs and prints the server's error.
class RealServer : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_server.Start()) << m_server.Error(); }

    // Declared before m_client, so the recorder is built first and outlives the client.
    CReportRecorder m_report;
    CPyFtpServer m_server;
    CTestClient m_client;
};

// Two logons in turn on one fixture: after LogOff the same client logs on again. Each one starts
// at the root, answers a keep-alive and ends disconnected.
TEST_F(RealServer, UserAndAnonymousLogOnAtTheRoot)
{
    for (const auto& [strUser, strPassword] :
         {std::pair<std::wstring, std::wstring>{L"ann", L"secret"}, {L"anonymous", L"anonymous@example.com"}})
    {
        ASSERT_TRUE(m_client.LogOnTo(m_server.Port(), strUser, strPassword))
            << std::string(strUser.begin(), strUser.end());
        std::wstring strDir;
        EXPECT_EQ(m_client.CurrentDirectory(strDir), EResult::Accepted);
        EXPECT_EQ(strDir, L"/");
        EXPECT_EQ(m_client.SendKeepAlive(), EResult::Accepted);
        EXPECT_EQ(m_client.LogOff(), EResult::Accepted);
        EXPECT_FALSE(m_client.IsConnected());
    }
    EXPECT_TRUE(m_report.Errors().empty());
    // The greeting and every reply reached the status line.
    ASSERT_FALSE(m_report.Replies().empty());
    // rfind with position 0 tests a prefix. The first recorded reply is the greeting.
    EXPECT_EQ(m_report.Replies()[0].rfind(L"220 Ravelin test server ready.", 0), 0u);
}

TEST_F(RealServer, WrongPasswordShowsTheServersReply)
{
    EXPECT_FALSE(m_client.LogOnTo(m_server.Port(), L"ann", L"wrong"));
    ASSERT_EQ(m_report.Errors().size(), 1u);
    // Only the reply code is checked, since the server's wording may vary.
    EXPECT_EQ(m_report.Errors()[0].substr(0, 4), L"530 ");
}

// The files are written into the server's root before logon, and each command is checked against
// the files the server actually holds.
TEST_F(RealServer, FolderAndFileCommandsChangeTheServersFiles)
{
    m_server.WriteFile("a.txt", "alpha");
    m_server.WriteFile("gone.txt", "x");
    ASSERT_TRUE(m_client.LogOnTo(m_server.Port()));

    EXPECT_EQ(m_client.NewDirectory(L"/made", true), EResult::Accepted);
    EXPECT_TRUE(m_server.Exists("made"));
    EXPECT_EQ(m_client.NewDirectory(L"/made", false), EResult::Refused); // exists: refused, nothing shown
    EXPECT_EQ(m_client.ChangeDirectory(L"/made"), EResult::Accepted);
    std::wstring strDir;
    EXPECT_EQ(m_client.CurrentDirectory(strDir), EResult::Accepted);
    EXPECT_EQ(strDir, L"/made");
    EXPECT_EQ(m_client.ChangeDirectory(L"/"), EResult::Accepted);
    // Run after moving back to the root, so the folder being deleted is not the current one.
    EXPECT_EQ(m_client.DeleteDirectory(L"/made"), EResult::Accepted);
    EXPECT_FALSE(m_server.Exists("made"));

    EXPECT_EQ(m_client.RenameRemote(L"/a.txt", L"/b.txt"), EResult::Accepted);
    EXPECT_EQ(m_server.ReadFile("b.txt"), "alpha");
    EXPECT_EQ(m_client.DeleteRemoteFile(L"/gone.txt"), EResult::Accepted);
    EXPECT_FALSE(m_server.Exists("gone.txt"));

    EXPECT_EQ(m_client.SendSiteCommand(L"CHMOD 600 /b.txt"), EResult::Accepted);
    struct stat st
    {
    };
    ASSERT_EQ(::stat((m_server.Root() + "/b.txt").c_str(), &st), 0);
    // Masking with 0777 keeps only the permission bits and drops the file-type bits of st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(m_report.Errors().empty());

    // Refusals carry the server's own text.
    EXPECT_EQ(m_client.DeleteRemoteFile(L"/missing.txt"), EResult::Refused);
    EXPECT_EQ(m_client.RenameRemote(L"/missing.txt", L"/x"), EResult::Refused);
    EXPECT_EQ(m_client.ChangeDirectory(L"/missing"), EResult::Refused);
    // Each refusal is reported exactly once, and each error starts with the server's 550 code.
    ASSERT_EQ(m_report.Errors().size(), 3u);
    for (const std::wstring& strError : m_report.Errors())
        EXPECT_EQ(strError.substr(0, 4), L"550 ");

    EXPECT_EQ(m_client.LogOff(), EResult::Accepted);
    EXPECT_FALSE(m_client.IsConnected());
}

} // namespace
