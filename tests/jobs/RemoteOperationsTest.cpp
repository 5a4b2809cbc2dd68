// The remote file operations on real widgets against pyftpdlib (and the scripted server where the command lines
// matter): open, new folder, rename or move, delete, properties and permissions. Downloads and deletes run as
// real jobs behind their progress dialog; the desktop's "open" is replaced by a hook that records the path.

#include "jobs/RemoteOperations.h"

#include "connection/ListCtrlEx.h"
#include "connection/ServerConnection.h"
#include "fixtures/LocalFiles.h"
#include "fixtures/PyFtpServer.h"
#include "fixtures/ReportRecorder.h"
#include "fixtures/ScriptedServer.h"
#include "fixtures/TestCertificate.h"
#include "fixtures/VsftpdServer.h"
#include "ftp/Text.h"
#include "helpers/DialogDriver.h"
#include "helpers/EventLoopWait.h"
#include "helpers/LoopbackSite.h"
#include "platform/ControlIds.h"
#include "platform/ImageList.h"
#include "platform/MessageBridge.h"
#include "platform/ProcessTempFolder.h"
#include "platform/Shell.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

using nsDialogDriver::Click;
using nsDialogDriver::Control;
using nsDialogDriver::LabelText;
namespace prop = nsIds::PropDlg;
namespace attr = nsIds::FileAttributes;

// Records what the desktop is asked to open, for as long as it lives.
class COpenRecorder
{
public:
    // While the object lives, every path the desktop would be asked to open is recorded instead,
    // and the hook reports success.
    COpenRecorder()
    {
        nsShell::SetOpenHook(
            [this](const QString& strPath)
            {
                m_vOpened.push_back(strPath);
                return true;
            });
    }
    // The hook captures this, so it is removed before the object goes. Copying is deleted for the
    // same reason: a copy would leave the hook pointing at the original.
    ~COpenRecorder() { nsShell::SetOpenHook({}); }
    COpenRecorder(const COpenRecorder&) = delete;
    COpenRecorder& operator=(const COpenRecorder&) = delete;

    std::vector<QString> m_vOpened;
};

// The process's temporary folder, inside the private temporary folder below a runtime folder of the test's own.
class CPrivateTemp
{
public:
    // Points XDG_RUNTIME_DIR at a temporary folder of the test before asking for the process's
    // temporary folder, so the copies land below it. m_runtime is declared first, so it already
    // exists when the body runs.
    CPrivateTemp() : m_oldRuntime(qgetenv("XDG_RUNTIME_DIR"))
    {
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(m_runtime.Path()));
        m_strPath = nsShell::ProcessTempFolder();
    }
    // Puts back the earlier XDG_RUNTIME_DIR value. The runtime folder member is destroyed after
    // this body.
    ~CPrivateTemp() { qputenv("XDG_RUNTIME_DIR", m_oldRuntime); }
    CPrivateTemp(const CPrivateTemp&) = delete;
    CPrivateTemp& operator=(const CPrivateTemp&) = delete;

    const QString& Path() const { return m_strPath; }
    QString File(const QString& strName) const { return QDir(m_strPath).filePath(strName); }

private:
    nsTest::CTempFolder m_runtime;
    QByteArray m_oldRuntime;
    QString m_strPath;
};

// A file that cannot be opened reads as "<missing>", which differs from every expected content,
// empty content included.
QByteArray ReadAll(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Answers the next text prompt with strText (OK), or cancels it; records the prompt's title and text.
void AnswerTextPrompt(std::optional<QString> strText, QString* pstrTitle = nullptr, QString* pstrShown = nullptr)
{
    // The handler is registered now and runs when the next dialog opens. It must therefore be set
    // up before the operation that shows the prompt. It captures by value because it runs after
    // this function has returned.
    nsTest::HandleNextDialog(
        [=](QDialog& dlg)
        {
            auto* pEdit = Control<QLineEdit>(dlg, nsIds::TextDlg::kEdit.nDesktop);
            ASSERT_NE(pEdit, nullptr);
            if (pstrTitle) *pstrTitle = dlg.windowTitle();
            if (pstrShown) *pstrShown = pEdit->text();
            // No answer means Cancel.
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
    // The desktop list gets five columns in this order: Name 0, Time 1, Size 2, Attributes 3,
    // Owner 4. The properties tests read columns 1, 3 and 4 by these numbers.
    RemoteView() : m_list(EProgramKind::Desktop)
    {
        for (const char* pszColumn : {"Name", "Time", "Size", "Attributes", "Owner"})
            m_list.InsertColumn(m_list.GetColumnCount(), QString::fromLatin1(pszColumn));
    }

    void Refresh() { m_connection.Refresh(m_combo, m_list, m_large, m_small); }
    // Sets the connection's listing directly and shows it, so a test can list records a real
    // server would not produce.
    void Show(std::vector<CListingRecord> vListing)
    {
        m_connection.SetListing(std::move(vListing));
        m_connection.ShowListing(m_combo, m_list, m_large, m_small);
    }
    // Gives the column-0 text of each row in display order. For a link this is the raw name with
    // its target, such as "docs -> doc".
    QStringList Rows() const
    {
        QStringList v;
        for (int i = 0; i < m_list.GetItemCount(); ++i)
            v.append(m_list.GetItemText(i, 0));
        return v;
    }
    // Row -1 clears the selection on every row first. Each name is then found by its text in
    // column 0 and selected; a name not in the list fails the test.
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
    // m_ops is declared after every object it is given, so by member order they are all built
    // before it and outlive it.
    CRemoteOperations m_ops{m_connection, m_list, m_combo, m_large, m_small};
};

class RemoteOperationsTest : public ::testing::Test, protected RemoteView
{
protected:
    // The server gets a docs folder holding readme.txt, a 1536-byte a.txt, the one-byte b.txt and
    // c.txt, and an empty file. The expected rows put the folder first, then the files by name.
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
    // Gives a server file's path on the local disk the server serves from, for checks and for
    // changes made behind the server's back.
    std::string Local(const std::string& strRelPath) const { return m_server.Root() + "/" + strRelPath; }

    nsTest::CPyFtpServer m_server;
};

TEST_F(RemoteOperationsTest, OpenOfAFolderShowsItsContent)
{
    // Opening a folder row enters it: the connection's folder, the combo and the rows all follow.
    Select({"docs"});
    m_ops.Open();
    EXPECT_EQ(m_connection.GetCurrentFolder(), L"/docs");
    EXPECT_EQ(m_combo.currentText(), "/docs");
    EXPECT_EQ(Rows(), QStringList{"readme.txt"});
}

TEST_F(RemoteOperationsTest, OpenOfAFileDownloadsIntoTheProcesssTemporaryFolderAndOpensIt)
{
    // Created before Open, so the process's temporary folder already lies under the test's runtime
    // folder.
    const CPrivateTemp temp;
    ASSERT_FALSE(temp.Path().isEmpty());
    // Below the private folder, in a folder of this process's own that goes when the program ends.
    EXPECT_EQ(QFileInfo(temp.Path()).absolutePath(), nsShell::PrivateTempFolder());
    // The folder name starts with "run-" and this process's id, so each process has a folder of
    // its own.
    EXPECT_TRUE(QFileInfo(temp.Path()).fileName().startsWith(QStringLiteral("run-%1-").arg(::getpid())));
    const COpenRecorder open;
    // The copy of an earlier open of the same name: it goes first, so no replace question stops the job.
    {
        // A longer earlier copy is written first. The download must replace it whole, so reading
        // back exactly 1536 bytes shows that no tail of it remains.
        QFile earlier(temp.File("a.txt"));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("an older and longer copy of a.txt, which the download must not leave behind");
    }
    Select({"a.txt"});
    m_ops.Open();
    EXPECT_EQ(ReadAll(temp.File("a.txt")), QByteArray(1536, 'a'));
    // Exactly one path is handed to the desktop: the fresh copy.
    EXPECT_EQ(open.m_vOpened, std::vector<QString>{temp.File("a.txt")});
    EXPECT_TRUE(m_report.Errors().empty());
}

// The job tells per item what became of it: a file that did not arrive is not opened, one that changed on the
// server since the listing arrived whole as it is now and is opened.
TEST_F(RemoteOperationsTest, OpenOpensWhatArrivedWholeAndNothingElse)
{
    const struct
    {
        const char* pszName;
        QString strRow;
        std::function<void()> fnChange; // on the server, after the listing
        QByteArray content;             // empty: nothing opened
        const char* pszReply;           // the server's reply in the one message; null: no message
    } kCases[] = {
        {"gone from the server: RETR refused", "b.txt", [&] { std::filesystem::remove(Local("b.txt")); }, {}, "550 "},
        {"grown since the listing", "c.txt", [&] { m_server.WriteFile("c.txt", "ccc"); }, "ccc", nullptr},
        {"shrunk since the listing", "a.txt", [&] { m_server.WriteFile("a.txt", "a"); }, "a", nullptr},
    };
    // One temporary folder serves all cases; each case gets a fresh recorder and message catcher.
    const CPrivateTemp temp;
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        // Report entries from an earlier case are cleared, so each case is judged alone.
        m_report.Clear();
        const COpenRecorder open;
        const nsUi::CMessageBoxAutoAnswer answer;
        // The change is made after the fixture's listing, so the view still shows the old sizes:
        // 1536 for a.txt, 1 for c.txt.
        c.fnChange();
        Select({c.strRow});
        m_ops.Open();
        EXPECT_TRUE(m_report.Errors().empty()) << ::testing::PrintToString(m_report.Errors());
        const std::vector<nsUi::CShownMessage> vMessages = answer.Messages();
        if (c.pszReply == nullptr)
        {
            EXPECT_TRUE(vMessages.empty());
        }
        else
        {
            ASSERT_EQ(vMessages.size(), 1u);
            ASSERT_EQ(vMessages[0].vEntries.size(), 1u);
            // The one message names the entry by its full server path, "/" plus the row, and its
            // text starts with the server's reply code.
            EXPECT_EQ(vMessages[0].vEntries[0].strName, QStringLiteral("/") + c.strRow);
            EXPECT_TRUE(vMessages[0].vEntries[0].strText.startsWith(QString::fromLatin1(c.pszReply)))
                << vMessages[0].vEntries[0].strText.toStdString();
        }
        // Where nothing arrived, nothing is opened. Otherwise the one opened file has the row's
        // name and the server's current content, larger or smaller than the listing said.
        if (c.content.isEmpty())
        {
            EXPECT_TRUE(open.m_vOpened.empty());
            continue;
        }
        ASSERT_EQ(open.m_vOpened.size(), 1u);
        EXPECT_EQ(QFileInfo(open.m_vOpened[0]).fileName(), c.strRow);
        EXPECT_EQ(ReadAll(open.m_vOpened[0]), c.content);
    }
}

TEST_F(RemoteOperationsTest, OpenTreatsALinkThatIsNoFolderAsAFileAndRefusesNamesThatLeaveTheFolder)
{
    const CPrivateTemp temp;
    const COpenRecorder open;
    // Listings mark links as folders, so that the user can try to enter them; a server may tell them apart,
    // and a link that is no folder is fetched like a file. Its size is that of its target's content here.
    m_server.WriteFile("abcde", "12345");
    // A real link on the server's disk, so the fetch follows it to the five bytes of its target.
    ASSERT_EQ(::symlink("abcde", Local("link").c_str()), 0);
    // Builds a size-5 record in "/". A link record carries the link flag and link attributes; a
    // plain entry does not.
    auto record = [](const std::wstring& strRaw, const std::wstring& strDisplay, bool fLink)
    {
        CListingRecord r;
        r.m_nLink = fLink ? 1 : 0;
        r.m_nSize = 5;
        r.m_strFolderPath = L"/";
        r.m_strRawName = strRaw;
        r.m_strDisplayName = strDisplay;
        r.m_strAttributes = fLink ? L"lrwxrwxrwx" : L"-rw-r--r--";
        return r;
    };
    // And what a hostile or odd server may list.
    Show({record(L"link -> abcde", L"link", true), record(L"../escape", L"../escape", false),
          record(L"..", L"..", false), record(L"sub/name", L"sub/name", false)});
    // The row shows the raw name with its target, but the local copy is named after the display
    // name, "link".
    Select({"link -> abcde"});
    m_ops.Open();
    EXPECT_EQ(ReadAll(temp.File("link")), QByteArray("12345"));
    EXPECT_EQ(open.m_vOpened, std::vector<QString>{temp.File("link")});

    // Each of these names would point outside the temporary folder or into a subfolder of it. Each
    // is refused with one message naming it, and nothing is opened.
    for (const char* pszName : {"../escape", "..", "sub/name"})
    {
        SCOPED_TRACE(pszName);
        const nsUi::CMessageBoxAutoAnswer answer;
        const auto vBefore = open.m_vOpened;
        Select({pszName});
        m_ops.Open();
        EXPECT_EQ(open.m_vOpened, vBefore);
        ASSERT_EQ(answer.Messages().size(), 1u);
        EXPECT_EQ(answer.Messages()[0].strText,
                  QStringLiteral("The file \"%1\" cannot be opened: its name on the server cannot be used for a local "
                                 "file.")
                      .arg(pszName));
    }
    // After all four opens, the temporary folder holds only the link's copy: the refused names
    // wrote nothing.
    EXPECT_EQ(QDir(temp.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"link"});
    EXPECT_TRUE(m_report.Errors().empty());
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
    // Each case starts from the root with neither possible new folder present, so no earlier case
    // can leave a result behind.
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        nsTest::RemoveTree(Local("new"));
        nsTest::RemoveTree(Local("docs/new"));
        ASSERT_TRUE(m_connection.ChangeFolder(L"/"));
        Refresh();
        Select(c.vSelected);
        // strShown starts as "<not asked>", so finding it empty afterwards proves that the prompt
        // appeared and began empty.
        QString strTitle, strShown = "<not asked>";
        AnswerTextPrompt(c.strAnswer, &strTitle, &strShown);
        m_ops.NewDirectory();
        EXPECT_EQ(strTitle, "New Directory");
        EXPECT_EQ(strShown, "");
        // An empty name and Cancel both make nothing, in either place. Otherwise the folder exists
        // where the case says, and the refreshed rows show it.
        if (*c.pszCreated != '\0')
        {
            EXPECT_TRUE(std::filesystem::is_directory(Local(c.pszCreated)));
            EXPECT_TRUE(Rows().contains("new"));
        }
        else
        {
            EXPECT_FALSE(std::filesystem::exists(Local("new")) || std::filesystem::exists(Local("docs/new")));
        }
        // With a folder selected, the view ends inside that folder; in every other case it stays
        // at the root.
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
    // The typed path is taken relative to the entry's folder. "docs/moved.txt" from / moves the
    // file into docs, and "../readme2.txt" from /docs lands it in the root.
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        ASSERT_TRUE(m_connection.ChangeFolder(c.pszFolder));
        Refresh();
        Select({c.strRow});
        QString strShown;
        // The prompt opens with the row's current name in its field.
        AnswerTextPrompt(c.strAnswer, nullptr, &strShown);
        m_ops.RenameOrMove();
        EXPECT_EQ(strShown, c.strRow) << "the prompt starts from the name";
        EXPECT_FALSE(m_server.Exists(c.pszBefore));
        EXPECT_TRUE(m_server.Exists(c.pszAfter));
        // The old name is gone from the rows, so the view was listed again after the move.
        EXPECT_FALSE(Rows().contains(c.strRow)) << "the view was refreshed";
    }
    EXPECT_TRUE(m_report.Errors().empty());
}

TEST_F(RemoteOperationsTest, PromptsSayWhatToTypeAndTheChangedRowStaysSelected)
{
    const auto selectedRows = [&]
    {
        QStringList v;
        for (const int nRow : m_list.GetSelectedItems())
            v.append(m_list.GetItemText(nRow, 0));
        return v;
    };
    // What the prompt showed: its line, and the part of the name that typing replaces.
    const auto answer = [](const QString& strText, QString& strPrompt, QString& strSelected)
    {
        // Records the prompt's line and the part of the field already selected, which is what
        // typing replaces, then answers OK with the new text.
        nsTest::HandleNextDialog(
            [&, strText](QDialog& dlg)
            {
                auto* pEdit = Control<QLineEdit>(dlg, nsIds::TextDlg::kEdit.nDesktop);
                ASSERT_NE(pEdit, nullptr);
                strPrompt = LabelText(dlg, nsIds::TextDlg::kPrompt);
                strSelected = pEdit->selectedText();
                pEdit->setText(strText);
                Click(dlg, nsIds::kOk);
            });
    };
    const struct
    {
        const char* pszName;
        QStringList vSelected;
        std::function<void()> fnRun;
        QString strAnswer;
        const char* pszPrompt;
        const char* pszSelectedInPrompt;
        QStringList vSelectedAfter;
    } kCases[] = {
        {"rename a file",
         {"b.txt"},
         [&] { m_ops.RenameOrMove(); },
         "bee.txt",
         "New name, or a path to move it to:",
         "b",
         {"bee.txt"}},
        {"rename a folder",
         {"docs"},
         [&] { m_ops.RenameOrMove(); },
         "papers",
         "New name, or a path to move it to:",
         "docs",
         {"papers"}},
        {"new folder", {}, [&] { m_ops.NewDirectory(); }, "fresh", "Name of the new folder:", "", {"fresh"}},
        {"moved away: nothing of it left to select",
         {"c.txt"},
         [&] { m_ops.RenameOrMove(); },
         "papers/c.txt",
         "New name, or a path to move it to:",
         "c",
         {}},
    };
    // The cases run in order on one server and build on each other. The last one moves c.txt into
    // "papers", the name the second case gave docs.
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        Select(c.vSelected);
        QString strPrompt, strSelected;
        answer(c.strAnswer, strPrompt, strSelected);
        // For a file only the name before the extension is selected, "b" of "b.txt". A folder's
        // whole name is selected, and a new folder's field starts empty.
        c.fnRun();
        EXPECT_EQ(strPrompt, QString::fromLatin1(c.pszPrompt));
        EXPECT_EQ(strSelected, QString::fromLatin1(c.pszSelectedInPrompt));
        // After the refresh, the row under its new name is selected and focused. A row moved to
        // another folder leaves nothing selected.
        EXPECT_EQ(selectedRows(), c.vSelectedAfter);
        if (!c.vSelectedAfter.isEmpty())
        {
            EXPECT_EQ(m_list.GetItemState(m_list.GetFirstSelectedItem(), CListCtrlEx::kStateFocused),
                      CListCtrlEx::kStateFocused);
        }
    }
    // Permissions: the rows changed stay selected.
    Select({"a.txt", "empty.txt"});
    // After the permissions change, the same two rows are selected again.
    m_ops.ChangePermissions(L"600");
    EXPECT_EQ(selectedRows(), (QStringList{"a.txt", "empty.txt"}));
    EXPECT_TRUE(m_report.Errors().empty());
}

TEST_F(RemoteOperationsTest, DeleteAsksOnceThenDeletesEverySelectedRowWithOneJobAndRefreshes)
{
    // A file two levels inside docs, so deleting the folder has to remove a tree.
    m_server.WriteFile("docs/sub/deep.txt", "deep");
    Select({"docs", "a.txt", "c.txt"});
    {
        // On Cancel there is one question, and every selected item is still on the server
        // afterwards.
        const nsUi::CMessageBoxAutoAnswer answer(QMessageBox::Cancel);
        m_ops.Delete();
        EXPECT_EQ(answer.Messages().size(), 1u);
    }
    for (const char* pszName : {"docs/sub/deep.txt", "a.txt", "c.txt"})
        EXPECT_TRUE(m_server.Exists(pszName)) << pszName;

    const nsUi::CMessageBoxAutoAnswer answer(QMessageBox::Ok);
    m_ops.Delete();
    ASSERT_EQ(answer.Messages().size(), 1u);
    // The question lists each selected item on its own line; a folder is marked as taking its
    // contents with it.
    EXPECT_EQ(answer.Messages()[0].strText, "Are you sure you want to delete the selected items?\n\n"
                                            "docs (folder, with all it holds)\na.txt\nc.txt");
    EXPECT_EQ(answer.Messages()[0].icon, QMessageBox::Question);
    EXPECT_EQ(answer.Messages()[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    for (const char* pszName : {"docs", "a.txt", "c.txt"})
        EXPECT_FALSE(m_server.Exists(pszName)) << pszName;
    EXPECT_TRUE(m_server.Exists("b.txt"));
    // The view was refreshed, and only the unselected rows remain.
    EXPECT_EQ(Rows(), (QStringList{"b.txt", "empty.txt"}));
    EXPECT_TRUE(m_report.Errors().empty());
}

TEST_F(RemoteOperationsTest, DeleteQuestionNamesWhatItDeletes)
{
    const QString kQuestion = QStringLiteral("Are you sure you want to delete the selected items?");
    // Twelve files beside the folder: more than the question names. Last, a link that a listing marks as a
    // folder: the delete removes the link alone.
    std::vector<CListingRecord> vListing(14);
    // Row 0 is the folder docs; rows 1 to 12 are f1.txt to f12.txt.
    for (int i = 0; i < 13; ++i)
    {
        vListing[i].m_nDirectory = i == 0 ? 1 : 0;
        vListing[i].m_strFolderPath = L"/";
        vListing[i].m_strDisplayName = i == 0 ? std::wstring(L"docs") : L"f" + std::to_wstring(i) + L".txt";
        vListing[i].m_strRawName = vListing[i].m_strDisplayName;
    }
    // The last record is both a folder and a link, as a listing shows a link to a folder.
    vListing[13].m_nDirectory = vListing[13].m_nLink = 1;
    vListing[13].m_strFolderPath = L"/";
    vListing[13].m_strDisplayName = L"to-docs";
    vListing[13].m_strRawName = L"to-docs -> docs";
    // None of the f files exist on the server. Each case ends with Cancel, so nothing is deleted.
    Show(vListing);
    QStringList vAll;
    for (int i = 0; i < 13; ++i)
        vAll.append(i == 0 ? QStringLiteral("docs") : QStringLiteral("f%1.txt").arg(i));
    vAll.append(QStringLiteral("to-docs -> docs"));
    const struct
    {
        const char* pszName;
        QStringList vSelected;
        QString strAsked;
    } kCases[] = {
        {"one file", {"f3.txt"}, kQuestion + "\n\nf3.txt"},
        {"a folder and a file", {"docs", "f1.txt"}, kQuestion + "\n\ndocs (folder, with all it holds)\nf1.txt"},
        {"more than are named", vAll,
         kQuestion + "\n\ndocs (folder, with all it holds)\nf1.txt\nf2.txt\nf3.txt\nf4.txt\nf5.txt\nf6.txt\nf7.txt\n"
                     "f8.txt\nf9.txt\n(and 4 more)"},
        {"a link to a folder", {"to-docs -> docs"}, kQuestion + "\n\nto-docs"},
    };
    // Of the 14 selected names, the question names the first ten, docs and f1 to f9, and counts
    // the other 4. The link is named by its display name, without the folder note.
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        const nsUi::CMessageBoxAutoAnswer answer(QMessageBox::Cancel);
        Select(c.vSelected);
        m_ops.Delete();
        ASSERT_EQ(answer.Messages().size(), 1u);
        EXPECT_EQ(answer.Messages()[0].strText, c.strAsked);
        // Cancel leaves every row as it was.
        EXPECT_EQ(Rows(), vAll) << "Cancel deletes nothing";
    }
}

TEST_F(RemoteOperationsTest, DeleteRemovesALinkAndNeverWhatItPointsTo)
{
    // kept holds a file, and two links lead to it: one beside it and one inside docs.
    m_server.MakeFolder("kept");
    m_server.WriteFile("kept/inside.txt", "stays");
    ASSERT_EQ(::symlink("kept", Local("to-kept").c_str()), 0);
    ASSERT_EQ(::symlink("../kept", Local("docs/up-kept").c_str()), 0);
    // pyftpdlib's MLSD describes a link as the folder it points at; its LIST marks it. The delete must hold
    // whichever listing the view shows.
    const struct
    {
        const char* pszListing;
        bool fListWithList;
        QString strRow;
    } kCases[] = {{"MLSD", false, "to-kept"}, {"LIST", true, "to-kept -> kept"}};
    // The same link is deleted once for each listing form. The second pass recreates it, since the
    // first removed it.
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszListing);
        if (!std::filesystem::is_symlink(Local("to-kept")))
        {
            ASSERT_EQ(::symlink("kept", Local("to-kept").c_str()), 0);
        }
        // Each pass reconnects with plain transfers and the chosen listing command.
        // UsesMachineListings confirms which form the view shows.
        CSiteSettings settings;
        settings.m_eEncryption = nsFTP::EEncryption::Plain;
        settings.m_fListWithList = c.fListWithList;
        ASSERT_TRUE(m_connection.Connect(LoopbackSite(m_server.Port()), settings));
        EXPECT_EQ(m_connection.GetEngine().UsesMachineListings(), !c.fListWithList);
        Refresh();
        Select({c.strRow});
        const nsUi::CMessageBoxAutoAnswer answer(QMessageBox::Ok);
        m_ops.Delete();
        // Only the link goes; the folder it leads to and that folder's file stay.
        EXPECT_FALSE(std::filesystem::is_symlink(Local("to-kept")));
        EXPECT_TRUE(m_server.Exists("kept/inside.txt"));
        EXPECT_TRUE(m_report.Errors().empty());
    }
    // A link below a folder the user deletes: the walk lists it as a link too.
    Select({"docs"});
    const nsUi::CMessageBoxAutoAnswer answer(QMessageBox::Ok);
    // Deleting docs walks its contents, meets up-kept as a link and removes only the link.
    m_ops.Delete();
    EXPECT_FALSE(m_server.Exists("docs"));
    EXPECT_TRUE(m_server.Exists("kept/inside.txt"));
}

TEST_F(RemoteOperationsTest, DeleteNeverReachesOutsideTheFolderThroughANameThatIsNoEntryOfIt)
{
    // What a broken or hostile server may list in /cur: joined to the folder, "../" names the root and "" the
    // folder itself, whose deletes would take /keep and a.txt with them.
    m_server.WriteFile("cur/a.txt", "a");
    // b.txt is the only ordinary entry listed, and the only one the delete may remove.
    m_server.WriteFile("cur/b.txt", "b");
    m_server.WriteFile("keep/precious.txt", "precious");
    auto record = [](const std::wstring& strName, bool fFolder)
    {
        CListingRecord r;
        r.m_nDirectory = fFolder ? 1 : 0;
        r.m_strFolderPath = L"/cur";
        r.m_strRawName = r.m_strDisplayName = strName;
        return r;
    };
    ASSERT_TRUE(m_connection.ChangeFolder(L"/cur"));
    Show({record(L"../", true), record(L"", true), record(L"..", true), record(L"b.txt", false)});
    // Every row is selected by index, because Select finds rows by their text and one of these
    // names is empty.
    for (int nRow = 0; nRow < m_list.GetItemCount(); ++nRow)
        m_list.SetItemState(nRow, CListCtrlEx::kStateSelected, CListCtrlEx::kStateSelected);
    const nsUi::CMessageBoxAutoAnswer answer(QMessageBox::Ok);
    m_ops.Delete();

    // Neither the folder outside nor the other file in /cur was touched, while b.txt was still
    // deleted.
    EXPECT_TRUE(m_server.Exists("keep/precious.txt"));
    EXPECT_TRUE(m_server.Exists("cur/a.txt"));
    EXPECT_FALSE(m_server.Exists("cur/b.txt")) << "the rest of the job goes on";
    // The question, then the names that were left out, once.
    ASSERT_EQ(answer.Messages().size(), 2u);
    // The second message names each skipped entry in the form "name" in /cur.
    for (const char* pszNamed : {"\"../\" in /cur", "\"\" in /cur", "\"..\" in /cur"})
        EXPECT_TRUE(answer.Messages()[1].strText.contains(pszNamed)) << answer.Messages()[1].strText.toStdString();
    EXPECT_TRUE(m_report.Errors().empty());
}

TEST_F(RemoteOperationsTest, PropertiesShowTheFullSizeAndTheListsTime)
{
    const struct
    {
        QString strRow;
        const char* pszSize;
    } kCases[] = {
        {"a.txt", "1.50 Kb (1536 bytes)"},
        {"empty.txt", "0 B (0 bytes)"},
        // A listing's size of a folder is the size of its entry, nothing the user wants to know.
        {"docs", ""},
    };
    // The size text scales and keeps the byte count: 1536/1024 = 1.5 gives "1.50 Kb", and zero
    // stays "0 B (0 bytes)". A folder gets no size.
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
        // The time, attributes and owner shown are the list's own columns 1, 3 and 4 for that row,
        // and the path is the folder "/".
        EXPECT_EQ(vShown, (QStringList{c.strRow, "/", c.pszSize, m_list.GetItemText(nRow, 1),
                                       m_list.GetItemText(nRow, 3), m_list.GetItemText(nRow, 4)}));
    }
    // 5'000'000'000 bytes over 1024 cubed is about 4.657, shown as "4.66 Gb" with the full count
    // beside it.
    EXPECT_EQ(CRemoteOperations::PropertiesSizeText(5'000'000'000), "4.66 Gb (5000000000 bytes)");
}

TEST_F(RemoteOperationsTest, ChangeAttributesSetsTheChosenModeOnEverySelectedRow)
{
    // Returns a server file's permission bits from the local disk, with the file type bits masked
    // off.
    auto mode = [&](const char* pszName)
    {
        struct stat st
        {
        };
        EXPECT_EQ(::stat(Local(pszName).c_str(), &st), 0);
        return st.st_mode & 07777;
    };
    // b.txt is set to 0600 and left unselected, to show that rows outside the selection keep their
    // mode.
    ASSERT_TRUE(::chmod(Local("b.txt").c_str(), 0600) == 0);
    Select({"a.txt", "c.txt"});
    nsTest::HandleNextDialog(
        [&](QDialog& dlg)
        {
            // Each click toggles one execute box; the checks below expect both selected rows to
            // end at 0755.
            for (int nId : {attr::kOwnerExecute, attr::kGroupExecute, attr::kPublicExecute})
                Click(dlg, nId);
            Click(dlg, nsIds::kOk);
        });
    m_ops.ChangeAttributes();
    EXPECT_EQ(mode("a.txt"), 0755u);
    EXPECT_EQ(mode("c.txt"), 0755u);
    EXPECT_EQ(mode("b.txt"), 0600u);
    // The attributes column shows the new mode, so the list was read again.
    EXPECT_EQ(m_list.GetItemText(m_list.FindItem("a.txt"), 3), "-rwxr-xr-x") << "the view was refreshed";
    EXPECT_TRUE(m_report.Errors().empty());
}

// ---- exact command lines ----

TEST(RemoteOperationsScripted, RenameToTheSameNameStillSendsBothCommands)
{
    nsTest::CScriptedServer server;
    // Logon takes four commands: USER, PASS, FEAT and PWD. FEAT is refused, and PWD sets the
    // folder to /pub.
    server.Reply("220 hi")
        .On("USER ann", "331 pw")
        .On("PASS secret", "230 in")
        .On("FEAT", "500 not understood")
        .On("PWD", "257 \"/pub\"");
    server.On("RNFR /pub/a.txt", "350 Ready for destination name.").On("RNTO /pub/a.txt", "250 Renamed.");
    // After the rename, the view lists /pub again over a passive data connection.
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
    // The first four commands are the logon. What follows must be exactly the rename pair and the
    // refresh, even though the name did not change.
    EXPECT_EQ(std::vector<std::string>(vReceived.begin() + 4, vReceived.end()),
              (std::vector<std::string>{"RNFR /pub/a.txt", "RNTO /pub/a.txt", "PASV", "LIST /pub"}));
    EXPECT_TRUE(server.Errors().empty());
}

// A UNIX listing marks every link as a folder. The server decides what it is: a link it will not enter leads to
// a file, which Open fetches and opens; its listed size is the link's, not the file's.
TEST(RemoteOperationsScripted, OpenOfALinkTheServerWillNotEnterFetchesTheFileItLeadsTo)
{
    nsTest::CReportRecorder report;
    nsTest::CScriptedServer server;
    server.Reply("220 hi")
        .On("USER ann", "331 pw")
        .On("PASS secret", "230 in")
        .On("FEAT", "500 not understood")
        .On("PWD", "257 \"/pub\"");
    // Both entries are links in a UNIX listing, and each carries the link's own size.
    const std::string strListing = "lrwxrwxrwx   1 ann      ann             9 Mar 05 14:07 notes -> notes.txt\r\n"
                                   "lrwxrwxrwx   1 ann      ann             3 Mar 05 14:07 docs -> doc\r\n";
    server.Expect("PASV").ReplyPassive().AcceptData().On("LIST /pub", "150 ok");
    server.SendData(strListing).CloseData().Reply("226 done");
    // The server refuses to enter notes, so Open fetches it as a file in binary mode.
    server.On("CWD /pub/notes", "550 Not a directory.");
    server.On("TYPE I", "200 ok").Expect("PASV").ReplyPassive().AcceptData().On("RETR /pub/notes", "150 ok");
    server.SendData("the notes themselves").CloseData().Reply("226 done");
    server.On("CWD /pub/docs", "250 ok");
    // The server enters docs, so Open lists it as a folder.
    server.On("TYPE A N", "200 ok").Expect("PASV").ReplyPassive().AcceptData().On("LIST /pub/docs", "150 ok");
    server.SendData("-rw-r--r--   1 ann      ann             3 Mar 05 14:07 inside.txt\r\n")
        .CloseData()
        .Reply("226 ok");
    server.Start();

    const CPrivateTemp temp;
    const COpenRecorder open;
    RemoteView view;
    ASSERT_TRUE(view.m_connection.Connect(LoopbackSite(server.Port())));
    view.Refresh();
    // The rows come sorted, docs before notes, although the listing sent them the other way round.
    ASSERT_EQ(view.Rows(), (QStringList{"docs -> doc", "notes -> notes.txt"}));

    view.Select({"notes -> notes.txt"});
    view.m_ops.Open();
    EXPECT_EQ(ReadAll(temp.File("notes")), QByteArray("the notes themselves"));
    EXPECT_EQ(open.m_vOpened, std::vector<QString>{temp.File("notes")});
    // Fetching the file left the current folder where it was.
    EXPECT_EQ(view.m_connection.GetCurrentFolder(), L"/pub");

    // A link the server enters is the folder it leads to.
    view.Select({"docs -> doc"});
    view.m_ops.Open();
    // Entering the link makes its own path the current folder.
    EXPECT_EQ(view.m_connection.GetCurrentFolder(), L"/pub/docs");
    EXPECT_EQ(view.Rows(), QStringList{"inside.txt"});

    ASSERT_TRUE(server.WaitDone());
    EXPECT_TRUE(server.Errors().empty()) << ::testing::PrintToString(server.Errors());
    // Neither the refused CWD nor the size is the user's business.
    EXPECT_TRUE(report.Errors().empty()) << ::testing::PrintToString(report.Errors());
}

// Cancel is the user's choice, not a failure: Cancel of Open's download from a server that has stopped sending ends
// it at once (not at the time-out), with no box at all (not the server's "426", not "Failed to download file"),
// and opens nothing.
TEST(RemoteOperationsScripted, CancelOfOpensDownloadFromAStalledServerEndsAtOnceAndSaysNothing)
{
    nsTest::CReportRecorder report;
    nsTest::CScriptedServer server;
    server.Reply("220 hi")
        .On("USER ann", "331 pw")
        .On("PASS secret", "230 in")
        .On("FEAT", "500 not understood")
        .On("PWD", "257 \"/pub\"");
    server.On("TYPE I", "200 ok").Expect("PASV").ReplyPassive().AcceptData().On("RETR /pub/big.bin", "150 here");
    // Some data, then nothing until the client gives up the data connection; the server then says so.
    server.SendData(std::string(1000, 'b')).ReceiveData().Reply("426 Transfer aborted.");
    // The client is expected to send ABOR and then NOOP. Both are answered, so the connection
    // survives the cancel.
    server.Expect("ABOR").Reply("226 ABOR command successful.").On("NOOP", "200 NOOP ok.");
    server.Start();

    const CPrivateTemp temp;
    const COpenRecorder open;
    const nsUi::CMessageBoxAutoAnswer answer;
    RemoteView view;
    ASSERT_TRUE(view.m_connection.Connect(LoopbackSite(server.Port())));
    CListingRecord record;
    record.m_strFolderPath = L"/pub";
    record.m_strRawName = record.m_strDisplayName = L"big.bin";
    // The progress text shows whole kilobytes rounded down: 5000/1024 gives a total of 4 Kb, and
    // the 1000 bytes received give 0 Kb, which is what the watch below waits for.
    record.m_nSize = 5000;
    view.Show({record});
    view.Select({"big.bin"});

    // Cancel in the progress dialog once the first bytes are shown.
    QElapsedTimer sinceCancel;
    QTimer watch;
    // Every 5 ms the watch looks for the modal progress dialog. Once its status reads "Downloading
    // 0 Kb of 4 Kb", it starts the clock and clicks Cancel; the running clock keeps it from
    // clicking again.
    QObject::connect(&watch, &QTimer::timeout,
                     [&]
                     {
                         auto* pDialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                         if (pDialog == nullptr || sinceCancel.isValid() ||
                             LabelText(*pDialog, nsIds::UploadDlg::kStatus.nDesktop) != "Downloading 0 Kb of 4 Kb")
                             return;
                         sinceCancel.start();
                         Click(*pDialog, nsIds::kCancel);
                     });
    watch.start(5);
    // The timer fires from the event loop that runs while Open's progress dialog is up.
    view.m_ops.Open();
    watch.stop();

    ASSERT_TRUE(sinceCancel.isValid()) << "the download never showed its progress";
    // Cancel must end the job within 1.5 seconds of the click, well before any time-out.
    EXPECT_LT(sinceCancel.elapsed(), 1500) << "Cancel waited for the time-out";
    // The streamed text is built only when the check fails, which is when there is a message to
    // index.
    EXPECT_TRUE(answer.Messages().empty()) << answer.Messages()[0].strText.toStdString();
    EXPECT_TRUE(report.Errors().empty()) << ::testing::PrintToString(report.Errors());
    EXPECT_TRUE(open.m_vOpened.empty());
    ASSERT_TRUE(server.WaitDone());
    EXPECT_TRUE(server.Errors().empty()) << ::testing::PrintToString(server.Errors());
    // The control connection is still up after the abort.
    EXPECT_TRUE(view.m_connection.IsConnected());
}

// Permissions for several rows: the rows the server refused come in one message with its replies, after all
// were tried; the engine shows no box of its own.
TEST(RemoteOperationsScripted, PermissionsRefusedForSomeRowsAreOneMessage)
{
    nsTest::CReportRecorder report;
    nsTest::CScriptedServer server;
    server.Reply("220 hi")
        .On("USER ann", "331 pw")
        .On("PASS secret", "230 in")
        .On("FEAT", "500 not understood")
        .On("PWD", "257 \"/pub\"");
    // The server refuses a.txt and c.txt and accepts b.txt, so the job must go on past the first
    // refusal.
    server.On("SITE CHMOD 640 /pub/a.txt", "550 a.txt: Operation not permitted.")
        .On("SITE CHMOD 640 /pub/b.txt", "200 SITE CHMOD command successful.")
        .On("SITE CHMOD 640 /pub/c.txt", "550 c.txt: Operation not permitted.");
    server.Expect("PASV").ReplyPassive().AcceptData().On("LIST /pub", "150 ok");
    // The refresh after the changes lists only b.txt.
    server.SendData("-rw-r-----   1 ann      ann             1 Mar 05 14:07 b.txt\r\n").CloseData().Reply("226 done");
    server.Start();
    const nsUi::CMessageBoxAutoAnswer answer;
    RemoteView view;
    ASSERT_TRUE(view.m_connection.Connect(LoopbackSite(server.Port())));
    std::vector<CListingRecord> vListing;
    for (const wchar_t* pszName : {L"a.txt", L"b.txt", L"c.txt"})
    {
        CListingRecord record;
        record.m_strFolderPath = L"/pub";
        record.m_strRawName = record.m_strDisplayName = pszName;
        vListing.push_back(record);
    }
    view.Show(vListing);
    view.Select({"a.txt", "b.txt", "c.txt"});
    view.m_ops.ChangePermissions(L"640");

    ASSERT_TRUE(server.WaitDone());
    EXPECT_TRUE(server.Errors().empty()) << ::testing::PrintToString(server.Errors());
    const std::vector<nsUi::CShownMessage> vMessages = answer.Messages();
    ASSERT_EQ(vMessages.size(), 1u);
    // One message covers the whole job. Its text counts the failures, 2 of 3, and its entries pair
    // each refused path with the server's reply, in the order tried.
    EXPECT_EQ(vMessages[0].strText, QStringLiteral("The permissions of 2 of 3 items could not be changed."));
    EXPECT_EQ(vMessages[0].vEntries,
              (std::vector<nsUi::CListEntry>{{"/pub/a.txt", "550 a.txt: Operation not permitted."},
                                             {"/pub/c.txt", "550 c.txt: Operation not permitted."}}));
    EXPECT_TRUE(report.Errors().empty()) << ::testing::PrintToString(report.Errors());
    // With one item out of one, the text leaves out the counts.
    EXPECT_EQ(CRemoteOperations::PermissionsFailedText(1, 1), QStringLiteral("The permissions could not be changed."));
}

TEST_F(RemoteOperationsTest, PropertiesOfALinkSayWhereItLeads)
{
    ASSERT_EQ(::symlink("a.txt", Local("to-a").c_str()), 0);
    // Builds a record marked as both link and folder. The display name is the raw name up to " ->
    // ", or the whole raw name when there is no arrow, as for "bare".
    const auto link = [](const std::wstring& strRaw)
    {
        CListingRecord r;
        r.m_nLink = 1;
        r.m_nDirectory = 1;
        r.m_strFolderPath = L"/";
        r.m_strRawName = strRaw;
        r.m_strDisplayName = strRaw.substr(0, strRaw.find(L" -> "));
        r.m_strAttributes = L"lrwxrwxrwx";
        return r;
    };
    CListingRecord file;
    file.m_strFolderPath = L"/";
    file.m_strRawName = file.m_strDisplayName = L"b.txt";
    Show({link(L"to-a -> a.txt"), link(L"bare"), file});
    const struct
    {
        QString strRow;
        bool fShown;
        const char* pszTarget;
    } kCases[] = {
        {"to-a -> a.txt", true, "a.txt"},
        {"bare", true, "(the server's listing does not say)"},
        {"b.txt", false, ""},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.strRow.toStdString());
        Select({c.strRow});
        bool fShown = false;
        QString strTarget;
        nsTest::HandleNextDialog(
            [&](QDialog& dlg)
            {
                const auto* pTarget = Control<QLabel>(dlg, prop::kLinkTarget);
                ASSERT_NE(pTarget, nullptr);
                // The target counts as shown only if both its value and its label are visible; the
                // label is checked only when the value is.
                fShown = pTarget->isVisible() && Control<QLabel>(dlg, prop::kLinkLabel)->isVisible();
                strTarget = pTarget->text();
            });
        m_ops.Properties();
        EXPECT_EQ(fShown, c.fShown);
        if (c.fShown)
        {
            // A link without a target in its raw name shows a sentence saying that the listing
            // does not tell.
            EXPECT_EQ(strTarget, QString::fromLatin1(c.pszTarget));
        }
    }
}

TEST_F(RemoteOperationsTest, OpenWithoutAProgramForTheTypeSaysWhereTheCopyIs)
{
    const CPrivateTemp temp;
    const struct
    {
        const char* pszName;
        bool fProgram;
        bool fStarts;
        const char* pszSaid; // empty: nothing
    } kCases[] = {
        {"no program for the type", false, true,
         "No program is set to open files of its type (%1), so it was not opened."},
        {"the program does not start", true, false,
         "The program set to open files of its type (%1) could not be started."},
        {"the program opens it", true, true, ""},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        std::vector<QString> vOpened;
        // The program hook says whether a program is set for the file's type; the open hook
        // records the path and says whether the program started.
        nsShell::SetProgramHook([&c](const QString&) { return c.fProgram; });
        nsShell::SetOpenHook(
            [&](const QString& strPath)
            {
                vOpened.push_back(strPath);
                return c.fStarts;
            });
        const nsUi::CMessageBoxAutoAnswer answer;
        Select({"b.txt"});
        m_ops.Open();
        // Both hooks are cleared right after Open, before any check can return, because they refer
        // to this iteration's locals.
        nsShell::SetProgramHook({});
        nsShell::SetOpenHook({});
        EXPECT_EQ(ReadAll(temp.File("b.txt")), QByteArray("b")) << "the copy is there either way";
        // With no program for the type, opening is not even tried.
        EXPECT_EQ(vOpened.size(), c.fProgram ? 1u : 0u);
        if (*c.pszSaid == '\0')
        {
            EXPECT_TRUE(answer.Messages().empty());
            continue;
        }
        ASSERT_EQ(answer.Messages().size(), 1u);
        // The message gives the copy's full path, then the case's sentence with the file's type
        // text filled in.
        EXPECT_EQ(answer.Messages()[0].strText,
                  QStringLiteral("The file \"b.txt\" was downloaded to\n%1\n\n").arg(temp.File("b.txt")) +
                      QString::fromLatin1(c.pszSaid).arg(nsShell::FileTypeText(temp.File("b.txt"))));
    }
}

// ---- names on vsftpd, which sends them as they are on disk ----

// With the site's character set on "Automatic", a name is read as UTF-8 when it is valid UTF-8 and as Latin-1
// otherwise; either way it is shown as people read it, saved locally and named to the server as the bytes it
// has there. vsftpd announces UTF8 only when told that its file system holds UTF-8 names, which by default it
// is not.
TEST(RemoteOperationsVsftpd, AccentedNamesListDownloadRenameAndDeleteAsTheServerHasThem)
{
    const struct
    {
        const char* pszCase;
        std::string strOnServer;
        std::string strRenamed; // after "Gr\u00FC\u00DFe-alt.txt" was typed over the shown name
    } kNames[] = {
        {"UTF-8 name",
         "Gr\xc3\xbc\xc3\x9f"
         "e.txt",
         "Gr\xc3\xbc\xc3\x9f"
         "e-alt.txt"},
        {"Latin-1 name",
         "Gr\xfc\xdf"
         "e.txt",
         "Gr\xfc\xdf"
         "e-alt.txt"},
    };
    nsTest::CTempFolder folder;
    nsTest::CTestCertificate certificate;
    ASSERT_TRUE(certificate.Create(folder.Path(), "vsftpd")) << certificate.Error();
    const CPrivateTemp temp;
    const COpenRecorder open;
    // One server per setting: the UTF8 feature off, which is the default, and on.
    for (const bool fUtf8Feature : {false, true})
    {
        SCOPED_TRACE(fUtf8Feature ? "UTF8 announced" : "vsftpd's default: no UTF8 feature");
        nsTest::CVsftpdServer server;
        server.SetUtf8Filesystem(fUtf8Feature);
        // If the server cannot start here, the whole test is skipped.
        if (!server.Start(certificate.CertFile(), certificate.KeyFile(), "127.0.0.1", false))
            GTEST_SKIP() << "vsftpd cannot run here: " << server.Error();
        RemoteView view;
        CSiteRecord site = LoopbackSite(server.Port());
        site.SetAnonymous(true);
        CSiteSettings settings;
        settings.m_eEncryption = nsFTP::EEncryption::Plain;
        // The site uses the Automatic character set, anonymous login and plain transfers.
        settings.m_eCharset = nsFTP::ECharset::Auto;
        ASSERT_TRUE(view.m_connection.Connect(site, settings));
        // The feature list matches what the server was told about its file system.
        EXPECT_EQ(view.m_connection.GetEngine().HasFeature(L"UTF8"), fUtf8Feature);
        // The two byte forms of the name are tried in turn on the same server and connection, and
        // each must show as the same row.
        for (const auto& c : kNames)
        {
            SCOPED_TRACE(c.pszCase);
            view.m_report.Clear();
            // The file is written on the server's disk under the name's raw bytes.
            server.WriteFile("upload/" + c.strOnServer, "contents");
            ASSERT_TRUE(view.m_connection.ChangeFolder(L"/upload"));
            view.Refresh();
            EXPECT_EQ(view.Rows(), QStringList{QStringLiteral("Gr\u00FC\u00DFe.txt")});

            view.Select({QStringLiteral("Gr\u00FC\u00DFe.txt")});
            view.m_ops.Open();
            // The local copy's path is built from raw bytes: the temporary folder in the file
            // system's encoding, then the server's own bytes for the name.
            const std::string strLocal = QFile::encodeName(temp.Path()).toStdString() + "/" + c.strOnServer;
            EXPECT_EQ(nsTest::ReadFile(strLocal), "contents") << "saved under the server's bytes";
            ASSERT_FALSE(open.m_vOpened.empty());
            // The path handed to the desktop, turned back into UTF-8, is that same byte path.
            EXPECT_EQ(nsFTP::Utf8FromWide(open.m_vOpened.back().toStdWString()), strLocal);
            ::unlink(strLocal.c_str());

            view.Select({QStringLiteral("Gr\u00FC\u00DFe.txt")});
            QString strShown;
            // The new name is typed as text, and the server must get it in the same byte form as
            // the old name, as strRenamed shows.
            AnswerTextPrompt(QStringLiteral("Gr\u00FC\u00DFe-alt.txt"), nullptr, &strShown);
            view.m_ops.RenameOrMove();
            EXPECT_EQ(strShown, QStringLiteral("Gr\u00FC\u00DFe.txt"));
            EXPECT_TRUE(std::filesystem::exists(server.Root() + "/upload/" + c.strRenamed));
            EXPECT_EQ(view.Rows(), QStringList{QStringLiteral("Gr\u00FC\u00DFe-alt.txt")});

            view.Select({QStringLiteral("Gr\u00FC\u00DFe-alt.txt")});
            {
                // The delete is confirmed, which leaves the view empty for the next name.
                const nsUi::CMessageBoxAutoAnswer answer(QMessageBox::Ok);
                view.m_ops.Delete();
            }
            EXPECT_FALSE(std::filesystem::exists(server.Root() + "/upload/" + c.strRenamed));
            EXPECT_TRUE(view.Rows().isEmpty());
            EXPECT_TRUE(view.m_report.Errors().empty()) << ::testing::PrintToString(view.m_report.Errors());
        }
    }
}

} // namespace
