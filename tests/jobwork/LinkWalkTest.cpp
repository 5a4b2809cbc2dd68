// Links on real servers: vsftpd (UNIX LIST with targets, PWD resolves links) and proftpd (MLSD with
// "OS.unix=symlink" facts and no target, "unique" facts; its LIST hides some links). A download takes each
// regular file and each link to a file once, and a delete removes links, never what they lead to.

#include "JobFixture.h"

#include "jobs/work/ExtraLogon.h"
#include "jobs/work/FolderWalk.h"
#include "jobs/work/JobKind.h"
#include "jobs/work/LocalPath.h"

#include "fixtures/FtpdProcess.h"
#include "fixtures/LocalFiles.h"
#include "fixtures/ReportRecorder.h"
#include "fixtures/TestClient.h"
#include "fixtures/VsftpdServer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace
{

namespace fs = std::filesystem;
using namespace nsJobTest;

enum class EServer
{
    Vsftpd,
    Proftpd,
};

std::string Name(const ::testing::TestParamInfo<EServer>& info)
{
    return info.param == EServer::Vsftpd ? "vsftpd" : "proftpd";
}

// Every regular file below a local folder, by its path relative to it, with its content; links would show too.
std::map<std::string, std::string> LocalTree(const fs::path& folder)
{
    std::map<std::string, std::string> map;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
    {
        if (entry.is_directory() && !entry.is_symlink()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        map[fs::relative(entry.path(), folder).string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return map;
}

class LinkWalk : public ::testing::TestWithParam<EServer>
{
protected:
    void SetUp() override
    {
        nsFTP::CLogonParameters logon;
        logon.m_strHost = L"127.0.0.1";
        logon.m_fExtensions = true;
        if (GetParam() == EServer::Vsftpd)
        {
            if (!m_vsftpd.Start({}, {})) GTEST_SKIP() << "vsftpd cannot run here: " << m_vsftpd.Error();
            m_strRoot = m_vsftpd.Root();
            logon.m_nPort = m_vsftpd.Port();
            logon.m_strUser = L"anonymous";
            logon.m_strPassword = L"anonymous@user.net";
        }
        else
        {
            if (!m_proftpd.Start())
            {
                ASSERT_FALSE(nsTest::TestServersRequired()) << m_proftpd.Error();
                GTEST_SKIP() << "proftpd cannot run here: " << m_proftpd.Error();
            }
            m_strRoot = m_proftpd.Root();
            logon.m_nPort = m_proftpd.Port();
            logon.m_strUser = L"ann";
            logon.m_strPassword = L"secret";
        }
        struct stat st
        {
        };
        ASSERT_EQ(::stat(m_strRoot.c_str(), &st), 0);
        m_nUid = st.st_uid;
        m_nGid = st.st_gid;
        ASSERT_TRUE(m_client.LogOn(logon, 5)) << ::testing::PrintToString(m_report.Errors());
    }

    fs::path Root() const { return m_strRoot; }
    // Made as the server's user, so that a delete may remove it.
    void Folder(const std::string& strPath) const
    {
        fs::create_directories(Root() / strPath);
        static_cast<void>(::chown((Root() / strPath).c_str(), m_nUid, m_nGid));
    }
    void File(const std::string& strPath, const std::string& strContent) const
    {
        std::ofstream(Root() / strPath, std::ios::binary) << strContent;
        static_cast<void>(::chown((Root() / strPath).c_str(), m_nUid, m_nGid));
    }
    void Link(const std::string& strTarget, const std::string& strPath) const
    {
        fs::create_symlink(strTarget, Root() / strPath);
        static_cast<void>(::lchown((Root() / strPath).c_str(), m_nUid, m_nGid));
    }
    // A tree with a link to a file, to a folder of the tree, to its parent, to itself by an absolute path, to a
    // folder outside the FTP root by the path of the server's file system, and one that leads nowhere.
    void MakeTree() const
    {
        Folder("tree/sub");
        File("tree/readme.txt", "hello\n");
        File("tree/sub/s.txt", "s\n");
        Link("readme.txt", "tree/link_to_file");
        Link("sub/s.txt", "tree/link_to_deeper_file");
        Link("sub", "tree/link_to_dir");
        Link("..", "tree/link_to_parent");
        Link("/tree", "tree/absolute_to_itself");
        Link((Root() / "tree").string(), "tree/absolute_outside");
        Link("nowhere", "tree/dangling");
    }
    // nConnections > 1: the files go over that many connections, the further ones logged on as the client was.
    void Download(std::unique_ptr<CTransferList> pList, int nConnections = 1)
    {
        if (nConnections == 1)
        {
            RunJob(JOB_DOWNLOAD, std::move(pList), Wide(m_local.Path()), m_host, m_stop);
            return;
        }
        const CExtraLogon::CModel model = CExtraLogon::ModelOf(m_client, true);
        std::thread worker(
            [&]
            {
                CTransferJob job(JOB_DOWNLOAD, std::move(pList), Wide(m_local.Path()), m_host, m_stop);
                job.UseExtraConnections([&](const nsSocket::CCancelSignal& cancel) -> std::unique_ptr<IJobConnection>
                                        { return CExtraLogon::Open(model, cancel); },
                                        nConnections - 1);
                job.Run();
            });
        worker.join();
    }
    std::wstring LeftOutText() const
    {
        std::wstring str;
        for (const CJobReport& report : m_host.Reports())
            str += report.strLeftOut;
        return str;
    }

    CReportRecorder m_report;
    nsTest::CVsftpdServer m_vsftpd;
    nsTest::CProftpdServer m_proftpd;
    std::string m_strRoot;
    uid_t m_nUid = 0;
    gid_t m_nGid = 0;
    CTestClient m_client;
    CTempFolder m_local;
    CJobTestHost m_host;
    CEvent m_stop;
};

TEST_P(LinkWalk, FolderDownloadWritesEachFileOnceAndLinksToFilesAsTheirFiles)
{
    MakeTree();
    auto pList = std::make_unique<CTransferList>(CServerAccess(m_client, true));
    pList->Add(true, L"tree", L"/tree", 0, 0);
    // Over three connections, as the program moves a tree: the links are settled by the one walk, before any
    // file is handed out.
    Download(std::move(pList), 3);

    const std::map<std::string, std::string> expected{
        {"tree/readme.txt", "hello\n"},
        {"tree/sub/s.txt", "s\n"},
        {"tree/link_to_file", "hello\n"},
        {"tree/link_to_deeper_file", "s\n"},
    };
    EXPECT_EQ(LocalTree(m_local.Path()), expected) << LocalBytesFromWide(LeftOutText());
    // The link that leads nowhere is named once; so is each link that was not followed, where the listing shows it.
    const std::wstring strLeftOut = LeftOutText();
    EXPECT_EQ(strLeftOut.find(L"/tree/dangling"), strLeftOut.rfind(L"/tree/dangling"));
    EXPECT_NE(strLeftOut.find(L"/tree/link_to_dir"), std::wstring::npos) << LocalBytesFromWide(strLeftOut);
    EXPECT_TRUE(m_host.Failures().empty()) << ::testing::PrintToString(m_report.Errors());
    // The view's folder is where it was.
    std::wstring strFolder;
    m_client.ForgetCurrentDirectory();
    ASSERT_EQ(m_client.CurrentDirectory(strFolder), nsFTP::EResult::Accepted);
    EXPECT_EQ(strFolder, L"/");
}

TEST_P(LinkWalk, PickedLinksArriveAsWhatTheyLeadTo)
{
    MakeTree();
    // As the view hands them over: a link is a folder by its listing's flags.
    auto pList = std::make_unique<CTransferList>(CServerAccess(m_client, true));
    pList->Add(true, L"link_to_file", L"/tree/link_to_file", 10, 0, true);
    pList->Add(true, L"link_to_dir", L"/tree/link_to_dir", 3, 0, true);
    pList->Add(true, L"dangling", L"/tree/dangling", 7, 0, true);
    Download(std::move(pList));

    const std::map<std::string, std::string> expected{{"link_to_file", "hello\n"}, {"link_to_dir/s.txt", "s\n"}};
    EXPECT_EQ(LocalTree(m_local.Path()), expected);
    EXPECT_NE(LeftOutText().find(L"/tree/dangling"), std::wstring::npos);
}

TEST_P(LinkWalk, TheWalkAloneSettlesPickedLinksAsTheClipboardAndDragUseIt)
{
    // The clipboard and drag offers walk the list themselves and stage every non-folder item: a link to a file
    // that stayed a folder would arrive as an empty folder.
    MakeTree();
    CTransferList list(CServerAccess(m_client, true));
    list.Add(true, L"link_to_file", L"/tree/link_to_file", 10, 0, true);
    list.Add(true, L"dangling", L"/tree/dangling", 7, 0, true);
    ExpandServerFolders(list);

    ASSERT_EQ(list.Size(), 2u);
    EXPECT_FALSE(list.At(0).m_fFolder);
    EXPECT_EQ(list.At(0).m_nSize, 6u);
    EXPECT_EQ(list.GetFileCount(), 1u);
    EXPECT_TRUE(list.At(1).m_fLeftOut);
}

TEST_P(LinkWalk, DeleteRemovesLinksAndNeverWhatTheyLeadTo)
{
    // vsftpd's anonymous user writes only in "upload", which belongs to the server's user.
    const std::string strBase = GetParam() == EServer::Vsftpd ? "upload/" : "";
    struct stat st
    {
    };
    ASSERT_EQ(::stat((Root() / (strBase + ".")).c_str(), &st), 0);
    m_nUid = st.st_uid;
    m_nGid = st.st_gid;
    Folder(strBase + "keep/inner");
    File(strBase + "keep/inner/k.txt", "keep");
    Folder(strBase + "gone");
    File(strBase + "gone/f.txt", "f");
    Link("../keep", strBase + "gone/relative_to_keep");
    Link("/" + strBase + "keep/inner", strBase + "gone/absolute_to_keep");
    Link("../keep/inner/k.txt", strBase + "gone/to_a_file");
    auto pList = std::make_unique<CTransferList>(CServerAccess(m_client, true));
    pList->Add(true, L"gone", WideFromLocalBytes("/" + strBase + "gone"), 0, 0);
    RunJob(JOB_DELETE_REMOTE, std::move(pList), L"", m_host, m_stop);

    EXPECT_FALSE(fs::exists(fs::symlink_status(Root() / (strBase + "gone"))));
    std::ifstream in(Root() / (strBase + "keep/inner/k.txt"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "keep");
}

INSTANTIATE_TEST_SUITE_P(Servers, LinkWalk, ::testing::Values(EServer::Vsftpd, EServer::Proftpd), Name);

} // namespace
