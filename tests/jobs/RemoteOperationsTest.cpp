// The remote file operations on real widgets against pyftpdlib (and the scripted server where the command lines
// matter): open, new folder, rename or move, delete, properties and permissions. The download and delete jobs
// are replaced by a recorder that stands where the progress dialog runs them; the desktop's "open" by a hook.

#include "jobs/RemoteOperations.h"

#include "connection/ListCtrlEx.h"
#include "connection/ServerConnection.h"
#include "fixtures/PyFtpServer.h"
#include "fixtures/ReportRecorder.h"
#include "fixtures/ScriptedServer.h"
#include "helpers/DialogDriver.h"
#include "helpers/EventLoopWait.h"
#include "helpers/LoopbackSite.h"
#include "platform/ControlIds.h"
#include "platform/ImageList.h"
#include "platform/MessageBridge.h"
#include "platform/Shell.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include <sys/stat.h>

namespace
{

using nsDialogDriver::Click;
using nsDialogDriver::Control;
using nsDialogDriver::LabelText;
namespace prop = nsIds::PropDlg;
namespace attr = nsIds::FileAttributes;

// One call of the job runner.
struct CJobRun
{
    int nKind = 0;
    std::vector<CRemoteOperations::CJobItem> vItems;
    std::wstring strDestination;
};

std::vector<std::wstring> FullPaths(const CJobRun& run)
{
    std::vector<std::wstring> v;
    for (const auto& item : run.vItems)
        v.push_back(item.strFullPath);
    return v;
}

// Answers the next text prompt with strText (OK), or cancels it; records the prompt's title and text.
void AnswerTextPrompt(std::optional<QString> strText, QString* pstrTitle = nullptr, QString* pstrShown = nullptr)
{
    nsTest::HandleNextDialog(
        [=](QDialog& dlg)
        {
            auto* pEdit = Control<QLineEdit>(dlg, nsIds::TextDlg::kEdit.nDesktop);
            ASSERT_NE(pEdit, nullptr);
            if (pstrTitle) *pstrTitle = dlg.windowTitle();
            if (pstrShown) *pstrShown = pEdit->text();
            if (!strText)
            {
                Click(dlg, nsIds::kCancel);
                return;
            }
            pEdit->setText(*strText);
            Click(dlg, nsIds::kOk);
        });
}

// The widgets a desktop view passes in, and the operations on them.
class RemoteView
{
public:
    RemoteView() : m_list(EProgramKind::Desktop)
    {
        for (const char* pszColumn : {"Name", "Time", "Size", "Attributes", "Owner"})
            m_list.InsertColumn(m_list.GetColumnCount(), QString::fromLatin1(pszColumn));
        m_ops.SetJobRunner(
            [this](int nKind, const std::vector<CRemoteOperations::CJobItem>& vItems,
                   const std::wstring& strDestination)
            {
                m_vRuns.push_back({nKind, vItems, strDestination});
                return m_fnJob ? m_fnJob(m_vRuns.back()) : false;
            });
    }

    void Refresh() { m_connection.Refresh(m_combo, m_list, m_large, m_small); }
    void Show(std::vector<CListingRecord> vListing)
    {
        m_connection.SetListing(std::move(vListing));
        m_connection.ShowListing(m_combo, m_list, m_large, m_small);
    }
    QStringList Rows() const
    {
        QStringList v;
        for (int i = 0; i < m_list.GetItemCount(); ++i)
            v.append(m_list.GetItemText(i, 0));
        return v;
    }
    void Select(const QStringList& vNames)
    {
        m_list.SetItemState(-1, 0, CListCtrlEx::kStateSelected);
        for (const QString& strName : vNames)
        {
            const int nRow = m_list.FindItem(strName);
            ASSERT_GE(nRow, 0) << strName.toStdString();
            m_list.SetItemState(nRow, CListCtrlEx::kStateSelected, CListCtrlEx::kStateSelected);
        }
    }

    nsTest::CReportRecorder m_report;
    CServerConnection m_connection;
    QComboBox m_combo;
    CListCtrlEx m_list;
    CImageList m_large{CImageList::kLarge};
    CImageList m_small{CImageList::kSmall};
    CRemoteOperations m_ops{m_connection, m_list, m_combo, m_large, m_small};
    std::vector<CJobRun> m_vRuns;
    // What the job does and whether it ends with OK; none: it ends with Cancel, having done nothing.
    std::function<bool(const CJobRun&)> m_fnJob;
};

class RemoteOperationsTest : public ::testing::Test, protected RemoteView
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Start()) << m_server.Error();
        m_server.MakeFolder("docs");
        m_server.WriteFile("docs/readme.txt", "read me");
        m_server.WriteFile("a.txt", std::string(1536, 'a'));
        m_server.WriteFile("b.txt", "b");
        m_server.WriteFile("c.txt", "c");
        m_server.WriteFile("empty.txt", "");
        ASSERT_TRUE(m_connection.Connect(LoopbackSite(m_server.Port())));
        Refresh();
        ASSERT_EQ(Rows(), (QStringList{"docs", "a.txt", "b.txt", "c.txt", "empty.txt"}));
    }
    std::string Local(const std::string& strRelPath) const { return m_server.Root() + "/" + strRelPath; }

    nsTest::CPyFtpServer m_server;
};

TEST_F(RemoteOperationsTest, OpenOfAFolderShowsItsContent)
{
    Select({"docs"});
    m_ops.Open();
    EXPECT_EQ(m_connection.GetCurrentFolder(), L"/docs");
    EXPECT_EQ(m_combo.currentText(), "/docs");
    EXPECT_EQ(Rows(), QStringList{"readme.txt"});
    EXPECT_TRUE(m_vRuns.empty());
}

TEST_F(RemoteOperationsTest, OpenOfAFileDownloadsIntoThePrivateTemporaryFolderAndOpensIt)
{
    nsTest::CTempFolder runtime;
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.Path()));
    const QString strTemp = nsShell::PrivateTempFolder();
    ASSERT_FALSE(strTemp.isEmpty());
    const QString strLocal = QDir(strTemp).filePath("a.txt");
    std::vector<QString> vOpened;
    nsShell::SetOpenHook(
        [&](const QString& strPath)
        {
            vOpened.push_back(strPath);
            return true;
        });

    for (const bool fJobOk : {true, false})
    {
        SCOPED_TRACE(fJobOk ? "the download ends with OK" : "the download is cancelled");
        m_vRuns.clear();
        vOpened.clear();
        {
            QFile earlier(strLocal); // the copy of an earlier open
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            earlier.write("old");
        }
        bool fEarlierCopyGone = false;
        m_fnJob = [&](const CJobRun&)
        {
            fEarlierCopyGone = !QFile::exists(strLocal);
            return fJobOk;
        };
        Select({"a.txt"});
        m_ops.Open();
        ASSERT_EQ(m_vRuns.size(), 1u);
        const CJobRun& run = m_vRuns[0];
        EXPECT_EQ(run.nKind, 778);
        EXPECT_EQ(QString::fromStdWString(run.strDestination), strTemp);
        ASSERT_EQ(run.vItems.size(), 1u);
        const CListingRecord& record = m_connection.GetListing().at(m_list.GetItemData(m_list.FindItem("a.txt")));
        EXPECT_FALSE(run.vItems[0].fFolder);
        EXPECT_EQ(run.vItems[0].strRelativePath, L"a.txt");
        EXPECT_EQ(run.vItems[0].strFullPath, L"/a.txt");
        EXPECT_EQ(run.vItems[0].nSize, 1536);
        EXPECT_EQ(run.vItems[0].ftModified.nTicks, record.m_ftModified.nTicks);
        EXPECT_TRUE(fEarlierCopyGone);
        EXPECT_EQ(vOpened, fJobOk ? std::vector<QString>{strLocal} : std::vector<QString>{});
    }
    nsShell::SetOpenHook({});
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
}

TEST_F(RemoteOperationsTest, OpenTreatsALinkThatIsNoFolderAsAFileAndRefusesNamesThatLeaveTheFolder)
{
    // What a hostile or odd server may list.
    auto record = [](const std::wstring& strRaw, const std::wstring& strDisplay, bool fLink)
    {
        CListingRecord r;
        r.m_nLink = fLink ? 1 : 0;
        r.m_strFolderPath = L"/";
        r.m_strRawName = strRaw;
        r.m_strDisplayName = strDisplay;
        r.m_strAttributes = fLink ? L"lrwxrwxrwx" : L"-rw-r--r--";
        return r;
    };
    Show({record(L"link -> target.txt", L"link", true), record(L"../escape", L"../escape", false),
          record(L"..", L"..", false)});
    std::vector<QString> vOpened;
    nsShell::SetOpenHook(
        [&](const QString& strPath)
        {
            vOpened.push_back(strPath);
            return true;
        });
    m_fnJob = [](const CJobRun&) { return true; };

    Select({"link -> target.txt"});
    m_ops.Open();
    ASSERT_EQ(m_vRuns.size(), 1u);
    EXPECT_EQ(m_vRuns[0].nKind, 778);
    EXPECT_EQ(FullPaths(m_vRuns[0]), std::vector<std::wstring>{L"/link"});
    EXPECT_TRUE(m_vRuns[0].vItems[0].fLink);
    ASSERT_EQ(vOpened.size(), 1u);
    EXPECT_TRUE(vOpened[0].endsWith("/link"));

    for (const char* pszName : {"../escape", ".."})
    {
        SCOPED_TRACE(pszName);
        m_vRuns.clear();
        vOpened.clear();
        const nsUi::CMessageBoxAutoAnswer answer;
        Select({pszName});
        m_ops.Open();
        EXPECT_TRUE(m_vRuns.empty());
        EXPECT_TRUE(vOpened.empty());
        ASSERT_EQ(answer.Messages().size(), 1u);
        EXPECT_EQ(answer.Messages()[0].strText,
                  QStringLiteral("The file \"%1\" cannot be opened: its name on the server cannot be used for a local "
                                 "file.")
                      .arg(pszName));
    }
    nsShell::SetOpenHook({});
}

TEST_F(RemoteOperationsTest, NewDirectoryGoesIntoTheSelectedFolderOrElseTheCurrentOne)
{
    const struct
    {
        const char* pszName;
        QStringList vSelected;
        std::optional<QString> strAnswer; // none: Cancel
        const char* pszCreated;           // empty: nothing made
        const wchar_t* pszShown;          // the folder the view ends in
    } kCases[] = {
        {"a folder selected", {"docs"}, "new", "docs/new", L"/docs"},
        {"a file selected", {"a.txt"}, "new", "new", L"/"},
        {"nothing selected", {}, "new", "new", L"/"},
        {"an empty name", {"docs"}, "", "", L"/"},
        {"Cancel", {"docs"}, std::nullopt, "", L"/"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        nsTest::RemoveTree(Local("new"));
        nsTest::RemoveTree(Local("docs/new"));
        ASSERT_TRUE(m_connection.ChangeFolder(L"/"));
        Refresh();
        Select(c.vSelected);
        QString strTitle, strShown = "<not asked>";
        AnswerTextPrompt(c.strAnswer, &strTitle, &strShown);
        m_ops.NewDirectory();
        EXPECT_EQ(strTitle, "New Directory");
        EXPECT_EQ(strShown, "");
        if (*c.pszCreated != '\0')
        {
            EXPECT_TRUE(std::filesystem::is_directory(Local(c.pszCreated)));
            EXPECT_TRUE(Rows().contains("new"));
        }
        else
        {
            EXPECT_FALSE(std::filesystem::exists(Local("new")) || std::filesystem::exists(Local("docs/new")));
        }
        EXPECT_EQ(m_connection.GetCurrentFolder(), c.pszShown);
    }
    EXPECT_TRUE(m_report.Errors().empty());
}

TEST_F(RemoteOperationsTest, RenameTakesARelativePathFromTheEntrysFolder)
{
    const struct
    {
        const char* pszName;
        const wchar_t* pszFolder;
        QString strRow;
        QString strAnswer;
        const char* pszBefore;
        const char* pszAfter;
    } kCases[] = {
        {"into a subfolder", L"/", "b.txt", "docs/moved.txt", "b.txt", "docs/moved.txt"},
        {"up and renamed", L"/docs", "readme.txt", "../readme2.txt", "docs/readme.txt", "readme2.txt"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        ASSERT_TRUE(m_connection.ChangeFolder(c.pszFolder));
        Refresh();
        Select({c.strRow});
        QString strShown;
        AnswerTextPrompt(c.strAnswer, nullptr, &strShown);
        m_ops.RenameOrMove();
        EXPECT_EQ(strShown, c.strRow) << "the prompt starts from the name";
        EXPECT_FALSE(m_server.Exists(c.pszBefore));
        EXPECT_TRUE(m_server.Exists(c.pszAfter));
        EXPECT_FALSE(Rows().contains(c.strRow)) << "the view was refreshed";
    }
    EXPECT_TRUE(m_report.Errors().empty());
}

TEST_F(RemoteOperationsTest, DeleteAsksOnceThenDeletesEverySelectedRowWithOneJobAndRefreshes)
{
    Select({"a.txt", "b.txt", "c.txt"});
    {
        const nsUi::CMessageBoxAutoAnswer answer(QMessageBox::Cancel);
        m_ops.Delete();
        EXPECT_TRUE(m_vRuns.empty());
        EXPECT_EQ(answer.Messages().size(), 1u);
    }
    EXPECT_TRUE(m_server.Exists("a.txt"));

    const nsUi::CMessageBoxAutoAnswer answer(QMessageBox::Ok);
    // A job that got as far as b.txt and was then cancelled: the view shows what is there now.
    m_fnJob = [&](const CJobRun&)
    {
        std::filesystem::remove(Local("a.txt"));
        std::filesystem::remove(Local("b.txt"));
        return false;
    };
    m_ops.Delete();
    ASSERT_EQ(answer.Messages().size(), 1u);
    EXPECT_EQ(answer.Messages()[0].strText, "Are you sure you want to delete the selected items?");
    EXPECT_EQ(answer.Messages()[0].icon, QMessageBox::Question);
    EXPECT_EQ(answer.Messages()[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    ASSERT_EQ(m_vRuns.size(), 1u);
    EXPECT_EQ(m_vRuns[0].nKind, 779);
    EXPECT_EQ(m_vRuns[0].strDestination, L"/");
    EXPECT_EQ(FullPaths(m_vRuns[0]), (std::vector<std::wstring>{L"/a.txt", L"/b.txt", L"/c.txt"}));
    EXPECT_EQ(Rows(), (QStringList{"docs", "c.txt", "empty.txt"}));
}

TEST_F(RemoteOperationsTest, PropertiesShowTheFullSizeAndTheListsTime)
{
    const struct
    {
        QString strRow;
        const char* pszSize;
    } kCases[] = {
        {"a.txt", "1.50 Kb (1536 bytes)"},
        {"empty.txt", " (0 bytes)"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.strRow.toStdString());
        Select({c.strRow});
        const int nRow = m_list.FindItem(c.strRow);
        QStringList vShown;
        nsTest::HandleNextDialog(
            [&](QDialog& dlg)
            {
                for (int nId :
                     {prop::kName, prop::kPath, prop::kSize, prop::kModified, prop::kAttributes, prop::kOwner})
                    vShown.append(LabelText(dlg, nId));
            });
        m_ops.Properties();
        EXPECT_EQ(vShown, (QStringList{c.strRow, "/", c.pszSize, m_list.GetItemText(nRow, 1),
                                       m_list.GetItemText(nRow, 3), m_list.GetItemText(nRow, 4)}));
    }
    EXPECT_EQ(CRemoteOperations::PropertiesSizeText(5'000'000'000), "4.66 Gb (5000000000 bytes)");
}

TEST_F(RemoteOperationsTest, ChangeAttributesSetsTheChosenModeOnEverySelectedRow)
{
    auto mode = [&](const char* pszName)
    {
        struct stat st
        {
        };
        EXPECT_EQ(::stat(Local(pszName).c_str(), &st), 0);
        return st.st_mode & 07777;
    };
    ASSERT_TRUE(::chmod(Local("b.txt").c_str(), 0600) == 0);
    Select({"a.txt", "c.txt"});
    nsTest::HandleNextDialog(
        [&](QDialog& dlg)
        {
            for (int nId : {attr::kOwnerExecute, attr::kGroupExecute, attr::kPublicExecute})
                Click(dlg, nId);
            Click(dlg, nsIds::kOk);
        });
    m_ops.ChangeAttributes();
    EXPECT_EQ(mode("a.txt"), 0755u);
    EXPECT_EQ(mode("c.txt"), 0755u);
    EXPECT_EQ(mode("b.txt"), 0600u);
    EXPECT_EQ(m_list.GetItemText(m_list.FindItem("a.txt"), 3), "-rwxr-xr-x") << "the view was refreshed";
    EXPECT_TRUE(m_report.Errors().empty());
}

// ---- exact command lines ----

TEST(RemoteOperationsScripted, RenameToTheSameNameStillSendsBothCommands)
{
    nsTest::CScriptedServer server;
    server.Reply("220 hi")
        .On("USER ann", "331 pw")
        .On("PASS secret", "230 in")
        .On("FEAT", "500 not understood")
        .On("PWD", "257 \"/pub\"");
    server.On("RNFR /pub/a.txt", "350 Ready for destination name.").On("RNTO /pub/a.txt", "250 Renamed.");
    server.Expect("PASV").ReplyPassive().AcceptData().On("LIST /pub", "150 ok");
    server.SendData("-rw-r--r--   1 ann      ann             1 Mar 05 14:07 a.txt\r\n").CloseData().Reply("226 done");
    server.Start();
    RemoteView view;
    ASSERT_TRUE(view.m_connection.Connect(LoopbackSite(server.Port())));
    CListingRecord record;
    record.m_strFolderPath = L"/pub";
    record.m_strRawName = record.m_strDisplayName = L"a.txt";
    view.Show({record});
    view.Select({"a.txt"});
    AnswerTextPrompt(QStringLiteral("a.txt"));
    view.m_ops.RenameOrMove();
    ASSERT_TRUE(server.WaitDone());
    const auto vReceived = server.Received();
    EXPECT_EQ(std::vector<std::string>(vReceived.begin() + 4, vReceived.end()),
              (std::vector<std::string>{"RNFR /pub/a.txt", "RNTO /pub/a.txt", "PASV", "LIST /pub"}));
    EXPECT_TRUE(server.Errors().empty());
}

} // namespace
