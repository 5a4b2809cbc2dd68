// The program as a user meets it, started as main() starts it, against pyftpdlib (and the scripted server where
// the command lines matter): start-up, connecting, moving between folders, the commands' enabling, the filter
// bar, the layout of the real view, the find dialog's go-to, dropped files and closing.

#include "BollardFixture.h"

#include "desktop/DialogBarEx.h"
#include "find/FindDlg.h"
#include "fixtures/PyFtpServer.h"
#include "ftp/BlockingSocket.h"
#include "jobs/UploadDlg.h"
#include "jobs/work/LocalPath.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/StatusPanes.h"
#include "platform/TimeText.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

namespace
{

using nsBollardTest::BollardTest;
namespace ids = nsIds::Desktop;

// Answers the next text prompt with strText (OK), or cancels it; records the text it offered.
void AnswerTextPrompt(std::optional<QString> strText, QString* pstrShown = nullptr)
{
    // The handler is installed before the prompt opens, and the caller then opens it with F9 or
    // Go. It captures by value because it runs after this function has returned.
    nsTest::HandleNextDialog(
        [=](QDialog& dlg)
        {
            // The edit is found by the text dialog's desktop control id.
            auto* pEdit = nsDialogDriver::Control<QLineEdit>(dlg, nsIds::TextDlg::kEdit.nDesktop);
            ASSERT_NE(pEdit, nullptr);
            // Records the title and the text the prompt offered, for example "Enter Path: /".
            if (pstrShown) *pstrShown = dlg.windowTitle() + ": " + pEdit->text();
            // No text means Cancel, and the offered text is left as it was.
            if (!strText)
            {
                nsDialogDriver::Click(dlg, nsIds::kCancel);
                return;
            }
            pEdit->setText(*strText);
            nsDialogDriver::Click(dlg, nsIds::kOk);
        });
}

TEST_F(BollardTest, StartsDisconnectedWithTheSiteManagerOpenAndCancelLeavesAnEmptyWindow)
{
    // Nothing listens on port 21 here; the site manager is cancelled, so no connection is tried.
    StoreSite(21);
    Start();
    // The frame's title is checked before the site manager is answered: the window is up while the
    // dialog waits.
    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Disconnected - Ravelin FTP Client"));
    EXPECT_TRUE(Frame().isVisible());
    EXPECT_EQ(AnswerSiteManager(false), QStringLiteral("Site Manager"));

    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Disconnected - Ravelin FTP Client"));
    EXPECT_EQ(View().FolderCombo().count(), 0);
    EXPECT_EQ(List().GetItemCount(), 0);
    EXPECT_FALSE(List().IsConnected());
    EXPECT_TRUE(Action(nsIds::kConnect).isEnabled());
    EXPECT_FALSE(Action(nsIds::kDisconnect).isEnabled());
    // The view's form: its template and controls.
    EXPECT_EQ(View().objectName(), QStringLiteral("101"));
    const auto* pLabel = nsDialogDriver::Control<QLabel>(View(), ids::kFolderLabel);
    ASSERT_NE(pLabel, nullptr);
    EXPECT_EQ(pLabel->text(), QStringLiteral("Folder:"));
    EXPECT_TRUE(pLabel->font().bold());
    // Each button is looked up by its id and must carry exactly its caption.
    for (const auto& [nId, pszText] : {std::pair{ids::kGoButton, "Go"}, std::pair{ids::kUpButton, "Up"}})
    {
        const auto* pButton = nsDialogDriver::Control<QPushButton>(View(), nId);
        ASSERT_NE(pButton, nullptr) << nId;
        EXPECT_EQ(pButton->text(), QString::fromLatin1(pszText));
    }
    // Cancelling the site manager shows no message box.
    EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(BollardTest, TheControlsFollowTheWindowsSize)
{
    StoreSite(21);
    Start();
    AnswerSiteManager(false);
    const auto* pUp = nsDialogDriver::Control<QPushButton>(View(), ids::kUpButton);
    const auto* pGo = nsDialogDriver::Control<QPushButton>(View(), ids::kGoButton);
    ASSERT_TRUE(pUp != nullptr && pGo != nullptr);
    // One size larger and one smaller than the first, so the layout has to both grow and shrink.
    for (const QSize size : {QSize(580, 460), QSize(900, 700), QSize(420, 300)})
    {
        Frame().resize(size);
        // processEvents runs the resize and the layout it sets off before any geometry is read.
        QApplication::processEvents();
        const QRect client = View().rect();
        SCOPED_TRACE(testing::Message() << client.width() << " x " << client.height());
        // right() + 1 is one past the right edge. For a client 500 wide the button's right() is
        // 497, two pixels inside the client.
        EXPECT_EQ(pUp->geometry().right() + 1, client.right() + 1 - 2);
        // Go ends where Up starts, and the combo ends where Go starts: the controls touch, with no
        // gap between them.
        EXPECT_EQ(pGo->geometry().right() + 1, pUp->geometry().left());
        EXPECT_EQ(View().FolderCombo().geometry().right() + 1, pGo->geometry().left());
        EXPECT_EQ(List().geometry().right() + 1, client.right() + 1 - 2);
        // The list is kept two pixels inside both the right and the bottom edges of the client.
        EXPECT_EQ(List().geometry().bottom() + 1, client.bottom() + 1 - 2);
        EXPECT_GT(List().geometry().top(), View().FolderCombo().geometry().bottom());
        // Nothing on the folder line overlaps: the label ends before the combo starts.
        EXPECT_LT(nsDialogDriver::Control<QLabel>(View(), ids::kFolderLabel)->geometry().right(),
                  View().FolderCombo().geometry().left());
    }
}

// ---- against pyftpdlib

class BollardPyFtpTest : public BollardTest
{
protected:
    void SetUp() override
    {
        // The server starts and its tree is built before the site is stored with the server's
        // port; each test then starts the program itself.
        ASSERT_TRUE(m_server.Start()) << m_server.Error();
        m_server.MakeFolder("docs/sub");
        m_server.WriteFile("docs/readme.txt", "read me");
        m_server.WriteFile("a.txt", "a");
        m_server.WriteFile("b.txt", "bb");
        m_server.WriteFile("c.txt", "ccc");
        // The default keeps keep-alive on for this site.
        StoreSite(m_server.Port());
    }

    void GoTo(const std::wstring& strFolder)
    {
        // An ASSERT here ends only GoTo; the test then fails on its own folder checks.
        ASSERT_TRUE(Connection().ChangeFolder(strFolder));
        // Refresh fills the combo, the list and the fixture's two image lists, which live as long
        // as the test.
        Connection().Refresh(View().FolderCombo(), List(), m_large, m_small);
    }

    nsTest::CPyFtpServer m_server;
    CImageList m_large{CImageList::kLarge};
    CImageList m_small{CImageList::kSmall};
};

TEST_F(BollardPyFtpTest, ConnectingShowsTheFolderAndFocusesTheList)
{
    StartConnected();
    // The frame's title is the site's title followed by the program name.
    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Test (127.0.0.1:%1) - Ravelin FTP Client").arg(m_server.Port()));
    EXPECT_EQ(ComboItems(), QStringList{"/"});
    EXPECT_EQ(View().FolderCombo().currentText(), QStringLiteral("/"));
    // The folder row comes before the files.
    EXPECT_EQ(Rows(), (QStringList{"docs", "a.txt", "b.txt", "c.txt"}));
    EXPECT_TRUE(List().IsConnected());
    // The pane counts files only: four rows, of which docs is a folder, give "Files: 3".
    EXPECT_EQ(Frame().StatusPanes().PaneText(2), QStringLiteral("Files: 3"));
    // Where the user works next.
    QWidget* pFocus = Frame().focusWidget();
    ASSERT_NE(pFocus, nullptr);
    // Focus can sit in a child of the list, its current view, so a descendant counts as well.
    EXPECT_TRUE(pFocus == &List() || List().isAncestorOf(pFocus)) << pFocus->metaObject()->className();
    EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(BollardPyFtpTest, EnterOpensAFolderAndBackspaceAndUpGoToTheParentUntilTheRoot)
{
    StartConnected();
    const auto up = [&] { nsDialogDriver::Click(View(), ids::kUpButton); };
    // The keys go to the list's current view, as a user's keys would.
    const auto backspace = [&] { PressKey(Qt::Key_Backspace); };
    const auto enterOn = [&](const QString& strRow)
    {
        // strRow is copied because enterOn's parameter is gone by the time the step runs.
        return [&, strRow]
        {
            Select({strRow});
            PressKey(Qt::Key_Return);
        };
    };
    const struct
    {
        const char* pszStep;
        std::function<void()> fnDo;
        const char* pszFolder;
        QStringList vCombo;
        QStringList vRows;
    } kSteps[] = {
        {"Enter on docs", enterOn("docs"), "/docs", {"/", "/docs"}, {"sub", "readme.txt"}},
        {"Enter on sub", enterOn("sub"), "/docs/sub", {"/", "/docs", "/docs/sub"}, {}},
        {"Backspace", backspace, "/docs", {"/", "/docs"}, {"sub", "readme.txt"}},
        {"Up", up, "/", {"/"}, {"docs", "a.txt", "b.txt", "c.txt"}},
        {"Up at the root", up, "/", {"/"}, {"docs", "a.txt", "b.txt", "c.txt"}},
        {"Backspace at the root", backspace, "/", {"/"}, {"docs", "a.txt", "b.txt", "c.txt"}},
    };
    // The steps run in order, and each starts in the folder the step before it left.
    for (const auto& step : kSteps)
    {
        SCOPED_TRACE(step.pszStep);
        step.fnDo();
        EXPECT_EQ(Connection().GetCurrentFolder(), QString::fromLatin1(step.pszFolder).toStdWString());
        // The combo holds the path from the root down to the current folder; going up drops the
        // deeper entries.
        EXPECT_EQ(ComboItems(), step.vCombo);
        EXPECT_EQ(View().FolderCombo().currentText(), QString::fromLatin1(step.pszFolder));
        // "/docs/sub" is empty, so no rows are shown there. At the root, Up and Backspace leave
        // everything as it was.
        EXPECT_EQ(Rows(), step.vRows);
    }
    EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(BollardPyFtpTest, EnterPathGoesWhereTheServerLetsItAndNowhereElse)
{
    StartConnected();
    const struct
    {
        const char* pszName;
        std::optional<QString> strAnswer; // none: Cancel
        const wchar_t* pszFolder;         // where the view is afterwards
        std::size_t nMessages;
    } kCases[] = {
        {"an absolute path", "/docs/sub", L"/docs/sub", 0},
        {"Cancel", std::nullopt, L"/", 0},
        {"a folder the server refuses", "/nowhere", L"/", 1},
        // Relative to where the view was; the view then shows the server's full path for it.
        {"a relative path", "docs/sub", L"/docs/sub", 0},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        // Each case starts at "/": the prompt then offers "/", and "docs/sub" resolves to
        // "/docs/sub".
        GoTo(L"/");
        // Messages are counted per case, as the growth since the case began.
        const std::size_t nMessagesBefore = MessageTexts().size();
        QString strShown;
        AnswerTextPrompt(c.strAnswer, &strShown);
        // F9 opens the Enter Path prompt that the handler answers.
        PressKey(Qt::Key_F9);
        EXPECT_EQ(strShown, QStringLiteral("Enter Path: /"));
        EXPECT_EQ(Connection().GetCurrentFolder(), c.pszFolder);
        // Only the refused folder shows a message box, and the view stays where it was.
        EXPECT_EQ(MessageTexts().size() - nMessagesBefore, c.nMessages);
        // Neither a refusal nor Cancel ends the connection.
        EXPECT_TRUE(List().IsConnected());
    }
    // "Go" asks the same.
    QString strShown;
    // The loop's last case left the view in "/docs/sub", so Go offers that path.
    AnswerTextPrompt(QStringLiteral("/docs"), &strShown);
    nsDialogDriver::Click(View(), ids::kGoButton);
    EXPECT_EQ(strShown, QStringLiteral("Enter Path: /docs/sub"));
    EXPECT_EQ(Connection().GetCurrentFolder(), L"/docs");
    EXPECT_EQ(Rows(), (QStringList{"sub", "readme.txt"}));
}

TEST_F(BollardPyFtpTest, EachCommandIsAvailableByItsRuleInEveryState)
{
    // Columns: disconnected; connected with none, one, several rows selected.
    const std::map<int, std::array<bool, 4>> kRules = {
        {nsIds::kConnect, {true, false, false, false}},
        {nsIds::kDisconnect, {false, true, true, true}},
        {ids::kNewDirectory, {false, true, true, true}},
        {ids::kRefresh, {false, true, true, true}},
        {ids::kRename, {false, false, true, false}},
        {ids::kDelete, {false, false, true, true}},
        {ids::kProperties, {false, false, true, false}},
        {ids::kChmod, {false, false, true, true}},
        {nsIds::kEditCopy, {false, false, true, true}},
        {ids::kDownloadTo, {false, false, true, true}},
        {ids::kUploadFiles, {false, true, true, true}},
        {ids::kUploadFolder, {false, true, true, true}},
        // Paste needs files on the clipboard (below).
        {nsIds::kEditPaste, {false, false, false, false}},
        {nsIds::kEditFind, {false, true, true, true}},
        {ids::kViewIcons, {true, true, true, true}},
        {nsIds::kViewList, {true, true, true, true}},
        {nsIds::kViewDetails, {true, true, true, true}},
        {ids::kWebSite, {true, true, true, true}},
        {nsIds::kAppAbout, {true, true, true, true}},
        {nsIds::kAppExit, {true, true, true, true}},
    };
    // Every action is compared with its rule's column for the state: 0 disconnected, 1 to 3
    // connected.
    const auto check = [&](int nState, const char* pszState)
    {
        SCOPED_TRACE(pszState);
        for (const auto& [nId, vEnabled] : kRules)
            EXPECT_EQ(Action(nId).isEnabled(), vEnabled[nState]) << nId;
    };

    Start();
    AnswerSiteManager(false);
    check(0, "disconnected");
    // Posted through ConnectAgain so that the site manager's own loop answers it.
    EXPECT_EQ(ConnectAgain(), QStringLiteral("Site Manager"));
    check(1, "connected, nothing selected");
    // Selecting in the list updates the toolbar at once, without a menu being opened.
    Select({"a.txt"});
    check(2, "one row selected");
    {
        // With files on the clipboard, the list's own menu offers Paste as the window does.
        auto* pData = new QMimeData; // the clipboard takes it over
        // Paste's enabling depends only on file URLs being on the clipboard.
        pData->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))});
        QGuiApplication::clipboard()->setMimeData(pData);
        std::map<QString, bool> mapEnabled;
        // The menu is built while the URLs are on the clipboard; its enabled states are kept by
        // text, leaving out separators and submenus.
        const std::unique_ptr<QMenu> pMenu = List().BuildContextMenu();
        for (const QAction* pAction : pMenu->actions())
            if (!pAction->isSeparator() && pAction->menu() == nullptr)
                mapEnabled[pAction->text()] = pAction->isEnabled();
        // Checked before the clipboard is cleared.
        EXPECT_TRUE(Action(nsIds::kEditPaste).isEnabled());
        // Cleared so that the later checks, where Paste stays disabled, hold.
        QGuiApplication::clipboard()->clear();
        // at() throws on a missing entry, so a menu without it fails the test.
        EXPECT_TRUE(mapEnabled.at("Copy"));
        EXPECT_TRUE(mapEnabled.at("Paste"));
        EXPECT_TRUE(mapEnabled.at("Delete"));
        EXPECT_TRUE(mapEnabled.at("Rename or Move"));
    }
    // Several rows, one of them a folder.
    Select({"docs", "b.txt"});
    check(3, "several rows selected");
    // Called directly, since disconnecting opens no dialog.
    Frame().Actions().OnCommand(nsIds::kDisconnect);
    check(0, "disconnected again");
    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Disconnected - Ravelin FTP Client"));
    EXPECT_EQ(List().GetItemCount(), 0);
    EXPECT_EQ(View().FolderCombo().count(), 0);
    EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(BollardPyFtpTest, ViewModeMarksFollowTheListAlsoWhenRestoredFromTheLayout)
{
    const struct
    {
        int nCommand;
        int nMode;
    } kModes[] = {
        {ids::kViewIcons, CListCtrlEx::kViewIcons},
        {nsIds::kViewList, CListCtrlEx::kViewList},
        {nsIds::kViewDetails, CListCtrlEx::kViewDetails},
    };
    const auto marked = [&]
    {
        std::vector<int> v;
        for (const auto& mode : kModes)
            if (Action(mode.nCommand).isChecked()) v.push_back(mode.nCommand);
        return v;
    };
    Start();
    AnswerSiteManager(false);
    // On first start Details is the marked mode.
    EXPECT_EQ(marked(), std::vector<int>{nsIds::kViewDetails});
    for (const auto& mode : kModes)
    {
        // Each command switches the list's mode and leaves only its own mark.
        Action(mode.nCommand).trigger();
        EXPECT_EQ(List().GetViewMode(), mode.nMode);
        EXPECT_EQ(marked(), std::vector<int>{mode.nCommand});
    }
    // List is left as the last mode because it differs from the first start's Details, so a
    // restore can be told from a default.
    Action(nsIds::kViewList).trigger();
    // Closing stores the layout; reset ends the program while the fixture's registry stays, for
    // the next start to read.
    Frame().close();
    m_pApp.reset();

    Start();
    // Checked before the site manager is answered: the mode is restored when the window is built.
    EXPECT_EQ(List().GetViewMode(), CListCtrlEx::kViewList);
    EXPECT_EQ(marked(), std::vector<int>{nsIds::kViewList});
    // Answered last so that the site manager closes before the test ends.
    AnswerSiteManager(false);
}

TEST_F(BollardPyFtpTest, LayoutOfTheRealWindowFirstStartThenAsItWasLeft)
{
    Start();
    AnswerSiteManager(false);
    // No layout is stored yet, so the frame uses its default geometry.
    EXPECT_EQ(Frame().geometry(), Frame().DefaultGeometry());
    EXPECT_EQ(List().GetViewMode(), CListCtrlEx::kViewDetails);
    std::vector<int> vWidths;
    for (int nCol = 0; nCol < 5; ++nCol)
        vWidths.push_back(List().GetColumnWidth(nCol));
    // The Time column is wider where the desktop's font needs it: no time is cut short.
    EXPECT_EQ(vWidths[0], 180);
    // Only a lower bound for Time, because its width follows the desktop's font.
    EXPECT_GE(vWidths[1], 110);
    EXPECT_EQ((std::vector<int>{vWidths[2], vWidths[3], vWidths[4]}), (std::vector<int>{80, 80, 60}));
    // A local time picked for its wide digits. tm_year counts from 1900, tm_mon from 0, and
    // tm_isdst -1 lets mktime decide daylight saving.
    std::tm tmWide{};
    tmWide.tm_year = 2028 - 1900;
    tmWide.tm_mon = 11;
    tmWide.tm_mday = 28;
    tmWide.tm_hour = 20;
    tmWide.tm_min = 58;
    tmWide.tm_isdst = -1;
    EXPECT_GT(vWidths[1], List().fontMetrics().horizontalAdvance(
                              QString::fromStdWString(FormatLocalTimeText(std::mktime(&tmWide)))));
    // The filter bar is shown on first start.
    EXPECT_FALSE(Frame().FilterBar().isHidden());

    // A geometry other than the default, so that the restore can be seen.
    const QRect rcLeft(200, 120, 700, 520);
    Frame().setGeometry(rcLeft);
    List().SetColumnWidth(1, 150);
    // Hiding the bar with its own button also clears the menu action's check.
    nsDialogDriver::Click(Frame().FilterBar(), ids::kFilterHide);
    EXPECT_FALSE(Action(ids::kViewFilterBar).isChecked());
    Frame().close();
    m_pApp.reset();

    Start();
    AnswerSiteManager(false);
    // The second start restores the geometry, the column width and the hidden bar left by the
    // first.
    EXPECT_EQ(Frame().geometry(), rcLeft);
    EXPECT_EQ(List().GetColumnWidth(1), 150);
    EXPECT_TRUE(Frame().FilterBar().isHidden());
    EXPECT_FALSE(Action(ids::kViewFilterBar).isChecked());
}

TEST_F(BollardPyFtpTest, GoToItemSelectsTheFirstMatchBelowTheSelectionOrFromTheTop)
{
    // A second b.txt in docs, so the "another folder" case must find the one in docs.
    m_server.WriteFile("docs/b.txt", "in docs");
    StartConnected();
    const struct
    {
        const char* pszName;
        const wchar_t* pszFolder;
        QStringList vSelected;
        const wchar_t* pszRawName;
        QStringList vAfter; // the selection afterwards
    } kCases[] = {
        {"nothing selected", L"/", {}, L"b.txt", {"b.txt"}},
        {"found below the selection", L"/", {"a.txt"}, L"B.TXT", {"b.txt"}},
        {"above the selection: not found", L"/", {"c.txt"}, L"b.txt", {"c.txt"}},
        {"in another folder", L"/docs", {}, L"b.txt", {"b.txt"}},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        // Each case starts at the root with its own selection, an empty list clearing it.
        GoTo(L"/");
        Select(c.vSelected);
        // GoToItem moves to the folder and searches below the selection. "B.TXT" still matches
        // b.txt, and with c.txt selected the search finds nothing, so the selection stays.
        View().GoToItem(c.pszFolder, c.pszRawName);
        EXPECT_EQ(Connection().GetCurrentFolder(), c.pszFolder);
        QStringList vSelected;
        // Collects the selected names to compare with the expected selection.
        for (const int nRow : List().GetSelectedItems())
            vSelected.append(List().GetItemText(nRow, 0));
        EXPECT_EQ(vSelected, c.vAfter);
    }
}

// Find from the menu: Goto shows the match's folder with the match selected; a Delete Selected in the dialog
// has the view read its folder again once the dialog has closed.
TEST_F(BollardPyFtpTest, FindGoesToAMatchAndADeleteInItRefreshesTheList)
{
    namespace find = nsIds::FindDlg;
    StartConnected();
    const auto runFind = [&](const std::function<void(QDialog&)>& fnUse)
    {
        bool fHandled = false;
        nsTest::HandleNextDialog(
            [&](QDialog& dlg)
            {
                // The handled dialog must be the find dialog, which also backs the static_cast in
                // search.
                EXPECT_EQ(dlg.objectName(), "139");
                fnUse(dlg);
                fHandled = true;
            });
        CMainFrame* pFrame = &Frame();
        // Posted, so that the dialog's modal loop is running when the handler runs.
        QMetaObject::invokeMethod(
            pFrame, [pFrame] { pFrame->Actions().OnCommand(nsIds::kEditFind); }, Qt::QueuedConnection);
        // Waits until the handler has run and no modal window is left.
        EXPECT_TRUE(nsTest::SpinUntil([&] { return fHandled && QApplication::activeModalWidget() == nullptr; }));
    };
    const auto search = [](QDialog& dlg, const QString& strText)
    {
        nsDialogDriver::Control<QLineEdit>(dlg, find::kFindWhat)->setText(strText);
        nsDialogDriver::Click(dlg, find::kFind);
        auto& find = static_cast<CFindDlg&>(dlg);
        // The search runs on in the background; results are read only after the dialog reports
        // kFinished.
        EXPECT_TRUE(nsTest::SpinUntil([&] { return find.GetState() == CFindDlg::kFinished; }));
        // The result list belongs to the dialog and is used only inside the handler.
        return &find.ResultList();
    };

    runFind(
        [&](QDialog& dlg)
        {
            CListCtrlEx* pResults = search(dlg, QStringLiteral("readme"));
            ASSERT_EQ(pResults->GetItemCount(), 1);
            EXPECT_EQ(pResults->GetItemText(0, 0), "/docs/readme.txt");
            pResults->SetItemState(0, CListCtrlEx::kStateSelected, CListCtrlEx::kStateSelected);
            // Goto has to end the dialog, because runFind waits until no modal window is left.
            nsDialogDriver::Click(dlg, find::kGoto);
        });
    // The view now shows the match's folder with only the match selected.
    EXPECT_EQ(Connection().GetCurrentFolder(), L"/docs");
    EXPECT_EQ(View().FolderCombo().currentText(), "/docs");
    ASSERT_EQ(List().GetSelectedItems().size(), 1u);
    EXPECT_EQ(List().GetItemText(List().GetFirstSelectedItem(), 0), "readme.txt");

    // Back to the root, so that c.txt is in the listing shown.
    GoTo(L"/");
    runFind(
        [&](QDialog& dlg)
        {
            CListCtrlEx* pResults = search(dlg, QStringLiteral("c.txt"));
            ASSERT_EQ(pResults->GetItemCount(), 1);
            pResults->SetItemState(0, CListCtrlEx::kStateSelected, CListCtrlEx::kStateSelected);
            // The confirmation is answered OK by the fixture's auto-answer, and the deleted row
            // leaves the results.
            nsDialogDriver::Click(dlg, find::kDeleteSelected);
            EXPECT_EQ(pResults->GetItemCount(), 0);
            // The view reads the folder again only once the dialog has closed.
            nsDialogDriver::EndDialog(dlg, nsDialogDriver::EEnd::EscapeKey);
        });
    EXPECT_FALSE(m_server.Exists("c.txt"));
    EXPECT_EQ(Rows(), (QStringList{"docs", "a.txt", "b.txt"}));
    EXPECT_EQ(MessageTexts(), std::vector<QString>{"Are you sure you want to delete the selected items?"});
}

TEST_F(BollardPyFtpTest, DroppedFilesAreUploadedIntoTheTargetFolderOnlyWhenConnected)
{
    nsTest::CTempFolder local;
    const std::string strFile = local.Path() + "/dropped.txt";
    // Seven bytes, matching the size given to Add.
    std::ofstream(strFile, std::ios::binary) << "dropped";
    const auto droppedList = [&]
    {
        // A new list for each drop, since each call hands its list to UploadFileList.
        auto pList = NewTransferList(&Connection());
        pList->Add(false, L"dropped.txt", WideFromLocalBytes(strFile), 7, 0);
        return pList;
    };

    Start();
    AnswerSiteManager(false);
    // While disconnected a drop does nothing, and no dialog is left open.
    View().UploadFileList(droppedList());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    ConnectAgain();
    // A selected folder receives the files, and the folder shown is read again.
    Select({"docs"});
    // A selected folder is the target, so the file lands in docs.
    View().UploadFileList(droppedList());
    EXPECT_EQ(m_server.ReadFile("docs/dropped.txt"), "dropped");
    Select({});
    // With nothing selected the file goes into the folder shown, and the refreshed listing shows
    // it.
    View().UploadFileList(droppedList());
    EXPECT_EQ(m_server.ReadFile("dropped.txt"), "dropped");
    EXPECT_TRUE(Rows().contains("dropped.txt"));
    EXPECT_TRUE(MessageTexts().empty());
}

// A cancelled upload says so on the status line, also after the list has been read again (whose LIST ends in
// "226 Transfer complete.", which read as if the upload had ended well).
TEST_F(BollardPyFtpTest, ACancelledUploadStillSaysSoAfterTheRefresh)
{
    // Cancels the job's dialog on the worker's 40th activity, well into the file.
    class CCancelMidFile : public nsSocket::IActivityHook
    {
    public:
        // The hook is set for the object's lifetime only.
        CCancelMidFile() { nsSocket::SetActivityHook(this); }
        ~CCancelMidFile() override { nsSocket::SetActivityHook(nullptr); }
        void OnSocketActivity() override
        {
            // Only worker threads count, and only the 40th of their activities acts.
            if (QThread::currentThread() == qApp->thread() || ++m_nSeen != 40) return;
            // Queued to the application so that reject runs on the UI thread, against whatever
            // dialog is modal then.
            QMetaObject::invokeMethod(
                qApp,
                []
                {
                    // qobject_cast yields null when the modal window is not the upload dialog, and
                    // then nothing happens.
                    if (auto* pDlg = qobject_cast<CUploadDlg*>(QApplication::activeModalWidget())) pDlg->reject();
                },
                Qt::QueuedConnection);
            // Long enough for the UI thread to take the Cancel before the worker goes on.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }

    private:
        // Atomic because worker threads increment it.
        std::atomic<int> m_nSeen{0};
    };

    nsTest::CTempFolder local;
    const std::string strFile = local.Path() + "/big.bin";
    // 32 MiB, that is 33,554,432 bytes, so the 40th activity falls well inside the file.
    const std::size_t nSize = 32 * 1024 * 1024;
    std::ofstream(strFile, std::ios::binary) << std::string(nSize, 'b');
    StartConnected();
    auto pList = NewTransferList(&Connection());
    pList->Add(false, L"big.bin", WideFromLocalBytes(strFile), nSize, 0);
    {
        // The hook exists only while the upload runs; leaving the block removes it before the
        // status pane is read.
        const CCancelMidFile cancel;
        View().UploadFileList(std::move(pList));
    }
    // The checks follow UploadFileList directly: the job, its cancel and the refresh are all over
    // when it returns.
    EXPECT_EQ(Frame().StatusPanes().PaneText(0), QStringLiteral("The upload was cancelled."));
    EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(BollardPyFtpTest, WebSiteCommandOpensTheMakersAddress)
{
    std::vector<QString> vOpened;
    // The hook records each address instead of opening it and reports success.
    nsShell::SetOpenHook(
        [&](const QString& strAddress)
        {
            vOpened.push_back(strAddress);
            return true;
        });
    Start();
    AnswerSiteManager(false);
    Action(ids::kWebSite).trigger();
    // Cleared before the checks, so the hook no longer refers to vOpened once the test has left.
    nsShell::SetOpenHook({});
    // Exactly one address was opened: the view's own constant.
    EXPECT_EQ(vOpened, std::vector<QString>{QString::fromLatin1(CBollardView::kWebSiteAddress)});
}

// ---- the exact command lines

class BollardScriptedTest : public BollardTest
{
protected:
    void StartWith(nsTest::CScriptedServer& server)
    {
        // Keep-alive is off, so no probe lines mix with the lines a test checks.
        StoreSite(server.Port(), false);
        server.Start();
        StartConnected();
        // Marks how many lines the logon and first listing took; later checks look only past this
        // mark.
        m_nAfterConnect = server.Received().size();
    }
    std::vector<std::string> SentSinceConnect(const nsTest::CScriptedServer& server) const
    {
        const auto v = server.Received();
        // The mark is clamped to the size, so a shorter record gives an empty list rather than a
        // range past its end.
        return {v.begin() + static_cast<std::ptrdiff_t>(std::min(m_nAfterConnect, v.size())), v.end()};
    }

    std::size_t m_nAfterConnect = 0;
};

TEST_F(BollardScriptedTest, UnchangedPathAndFilterChangesSendNothing)
{
    nsTest::CScriptedServer server;
    nsBollardTest::ScriptLogon(server);
    nsBollardTest::ScriptListing(server);
    StartWith(server);
    ASSERT_EQ(Rows(), (QStringList{"docs", "a.txt", "b.log"}));

    // Entering the folder already shown sends no command.
    AnswerTextPrompt(QStringLiteral("/"));
    PressKey(Qt::Key_F9);

    // Each change of the filter bar shows the kept listing again at once.
    CDialogBarEx& bar = Frame().FilterBar();
    // As the user picks an item: the combos answer choices, not the program's own changes.
    const auto choose = [](QComboBox* pCombo, int nIndex)
    {
        pCombo->setCurrentIndex(nIndex);
        // setCurrentIndex alone does not emit activated, so it is emitted as a user's pick would
        // emit it.
        emit pCombo->activated(nIndex);
    };
    // Only a.txt contains "a"; neither docs nor b.log does.
    bar.FilterEdit()->setText(QStringLiteral("a"));
    EXPECT_EQ(Rows(), QStringList{"a.txt"});
    bar.FilterEdit()->clear();
    choose(bar.KindCombo(), 2); // "Show Only Directories"
    EXPECT_EQ(Rows(), QStringList{"docs"});
    // Back to the first kind before the type is chosen, so only the type filter applies.
    choose(bar.KindCombo(), 0);
    // MatchEndsWith finds the type entry ending in ".log"; the folder stays listed beside b.log.
    choose(bar.TypeCombo(), bar.TypeCombo()->findText(QStringLiteral(".log"), Qt::MatchEndsWith));
    EXPECT_EQ(Rows(), (QStringList{"docs", "b.log"}));

    // Pending events run first, so anything queued to be sent is in the record.
    QApplication::processEvents();
    // The message runs only on failure, when the list is not empty, so front() always has a line.
    EXPECT_TRUE(SentSinceConnect(server).empty()) << SentSinceConnect(server).front();
    EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(BollardScriptedTest, ClosingTheWindowWhileConnectedLogsOut)
{
    nsTest::CScriptedServer server;
    nsBollardTest::ScriptLogon(server);
    nsBollardTest::ScriptListing(server);
    StartWith(server);
    Frame().close();
    // Waits until the client has closed the connection.
    EXPECT_TRUE(server.WaitClientClosed());
    // The only line sent after connecting is QUIT.
    EXPECT_EQ(SentSinceConnect(server), std::vector<std::string>{"QUIT"});
    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Disconnected - Ravelin FTP Client"));
    EXPECT_TRUE(CRegistry::QueryValue(CMainFrame::kLayoutKey, L"Main").has_value()) << "the layout was saved first";
    EXPECT_TRUE(MessageTexts().empty());
}

// ---- keep-alive

constexpr std::chrono::milliseconds kShortKeepAlive{100};

// Serves the event loop for a while: long enough for several keep-alive intervals to pass.
void Idle(std::chrono::milliseconds time)
{
    // The predicate never holds, so the wait lasts the full time; its result is ignored.
    nsTest::SpinUntil([] { return false; }, time);
}

TEST_F(BollardScriptedTest, KeepAliveProbesAfterSilenceOnlyWhenTheSiteAsksAndNeverWhileHeld)
{
    const struct
    {
        const char* pszName;
        bool fKeepAlive;
        bool fHeld;
        bool fProbes;
    } kCases[] = {
        {"flag set", true, false, true},
        {"flag clear", false, false, false},
        {"a job holds the connection", true, true, false},
    };
    // Each case has its own server and program; the program is reset before the server leaves
    // scope.
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        nsTest::CScriptedServer server;
        nsBollardTest::ScriptLogon(server);
        nsBollardTest::ScriptListing(server);
        // Enough answers for any probe that comes.
        for (int i = 0; i < 50; ++i)
            server.On("PWD", "257 \"/\"");
        // StoreSite and StartConnected are used here rather than StartWith, so the case's flag and
        // the 100 ms interval apply.
        StoreSite(server.Port(), c.fKeepAlive);
        server.Start();
        StartConnected(kShortKeepAlive);
        m_nAfterConnect = server.Received().size();
        {
            // An empty hold unless the case holds the connection for a job; it lasts only until
            // the end of the block.
            CConnectionOwner::CHold hold;
            if (c.fHeld) hold = Connection().Owner().Take(CConnectionOwner::EHolder::Job);
            if (c.fProbes)
                EXPECT_TRUE(nsTest::SpinUntil([&] { return !SentSinceConnect(server).empty(); }));
            else
                Idle(kShortKeepAlive * 8);
        }
        const std::vector<std::string> vSent = SentSinceConnect(server);
        if (c.fProbes)
        {
            EXPECT_FALSE(vSent.empty());
            // Every line sent is a PWD probe.
            for (const std::string& strLine : vSent)
                EXPECT_EQ(strLine, "PWD");
        }
        else
        {
            // front() runs only on failure, when a line exists.
            EXPECT_TRUE(vSent.empty()) << vSent.front();
        }
        // Whether it probes or not, the connection stays up.
        EXPECT_TRUE(List().IsConnected());
        EXPECT_TRUE(MessageTexts().empty());
        // The program logs out while this case's server still exists.
        m_pApp.reset();
    }
}

// ---- a server that leaves

TEST_F(BollardScriptedTest, AServerThatLeavesIsToldOnceAndTheWindowGoesDisconnected)
{
    const struct
    {
        const char* pszName;
        std::function<void(nsTest::CScriptedServer&)> fnLeave;
        bool fRefresh; // F5 after the server has been scripted to leave
        const char* pszTold;
    } kCases[] = {
        {"idle: a time-out's last words, then the close",
         [](nsTest::CScriptedServer& server) { server.Pause(300).Reply("421 Timeout.").Close(); }, false,
         "421 Timeout."},
        {"idle: closed without a word", [](nsTest::CScriptedServer& server) { server.Pause(300).Close(); }, false,
         "The server closed the connection."},
        // Words out of turn leave the conversation out of step: the connection is closed rather than trusted.
        {"idle: a reply nobody asked for", [](nsTest::CScriptedServer& server) { server.Pause(300).Reply("200 Hi."); },
         false, "The server sent something that no command had asked for, so the connection was closed."},
        {"during a listing", [](nsTest::CScriptedServer& server) { server.Expect("PASV").Close(); }, true,
         "The server closed the connection."},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        nsTest::CScriptedServer server;
        nsBollardTest::ScriptLogon(server);
        nsBollardTest::ScriptListing(server);
        // The leaving is scripted after the logon and listing, so it happens after the connect;
        // the idle cases wait 300 ms first.
        c.fnLeave(server);
        StartWith(server);
        // Messages are counted from after the connect.
        const std::size_t nMessagesBefore = MessageTexts().size();
        ASSERT_TRUE(List().IsConnected());
        // Only the listing case presses F5, which sends the PASV that the server answers by
        // closing.
        if (c.fRefresh) PressKey(Qt::Key_F5);
        EXPECT_TRUE(nsTest::SpinUntil([&] { return !List().IsConnected(); }));

        // Told once, with what the engine met.
        const std::vector<QString> vMessages = MessageTexts();
        // Exactly one message since the connect, with the expected text.
        ASSERT_EQ(vMessages.size() - nMessagesBefore, 1u);
        EXPECT_EQ(vMessages.back(), QString::fromLatin1(c.pszTold));
        // The disconnected state, and no second word about it later.
        Idle(std::chrono::milliseconds(CBollardView::kWatchInterval * 3));
        EXPECT_EQ(MessageTexts().size() - nMessagesBefore, 1u);
        EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Disconnected - Ravelin FTP Client"));
        EXPECT_EQ(List().GetItemCount(), 0);
        EXPECT_EQ(View().FolderCombo().count(), 0);
        EXPECT_TRUE(Action(nsIds::kConnect).isEnabled());
        EXPECT_FALSE(Action(nsIds::kDisconnect).isEnabled());
        EXPECT_FALSE(Action(ids::kNewDirectory).isEnabled());
        // Panes 1 to 3 are empty after the disconnect.
        for (int nPane = 1; nPane <= 3; ++nPane)
            EXPECT_EQ(Frame().StatusPanes().PaneText(nPane), QString()) << nPane;
        // Connect offers the sites again.
        EXPECT_EQ(ConnectAgain(false), QStringLiteral("Site Manager"));
        // Reset before the server leaves scope at the end of the case.
        m_pApp.reset();
    }
}

} // namespace
