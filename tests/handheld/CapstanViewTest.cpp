// Capstan as a user meets it, started as main() starts it, against pyftpdlib and a private folder as the
// device's root: start-up, the two panes, the local pane's operations, copy and paste between the panes, find on
// the server (go-to, copy, delete), disconnecting and new documents.

#include "CapstanFixture.h"

#include "find/FindDlg.h"
#include "jobs/work/TransferList.h"
#include "platform/Shell.h"
#include "sites/CertificateDlg.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

using namespace nsCapstanTest;
namespace fs = std::filesystem;
using nsTest::ReadFile;
using nsTest::Tree;
using nsTest::WriteFile;

// ---- Start-up and the panes

TEST_F(CapstanTest, StartShowsTheEmptyServerPaneTheSortedRootAndTheSiteManager)
{
    // Folders first, then files, each by name without regard to case.
    fs::create_directory(m_root / "beta");
    // "Alpha" and "beta" differ in case, so the expected order below shows folders sorted by name
    // without regard to case, not by raw byte value.
    fs::create_directory(m_root / "Alpha");
    // The expected rows put ".hidden" and "_under" ahead of "A.txt". A plain byte comparison would
    // put "_" (0x5F) after "A" (0x41), so this set also checks how the names are compared.
    for (const char* pszName : {"b.txt", "A.txt", "c.TXT", ".hidden", "_under"})
        WriteFile(m_root / pszName, "x");
    // The server is started but Start(false) leaves the remote pane unconnected, as the checks on
    // the remote pane below confirm.
    StartServer();
    Start(false);

    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Disconnected - Ravelin FTP Client"));
    EXPECT_EQ(View().objectName(), QStringLiteral("101"));
    EXPECT_EQ(Items(View().PaneSelector()), (QStringList{"FTP Files", "Local Files"}));
    EXPECT_TRUE(View().PaneSelector().font().bold());
    // The remote pane is the one shown first, and the focus starts in its list even though the
    // list is empty.
    EXPECT_EQ(View().ShownPane(), CCapstanView::kRemotePane);
    EXPECT_TRUE(Remote().isVisible());
    EXPECT_FALSE(Local().isVisible());
    EXPECT_EQ(Remote().GetItemCount(), 0);
    EXPECT_EQ(View().RemoteFolderCombo().count(), 0);
    EXPECT_FALSE(Remote().IsConnected());
    EXPECT_EQ(View().FocusedList(), &Remote());

    // Folders come first, then files; within each group, dot and underscore names come ahead of
    // letters.
    EXPECT_EQ(Rows(Local()), (QStringList{"Alpha", "beta", ".hidden", "_under", "A.txt", "b.txt", "c.TXT"}));
    EXPECT_EQ(Items(View().LocalFolderCombo()), QStringList{LocalPath()});
    // Row 4 is "A.txt" (Alpha, beta, .hidden and _under take rows 0 to 3). Column 2 shows its
    // size; the file holds the single byte "x", hence "1 B".
    EXPECT_EQ(Local().GetItemText(4, 2), QStringLiteral("1 B"));
    // Row i stands for entry i.
    for (int nRow = 0; nRow < Local().GetItemCount(); ++nRow)
        EXPECT_EQ(Local().GetItemData(nRow), static_cast<std::uint32_t>(nRow));

    // The remote list has five columns and the local list three, so the panes are built with
    // different column sets.
    EXPECT_EQ(Remote().GetColumnCount(), 5);
    EXPECT_EQ(Local().GetColumnCount(), 3);
    // A start-up that merely shows the site manager must already have installed the question asked
    // about server certificates.
    EXPECT_NE(nsFTP::GetCertificateQuestion(), nullptr);
    EXPECT_TRUE(Enabled(nsIds::kConnect));
    EXPECT_FALSE(Enabled(nsIds::kDisconnect));
    EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(CapstanTest, TheSelectorShowsEitherPaneInTheSamePlaceWithTheFocusOnItsList)
{
    StartServer();
    Start(false);
    // One portrait size, a narrower portrait size and a landscape size. The layout rules below
    // must hold for each of them.
    for (const QSize size : {QSize(480, 640), QSize(360, 640), QSize(640, 360)})
    {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        Frame().resize(size);
        // Resizing only posts layout work; events are processed so that the geometries read below
        // are final.
        QApplication::processEvents();
        // Both arrays are indexed by the pane value itself, so the two pane values must lie in
        // 0..1.
        QRect rcCombo[2], rcList[2];
        for (const CCapstanView::EPane pane : {CCapstanView::kLocalPane, CCapstanView::kRemotePane})
        {
            ShowPane(pane);
            QComboBox& combo =
                pane == CCapstanView::kRemotePane ? View().RemoteFolderCombo() : View().LocalFolderCombo();
            CListCtrlEx& list = pane == CCapstanView::kRemotePane ? Remote() : Local();
            CListCtrlEx& other = pane == CCapstanView::kRemotePane ? Local() : Remote();
            EXPECT_TRUE(combo.isVisible() && list.isVisible());
            EXPECT_FALSE(other.isVisible());
            EXPECT_EQ(View().FocusedList(), &list);
            rcCombo[pane] = combo.geometry();
            rcList[pane] = list.geometry();

            // The combo beside the selector, as high; the list below both, 1 pixel inside the view's edges.
            const QRect selector = View().PaneSelector().geometry();
            const QRect client = View().rect();
            // QRect::right() is left + width - 1, so right() + 1 is the first pixel past the
            // selector. The combo starts 2 pixels after that; a selector spanning 1..100 puts the
            // combo's left edge at 103.
            EXPECT_EQ(rcCombo[pane].left(), selector.right() + 1 + 2);
            EXPECT_EQ(rcCombo[pane].top(), selector.top());
            EXPECT_EQ(rcCombo[pane].height(), selector.height());
            EXPECT_EQ(rcCombo[pane].right(), client.right() - 1);
            // Same arithmetic vertically: the list starts 2 pixels below the first row under the
            // selector.
            EXPECT_EQ(rcList[pane].top(), selector.bottom() + 1 + 2);
            EXPECT_EQ(rcList[pane].left(), 1);
            EXPECT_EQ(rcList[pane].right(), client.right() - 1);
            EXPECT_EQ(rcList[pane].bottom(), client.bottom() - 1);
        }
        // The combos and lists of the two panes share one rectangle, so switching panes never
        // moves anything on screen.
        EXPECT_EQ(rcCombo[0], rcCombo[1]);
        EXPECT_EQ(rcList[0], rcList[1]);
    }
}

TEST_F(CapstanTest, TheWindowOpensAtAHandheldSizeAndStaysUsableOnTheNarrowestPhone)
{
    StartServer();
    Start(false);
    // A fresh window takes the frame's declared default size, not one chosen by the window system.
    EXPECT_EQ(Frame().size(), CMainFrame::kDefaultSize);
    // Everything the window needs fits a phone 360 pixels wide.
    EXPECT_LE(Frame().minimumSizeHint().width(), 360);
    EXPECT_LE(Frame().minimumSizeHint().height(), 640);
    Frame().resize(360, 640);
    QApplication::processEvents();
    // The resize takes effect only because the minimum size hint checked above allows 360 pixels.
    EXPECT_EQ(Frame().width(), 360);
    const QRect client = View().rect();
    for (const QWidget* pControl :
         std::initializer_list<const QWidget*>{&View().PaneSelector(), &View().RemoteFolderCombo(), &Remote()})
    {
        // Each control must lie wholly inside the view and be at least 36 pixels high; the object
        // name identifies the control that fails.
        EXPECT_TRUE(client.contains(pControl->geometry())) << pControl->objectName().toStdString();
        EXPECT_GE(pControl->height(), 36) << pControl->objectName().toStdString();
    }
    // The combo keeps room for a folder's name.
    EXPECT_GE(View().RemoteFolderCombo().width(), 150);
}

// ---- The local pane's operations

class CapstanLocalTest : public CapstanTest
{
protected:
    // The fixture's tree holds Alpha/deep, Alpha/inside.txt, sub and file.txt. The app starts
    // unconnected with the local pane shown, so every test here begins at the root.
    void SetUp() override
    {
        CapstanTest::SetUp();
        fs::create_directories(m_root / "Alpha" / "deep");
        fs::create_directory(m_root / "sub");
        WriteFile(m_root / "Alpha" / "inside.txt", "inside");
        WriteFile(m_root / "file.txt", "file");
        StartServer();
        Start(false);
        ShowPane(CCapstanView::kLocalPane);
    }

    void Open(const QString& strName)
    {
        // Selects exactly the named row and presses Return on the list's current view, the same
        // path a user's keyboard takes.
        Select(Local(), {strName});
        nsDialogDriver::PressKey(*Local().CurrentView(), Qt::Key_Return);
    }

    // As a user picks an entry of the history.
    void ChooseHistory(int nIndex)
    {
        // QComboBox::setCurrentIndex does not emit activated(), which Qt sends only for user
        // choices, so the signal is emitted by hand.
        View().LocalFolderCombo().setCurrentIndex(nIndex);
        emit View().LocalFolderCombo().activated(nIndex);
    }
};

TEST_F(CapstanLocalTest, OpeningFoldersGrowsTheHistoryAndChoosingAnEarlierEntryCutsItBack)
{
    // Each folder opened adds one entry to the history. After Alpha and deep there are three
    // entries, and the current index points at the last.
    Open("Alpha");
    EXPECT_EQ(Rows(Local()), (QStringList{"deep", "inside.txt"}));
    Open("deep");
    EXPECT_EQ(Rows(Local()), QStringList{});
    EXPECT_EQ(Items(View().LocalFolderCombo()),
              (QStringList{LocalPath(), LocalPath("Alpha"), LocalPath("Alpha/deep")}));
    EXPECT_EQ(View().LocalFolderCombo().currentIndex(), 2);

    // Back to the root: it and every later entry go, and showing it puts it back as the one entry.
    ChooseHistory(0);
    EXPECT_EQ(Items(View().LocalFolderCombo()), QStringList{LocalPath()});
    EXPECT_EQ(Rows(Local()), (QStringList{"Alpha", "sub", "file.txt"}));
    EXPECT_EQ(View().FocusedList(), &Local());

    // A file goes to the program the desktop associates with it.
    QString strOpened;
    // The hook stands in for the desktop's opener: it records the path and returns true, meaning a
    // program started.
    nsShell::SetOpenHook(
        [&](const QString& strPath)
        {
            strOpened = strPath;
            return true;
        });
    Open("file.txt");
    // An empty hook restores the normal opener for the tests that follow.
    nsShell::SetOpenHook({});
    EXPECT_EQ(strOpened, LocalPath("file.txt"));
    // Opening a file leaves the history as it was; only folders add entries.
    EXPECT_EQ(Items(View().LocalFolderCombo()), QStringList{LocalPath()});
}

TEST_F(CapstanLocalTest, OpenUpAndRefreshAreCommandsAndKeysWithoutADoubleClick)
{
    // Open by the menu's command, then up again by it: back the way the user came, so the history shrinks.
    Select(Local(), {"Alpha"});
    // Open needs a selected row; Up needs a current folder that has a parent.
    ASSERT_TRUE(Enabled(ids::kOpen));
    ASSERT_TRUE(Command(ids::kOpen));
    ASSERT_EQ(View().LocalFolderCombo().currentText(), LocalPath("Alpha"));
    ASSERT_TRUE(Enabled(ids::kUp));
    ASSERT_TRUE(Command(ids::kUp));
    // Up from a folder reached from its parent removes the last history entry instead of adding
    // the parent.
    EXPECT_EQ(Items(View().LocalFolderCombo()), QStringList{LocalPath()});

    // Up from a folder not reached from its parent (a start there) adds the parent to the history; Backspace
    // does the same.
    m_pApp->Document().GetLocalFolder().SetCurrentFolder(LocalPath("Alpha/deep").toStdWString());
    ASSERT_TRUE(Command(ids::kRefresh));
    QTest::keyClick(Local().CurrentView(), Qt::Key_Backspace);
    EXPECT_EQ(Items(View().LocalFolderCombo()),
              (QStringList{LocalPath(), LocalPath("Alpha/deep"), LocalPath("Alpha")}));
    EXPECT_EQ(Rows(Local()), (QStringList{"deep", "inside.txt"}));

    // Refresh (F5 too) shows what changed meanwhile and keeps the selection.
    Select(Local(), {"inside.txt"});
    WriteFile(m_root / "Alpha" / "new.txt", "new");
    // F5 runs the same refresh. new.txt appears in its sorted place and the selected row keeps its
    // selection by name.
    QTest::keyClick(Local().CurrentView(), Qt::Key_F5);
    EXPECT_EQ(Rows(Local()), (QStringList{"deep", "inside.txt", "new.txt"}));
    EXPECT_EQ(Selected(Local()), QStringList{"inside.txt"});

    // Nothing above "/"; Open wants a row.
    Local().SetItemState(-1, 0, CListCtrlEx::kStateSelected);
    EXPECT_FALSE(Enabled(ids::kOpen));
    // "/" has no parent, so Up is greyed there while Refresh stays enabled.
    m_pApp->Document().GetLocalFolder().SetCurrentFolder(L"/");
    EXPECT_FALSE(Enabled(ids::kUp));
    EXPECT_TRUE(Enabled(ids::kRefresh));
}

TEST_F(CapstanTest, TheLocalPaneStartsAtHomeTheFirstTimeThenWhereTheUserLeftIt)
{
    // HOME points at a fresh folder for this test; the old value is saved and put back at the end.
    nsTest::CTempFolder home;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString(home.Path()));
    const fs::path homePath(home.Path());
    fs::create_directories(homePath / "photos" / "2026");
    // Each start destroys the running app before building the next, dismisses the start-up dialog
    // with Escape, and returns the local pane's folder once the first events have run.
    const auto start = [this]
    {
        m_pApp.reset();
        nsTest::HandleNextDialog([](QDialog& dlg) { nsDialogDriver::EndDialog(dlg, nsDialogDriver::EEnd::EscapeKey); });
        m_pApp = std::make_unique<CCapstanApp>();
        EXPECT_TRUE(m_pApp->InitInstance());
        QApplication::processEvents();
        return m_pApp->Document().GetLocalFolder().CurrentFolder();
    };
    // With no earlier run, the pane starts at HOME.
    EXPECT_EQ(start(), homePath.wstring());
    ShowPane(CCapstanView::kLocalPane);
    Select(Local(), {"photos"});
    ASSERT_TRUE(Command(ids::kOpen));
    Select(Local(), {"2026"});
    ASSERT_TRUE(Command(ids::kOpen));
    // The folder the user last left is used on the next start.
    EXPECT_EQ(start(), (homePath / "photos" / "2026").wstring());
    // A folder that has gone since: home again.
    fs::remove(homePath / "photos" / "2026");
    EXPECT_EQ(start(), homePath.wstring());
    // The app is destroyed before HOME is restored so that it sees the test's HOME to the end.
    m_pApp.reset();
    qputenv("HOME", oldHome);
}

// Open that does nothing looks like a dead command: the user hears why a file did not open.
TEST_F(CapstanLocalTest, AFileThatDoesNotOpenSaysWhy)
{
    // The expected messages name the file's type as the shell reports it, so the texts hold on any
    // desktop.
    const QString strType = nsShell::FileTypeText(LocalPath("file.txt"));
    const struct
    {
        const char* pszCase;
        bool fProgram;
        bool fStarts;
        QString strSaid; // empty: nothing
    } kCases[] = {
        {"no program for the type", false, true,
         QStringLiteral("The file \"file.txt\" was not opened: no program is set to open files of its type (%1).")
             .arg(strType)},
        {"the program does not start", true, false,
         QStringLiteral("The file \"file.txt\" was not opened: the program set to open files of its type (%1) could "
                        "not be started.")
             .arg(strType)},
        {"the program opens it", true, true, QString()},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszCase);
        int nOpened = 0;
        // The program hook tells whether a program is set for the type. The open hook counts each
        // attempt and says whether the program starts.
        nsShell::SetProgramHook([&c](const QString&) { return c.fProgram; });
        nsShell::SetOpenHook(
            [&](const QString&)
            {
                ++nOpened;
                return c.fStarts;
            });
        // Messages are counted from this point, so each case sees only what its own Open added.
        const std::size_t nBefore = MessageTexts().size();
        Open("file.txt");
        nsShell::SetProgramHook({});
        nsShell::SetOpenHook({});
        // The opener is tried only when a program is set. The first case, with none set, expects 0
        // attempts and the others expect 1.
        EXPECT_EQ(nOpened, c.fProgram ? 1 : 0);
        if (c.strSaid.isEmpty())
        {
            EXPECT_EQ(MessageTexts().size(), nBefore);
            continue;
        }
        // A failure adds exactly one message with the case's text.
        ASSERT_EQ(MessageTexts().size(), nBefore + 1);
        EXPECT_EQ(MessageTexts().back(), c.strSaid);
    }
}

TEST_F(CapstanLocalTest, TheHistoryKeepsAFolderWhoseNameIsNotUtf8)
{
    // Latin-1 "café": no text spells it, but the history must lead back to it.
    const fs::path cafe = m_root / std::string("caf\xE9");
    fs::create_directories(cafe / "inner");
    WriteFile(cafe / "menu.txt", "menu");
    // Back to the root so that the new folder is listed.
    ChooseHistory(0);
    // An empty selection first, so that the row selected next is the only one.
    Select(Local(), {});
    // The row is chosen by index because its name cannot be given as text.
    Local().SetItemState(1, CListCtrlEx::kStateSelected, CListCtrlEx::kStateSelected); // after "Alpha"
    nsDialogDriver::PressKey(*Local().CurrentView(), Qt::Key_Return);
    ASSERT_EQ(Rows(Local()), (QStringList{"inner", "menu.txt"}));
    Open("inner");
    // The history holds root, café and café/inner. Entry 1 must reopen café by its raw bytes, and
    // the entry after it goes.
    ChooseHistory(1);
    EXPECT_EQ(Rows(Local()), (QStringList{"inner", "menu.txt"}));
    EXPECT_EQ(View().LocalFolderCombo().count(), 2);
}

TEST_F(CapstanLocalTest, AFolderThatCannotBeReadShowsEmptyAndStaysCurrent)
{
    Open("Alpha");
    // The folder is removed behind the pane's back, after it entered the history.
    fs::remove_all(m_root / "Alpha");
    ChooseHistory(1);
    // An unreadable folder is shown as an empty list and stays current in the history, with no
    // message.
    EXPECT_EQ(Local().GetItemCount(), 0);
    EXPECT_EQ(Items(View().LocalFolderCombo()), (QStringList{LocalPath(), LocalPath("Alpha")}));
    EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(CapstanLocalTest, NewDirectoryGoesIntoTheSelectedFolderOrTheCurrentOne)
{
    // New Directory is enabled with no row selected; it then works in the current folder.
    ASSERT_TRUE(Enabled(ids::kNewDirectory));
    Select(Local(), {});
    QString strShown;
    QString strPrompt;
    AnswerTextPrompt(QStringLiteral("made"), &strShown, &strPrompt);
    ASSERT_TRUE(Command(ids::kNewDirectory));
    EXPECT_EQ(strShown, QStringLiteral("New Directory: "));
    EXPECT_EQ(strPrompt, QStringLiteral("Name of the new folder: | "));
    EXPECT_TRUE(fs::is_directory(m_root / "made"));
    // The new folder takes its sorted place among the folders.
    EXPECT_EQ(Rows(Local()), (QStringList{"Alpha", "made", "sub", "file.txt"}));
    EXPECT_EQ(Selected(Local()), QStringList{"made"}) << "the new folder's row is selected";

    // With a folder selected the new folder goes inside it, and the pane then shows that folder.
    Select(Local(), {"sub"});
    AnswerTextPrompt(QStringLiteral("inner"));
    ASSERT_TRUE(Command(ids::kNewDirectory));
    EXPECT_TRUE(fs::is_directory(m_root / "sub" / "inner"));
    EXPECT_EQ(Rows(Local()), QStringList{"inner"});
    EXPECT_EQ(Items(View().LocalFolderCombo()).last(), LocalPath("sub"));

    // The new folder's row is selected, so a second New Directory would go inside it; here it goes beside it.
    EXPECT_EQ(Selected(Local()), QStringList{"inner"});
    // The selection is cleared, so this third attempt targets the current folder, where "inner"
    // already exists.
    Select(Local(), {});
    // A name that is taken: the system's error with the path.
    AnswerTextPrompt(QStringLiteral("inner"));
    ASSERT_TRUE(Command(ids::kNewDirectory));
    // The system's EEXIST code opens the message and the full path it could not make closes it.
    ASSERT_EQ(MessageTexts().size(), 1u);
    EXPECT_TRUE(MessageTexts()[0].startsWith(QStringLiteral("Error code: %1\n").arg(EEXIST)));
    EXPECT_TRUE(MessageTexts()[0].endsWith(LocalPath("sub/inner")));
}

TEST_F(CapstanLocalTest, NewDirectoryTakesANameAndNeverAPath)
{
    // One folder down, so that "../" would still land inside the test's own folder.
    Open("Alpha");
    // Every entry holds a "/" or is "." or "..". "made/" is rejected for its trailing slash even
    // though it names a single folder.
    const char* const kNames[] = {"../escaped", "deep/inner", "..", ".", "/tmp", "made/"};
    std::size_t nShown = 0;
    for (const char* pszName : kNames)
    {
        SCOPED_TRACE(pszName);
        Select(Local(), {});
        AnswerTextPrompt(QString::fromUtf8(pszName));
        ASSERT_TRUE(Command(ids::kNewDirectory));
        // Each rejected name adds exactly one message, so the count grows by one on each pass.
        ASSERT_EQ(MessageTexts().size(), ++nShown);
        EXPECT_EQ(MessageTexts().back(), QStringLiteral("No folder was made: \"%1\" is not a name. A folder's name "
                                                        "holds no \"/\" and is not \".\" or \"..\".")
                                             .arg(QString::fromUtf8(pszName)));
    }
    // Nothing was made anywhere these names could have reached.
    EXPECT_FALSE(fs::exists(m_root / "escaped"));
    EXPECT_FALSE(fs::exists(m_root / "Alpha" / "deep" / "inner"));
    EXPECT_FALSE(fs::exists(m_root / "Alpha" / "made"));
    EXPECT_FALSE(fs::exists(m_root / "Alpha" / "tmp"));
    // The pane still shows Alpha's own two entries.
    EXPECT_EQ(Rows(Local()), (QStringList{"deep", "inside.txt"}));
}

TEST_F(CapstanLocalTest, RenameOrMoveTakesTheTextBelowTheCurrentFolderAndNeverReplaces)
{
    // In place: typing replaces the name but not its extension, and the row stays selected under its new name.
    // A folder's whole name is selected.
    WriteFile(m_root / "notes.txt", "notes");
    // Re-choosing the root reloads it so that notes.txt, written after start-up, is listed.
    ChooseHistory(0);
    const struct
    {
        const char* pszFrom;
        const char* pszTo;
        const char* pszPrompt;
    } kRenames[] = {
        {"notes.txt", "memo.txt", "New name, or a path to move it to: | notes"},
        {"Alpha", "Beta", "New name, or a path to move it to: | Alpha"},
    };
    for (const auto& c : kRenames)
    {
        SCOPED_TRACE(c.pszFrom);
        Select(Local(), {QString::fromLatin1(c.pszFrom)});
        QString strPrompt;
        AnswerTextPrompt(QString::fromLatin1(c.pszTo), nullptr, &strPrompt);
        ASSERT_TRUE(Command(ids::kRenameOrMove));
        EXPECT_EQ(strPrompt, QString::fromLatin1(c.pszPrompt));
        // The row stays selected under its new name.
        EXPECT_EQ(Selected(Local()), QStringList{QString::fromLatin1(c.pszTo)});
    }
    EXPECT_EQ(ReadFile(m_root / "memo.txt"), "notes");
    fs::remove(m_root / "memo.txt");

    // Into the existing folder sub, under a new name: no row of this folder is selected.
    Select(Local(), {"file.txt"});
    QString strShown;
    AnswerTextPrompt(QStringLiteral("sub/moved.txt"), &strShown);
    ASSERT_TRUE(Command(ids::kRenameOrMove));
    EXPECT_EQ(strShown, QStringLiteral("Rename or Move: file.txt"));
    EXPECT_EQ(ReadFile(m_root / "sub" / "moved.txt"), "file");
    // "Beta" is Alpha under the name it got above.
    EXPECT_EQ(Rows(Local()), (QStringList{"Beta", "sub"}));
    EXPECT_TRUE(Selected(Local()).isEmpty());
    EXPECT_TRUE(MessageTexts().empty());

    struct CCase
    {
        const char* pszText;
        QString strReported; // the path the error names
    };
    // An empty text names the folder itself; an existing name is not replaced, nor is a link to a file
    // elsewhere (which would leave that file without its name here).
    WriteFile(m_root / "keep.txt", "keep");
    // The file lies beside the device folder, outside the tree, so link.txt points out of it.
    WriteFile(m_device.Path() + "-outside.txt", "outside");
    fs::create_symlink(m_device.Path() + "-outside.txt", m_root / "link.txt");
    // Each case's text must fail with a system error naming the given path: the root itself
    // followed by "/", an existing file, and a link.
    const CCase cases[] = {
        {"", LocalPath() + "/"},
        {"keep.txt", LocalPath("keep.txt")},
        {"link.txt", LocalPath("link.txt")},
    };
    WriteFile(m_root / "source.txt", "source");
    // Each case reloads the root and selects source.txt, which must come through with its content
    // untouched.
    for (const CCase& test : cases)
    {
        SCOPED_TRACE(test.pszText);
        ChooseHistory(0);
        Select(Local(), {"source.txt"});
        const std::size_t nBefore = MessageTexts().size();
        AnswerTextPrompt(QString::fromLatin1(test.pszText));
        ASSERT_TRUE(Command(ids::kRenameOrMove));
        ASSERT_EQ(MessageTexts().size(), nBefore + 1);
        EXPECT_TRUE(MessageTexts().back().startsWith(QStringLiteral("Error code: ")));
        EXPECT_TRUE(MessageTexts().back().endsWith(test.strReported)) << MessageTexts().back().toStdString();
        EXPECT_EQ(ReadFile(m_root / "source.txt"), "source");
    }
    // Neither the existing file, the link, nor the file the link points to was changed.
    EXPECT_EQ(ReadFile(m_root / "keep.txt"), "keep");
    EXPECT_TRUE(fs::is_symlink(m_root / "link.txt"));
    EXPECT_EQ(ReadFile(m_device.Path() + "-outside.txt"), "outside");
    // The outside file is removed by hand because it lies outside the device folder.
    fs::remove(m_device.Path() + "-outside.txt");
}

TEST_F(CapstanLocalTest, DeleteRemovesAFolderTreeButNeverFollowsALinkOutOfIt)
{
    // A folder outside the tree holds the file that must survive. One link to it sits deep inside
    // Alpha and one sits at the root.
    const std::string strOutside = m_device.Path() + "-outside";
    WriteFile(fs::path(strOutside) / "precious.txt", "precious");
    fs::create_directory_symlink(strOutside, m_root / "Alpha" / "deep" / "link");
    fs::create_directory_symlink(strOutside, m_root / "sub-link");
    WriteFile(m_root / "Alpha" / "deep" / "more.txt", "more");
    ChooseHistory(0);

    // A folder tree, a link to a folder and a plain file are deleted together.
    Select(Local(), {"Alpha", "sub-link", "file.txt"});
    ASSERT_TRUE(Enabled(ids::kDelete));
    ASSERT_TRUE(Command(ids::kDelete));
    // The one message is the confirmation question. Because the items are gone afterwards, the
    // fixture's default answer is the one that goes on.
    ASSERT_EQ(MessageTexts().size(), 1u);
    // The question names them; a link to a folder goes alone.
    EXPECT_EQ(MessageTexts()[0], QStringLiteral("Are you sure you want to delete the selected items?\n\n"
                                                "Alpha (folder, with all it holds)\nsub-link\nfile.txt"));
    EXPECT_EQ(m_answer.Messages()[0].icon, QMessageBox::Question);

    // Only sub remains at the root, while precious.txt is still readable through its own path, so
    // neither link was followed.
    EXPECT_EQ(Tree(m_root), (std::vector<std::string>{"sub/"}));
    EXPECT_EQ(Rows(Local()), QStringList{"sub"});
    EXPECT_EQ(ReadFile(fs::path(strOutside) / "precious.txt"), "precious");
    fs::remove_all(strOutside);
}

TEST_F(CapstanLocalTest, DeleteAnsweredWithCancelDeletesNothing)
{
    // Cancel answers every message box for the rest of the test, so the delete question is
    // refused.
    nsUi::CMessageBoxAutoAnswer cancel(QMessageBox::Cancel);
    Select(Local(), {"file.txt"});
    ASSERT_TRUE(Command(ids::kDelete));
    EXPECT_TRUE(fs::exists(m_root / "file.txt"));
}

TEST_F(CapstanLocalTest, PropertiesShowTheEntrysAttributes)
{
    WriteFile(m_root / "locked.txt", "12345");
    ::chmod((m_root / "locked.txt").c_str(), 0444);
    WriteFile(m_root / ".profile", "");
    ChooseHistory(0);

    struct CCase
    {
        const char* pszName;
        bool fReadOnly;
        bool fHidden;
        const char* pszSize;
    };
    // The size label gives a short form and the exact byte count; the files hold 5, 0 and 4 bytes.
    const CCase cases[] = {
        {"locked.txt", true, false, "5 B (5 bytes)"},
        {".profile", false, true, "0 B (0 bytes)"},
        {"file.txt", false, false, "4 B (4 bytes)"},
    };
    for (const CCase& test : cases)
    {
        SCOPED_TRACE(test.pszName);
        Select(Local(), {QString::fromLatin1(test.pszName)});
        bool fSeen = false;
        nsTest::HandleNextDialog(
            [&](QDialog& dlg)
            {
                fSeen = true;
                namespace prop = nsIds::PropDlg;
                // Each check box is found by its id and compared; System is never expected to be
                // checked.
                for (const auto& [nId, fExpected] :
                     {std::pair{prop::kReadOnly, test.fReadOnly}, std::pair{prop::kHidden, test.fHidden},
                      std::pair{prop::kSystem, false}})
                {
                    const auto* pBox = nsDialogDriver::Control<QCheckBox>(dlg, nId);
                    ASSERT_NE(pBox, nullptr) << nId;
                    EXPECT_EQ(pBox->isChecked(), fExpected) << nId;
                }
                EXPECT_EQ(nsDialogDriver::LabelText(dlg, prop::kName), QString::fromLatin1(test.pszName));
                EXPECT_EQ(nsDialogDriver::LabelText(dlg, prop::kPath), LocalPath());
                EXPECT_EQ(nsDialogDriver::LabelText(dlg, prop::kSize), QString::fromLatin1(test.pszSize));
                // The dialog is accepted so that the command returns and the next case can run.
                dlg.accept();
            });
        ASSERT_TRUE(Command(ids::kProperties));
        EXPECT_TRUE(fSeen);
    }
}

TEST_F(CapstanLocalTest, CommandsFollowTheFocusedListAndItsSelection)
{
    // One row per command, with the enabled state expected for none, one and two selected rows.
    struct CCase
    {
        int nId;
        bool fNone, fOne, fTwo; // enabled with no row, one row and two rows selected in the local pane
    };
    const CCase cases[] = {
        {nsIds::kEditCopy, false, true, true},    {ids::kDelete, false, true, true},
        {ids::kRenameOrMove, false, true, false}, {ids::kProperties, false, true, false},
        {ids::kNewDirectory, true, true, true},   {ids::kChmod, false, false, false},
        {nsIds::kEditPaste, false, false, false}, // not connected
    };
    for (const CCase& test : cases)
    {
        SCOPED_TRACE(test.nId);
        // Each state is set before its check so that the cases do not depend on each other.
        Select(Local(), {});
        EXPECT_EQ(Enabled(test.nId), test.fNone);
        Select(Local(), {"file.txt"});
        EXPECT_EQ(Enabled(test.nId), test.fOne);
        Select(Local(), {"file.txt", "sub"});
        EXPECT_EQ(Enabled(test.nId), test.fTwo);
    }
    // Neither list focused: the pane commands are greyed, whatever is selected.
    View().PaneSelector().setFocus();
    QApplication::processEvents();
    EXPECT_EQ(View().FocusedList(), nullptr);
    for (const int nId : {nsIds::kEditCopy, ids::kDelete, ids::kNewDirectory, ids::kProperties})
        EXPECT_FALSE(Enabled(nId)) << nId;

    // The view modes act on the focused list and mark its mode.
    Local().setFocus();
    ASSERT_TRUE(Command(ids::kViewIcons));
    EXPECT_EQ(Local().GetViewMode(), CListCtrlEx::kViewIcons);
    EXPECT_EQ(Remote().GetViewMode(), CListCtrlEx::kViewDetails);
    // Check marks are only refreshed by UpdateAll, so it runs before each check.
    Frame().Actions().UpdateAll();
    EXPECT_TRUE(Action(ids::kViewIcons).isChecked());
    ShowPane(CCapstanView::kRemotePane);
    Frame().Actions().UpdateAll();
    EXPECT_TRUE(Action(nsIds::kViewDetails).isChecked());
}

// ---- Both panes, connected

class CapstanConnectedTest : public CapstanTest
{
protected:
    // Start(true) connects at start-up. The server's folder is set up by the fixture; the local
    // root holds incoming and up.txt.
    void SetUp() override
    {
        CapstanTest::SetUp();
        fs::create_directory(m_root / "incoming");
        WriteFile(m_root / "up.txt", "up 1");
        StartServer();
        Start(true);
    }

    // Pastes into the focused pane; a replace question is answered with OK.
    void Paste()
    {
        // The answer object lives only for this paste, so a replace question during it is answered
        // with OK.
        CReplaceAnswer answer;
        ASSERT_TRUE(Command(nsIds::kEditPaste));
    }

    void Find(const QString& strText, const std::function<void(CFindDlg&)>& fnUse);
    static QStringList FoundRows(const CFindDlg& dlg);
    static void SelectFound(CFindDlg& dlg, const QStringList& vPaths);
};

TEST_F(CapstanConnectedTest, ConnectingShowsTheServersFolderAndTheSitesTitle)
{
    // A connected title names the site and the server's address with its port.
    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Test (127.0.0.1:%1) - Ravelin FTP Client").arg(m_server.Port()));
    EXPECT_EQ(Rows(Remote()), (QStringList{"docs", "a.txt", "b.txt"}));
    EXPECT_EQ(View().RemoteFolderCombo().currentText(), QStringLiteral("/"));
    EXPECT_TRUE(Remote().IsConnected());
    EXPECT_FALSE(Enabled(nsIds::kConnect));
    EXPECT_TRUE(Enabled(nsIds::kDisconnect));
    // As the command bar shows them, without being asked again: nothing is selected yet.
    for (const int nId : {nsIds::kEditCopy, ids::kDelete, ids::kRenameOrMove, ids::kChmod, ids::kProperties})
        EXPECT_FALSE(Action(nId).isEnabled()) << nId;
}

TEST_F(CapstanConnectedTest, OpenUpAndRefreshReachTheServersFolders)
{
    Select(Remote(), {"docs"});
    ASSERT_TRUE(Command(ids::kOpen));
    EXPECT_EQ(View().RemoteFolderCombo().currentText(), QStringLiteral("/docs"));
    EXPECT_EQ(Rows(Remote()), (QStringList{"sub", "readme.txt"}));

    // The list is read again on request, not only on leaving the folder.
    m_server.WriteFile("docs/later.txt", "later");
    ASSERT_TRUE(Enabled(ids::kRefresh));
    QTest::keyClick(Remote().CurrentView(), Qt::Key_F5);
    EXPECT_EQ(Rows(Remote()), (QStringList{"sub", "later.txt", "readme.txt"}));

    ASSERT_TRUE(Enabled(ids::kUp));
    ASSERT_TRUE(Command(ids::kUp));
    EXPECT_EQ(View().RemoteFolderCombo().currentText(), QStringLiteral("/"));
    // Up is greyed at "/", and Backspace there leaves the folder as it was.
    EXPECT_FALSE(Enabled(ids::kUp)) << "nothing above the root";
    QTest::keyClick(Remote().CurrentView(), Qt::Key_Backspace);
    EXPECT_EQ(View().RemoteFolderCombo().currentText(), QStringLiteral("/"));
    EXPECT_TRUE(MessageTexts().empty());

    // Once disconnected, Open, Up and Refresh are all greyed.
    ASSERT_TRUE(Command(nsIds::kDisconnect));
    for (const int nId : {ids::kOpen, ids::kUp, ids::kRefresh})
        EXPECT_FALSE(Enabled(nId)) << nId;
}

TEST_F(CapstanConnectedTest, CopyLocalThenPasteRemoteUploadsAndPastingAgainUploadsAgain)
{
    ShowPane(CCapstanView::kLocalPane);
    Select(Local(), {"up.txt"});
    ASSERT_TRUE(Command(nsIds::kEditCopy));
    EXPECT_EQ(View().ClipboardSource(), &Local());
    // Paste is greyed in the pane the rows were copied from.
    EXPECT_FALSE(Enabled(nsIds::kEditPaste)) << "the local pane's own rows";

    // Into the selected remote folder.
    ShowPane(CCapstanView::kRemotePane);
    ASSERT_TRUE(Enabled(nsIds::kEditPaste));
    // With a remote folder selected, the paste goes into that folder.
    Select(Remote(), {"docs"});
    Paste();
    EXPECT_EQ(m_server.ReadFile("docs/up.txt"), "up 1");

    // Into the current folder, twice: the clipboard keeps its content.
    Select(Remote(), {});
    Paste();
    EXPECT_EQ(m_server.ReadFile("up.txt"), "up 1");
    // The clipboard holds the entry, not its content, so a second paste uploads the changed file
    // and replaces the server's copy.
    WriteFile(m_root / "up.txt", "up 2");
    Paste();
    EXPECT_EQ(m_server.ReadFile("up.txt"), "up 2");
    EXPECT_TRUE(Rows(Remote()).contains(QStringLiteral("up.txt")));
    EXPECT_EQ(View().ClipboardList().Size(), 1u);

    // Not connected: no paste.
    ASSERT_TRUE(Command(nsIds::kDisconnect));
    EXPECT_FALSE(Enabled(nsIds::kEditPaste));
    EXPECT_EQ(View().ClipboardSource(), &Local()) << "local files stay copied";
}

TEST_F(CapstanConnectedTest, CopyRemoteThenPasteLocalDownloadsIntoTheSelectedLocalFolder)
{
    // A file and a folder are copied together; the folder is downloaded with everything it holds.
    Select(Remote(), {"a.txt", "docs"});
    ASSERT_TRUE(Command(nsIds::kEditCopy));
    EXPECT_FALSE(Enabled(nsIds::kEditPaste)) << "the remote pane's own rows";
    // The context menu asks the same and offers no Paste.
    EXPECT_EQ(View().ClipboardSource(), &Remote());

    ShowPane(CCapstanView::kLocalPane);
    ASSERT_TRUE(Enabled(nsIds::kEditPaste));
    Select(Local(), {"incoming"});
    // With a local folder selected, the download lands inside it.
    Paste();
    EXPECT_EQ(ReadFile(m_root / "incoming" / "a.txt"), "a");
    EXPECT_EQ(ReadFile(m_root / "incoming" / "docs" / "readme.txt"), "read me");
    // The pane shows the folder it was in, read again.
    EXPECT_EQ(Rows(Local()), (QStringList{"incoming", "up.txt"}));

    // Disconnecting drops server entries from the clipboard: they belonged to that session.
    ASSERT_TRUE(Command(nsIds::kDisconnect));
    EXPECT_EQ(View().ClipboardSource(), nullptr);
    EXPECT_EQ(View().ClipboardList().Size(), 0u);
}

TEST_F(CapstanConnectedTest, PasteBeforeAnyCopyRunsAnEmptyJobInEitherPane)
{
    // Nothing has been copied yet, but Paste is enabled in each pane.
    EXPECT_EQ(View().ClipboardSource(), nullptr);
    for (const CCapstanView::EPane pane : {CCapstanView::kRemotePane, CCapstanView::kLocalPane})
    {
        SCOPED_TRACE(pane);
        ShowPane(pane);
        ASSERT_TRUE(Enabled(nsIds::kEditPaste));
        // Each paste opens the upload dialog once, counted by its template id, and nothing is
        // copied.
        const int nJobs = m_shown.Count(nsIds::UploadDlg::kTemplate.nHandheld);
        ASSERT_TRUE(Command(nsIds::kEditPaste));
        EXPECT_EQ(m_shown.Count(nsIds::UploadDlg::kTemplate.nHandheld), nJobs + 1);
    }
    EXPECT_EQ(Tree(m_root), (std::vector<std::string>{"incoming/", "up.txt"}));
    EXPECT_EQ(Rows(Remote()), (QStringList{"docs", "a.txt", "b.txt"}));
    EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(CapstanConnectedTest, RemoteCommandsNeedTheServerAndTheRemoteListsFocus)
{
    // With a remote row selected and the remote list focused, every remote command is enabled.
    Select(Remote(), {"a.txt"});
    for (const int nId :
         {nsIds::kEditCopy, ids::kDelete, ids::kRenameOrMove, ids::kProperties, ids::kChmod, ids::kNewDirectory})
        EXPECT_TRUE(Enabled(nId)) << nId;
    // The remote pane's own commands work on the server.
    AnswerTextPrompt(QStringLiteral("renamed.txt"));
    ASSERT_TRUE(Command(ids::kRenameOrMove));
    // The rename happens on the server, and the list is read again in sorted order.
    EXPECT_TRUE(m_server.Exists("renamed.txt"));
    EXPECT_EQ(Rows(Remote()), (QStringList{"docs", "b.txt", "renamed.txt"}));

    ShowPane(CCapstanView::kLocalPane);
    // Change of mode is never offered for local files.
    EXPECT_FALSE(Enabled(ids::kChmod)) << "never in the local pane";
}

// Opens the find dialog with the Find command and hands it to fnUse once it has searched for strText (with
// subfolders); the dialog is closed afterwards unless fnUse did (Goto).
void CapstanConnectedTest::Find(const QString& strText, const std::function<void(CFindDlg&)>& fnUse)
{
    // The handler is registered before the command because the dialog is modal and runs its own
    // event loop. The handler fills in the text, clicks Find, waits for the search to finish and
    // hands the dialog over.
    ASSERT_TRUE(Enabled(nsIds::kEditFind));
    nsTest::HandleNextDialog(
        [&](QDialog& dlg)
        {
            auto* pFind = qobject_cast<CFindDlg*>(&dlg);
            ASSERT_NE(pFind, nullptr);
            nsDialogDriver::Control<QLineEdit>(dlg, nsIds::FindDlg::kFindWhat)->setText(strText);
            nsDialogDriver::Click(dlg, nsIds::FindDlg::kFind);
            ASSERT_TRUE(nsTest::SpinUntil([pFind] { return pFind->GetState() == CFindDlg::kFinished; }));
            fnUse(*pFind);
        });
    ASSERT_TRUE(Command(nsIds::kEditFind));
}

// The handheld's result rows show "name \u2014 folder"; these are the paths they stand for.
QStringList CapstanConnectedTest::FoundRows(const CFindDlg& dlg)
{
    // Each row is split at the last " — ", 3 characters long. "readme.txt — /docs" splits at 10
    // and becomes "/docs/readme.txt"; for "a.txt — /", "/" already ends in a slash, giving
    // "/a.txt".
    QStringList vRows;
    for (const QString& strRow : Rows(dlg.ResultList()))
    {
        const qsizetype nDash = strRow.lastIndexOf(QStringLiteral(" \u2014 "));
        if (nDash < 0)
        {
            // A row without the separator is kept in a marked form, so the comparison fails and
            // shows it.
            vRows.append(QStringLiteral("<not name \u2014 folder: %1>").arg(strRow));
            continue;
        }
        const QString strFolder = strRow.mid(nDash + 3);
        vRows.append((strFolder.endsWith(u'/') ? strFolder : strFolder + u'/') + strRow.left(nDash));
    }
    // Sorted, so that the expected lists do not depend on search order.
    vRows.sort();
    return vRows;
}

void CapstanConnectedTest::SelectFound(CFindDlg& dlg, const QStringList& vPaths)
{
    CListCtrlEx& list = dlg.ResultList();
    // Every selection is cleared first, so only the given paths end up selected.
    list.SetItemState(-1, 0, CListCtrlEx::kStateSelected);
    for (const QString& strPath : vPaths)
    {
        const qsizetype nSlash = strPath.lastIndexOf(u'/');
        // The path is turned back into the row text. "/a.txt" has its slash at 0 and becomes
        // "a.txt — /"; "/docs/readme.txt" becomes "readme.txt — /docs".
        const QString strRow = strPath.mid(nSlash + 1) + QStringLiteral(" \u2014 ") +
                               (nSlash == 0 ? QStringLiteral("/") : strPath.left(nSlash));
        const int nRow = list.FindItem(strRow);
        // A missing row ends the helper here; ASSERT_* only returns from the function it is in.
        ASSERT_GE(nRow, 0) << strPath.toStdString();
        list.SetItemState(nRow, CListCtrlEx::kStateSelected, CListCtrlEx::kStateSelected);
    }
}

TEST_F(CapstanConnectedTest, GotoFromFindChangesTheRemoteFolderButKeepsTheLocalPane)
{
    // The local pane is shown, so Goto must change the remote folder without switching panes.
    ShowPane(CCapstanView::kLocalPane);
    Find(QStringLiteral("readme"),
         [this](CFindDlg& dlg)
         {
             ASSERT_EQ(FoundRows(dlg), QStringList{"/docs/readme.txt"});
             SelectFound(dlg, {"/docs/readme.txt"});
             nsDialogDriver::Click(dlg, nsIds::FindDlg::kGoto);
             EXPECT_FALSE(dlg.isVisible());
         });
    EXPECT_EQ(View().ShownPane(), CCapstanView::kLocalPane);
    EXPECT_TRUE(Local().isVisible());
    EXPECT_FALSE(Remote().isVisible());
    EXPECT_EQ(View().RemoteFolderCombo().currentText(), QStringLiteral("/docs"));
    EXPECT_EQ(Rows(Remote()), (QStringList{"sub", "readme.txt"}));
    // Goto opens the match's folder and selects its row, which is row 1 after "sub".
    EXPECT_EQ(Remote().GetSelectedItems(), std::vector<int>{1});
    EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(CapstanConnectedTest, CopySelectedInFindThenPasteInTheLocalPaneDownloadsTheMatches)
{
    ShowPane(CCapstanView::kLocalPane);
    // Delete Selected on the way: the remote pane is read again afterwards.
    Find(QStringLiteral(".txt"),
         [this](CFindDlg& dlg)
         {
             ASSERT_EQ(FoundRows(dlg), (QStringList{"/a.txt", "/b.txt", "/docs/readme.txt"}));
             // Two matches are copied, then b.txt is selected alone and deleted on the server; the
             // delete question is the test's one message.
             SelectFound(dlg, {"/docs/readme.txt", "/a.txt"});
             nsDialogDriver::Click(dlg, nsIds::FindDlg::kCopySelected);
             SelectFound(dlg, {"/b.txt"});
             nsDialogDriver::Click(dlg, nsIds::FindDlg::kDeleteSelected);
         });
    EXPECT_FALSE(m_server.Exists("b.txt"));
    // The remote pane was read again after the delete, though it is not shown.
    EXPECT_EQ(Rows(Remote()), (QStringList{"docs", "a.txt"}));
    EXPECT_EQ(View().ShownPane(), CCapstanView::kLocalPane);
    EXPECT_EQ(View().ClipboardSource(), &Remote());
    EXPECT_EQ(View().ClipboardList().Size(), 2u);

    // No local row is selected, so the downloads land in the root.
    Select(Local(), {});
    ASSERT_TRUE(Enabled(nsIds::kEditPaste));
    Paste();
    EXPECT_EQ(ReadFile(m_root / "readme.txt"), "read me");
    EXPECT_EQ(ReadFile(m_root / "a.txt"), "a");
    EXPECT_EQ(Rows(Local()), (QStringList{"incoming", "a.txt", "readme.txt", "up.txt"}));
    EXPECT_EQ(MessageTexts(), std::vector<QString>{"Are you sure you want to delete the selected items?"});
}

TEST_F(CapstanConnectedTest, FindIsThereInBothPanesAndFindsNothingOnceDisconnected)
{
    for (const CCapstanView::EPane pane : {CCapstanView::kRemotePane, CCapstanView::kLocalPane})
    {
        ShowPane(pane);
        EXPECT_TRUE(Enabled(nsIds::kEditFind)) << pane;
    }
    ASSERT_TRUE(Command(nsIds::kDisconnect));
    // The listing of the server that is gone stays out of the search.
    Find(QStringLiteral("txt"), [](CFindDlg& dlg) { EXPECT_EQ(dlg.ResultList().GetItemCount(), 0); });
    EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(CapstanConnectedTest, DisconnectClearsTheRemotePaneAndSaysDisconnected)
{
    // Disconnecting clears the list and the folder history, restores the title, and greys
    // Disconnect again.
    ASSERT_TRUE(Command(nsIds::kDisconnect));
    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Disconnected - Ravelin FTP Client"));
    EXPECT_EQ(Remote().GetItemCount(), 0);
    EXPECT_EQ(View().RemoteFolderCombo().count(), 0);
    EXPECT_FALSE(Remote().IsConnected());
    EXPECT_FALSE(Connection().IsConnected());
    EXPECT_TRUE(Enabled(nsIds::kConnect));
    EXPECT_FALSE(Enabled(nsIds::kDisconnect));
}

TEST_F(CapstanConnectedTest, ConnectCancelledWhileConnectedLeavesNoTraceOfTheEarlierServer)
{
    // The command bar greys Connect while connected; sent as the start-up sends it, it logs out first.
    EXPECT_FALSE(Enabled(nsIds::kConnect));
    nsTest::HandleNextDialog([](QDialog& dlg) { nsDialogDriver::EndDialog(dlg, nsDialogDriver::EEnd::EscapeKey); });
    ASSERT_TRUE(View().OnCommand(nsIds::kConnect));
    EXPECT_FALSE(Connection().IsConnected());
    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Disconnected - Ravelin FTP Client"));
    EXPECT_EQ(Remote().GetItemCount(), 0);
    EXPECT_FALSE(Remote().IsConnected());
}

TEST_F(CapstanConnectedTest, ANewDocumentDisconnectsAndBuildsTheViewOnceMore)
{
    ShowPane(CCapstanView::kLocalPane);
    Select(Local(), {"up.txt"});
    ASSERT_TRUE(Command(nsIds::kEditCopy));
    // Ctrl+N, as the command bar's first button.
    Frame().activateWindow();
    ASSERT_TRUE(nsTest::SpinUntil([this] { return Frame().isActiveWindow(); }));
    QTest::keyClick(Local().CurrentView(), Qt::Key_N, Qt::ControlModifier);
    QApplication::processEvents();

    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Disconnected - Ravelin FTP Client"));
    EXPECT_FALSE(Connection().IsConnected());
    EXPECT_EQ(Items(View().PaneSelector()), (QStringList{"FTP Files", "Local Files"}));
    // The new document rebuilds the view: both pane entries, the remote pane shown, both column
    // sets, and an empty clipboard.
    EXPECT_EQ(View().ShownPane(), CCapstanView::kRemotePane);
    EXPECT_EQ(Remote().GetColumnCount(), 5);
    EXPECT_EQ(Local().GetColumnCount(), 3);
    EXPECT_EQ(Remote().GetItemCount(), 0);
    EXPECT_EQ(View().ClipboardSource(), nullptr);
    EXPECT_EQ(View().ClipboardList().Size(), 0u);
    // The local pane reads the same root again, so its rows are unchanged.
    EXPECT_EQ(Rows(Local()), (QStringList{"incoming", "up.txt"}));
}

} // namespace
