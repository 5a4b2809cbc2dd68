// Find on server with real widgets: the search thread against pyftpdlib trees (links that loop included) and the
// scripted server where the commands or their timing matter (a listing held back while the user stops or closes),
// and top levels put straight into the connection where no server is needed.

#include "find/FindDlg.h"

#include "connection/ListCtrlEx.h"
#include "connection/ServerConnection.h"
#include "fixtures/FtpdProcess.h"
#include "fixtures/PyFtpServer.h"
#include "fixtures/ReportRecorder.h"
#include "fixtures/ScriptedServer.h"
#include "fixtures/VsftpdServer.h"
#include "ftp/TextHelpers.h"
#include "helpers/DialogDriver.h"
#include "helpers/EventLoopWait.h"
#include "helpers/LoopbackSite.h"
#include "jobs/work/FolderWalk.h"
#include "platform/ControlIds.h"
#include "platform/MessageBridge.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace
{

using nsDialogDriver::Click;
using nsDialogDriver::Control;
using nsDialogDriver::LabelText;
namespace ids = nsIds::FindDlg;

// What the dialog asks of the program's view.
class CRecordingHost : public IFindHost
{
public:
    explicit CRecordingHost(CFindMemory* pMemory = nullptr) : m_pMemory(pMemory) {}
    CFindMemory* FindMemory() override { return m_pMemory; }
    void GoToItem(const std::wstring& strFolder, const std::wstring& strRawName) override
    {
        m_vGoto.emplace_back(strFolder, strRawName);
    }
    bool CanCopyFound() const override { return m_fCanCopy; }
    void CopyFound(const std::vector<CListingRecord>& vRecords) override { m_vCopies.push_back(vRecords); }

    CFindMemory* m_pMemory;
    bool m_fCanCopy = true;
    std::vector<std::pair<std::wstring, std::wstring>> m_vGoto;
    std::vector<std::vector<CListingRecord>> m_vCopies;
};

CListingRecord Record(const std::wstring& strFolder, const std::wstring& strName, bool fFolder = false)
{
    CListingRecord record;
    record.m_nDirectory = fFolder ? 1 : 0;
    record.m_strFolderPath = strFolder;
    record.m_strRawName = record.m_strDisplayName = strName;
    record.m_strAttributes = fFolder ? L"drwxr-xr-x" : L"-rw-r--r--";
    return record;
}

// The dialog over a connection, with the ways a user drives it.
class CFindFixture
{
public:
    explicit CFindFixture(EProgramKind kind = EProgramKind::Desktop, CFindMemory* pMemory = nullptr)
        : m_host(pMemory), m_dlg(m_connection, nullptr, m_host, nullptr, kind)
    {
    }

    // Types the text, sets the options and presses Find.
    void StartSearch(const QString& strText, bool fSubfolders = true, bool fMatchCase = false, bool fWholeWord = false)
    {
        Control<QLineEdit>(m_dlg, ids::kFindWhat)->setText(strText);
        Control<QCheckBox>(m_dlg, ids::kSubfolders)->setChecked(fSubfolders);
        Control<QCheckBox>(m_dlg, ids::kMatchCase)->setChecked(fMatchCase);
        Control<QCheckBox>(m_dlg, ids::kWholeWord)->setChecked(fWholeWord);
        Click(m_dlg, ids::kFind);
    }
    // A whole search, to its end.
    bool Search(const QString& strText, bool fSubfolders = true, bool fMatchCase = false, bool fWholeWord = false)
    {
        StartSearch(strText, fSubfolders, fMatchCase, fWholeWord);
        return nsTest::SpinUntil([this] { return m_dlg.GetState() == CFindDlg::kFinished; }, std::chrono::seconds(30));
    }

    QStringList Rows() const
    {
        QStringList v;
        const CListCtrlEx& list = m_dlg.ResultList();
        for (int n = 0; n < list.GetItemCount(); ++n)
            v.append(list.GetItemText(n, 0));
        return v;
    }
    void Select(const std::vector<int>& vRows)
    {
        CListCtrlEx& list = m_dlg.ResultList();
        list.SetItemState(-1, 0, CListCtrlEx::kStateSelected);
        for (const int nRow : vRows)
            list.SetItemState(nRow, CListCtrlEx::kStateSelected, CListCtrlEx::kStateSelected);
    }
    QPushButton& Button(int nId) const { return *Control<QPushButton>(m_dlg, nId); }
    // Whether each row's own record is the one whose path it shows.
    void ExpectRowsStandForTheirRecords() const
    {
        const CListCtrlEx& list = m_dlg.ResultList();
        ASSERT_EQ(static_cast<size_t>(list.GetItemCount()), m_dlg.Results().size());
        for (int n = 0; n < list.GetItemCount(); ++n)
        {
            const std::uint32_t nPosition = list.GetItemData(n);
            ASSERT_LT(nPosition, m_dlg.Results().size());
            const CListingRecord& record = m_dlg.Results()[nPosition];
            EXPECT_EQ(list.GetItemText(n, 0).toStdWString(),
                      JoinRemotePath(record.m_strFolderPath, record.m_strRawName.Wide()));
        }
    }

    nsTest::CReportRecorder m_report;
    CServerConnection m_connection;
    CRecordingHost m_host;
    CFindDlg m_dlg;
};

// The progress line's whole text (the label shortens long paths in the middle to its width).
QString ProgressText(const CFindDlg& dlg)
{
    const QLabel* pLabel = Control<QLabel>(dlg, ids::kProgress);
    return pLabel != nullptr ? pLabel->toolTip() : QStringLiteral("<no progress line>");
}

CSiteSettings PlainSettings(bool fListWithList)
{
    CSiteSettings settings = CSiteSettings::StoredBefore();
    settings.m_fListWithList = fListWithList;
    return settings;
}

// ---- the controls of both programs ----

TEST(FindDlgForms, TextsColumnsAndSizeOfBothPrograms)
{
    const struct
    {
        EProgramKind kind;
        const char* pszSubfolders;
        const char* pszWholeWord;
        const char* pszCopy;
        const char* pszDelete;
        int nNameWidth;
        int nMostWidth; // the handheld's screen
    } kCases[] = {
        {EProgramKind::Desktop, "Search Subdirectories", "Match whole word only", "Copy Selected", "Delete Selected",
         360, 0},
        {EProgramKind::Handheld, "Subfolders", "Whole word", "Copy", "Delete", 180, 360},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszCopy);
        CFindFixture f(c.kind);
        CFindDlg& dlg = f.m_dlg;
        EXPECT_EQ(dlg.objectName(), "139");
        EXPECT_EQ(dlg.windowTitle(), "Find");
        EXPECT_EQ(Control<QCheckBox>(dlg, ids::kSubfolders)->text(), c.pszSubfolders);
        EXPECT_TRUE(Control<QCheckBox>(dlg, ids::kSubfolders)->isChecked());
        EXPECT_EQ(Control<QCheckBox>(dlg, ids::kMatchCase)->text(), "Match case");
        EXPECT_FALSE(Control<QCheckBox>(dlg, ids::kMatchCase)->isChecked());
        EXPECT_EQ(Control<QCheckBox>(dlg, ids::kWholeWord)->text(), c.pszWholeWord);
        EXPECT_FALSE(Control<QCheckBox>(dlg, ids::kWholeWord)->isChecked());
        EXPECT_EQ(f.Button(ids::kFind).text(), "Find");
        EXPECT_TRUE(f.Button(ids::kFind).isDefault());
        EXPECT_TRUE(f.Button(ids::kFind).font().bold());
        EXPECT_EQ(f.Button(ids::kGoto).text(), "Goto");
        EXPECT_EQ(f.Button(ids::kCopySelected).text(), c.pszCopy);
        EXPECT_EQ(f.Button(ids::kDeleteSelected).text(), c.pszDelete);
        EXPECT_EQ(LabelText(dlg, ids::kProgress), "");
        ASSERT_NE(Control<QLineEdit>(dlg, ids::kFindWhat), nullptr);

        const CListCtrlEx& list = dlg.ResultList();
        EXPECT_EQ(list.objectName(), "1002");
        ASSERT_EQ(list.GetColumnCount(), 5);
        const char* const kHeadings[] = {"Name", "Time", "Size", "Attributes", "Owner"};
        const int kWidths[] = {c.nNameWidth, 110, 80, 80, 80};
        for (int n = 0; n < 5; ++n)
        {
            EXPECT_EQ(list.CurrentView()->model()->headerData(n, Qt::Horizontal).toString(), kHeadings[n]);
            // The Time column grows where the font needs more for a time in the user's format.
            if (n == 1)
                EXPECT_GE(list.GetColumnWidth(n), kWidths[n]);
            else
                EXPECT_EQ(list.GetColumnWidth(n), kWidths[n]);
        }
        if (c.nMostWidth > 0)
        {
            dlg.adjustSize();
            EXPECT_LE(dlg.width(), c.nMostWidth);
        }
    }
}

// ---- matching, through the controls, on a top level put into the connection ----

TEST(FindDlgMatching, TheOptionsReachTheSearch)
{
    const std::vector<std::wstring> vNames = {L"changelog.txt", L"LOGS",       L"my log.txt", L"catalog",
                                              L"logger",        L"logger log", L"log",        L"report.txt"};
    const struct
    {
        const char* pszText;
        bool fMatchCase;
        bool fWholeWord;
        QStringList vRows;
    } kCases[] = {
        // By name, whatever the case, as the folder's entries come in the order of the tree.
        {"Log", false, false, {"/catalog", "/changelog.txt", "/log", "/logger", "/logger log", "/LOGS", "/my log.txt"}},
        {"Log", true, false, {}},
        {"LOGS", true, false, {"/LOGS"}},
        {"log", false, true, {"/log", "/logger log", "/my log.txt"}},
        {"  report\t", false, false, {"/report.txt"}},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszText);
        CFindFixture f;
        std::vector<CListingRecord> vListing;
        for (const std::wstring& strName : vNames)
            vListing.push_back(Record(L"/", strName));
        f.m_connection.SetListing(std::move(vListing));
        ASSERT_TRUE(f.Search(QString::fromLatin1(c.pszText), false, c.fMatchCase, c.fWholeWord));
        // Not connected: the current folder is unknown, so each row is "/" and the name.
        EXPECT_EQ(f.Rows(), c.vRows);
        f.ExpectRowsStandForTheirRecords();
        // A search that finds nothing leaves the three buttons greyed, as the start of the search set them.
        for (const int nId : {ids::kGoto, ids::kCopySelected, ids::kDeleteSelected})
            EXPECT_EQ(f.Button(nId).isEnabled(), !c.vRows.isEmpty()) << nId;
        EXPECT_EQ(f.Button(ids::kFind).text(), "Find");
        EXPECT_TRUE(f.Button(ids::kFind).isEnabled());
        // An empty list says it is the answer, not a search that never ran.
        EXPECT_EQ(ProgressText(f.m_dlg), c.vRows.isEmpty() ? "Nothing was found." : "");
    }
}

TEST(FindDlgMatching, TheHandheldsNarrowListShowsTheNameBeforeItsFolder)
{
    CFindFixture f(EProgramKind::Handheld);
    f.m_connection.SetListing({Record(L"/", L"a rather long report name.txt"), Record(L"/", L"other")});
    ASSERT_TRUE(f.Search(QStringLiteral("report")));
    EXPECT_EQ(f.Rows(), QStringList{QString::fromUtf8("a rather long report name.txt \u2014 /")});
}

TEST(FindDlgMatching, SpacesOnlyDoNothing)
{
    CFindFixture f;
    f.m_connection.SetListing({Record(L"/", L"a b")});
    f.StartSearch(QStringLiteral("   "));
    EXPECT_EQ(f.m_dlg.GetState(), CFindDlg::kIdle);
    EXPECT_EQ(f.Button(ids::kFind).text(), "Find");
    nsTest::SpinUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(f.Rows().isEmpty());
}

// ---- against pyftpdlib ----

class FindDlgServerTest : public ::testing::Test, protected CFindFixture
{
protected:
    void Connect(bool fListWithList = false)
    {
        ASSERT_TRUE(m_server.Start()) << m_server.Error();
        if (m_fnTree) m_fnTree();
        ASSERT_TRUE(m_connection.Connect(LoopbackSite(m_server.Port()), PlainSettings(fListWithList)));
        ASSERT_TRUE(m_connection.ReadListing());
    }
    std::string Local(const std::string& strRelPath) const { return m_server.Root() + "/" + strRelPath; }

    nsTest::CPyFtpServer m_server;
    std::function<void()> m_fnTree;
};

TEST_F(FindDlgServerTest, SubfoldersOnListsTheWholeTreeInItsOrderAndOffListsTheFolderOnly)
{
    m_fnTree = [this]
    {
        m_server.MakeFolder("log-dir");
        m_server.WriteFile("log-dir/inner-log.txt", "i");
        m_server.MakeFolder("log-dir/deeper");
        m_server.WriteFile("log-dir/deeper/deep-log.txt", "d");
        m_server.WriteFile("changelog.txt", "c");
        m_server.WriteFile("readme.txt", "r");
    };
    Connect();
    ASSERT_TRUE(Search(QStringLiteral("log"), false));
    EXPECT_EQ(Rows(), (QStringList{"/changelog.txt", "/log-dir"}));

    ASSERT_TRUE(Search(QStringLiteral("log"), true));
    // The order of the tree, whatever order the walk found them in: a folder's own entries by name, then what its
    // subfolders hold.
    EXPECT_EQ(Rows(),
              (QStringList{"/changelog.txt", "/log-dir", "/log-dir/inner-log.txt", "/log-dir/deeper/deep-log.txt"}));
    ExpectRowsStandForTheirRecords();
    EXPECT_EQ(ProgressText(m_dlg), "") << "cleared at the end";
    EXPECT_TRUE(m_report.Errors().empty());
}

// Names of several scripts and cases: a folder's files come before anything in its subfolders, each folder's
// entries by name whatever their case, subfolders by name.
TEST_F(FindDlgServerTest, MatchesComeInTheOrderOfTheTree)
{
    m_fnTree = [this]
    {
        for (const char* pszPath : {"z/a/Grüße.txt", "z/Grüße.txt", "B/Grüße.txt", "a/x/y/grüße.txt", "Grüße.txt",
                                    "grüße-2.txt", "a/Grüße.txt"})
            m_server.WriteFile(pszPath, "g");
    };
    Connect();
    ASSERT_TRUE(Search(QStringLiteral("grüße"), true));
    EXPECT_EQ(Rows(), (QStringList{"/grüße-2.txt", "/Grüße.txt", "/a/Grüße.txt", "/a/x/y/grüße.txt", "/B/Grüße.txt",
                                   "/z/Grüße.txt", "/z/a/Grüße.txt"}));
    ExpectRowsStandForTheirRecords();
}

TEST(FindDlgLinks, LinksBackToAFolderAboveEndTheSearch)
{
    // Links back to their own folder or above: followed as folders, they would never end. With LIST the links
    // show their targets and are not entered. pyftpdlib's MLSD shows a link as the folder it leads to, with that
    // folder's "unique" fact: a folder already on the way down is not entered again. Two such links in one folder
    // would otherwise branch 2^32 ways before the depth limit. In the start folder, whose own identity the search
    // does not know, the first is entered once, and the second, leading to the same folder, is not.
    const struct
    {
        bool fListWithList;
        const char* pszFolder; // where the marker and the links are
        std::vector<std::pair<const char*, const char*>> vLinks;
        QStringList vRows; // sorted
        const char* pszLeftOut;
    } kCases[] = {
        {true,
         "tree",
         {{"loop", "."}, {"up", ".."}},
         {"/tree/marker.txt"},
         "2 links back to a folder above them were not followed."},
        {false,
         "tree",
         {{"loop", "."}, {"loop2", "."}},
         {"/tree/marker.txt"},
         "2 links back to a folder above them were not followed."},
        {false,
         "",
         {{"loop", "."}, {"loop2", "."}},
         {"/loop/marker.txt", "/marker.txt"},
         "2 links back to a folder above them were not followed; 1 link to a folder searched already was not "
         "followed."},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(std::string(c.fListWithList ? "LIST " : "MLSD ") + c.pszFolder);
        nsTest::CPyFtpServer server;
        ASSERT_TRUE(server.Start()) << server.Error();
        const std::string strFolder = *c.pszFolder != 0 ? c.pszFolder + std::string("/") : std::string();
        server.WriteFile(strFolder + "marker.txt", "m");
        for (const auto& [pszName, pszTarget] : c.vLinks)
        {
            ASSERT_EQ(::symlink(pszTarget, (server.Root() + "/" + strFolder + pszName).c_str()), 0);
        }
        CFindFixture f;
        ASSERT_TRUE(f.m_connection.Connect(LoopbackSite(server.Port()), PlainSettings(c.fListWithList)));
        ASSERT_TRUE(f.m_connection.ReadListing());
        ASSERT_TRUE(f.Search(QStringLiteral("marker")));
        QStringList vRows = f.Rows();
        vRows.sort();
        EXPECT_EQ(vRows, c.vRows);
        EXPECT_EQ(ProgressText(f.m_dlg), c.pszLeftOut);
        EXPECT_TRUE(f.m_report.Errors().empty());
    }
}

TEST(FindDlgLinks, EveryFolderIsSearchedOnceOnVsftpdAndProftpd)
{
    // vsftpd lists links with their targets and resolves them in PWD; proftpd's MLSD names no target and gives a
    // link the "unique" fact of what it leads to. Links to the parent, to the tree by an absolute path, to a
    // folder of the tree, to a file and to nothing: the search ends, finds each file once, and leaves the
    // server in the folder it started in.
    for (const bool fVsftpd : {true, false})
    {
        SCOPED_TRACE(fVsftpd ? "vsftpd" : "proftpd");
        nsTest::CVsftpdServer vsftpd;
        nsTest::CProftpdServer proftpd;
        std::string strRoot;
        CSiteRecord site;
        if (fVsftpd)
        {
            if (!vsftpd.Start({}, {})) continue; // vsftpd cannot run here
            strRoot = vsftpd.Root();
            site = LoopbackSite(vsftpd.Port(), L"anonymous", L"anonymous@user.net");
        }
        else
        {
            if (!proftpd.Start())
            {
                EXPECT_FALSE(nsTest::TestServersRequired()) << proftpd.Error();
                continue;
            }
            strRoot = proftpd.Root();
            site = LoopbackSite(proftpd.Port());
        }
        const std::filesystem::path root(strRoot);
        std::filesystem::create_directories(root / "tree/sub");
        std::ofstream(root / "tree/readme.txt") << "hello\n";
        std::ofstream(root / "tree/sub/s.txt") << "s\n";
        for (const auto& [pszName, strTarget] :
             std::vector<std::pair<const char*, std::string>>{{"link_to_file", "readme.txt"},
                                                              {"link_to_dir", "sub"},
                                                              {"link_to_parent", ".."},
                                                              {"absolute_to_itself", "/tree"},
                                                              {"absolute_outside", (root / "tree").string()},
                                                              {"dangling", "nowhere"}})
            std::filesystem::create_symlink(strTarget, root / "tree" / pszName);

        CFindFixture f;
        ASSERT_TRUE(f.m_connection.Connect(site, PlainSettings(false)));
        ASSERT_TRUE(f.m_connection.ReadListing());
        ASSERT_TRUE(f.Search(QStringLiteral("s.txt")));
        // Under its own folder's name: the link to that folder, listed first, is not followed.
        EXPECT_EQ(f.Rows(), QStringList{"/tree/sub/s.txt"});
        EXPECT_FALSE(ProgressText(f.m_dlg).contains(QStringLiteral("could not be listed")))
            << ProgressText(f.m_dlg).toStdString();
        EXPECT_EQ(f.m_connection.GetCurrentFolder(), L"/");
    }
}

TEST_F(FindDlgServerTest, GotoAfterDeleteSelectedGoesToTheRowsOwnEntry)
{
    m_fnTree = [this]
    {
        for (const char* pszName : {"a-log.txt", "b-log.txt", "c-log.txt", "d-log.txt"})
            m_server.WriteFile(pszName, pszName);
        m_server.MakeFolder("sub");
        m_server.WriteFile("sub/e-log.txt", "e");
    };
    Connect();
    ASSERT_TRUE(Search(QStringLiteral("log")));
    ASSERT_EQ(Rows(), (QStringList{"/a-log.txt", "/b-log.txt", "/c-log.txt", "/d-log.txt", "/sub/e-log.txt"}));
    EXPECT_FALSE(m_dlg.IsChanged());

    // Cancel to the question deletes nothing.
    Select({0, 2});
    {
        const nsUi::CMessageBoxAutoAnswer answer(QMessageBox::Cancel);
        Click(m_dlg, ids::kDeleteSelected);
        ASSERT_EQ(answer.Messages().size(), 1u);
        EXPECT_EQ(answer.Messages()[0].strText, "Are you sure you want to delete the selected items?");
        EXPECT_EQ(answer.Messages()[0].icon, QMessageBox::Question);
    }
    EXPECT_EQ(Rows().size(), 5);
    EXPECT_FALSE(m_dlg.IsChanged());

    {
        const nsUi::CMessageBoxAutoAnswer answer(QMessageBox::Ok);
        Click(m_dlg, ids::kDeleteSelected);
        EXPECT_EQ(answer.Messages().size(), 1u) << "the question only: the job went through";
    }
    EXPECT_FALSE(m_server.Exists("a-log.txt"));
    EXPECT_FALSE(m_server.Exists("c-log.txt"));
    EXPECT_TRUE(m_server.Exists("b-log.txt"));
    EXPECT_EQ(Rows(), (QStringList{"/b-log.txt", "/d-log.txt", "/sub/e-log.txt"}));
    ExpectRowsStandForTheirRecords();
    EXPECT_TRUE(m_dlg.IsChanged());

    Select({1});
    Click(m_dlg, ids::kGoto);
    ASSERT_EQ(m_host.m_vGoto.size(), 1u);
    EXPECT_EQ(m_host.m_vGoto[0], std::make_pair(std::wstring(L"/"), std::wstring(L"d-log.txt")));
    EXPECT_EQ(m_dlg.result(), QDialog::Accepted);

    // Copy hands the selected records to the host, in row order.
    Select({1, 2});
    Click(m_dlg, ids::kCopySelected);
    ASSERT_EQ(m_host.m_vCopies.size(), 1u);
    ASSERT_EQ(m_host.m_vCopies[0].size(), 2u);
    EXPECT_EQ(m_host.m_vCopies[0][0].m_strRawName, L"d-log.txt");
    EXPECT_EQ(m_host.m_vCopies[0][1].m_strFolderPath, L"/sub");
    EXPECT_TRUE(m_report.Errors().empty());
}

// ---- a listing that the scripted server holds back: what the user can do meanwhile ----

// Logs on, then starts the listing of /pub/sub ("150 ok") and holds it back (see ScriptHeldListing). The top
// level is "log1.txt", "sub" and "log2.txt", put into the connection.
class FindDlgHeldListingTest : public ::testing::Test, protected CFindFixture
{
protected:
    void SetUp() override
    {
        m_server.Reply("220 hi")
            .On("USER ann", "331 pw")
            .On("PASS secret", "230 in")
            .On("FEAT", "500 not understood")
            .On("PWD", "257 \"/pub\"");
        m_server.Expect("PASV").ReplyPassive().AcceptData().On("LIST /pub/sub", "150 ok");
        ScriptHeldListing();
        m_server.Start();
        ASSERT_TRUE(m_connection.Connect(LoopbackSite(m_server.Port()), PlainSettings(true)));
        m_connection.SetListing(
            {Record(L"/pub", L"log1.txt"), Record(L"/pub", L"sub", true), Record(L"/pub", L"log2.txt")});
        StartSearch(QStringLiteral("log"));
        // The first match is on screen while the thread waits for the listing.
        ASSERT_TRUE(nsTest::SpinUntil([this] { return Rows().size() == 1; }));
    }
    void TearDown() override
    {
        Release();
        nsTest::SpinUntil([this] { return m_dlg.GetState() != CFindDlg::kSearching || !m_dlg.isVisible(); });
    }

    // The listing's data wait until Release(); then it ends as usual, with "log3.txt".
    virtual void ScriptHeldListing()
    {
        WaitForRelease();
        m_server.SendData(kLog3).CloseData();
        m_server.Do([this](nsTest::CScriptedServer&) { m_fListingSent = true; }).Reply("226 done");
    }
    // A step of the server that waits until the test calls Release() (at most five seconds).
    void WaitForRelease()
    {
        m_server.Do(
            [this](nsTest::CScriptedServer&)
            {
                for (int n = 0; n < 1000 && !m_fRelease.load(); ++n)
                    ::usleep(5000);
            });
    }
    void Release() { m_fRelease = true; }

    static constexpr const char* kLog3 = "-rw-r--r--   1 ann      ann             1 Mar 05 14:07 log3.txt\r\n";
    nsTest::CScriptedServer m_server;
    std::atomic<bool> m_fRelease{false};
    std::atomic<bool> m_fListingSent{false};
};

// The listing stalls half-way through its data. Stop and close end the engine's wait as well: the client aborts
// the listing (ABOR, whose replies the server gives once released) and is in step again (NOOP); a listing of the
// same folder then works.
class FindDlgStalledListingTest : public FindDlgHeldListingTest
{
protected:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kPromptly = std::chrono::milliseconds(1500);

    void SetUp() override
    {
        FindDlgHeldListingTest::SetUp();
        // The listing is under way: a stop any earlier would only keep its commands from going out.
        ASSERT_TRUE(nsTest::SpinUntil([this] { return m_fStalled.load(); }));
    }
    void ScriptHeldListing() override
    {
        m_server.SendData(std::string(kLog3) + "-rw-r--r--   1 ann");
        m_server.Do([this](nsTest::CScriptedServer&) { m_fStalled = true; });
        m_server.Expect("ABOR");
        WaitForRelease();
        m_server.Reply("426 Transfer aborted.").Reply("226 ABOR command successful.");
        m_server.On("NOOP", "200 NOOP ok.");
        m_server.Expect("PASV").ReplyPassive().AcceptData().On("LIST /pub/sub", "150 ok");
        m_server.SendData(kLog3).CloseData().Reply("226 done");
    }
    // After the search: the connection is in step, and nobody was told of anything.
    void ExpectConnectionUsable()
    {
        nsFTP::TFileStatusSequence vEntries;
        ASSERT_TRUE(m_connection.ListFolder(L"/pub/sub", vEntries));
        ASSERT_EQ(vEntries.size(), 1u);
        EXPECT_EQ(vEntries[0]->m_strName, L"log3.txt");
        EXPECT_TRUE(m_server.WaitDone());
        EXPECT_TRUE(m_server.Errors().empty()) << ::testing::PrintToString(m_server.Errors());
        EXPECT_TRUE(m_report.Errors().empty()) << ::testing::PrintToString(m_report.Errors());
    }

    std::atomic<bool> m_fStalled{false};
};

TEST_F(FindDlgStalledListingTest, StopGreysTheButtonUntilTheThreadHasEndedAndKeepsTheRows)
{
    Click(m_dlg, ids::kFind);
    EXPECT_EQ(m_dlg.GetState(), CFindDlg::kStopping);
    EXPECT_FALSE(Button(ids::kFind).isEnabled());
    // Spaces only still do nothing, the stop included.
    Control<QLineEdit>(m_dlg, ids::kFindWhat)->setText(QStringLiteral("  "));
    // Several timer periods: the thread still waits for the server's answer to the abort.
    nsTest::SpinUntil([] { return false; }, std::chrono::milliseconds(350));
    EXPECT_EQ(m_dlg.GetState(), CFindDlg::kStopping);
    EXPECT_FALSE(Button(ids::kFind).isEnabled());

    Release();
    ASSERT_TRUE(nsTest::SpinUntil([this] { return m_dlg.GetState() == CFindDlg::kIdle; }));
    EXPECT_EQ(Button(ids::kFind).text(), "Find");
    EXPECT_TRUE(Button(ids::kFind).isEnabled());
    // The stop came before any entry of the listing, and before "log2.txt".
    EXPECT_EQ(Rows(), QStringList{"/pub/log1.txt"});
    EXPECT_TRUE(Button(ids::kGoto).isEnabled());
    EXPECT_EQ(ProgressText(m_dlg), "");
    ExpectConnectionUsable();
}

TEST_F(FindDlgStalledListingTest, ClosingDuringASearchClosesOnceTheThreadHasEnded)
{
    m_dlg.show();
    m_dlg.reject();
    nsTest::SpinUntil([] { return false; }, std::chrono::milliseconds(350));
    EXPECT_TRUE(m_dlg.isVisible());
    Release();
    ASSERT_TRUE(nsTest::SpinUntil([this] { return !m_dlg.isVisible(); }));
    EXPECT_EQ(m_dlg.result(), QDialog::Rejected);
    ExpectConnectionUsable();
}

// The server answers the abort at once: Stop and closing end the search promptly, where the stall alone would
// keep it for the engine's whole time-out.
TEST_F(FindDlgStalledListingTest, StopEndsAStalledListingPromptly)
{
    Release();
    const Clock::time_point stopped = Clock::now();
    Click(m_dlg, ids::kFind);
    ASSERT_TRUE(nsTest::SpinUntil([this] { return m_dlg.GetState() == CFindDlg::kIdle; }));
    EXPECT_LT(Clock::now() - stopped, kPromptly);
    EXPECT_TRUE(Button(ids::kFind).isEnabled());
    EXPECT_EQ(Rows(), QStringList{"/pub/log1.txt"});
    ExpectConnectionUsable();
}

TEST_F(FindDlgStalledListingTest, ClosingEndsAStalledListingPromptly)
{
    Release();
    m_dlg.show();
    const Clock::time_point closed = Clock::now();
    m_dlg.reject();
    ASSERT_TRUE(nsTest::SpinUntil([this] { return !m_dlg.isVisible(); }));
    EXPECT_LT(Clock::now() - closed, kPromptly);
    ExpectConnectionUsable();
}

TEST_F(FindDlgHeldListingTest, NothingButStopAndCloseWorksWhileSearching)
{
    m_host.m_fCanCopy = true;
    Select({0});
    for (const int nId : {ids::kGoto, ids::kCopySelected, ids::kDeleteSelected})
        EXPECT_FALSE(Button(nId).isEnabled()) << nId;
    const nsUi::CMessageBoxAutoAnswer answer(QMessageBox::Ok);
    m_dlg.OnGoto();
    m_dlg.OnCopySelected();
    m_dlg.OnDeleteSelected();

    // A double click, Enter and a right click on the row.
    QAbstractItemView* pView = m_dlg.ResultList().CurrentView();
    const QPoint ptRow = pView->visualRect(pView->model()->index(0, 0)).center();
    QMouseEvent press(QEvent::MouseButtonPress, ptRow, pView->viewport()->mapToGlobal(ptRow), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pView->viewport(), &press);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, ptRow, pView->viewport()->mapToGlobal(ptRow), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pView->viewport(), &dbl);
    nsDialogDriver::PressKey(*pView, Qt::Key_Return);
    bool fMenuShown = false;
    QTimer::singleShot(200,
                       [&fMenuShown]
                       {
                           // Closes a menu that should not be there, so that the test goes on to fail.
                           if (QWidget* pPopup = QApplication::activePopupWidget())
                           {
                               fMenuShown = true;
                               pPopup->close();
                           }
                       });
    QContextMenuEvent menu(QContextMenuEvent::Mouse, ptRow, pView->viewport()->mapToGlobal(ptRow));
    QApplication::sendEvent(pView->viewport(), &menu);
    nsTest::SpinUntil([] { return false; }, std::chrono::milliseconds(250));

    EXPECT_FALSE(fMenuShown);
    EXPECT_TRUE(m_host.m_vGoto.empty());
    EXPECT_TRUE(m_host.m_vCopies.empty());
    EXPECT_TRUE(answer.Messages().empty()) << "no delete question";
    EXPECT_EQ(m_dlg.GetState(), CFindDlg::kSearching);
    EXPECT_NE(m_dlg.result(), QDialog::Accepted);

    // Once the search has finished they work again.
    Release();
    ASSERT_TRUE(nsTest::SpinUntil([this] { return m_dlg.GetState() == CFindDlg::kFinished; }));
    EXPECT_EQ(Rows(), (QStringList{"/pub/log1.txt", "/pub/log2.txt", "/pub/sub/log3.txt"}));
    const std::unique_ptr<QMenu> pMenu = m_dlg.BuildContextMenu();
    QStringList vItems;
    for (const QAction* pAction : pMenu->actions())
        vItems.append(pAction->isSeparator() ? QStringLiteral("-") : pAction->text());
    EXPECT_EQ(vItems, (QStringList{"Goto", "-", "Copy Selected", "-", "Delete Selected"}));
    Select({2});
    nsDialogDriver::PressKey(*pView, Qt::Key_Return);
    ASSERT_EQ(m_host.m_vGoto.size(), 1u);
    EXPECT_EQ(m_host.m_vGoto[0], std::make_pair(std::wstring(L"/pub/sub"), std::wstring(L"log3.txt")));
}

TEST(FindDlgScripted, FoldersThatCannotBeListedAreSkippedWithoutAMessageAndDotEntriesNeverCount)
{
    // "." and ".." listed by the server are neither matches (the text "." is in both) nor entered; a refused
    // listing is skipped, told only as a count at the end, and the search goes on.
    nsTest::CScriptedServer server;
    server.Reply("220 hi")
        .On("USER ann", "331 pw")
        .On("PASS secret", "230 in")
        .On("FEAT", "500 not understood")
        .On("PWD", "257 \"/pub\"");
    server.Expect("PASV").ReplyPassive().AcceptData().On("LIST /pub/denied", "550 Permission denied.").CloseData();
    server.Expect("PASV").ReplyPassive().AcceptData().On("LIST /pub/open", "150 ok");
    server
        .SendData("drwxr-xr-x   2 ann      ann          4096 Mar 05 14:07 .\r\n"
                  "drwxr-xr-x   2 ann      ann          4096 Mar 05 14:07 ..\r\n"
                  "-rw-r--r--   1 ann      ann             1 Mar 05 14:07 a.txt\r\n")
        .CloseData()
        .Reply("226 done");
    server.Start();
    CFindFixture f;
    ASSERT_TRUE(f.m_connection.Connect(LoopbackSite(server.Port()), PlainSettings(true)));
    f.m_connection.SetListing({Record(L"/pub", L"denied", true), Record(L"/pub", L"open", true)});
    const nsUi::CMessageBoxAutoAnswer answer;
    ASSERT_TRUE(f.Search(QStringLiteral(".")));
    EXPECT_EQ(f.Rows(), QStringList{"/pub/open/a.txt"});
    EXPECT_EQ(ProgressText(f.m_dlg), "1 folder could not be listed (/pub/denied).");
    EXPECT_TRUE(f.m_report.Errors().empty());
    EXPECT_TRUE(answer.Messages().empty());
    ASSERT_TRUE(server.WaitDone());
    const auto vReceived = server.Received();
    EXPECT_EQ(std::vector<std::string>(vReceived.begin() + 4, vReceived.end()),
              (std::vector<std::string>{"PASV", "LIST /pub/denied", "PASV", "LIST /pub/open"}));
    EXPECT_TRUE(server.Errors().empty());
}

TEST(FindDlgScripted, AConnectionLostOnTheWayIsToldOnceAtTheEnd)
{
    // The server goes during the first folder's listing: the engine's word on it is held back while the search
    // goes on (the next folder is skipped, not tried), and told once when the search has ended.
    nsTest::CScriptedServer server;
    server.Reply("220 hi")
        .On("USER ann", "331 pw")
        .On("PASS secret", "230 in")
        .On("FEAT", "500 not understood")
        .On("PWD", "257 \"/pub\"");
    server.Expect("PASV").ReplyPassive().AcceptData().Expect("LIST /pub/first").Close();
    server.Start();
    CFindFixture f;
    ASSERT_TRUE(f.m_connection.Connect(LoopbackSite(server.Port()), PlainSettings(true)));
    f.m_connection.SetListing(
        {Record(L"/pub", L"first", true), Record(L"/pub", L"second", true), Record(L"/pub", L"log.txt")});
    ASSERT_TRUE(f.Search(QStringLiteral("log")));
    EXPECT_EQ(f.Rows(), QStringList{"/pub/log.txt"});
    EXPECT_EQ(f.m_report.Errors().size(), 1u);
    EXPECT_FALSE(f.m_connection.IsConnected());
    EXPECT_EQ(ProgressText(f.m_dlg), "") << "a lost connection is no folder that could not be listed";
    ASSERT_TRUE(server.WaitDone());
    EXPECT_EQ(server.Received().back(), "LIST /pub/first");
}

// Find opened again keeps the last query, its options and its rows (which still stand for their records and can
// be acted on); once the host has let go of the connection's memory it opens empty.
TEST(FindDlgMemory, OpenedAgainItShowsTheLastQueryAndItsRows)
{
    CFindMemory memory;
    const auto listing = [] { return std::vector{Record(L"/", L"b-match.txt"), Record(L"/", L"a-match.txt")}; };
    {
        CFindFixture f(EProgramKind::Desktop, &memory);
        f.m_connection.SetListing(listing());
        ASSERT_TRUE(f.Search(QStringLiteral("match"), false, true));
    }
    {
        CFindFixture f(EProgramKind::Desktop, &memory);
        EXPECT_EQ(Control<QLineEdit>(f.m_dlg, ids::kFindWhat)->text(), QStringLiteral("match"));
        EXPECT_FALSE(Control<QCheckBox>(f.m_dlg, ids::kSubfolders)->isChecked());
        EXPECT_TRUE(Control<QCheckBox>(f.m_dlg, ids::kMatchCase)->isChecked());
        EXPECT_EQ(f.Rows(), (QStringList{"/a-match.txt", "/b-match.txt"}));
        f.ExpectRowsStandForTheirRecords();
        EXPECT_TRUE(f.Button(ids::kGoto).isEnabled());
        f.Select({1});
        Click(f.m_dlg, ids::kCopySelected);
        ASSERT_EQ(f.m_host.m_vCopies.size(), 1u);
        EXPECT_EQ(f.m_host.m_vCopies[0][0].m_strRawName.Wide(), L"b-match.txt");
        // A new search replaces what was kept.
        f.m_connection.SetListing({Record(L"/", L"other.txt")});
        ASSERT_TRUE(f.Search(QStringLiteral("other")));
    }
    {
        CFindFixture f(EProgramKind::Desktop, &memory);
        EXPECT_EQ(f.Rows(), QStringList{"/other.txt"});
    }
    memory.Clear();
    CFindFixture f(EProgramKind::Desktop, &memory);
    EXPECT_TRUE(Control<QLineEdit>(f.m_dlg, ids::kFindWhat)->text().isEmpty());
    EXPECT_TRUE(f.Rows().isEmpty());
}

TEST(FindDlgClosing, WithoutASearchTheDialogClosesAtTheFirstTimerTick)
{
    CFindFixture f;
    f.m_dlg.show();
    f.m_dlg.reject();
    EXPECT_TRUE(f.m_dlg.isVisible());
    ASSERT_TRUE(nsTest::SpinUntil([&] { return !f.m_dlg.isVisible(); }, std::chrono::seconds(2)));
    EXPECT_EQ(f.m_dlg.result(), QDialog::Rejected);
}

// ---- no flood: a hundred thousand matches ----

TEST(FindDlgLoad, AHundredThousandMatchesReachTheListWithoutFloodingTheUiThread)
{
    constexpr int kMatches = 100000;
    CFindFixture f;
    std::vector<CListingRecord> vListing;
    vListing.reserve(kMatches);
    for (int n = 0; n < kMatches; ++n)
        vListing.push_back(Record(L"/", L"match-" + std::to_wstring(n) + L".txt"));
    f.m_connection.SetListing(std::move(vListing));
    ASSERT_TRUE(f.Search(QStringLiteral("match"), false));
    ASSERT_EQ(f.m_dlg.ResultList().GetItemCount(), kMatches);
    EXPECT_EQ(f.m_dlg.ResultList().GetItemText(kMatches - 1, 0), QStringLiteral("/match-%1.txt").arg(kMatches - 1));
    f.ExpectRowsStandForTheirRecords();
    const CFindDlg::CDeliveryStats stats = f.m_dlg.GetDeliveryStats();
    // One wake-up at a time, and a new one only after the UI thread has caught up and rested: a handful, where
    // one event per match would be a hundred thousand.
    EXPECT_LT(stats.nWakes, 1000u);
    ::testing::Test::RecordProperty("wakes", static_cast<int>(stats.nWakes));
    ::testing::Test::RecordProperty("slices", static_cast<int>(stats.nSlices));
    ::testing::Test::RecordProperty(
        "longest_slice_us",
        static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(stats.longestSlice).count()));
}

} // namespace
