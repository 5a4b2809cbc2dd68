// The main frame as a user meets it: menus, keys, toolbar, the bars' commands, the status line and the About box.

#include "FrameFixture.h"
#include "helpers/DialogDriver.h"
#include "helpers/EventLoopWait.h"

#include "desktop/AboutDlg.h"
#include "desktop/DialogBarEx.h"
#include "desktop/ToolBarEx.h"
#include "jobs/StaticEx.h"
#include "platform/ControlIds.h"
#include "platform/Registry.h"
#include "platform/StatusPanes.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>

namespace
{

using nsFrameTest::CFrameWithView;
namespace ids = nsIds::Desktop;

// One line per menu entry: "id text", "-" for a separator, "> text" for a sub-menu followed by its entries.
void DescribeMenu(const QMenu& menu, QStringList& vLines)
{
    // Walks the actions in their menu order, so the lines come out in the order the user sees
    // them. A sub-menu's entries sit between its "> text" line and a closing "<", which keeps the
    // nesting visible in one flat list.
    for (const QAction* pAction : menu.actions())
    {
        if (pAction->isSeparator())
        {
            vLines << QStringLiteral("-");
        }
        else if (pAction->menu() != nullptr)
        {
            vLines << QStringLiteral("> ") + pAction->text();
            DescribeMenu(*pAction->menu(), vLines);
            vLines << QStringLiteral("<");
        }
        else
        {
            // The id is read from the action's data, and an action without int data gives 0. The
            // text is kept raw, with its & mnemonic and any tab-separated shortcut, as in "57665
            // E&xit".
            vLines << QStringLiteral("%1 %2").arg(pAction->data().toInt()).arg(pAction->text());
        }
    }
}

// Lets pending layout requests run: a layout change posts the next request as it runs.
void Settle()
{
    // Each processEvents call serves only the events already queued. A layout pass that posts a
    // further request is handled in the next round, so five rounds cover a chain of up to five
    // such requests.
    for (int nRound = 0; nRound < 5; ++nRound)
        QApplication::processEvents();
}

// Declaration order matters here. m_registry is built before m_view, so the frame reads and writes
// the temporary registry, and it outlives the view. m_frame binds to m_view.frame only after
// m_view exists.
class MainFrameTest : public ::testing::Test
{
protected:
    CTempRegistry m_registry;
    CFrameWithView m_view;
    CMainFrame& m_frame = m_view.frame;
};

TEST_F(MainFrameTest, MenuBarHoldsEveryMenuWithItsIdsAndTexts)
{
    QStringList vLines;
    for (const QAction* pTop : m_frame.menuBar()->actions())
    {
        // A top-level entry without a menu stops the test, since the dereference below would be
        // invalid.
        ASSERT_NE(pTop->menu(), nullptr);
        vLines << QStringLiteral("> ") + pTop->text();
        DescribeMenu(*pTop->menu(), vLines);
        vLines << QStringLiteral("<");
    }
    const QStringList vExpected = {
        "> &File",
        "32771 Connect...",
        "32850 Connect to &Address...",
        "32772 Disconnect",
        "-",
        "32776 New Directory...",
        "32778 Rename",
        "32777 &Delete\tCtrl+D",
        "-",
        "32779 Properties",
        "-",
        "57665 E&xit",
        "<",
        "> &Edit",
        "57634 &Copy\tCtrl+C",
        "57637 &Paste\tCtrl+V",
        "-",
        "32804 Download &To...\tCtrl+S",
        "32805 &Upload Files...\tCtrl+U",
        "32806 Upload F&older...\tCtrl+Alt+U",
        "-",
        "57636 Find...\t Ctrl+F",
        "<",
        "> &View",
        "32787 &Icons",
        "59410 &List",
        "59411 &Details",
        "-",
        "> &Tollbars",
        "59392 &Toolbar",
        "32800 &Filter",
        "59393 &Status Bar",
        "<",
        "-",
        "32841 &Refresh\tF5",
        "1003 &Enter Path...\tF9",
        "1001 &Up One Level\tBackspace",
        "-",
        "32842 Last &Job's Report",
        "<",
        "> Tools",
        "32781 CHMOD...",
        "<",
        "> &Help",
        "32803 Visit Ravelin WebSite",
        "-",
        "57664 &About Ravelin FTP Client...",
        "<",
    };
    // The whole list is compared at once, so an added, dropped or reordered entry, or a changed
    // id, text or shortcut, fails the test.
    EXPECT_EQ(vLines, vExpected);
}

TEST_F(MainFrameTest, AcceleratorsSendTheirCommandsToTheView)
{
    struct CCase
    {
        QKeyCombination key;
        int nExpected;
    };
    const CCase cases[] = {
        {Qt::CTRL | Qt::Key_C, nsIds::kEditCopy},
        {Qt::CTRL | Qt::Key_Insert, nsIds::kEditCopy},
        {Qt::CTRL | Qt::Key_V, nsIds::kEditPaste},
        {Qt::SHIFT | Qt::Key_Insert, nsIds::kEditPaste},
        {Qt::CTRL | Qt::Key_F, nsIds::kEditFind},
        {Qt::CTRL | Qt::Key_D, ids::kDelete},
        {Qt::CTRL | Qt::Key_S, ids::kDownloadTo},
        {Qt::CTRL | Qt::Key_U, ids::kUploadFiles},
        {Qt::CTRL | Qt::ALT | Qt::Key_U, ids::kUploadFolder},
    };
    m_frame.show();
    m_frame.activateWindow();
    // Window shortcuts fire only in the active window, so the test stops if activation never
    // arrives.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_frame));
    // Puts the keyboard focus inside the frame, so the key clicks below go to the focused list.
    m_view.pList->setFocus();
    for (const CCase& c : cases)
    {
        // Cleared for each case, so every key must produce exactly one command: none, or two,
        // fails.
        m_view.target->m_vReceived.clear();
        // Splits the combination into its key and its modifiers, for example Key_U with Ctrl and
        // Alt.
        QTest::keyClick(QApplication::focusWidget(), c.key.key(), c.key.keyboardModifiers());
        EXPECT_EQ(m_view.target->m_vReceived, std::vector<int>{c.nExpected})
            << QKeySequence(c.key).toString().toStdString();
    }
}

TEST_F(MainFrameTest, ToolBarButtonsComeInOrderWithLabelsAndTransparentPictures)
{
    const CToolBarEx& bar = m_frame.ToolBar();
    std::vector<int> vIds;
    QStringList vLabels;
    QSize largest;
    for (QAction* pAction : bar.actions())
    {
        // Separators are recorded as 0, so the expected vector shows where the groups break.
        vIds.push_back(pAction->isSeparator() ? 0 : pAction->data().toInt());
        if (pAction->isSeparator()) continue;
        const auto* pButton = qobject_cast<QToolButton*>(bar.widgetForAction(pAction));
        ASSERT_NE(pButton, nullptr);
        vLabels << pButton->text();
        // expandedTo takes the larger width and the larger height separately, so largest can
        // combine the widest button with the tallest.
        largest = largest.expandedTo(pButton->minimumSize());

        // A 32 x 32 picture whose background has been keyed out and whose drawing has not.
        const QImage picture = pAction->icon().pixmap(QSize(32, 32), 1.0).toImage();
        // A device pixel ratio of 1.0 asks for exactly 32 x 32 pixels, whatever the screen's
        // scaling.
        ASSERT_EQ(picture.size(), QSize(32, 32)) << pButton->text().toStdString();
        int nOpaque = 0;
        for (int y = 0; y < 32; ++y)
        {
            for (int x = 0; x < 32; ++x)
                nOpaque += qAlpha(picture.pixel(x, y)) == 255 ? 1 : 0;
        }
        // A transparent corner shows the background colour was keyed out.
        EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0) << pButton->text().toStdString();
        // With 1024 pixels, more than 128 fully opaque shows the drawing survived the keying.
        // Fewer than 1024 shows at least one pixel was made transparent.
        EXPECT_GT(nOpaque, 32 * 32 / 8) << pButton->text().toStdString();
        EXPECT_LT(nOpaque, 32 * 32) << pButton->text().toStdString();
    }
    EXPECT_EQ(vIds, (std::vector<int>{32771, 32772, 0, 57634, 57637, 0, 32776, 32778, 32777, 0, 32779, 0, 32781, 57636,
                                      32800, 0, 57664}));
    EXPECT_EQ(vLabels, (QStringList{"Connect", "Disconnect", "Copy", "Paste", "New", "Rename", "Delete", "Properties",
                                    "CHMOD", "Find", "Filter", "About"}));
    EXPECT_EQ(bar.iconSize(), QSize(32, 32));
    // Text under the icon is why the labels checked above differ from the menu texts.
    EXPECT_EQ(bar.toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    // Every button as large as the largest: the widest label sets the width of all.
    for (QAction* pAction : bar.actions())
    {
        const QWidget* pButton = bar.widgetForAction(pAction);
        // widgetForAction can return null, and separators are not buttons, so both are skipped.
        if (pButton != nullptr && !pAction->isSeparator())
        {
            EXPECT_EQ(pButton->minimumSize(), largest) << pAction->iconText().toStdString();
        }
    }
    // The menus keep their own texts.
    EXPECT_EQ(m_view.Action(nsIds::kConnect).text(), QStringLiteral("Connect..."));
}

// A strip 14 pixels wide cut at width 4 gives three pictures; the last 2 columns make no picture.
// Pixel (5,1) lands in picture 1 at (1,1), and (11,1) lands in picture 2 at (3,1).
TEST(ImageStripTest, CutsEqualPicturesAndKeysOutTheFirstPixelsColour)
{
    // Three 4 x 2 pictures and two columns left over; the key is the first pixel's colour, whatever it is.
    const QRgb key = qRgb(255, 0, 255);
    const QRgb ink = qRgb(10, 20, 30);
    QImage strip(14, 2, QImage::Format_RGB888);
    strip.fill(key);
    strip.setPixel(1, 0, ink);
    strip.setPixel(5, 1, ink);
    strip.setPixel(11, 1, qRgb(255, 0, 254)); // one step from the key stays

    const QList<QImage> vPictures = CToolBarEx::SplitImageStrip(strip, 4);
    ASSERT_EQ(vPictures.size(), 3);
    for (const QImage& picture : vPictures)
        EXPECT_EQ(picture.size(), QSize(4, 2));
    // The ink comes back with alpha 255, so the cut pictures carry an alpha channel although the
    // strip had none.
    EXPECT_EQ(vPictures[0].pixel(1, 0), qRgba(10, 20, 30, 255));
    EXPECT_EQ(qAlpha(vPictures[0].pixel(0, 0)), 0);
    EXPECT_EQ(vPictures[1].pixel(1, 1), qRgba(10, 20, 30, 255));
    EXPECT_EQ(qAlpha(vPictures[1].pixel(0, 1)), 0);
    // Differing from the key in one channel by one step still keeps the pixel opaque, so only an
    // exact colour match is keyed out.
    EXPECT_EQ(vPictures[2].pixel(3, 1), qRgba(255, 0, 254, 255));
    EXPECT_EQ(qAlpha(vPictures[2].pixel(2, 1)), 0);

    // A null image, or a width wider than the strip (15 against 14), yields no pictures at all.
    EXPECT_TRUE(CToolBarEx::SplitImageStrip(QImage(), 32).isEmpty());
    EXPECT_TRUE(CToolBarEx::SplitImageStrip(strip, 15).isEmpty());
}

TEST_F(MainFrameTest, CommandsReachTheViewWithItsEnablingAndTheFrameKeepsItsOwn)
{
    m_view.target->m_setDisabled = {nsIds::kDisconnect};
    // UpdateAll asks the view for each command's enabling, so the view's disabled set turns
    // kDisconnect grey.
    m_frame.Actions().UpdateAll();
    EXPECT_TRUE(m_view.Action(nsIds::kConnect).isEnabled());
    EXPECT_FALSE(m_view.Action(nsIds::kDisconnect).isEnabled());

    // Of these five triggers only two reach the view. Triggering the disabled kDisconnect does
    // nothing, and the frame handles kViewToolBar itself. The two toolbar triggers hide and then
    // show the bar, so it ends visible.
    m_view.Action(nsIds::kConnect).trigger();
    m_view.Action(nsIds::kDisconnect).trigger();
    m_view.Action(ids::kViewToolBar).trigger();
    m_view.Action(ids::kViewToolBar).trigger();
    m_view.Action(ids::kViewIcons).trigger();
    EXPECT_EQ(m_view.target->m_vReceived, (std::vector<int>{nsIds::kConnect, ids::kViewIcons}));
    // The radio mark follows the list's mode.
    EXPECT_TRUE(m_view.Action(ids::kViewIcons).isChecked());
    // Choosing Icons moves the radio mark, so Details, another mode in the same group, is
    // unchecked.
    EXPECT_FALSE(m_view.Action(nsIds::kViewDetails).isChecked());
}

TEST(MainFrameWithoutViewTest, GreysTheViewsCommandsAndKeepsItsOwn)
{
    CTempRegistry registry;
    CMainFrame frame;
    // With no view to ask, every command routed to the view is greyed, kWebSite among them.
    for (const int nId : {nsIds::kConnect, nsIds::kEditCopy, ids::kDelete, ids::kWebSite, nsIds::kViewDetails})
        EXPECT_FALSE(frame.Actions().Action(nId)->isEnabled()) << nId;
    // Exit, About and the bar toggles are handled by the frame, so they stay enabled without a
    // view.
    for (const int nId : {nsIds::kAppExit, nsIds::kAppAbout, ids::kViewToolBar, ids::kViewFilterBar})
        EXPECT_TRUE(frame.Actions().Action(nId)->isEnabled()) << nId;
}

TEST_F(MainFrameTest, BarCommandsShowAndHideTheirBarsAndTheMarksFollow)
{
    struct CCase
    {
        int nCommand;
        QWidget* pBar;
    };
    const CCase cases[] = {
        {ids::kViewToolBar, &m_frame.ToolBar()},
        {ids::kViewFilterBar, &m_frame.FilterBar()},
        {ids::kViewStatusBar, m_frame.statusBar()},
    };
    for (const CCase& c : cases)
    {
        QAction& action = m_view.Action(c.nCommand);
        // Each bar starts visible, so its mark starts checked. Two triggers then hide it and show
        // it again.
        EXPECT_TRUE(action.isChecked()) << c.nCommand;
        action.trigger();
        EXPECT_TRUE(c.pBar->isHidden()) << c.nCommand;
        EXPECT_FALSE(action.isChecked()) << c.nCommand;
        action.trigger();
        EXPECT_FALSE(c.pBar->isHidden()) << c.nCommand;
        EXPECT_TRUE(action.isChecked()) << c.nCommand;
    }

    // "Hide" on the filter bar hides it; the menu's check mark goes with it.
    nsDialogDriver::Click(m_frame.FilterBar(), ids::kFilterHide);
    // The filter bar's own Hide button goes through the same path as the menu command: the bar
    // hides and the check mark clears.
    EXPECT_TRUE(m_frame.FilterBar().isHidden());
    EXPECT_FALSE(m_view.Action(ids::kViewFilterBar).isChecked());
    // No bar command, and not the Hide button either, is forwarded to the view.
    EXPECT_TRUE(m_view.target->m_vReceived.empty());
}

TEST_F(MainFrameTest, FocusGoesIntoTheFilterBarWhenShownAndBackToTheViewWhenHidden)
{
    m_frame.show();
    m_frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_frame));
    QLineEdit* pEdit = m_frame.FilterBar().FilterEdit();
    // The filter bar starts shown, so the first trigger hides it and the second shows it again.
    // Showing it is what moves the focus into its edit.
    m_view.Action(ids::kViewFilterBar).trigger();
    m_view.Action(ids::kViewFilterBar).trigger();
    EXPECT_TRUE(pEdit->hasFocus());
    nsDialogDriver::Click(m_frame.FilterBar(), ids::kFilterHide);
    // Hiding the bar hands the focus back to the view's list rather than leaving it nowhere.
    EXPECT_TRUE(m_view.pList->hasFocus());
}

TEST_F(MainFrameTest, StatusLineHasFourPanesAndReadyComesBack)
{
    CStatusBarPanes& panes = m_frame.StatusPanes();
    // Pane 0 starts as "Ready", and panes 1 to 3 start empty.
    EXPECT_EQ(panes.PaneText(0), QStringLiteral("Ready"));
    for (int nPane = 1; nPane < 4; ++nPane)
        EXPECT_EQ(panes.PaneText(nPane), QString()) << nPane;
    // Panes 1 to 3 are wide enough for their indicator texts.
    const QLabel* pBytes = m_frame.statusBar()->findChild<QLabel*>(QStringLiteral("pane3"));
    ASSERT_NE(pBytes, nullptr);
    // The width is measured with the label's own font on a sample of 19 spaces followed by
    // "bytes".
    EXPECT_GE(pBytes->minimumWidth(),
              pBytes->fontMetrics().horizontalAdvance(QStringLiteral("                   bytes")));

    // A short interval keeps the wait for "Ready" brief.
    m_frame.SetReadyInterval(std::chrono::milliseconds(20));
    // Two rounds check that "Ready" comes back after every message, not only after the first.
    for (int nRound = 0; nRound < 2; ++nRound)
    {
        nsUi::SetStatusPaneText(0, QStringLiteral("226 Transfer complete"));
        EXPECT_EQ(panes.PaneText(0), QStringLiteral("226 Transfer complete"));
        EXPECT_TRUE(nsTest::SpinUntil([&] { return panes.PaneText(0) == QStringLiteral("Ready"); })) << nRound;
    }
}

TEST_F(MainFrameTest, LongAndMultiLineRepliesKeepTheStatusLineOneLineHigh)
{
    m_frame.setGeometry(m_frame.DefaultGeometry());
    m_frame.show();
    Settle();
    const int nHeight = m_frame.statusBar()->height();
    // Twelve CRLF-ended lines and a long last line, so both a line break and an overflow are
    // tried.
    const QString strBanner = QStringLiteral("230-Welcome to the archive.\r\n").repeated(12) +
                              QStringLiteral("230 Login successful, and this line is rather long too.");
    // Twenty repeats of the sentence make one line far wider than the default window.
    for (const QString& strReply : {QStringLiteral("150 Here comes the directory listing. ").repeated(20), strBanner})
    {
        nsUi::SetStatusPaneText(0, strReply);
        Settle();
        EXPECT_EQ(m_frame.geometry(), m_frame.DefaultGeometry());
        // A long or multi-line reply must neither grow the window nor raise the status bar above
        // its first height.
        EXPECT_EQ(m_frame.statusBar()->height(), nHeight);
    }
}

TEST_F(MainFrameTest, CaptionAndIcon)
{
    EXPECT_EQ(m_frame.windowTitle(), QStringLiteral("Ravelin FTP Client"));
    m_frame.SetDocumentTitle(QStringLiteral("Disconnected"));
    EXPECT_EQ(m_frame.windowTitle(), QStringLiteral("Disconnected - Ravelin FTP Client"));
    // The site manager's title holds a percent sign as easily as any other character.
    m_frame.SetDocumentTitle(QStringLiteral("100%1 (ftp.example.org:21)"));
    // The title is taken as plain text, so "%1" stays as typed and is not replaced as a
    // placeholder.
    EXPECT_EQ(m_frame.windowTitle(), QStringLiteral("100%1 (ftp.example.org:21) - Ravelin FTP Client"));
    // The window icon must offer each of these sizes exactly, not a scaled copy.
    for (const int nSize : {16, 32, 48})
        EXPECT_TRUE(m_frame.windowIcon().availableSizes().contains(QSize(nSize, nSize))) << nSize;
}

TEST_F(MainFrameTest, AboutCommandShowsTheAboutBox)
{
    QString strTitle;
    QStringList vTexts;
    QStringList vButtons;
    const QIcon* pIcon = nullptr;
    // The handler has to be registered before the trigger below. The trigger blocks inside the
    // modal loop until the handler clicks OK.
    nsTest::HandleNextModal(
        [&](QWidget& dlg)
        {
            strTitle = dlg.windowTitle();
            for (const QLabel* pLabel : dlg.findChildren<QLabel*>())
                vTexts << pLabel->text();
            for (const QPushButton* pButton : dlg.findChildren<QPushButton*>())
                vButtons << pButton->text();
            // If no CStaticEx is found, pIcon stays null and the next check fails.
            if (const auto* pStatic = dlg.findChild<CStaticEx*>()) pIcon = pStatic->Icon();
            EXPECT_FALSE(pIcon == nullptr || pIcon->isNull());
            EXPECT_EQ(dlg.objectName(), QStringLiteral("100"));
            nsDialogDriver::Click(dlg, nsIds::kOk);
        });
    m_view.Action(nsIds::kAppAbout).trigger();
    EXPECT_EQ(strTitle, QStringLiteral("About Ravelin FTP Client"));
    EXPECT_EQ(vTexts, QStringList{"Ravelin FTP Client v2.4"});
    EXPECT_EQ(vButtons, QStringList{"OK"});
    // About is handled by the frame, so nothing is forwarded to the view.
    EXPECT_TRUE(m_view.target->m_vReceived.empty());
}

TEST(AboutDlgTest, EndsWithOkOrEscape)
{
    // The OK button and the Enter key accept the dialog; the Escape key rejects it.
    for (const auto& [end, nResult] : {std::pair{nsDialogDriver::EEnd::OkButton, int(QDialog::Accepted)},
                                       std::pair{nsDialogDriver::EEnd::EnterKey, int(QDialog::Accepted)},
                                       std::pair{nsDialogDriver::EEnd::EscapeKey, int(QDialog::Rejected)}})
    {
        CAboutDlg dlg;
        // end is captured by value because the handler runs later, inside exec. The focus widget
        // is passed on so Enter and Escape go where the keyboard focus is.
        nsTest::HandleNextModal([end](QWidget& shown) { nsDialogDriver::EndDialog(shown, end, shown.focusWidget()); });
        EXPECT_EQ(dlg.exec(), nResult) << static_cast<int>(end);
    }
}

TEST_F(MainFrameTest, ExitClosesTheWindowAndSavesTheLayout)
{
    m_frame.show();
    m_view.Action(nsIds::kAppExit).trigger();
    EXPECT_FALSE(m_frame.isVisible());
    // Closing through Exit writes the window placement as the "Main" value under the layout key in
    // the temporary registry.
    EXPECT_TRUE(CRegistry::QueryValue(CMainFrame::kLayoutKey, L"Main").has_value());
}

} // namespace
