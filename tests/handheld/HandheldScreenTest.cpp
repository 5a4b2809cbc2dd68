// Capstan on a phone's screen: every dialog the program shows fits the narrowest portrait phone, the About box
// lays itself out again when turned, lists answer a finger held still with their context menu, and the command
// bar and its menu reach every command.

#include "CapstanFixture.h"

#include "handheld/AboutDlg.h"
#include "handheld/TouchInput.h"
#include "jobs/AskReplaceDlg.h"
#include "jobs/FileAttributes.h"
#include "jobs/PropDlg.h"
#include "jobs/TextDlg.h"
#include "jobs/UploadDlg.h"
#include "platform/DialogBuilder.h"
#include "sites/CertificateDlg.h"
#include "sites/SiteManager.h"
#include "sites/SiteProp.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QScroller>
#include <QStyleHints>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{

using namespace nsCapstanTest;

constexpr QSize kPhone{360, 640};
constexpr EProgramKind kHandheld = EProgramKind::Handheld;

TEST(HandheldDialogs, EveryDialogFitsTheNarrowestPhone)
{
    CTempRegistry registry;
    // Touch support is installed before any dialog is built, as in each test of this file that
    // builds one.
    nsTouch::InstallTouchSupport();
    nsSocket::CCertificateInfo certificate;
    certificate.m_strSubject = L"CN=ftp.example.org,O=Example Organisation,L=Somewhere,C=DE";
    certificate.m_strIssuer = certificate.m_strSubject;
    certificate.m_strValidFrom = L"2025-01-31 12:00:00 UTC";
    certificate.m_strValidUntil = L"2035-01-31 12:00:00 UTC";
    // Thirty-two two-digit upper-case hex pairs, the nth being n*7 mod 256; n stays below 32, so
    // the largest is 31*7 = 217, written "D9", and n = 3 gives 21, written "15". Joined with
    // colons this makes 32*2 + 31 = 95 characters.
    QStringList vPairs;
    for (int n = 0; n < 32; ++n)
        vPairs.append(QStringLiteral("%1").arg(n * 7 % 256, 2, 16, QLatin1Char('0')).toUpper());
    certificate.m_strFingerprint = vPairs.join(u':').toStdWString();
    certificate.m_strHost = L"ftp.example.org";
    certificate.m_strProblem = L"self-signed certificate";
    // A long name, as files have them.
    const QString strLong = QStringLiteral("Quarterly report for the board, final version (2026-03).pdf");

    // One dialog to measure: a name for the failure trace and a factory that builds a fresh dialog
    // for each case.
    struct CCase
    {
        const char* pszName;
        // Returns the dialog as its base type, so the loop below handles every case the same way;
        // the lambdas that capture by reference use the certificate and strLong locals, which
        // outlive the loop.
        std::function<std::unique_ptr<QDialog>()> fnMake;
    };
    const CCase cases[] = {
        {"site manager", [] { return std::make_unique<CSiteManager>(nullptr, nullptr, kHandheld); }},
        {"site properties",
         []
         {
             // Each field gets an overlong value, so the measured size includes the widest text
             // the dialog could hold.
             auto pDlg = std::make_unique<CSiteProp>(nullptr, kHandheld);
             // 95 characters, the same length as the colon-separated fingerprint built above.
             pDlg->m_settings.m_strTrustedFingerprint = QString(95, u'A').toStdWString();
             pDlg->m_strFtpDirectory = QStringLiteral("/srv/ftp/a/very/long/start/folder/of/this/site");
             return pDlg;
         }},
        {"text", [] { return std::make_unique<CTextDlg>("Rename or Move", "a.txt", nullptr, kHandheld); }},
        {"properties",
         [&]
         {
             auto pDlg = std::make_unique<CPropDlg>(nullptr, kHandheld);
             pDlg->m_strName = strLong;
             pDlg->m_strPath = strLong;
             return pDlg;
         }},
        {"permissions", [] { return std::make_unique<CFileAttributes>(nullptr, kHandheld); }},
        {"replace question",
         [&]
         {
             // One text serves as both the server side and the local side of the question.
             const QString strSide = QString::fromStdWString(ReplaceServerText(4294967296, L"12/28/28 20:58:00"));
             return std::make_unique<CAskReplaceDlg>(nullptr, false, strLong, strSide, strSide, kHandheld);
         }},
        {"progress",
         []
         {
             // Built but never shown, so measuring it does not run the deletion job it is given.
             return std::make_unique<CUploadDlg>(nullptr, NewTransferList(nullptr), L"/", JOB_DELETE_LOCAL, nullptr,
                                                 kHandheld);
         }},
        {"certificate", [&] { return std::make_unique<CCertificateDlg>(certificate, nullptr, kHandheld); }},
        {"about", [] { return std::make_unique<CAboutDlg>(); }},
    };
    for (const CCase& test : cases)
    {
        // Names the case in any failure message, since every case is checked by the same two
        // lines.
        SCOPED_TRACE(test.pszName);
        const std::unique_ptr<QDialog> pDlg = test.fnMake();
        // Laid out as it opens; the progress dialog is not shown, since that would start its job.
        pDlg->ensurePolished();
        pDlg->layout()->activate();
        // A fixed-size layout pins the dialog to its sizeHint, so that is the size it opens at;
        // any other dialog can shrink to its minimumSizeHint, and only that has to fit.
        const QSize size =
            pDlg->layout()->sizeConstraint() == QLayout::SetFixedSize ? pDlg->sizeHint() : pDlg->minimumSizeHint();
        EXPECT_LE(size.width(), kPhone.width()) << size.width() << " x " << size.height();
        EXPECT_LE(size.height(), kPhone.height()) << size.width() << " x " << size.height();
    }
}

TEST(HandheldDialogs, TheSitePropertiesShowTheLabelsStartAndEveryEncryptionChoiceWhole)
{
    CTempRegistry registry;
    nsTouch::InstallTouchSupport();
    CSiteProp dlg(nullptr, kHandheld);
    // A long label, so it is wider than the line edit on a phone.
    dlg.m_strLabel = QStringLiteral("Staging server of the web shop (127.0.0.1:21453)");
    // Phone width at the dialog's own preferred height; showing it and processing events gives the
    // children real geometry.
    dlg.resize(kPhone.width(), dlg.sizeHint().height());
    dlg.show();
    QApplication::processEvents();

    auto* pLabel = nsDialogDriver::Control<QLineEdit>(dlg, nsIds::SiteProp::kLabel);
    ASSERT_NE(pLabel, nullptr);
    // Selected to be typed over, with the start in sight.
    EXPECT_EQ(pLabel->selectedText(), dlg.m_strLabel);
    // A cursor at 0 keeps the left end of the text visible, where the selection alone would leave
    // it scrolled to the end.
    EXPECT_EQ(pLabel->cursorPosition(), 0);

    auto* pCombo = nsDialogDriver::Control<QComboBox>(dlg, nsIds::SiteProp::kEncryption);
    ASSERT_NE(pCombo, nullptr);
    ASSERT_EQ(pCombo->count(), 3);
    for (int n = 0; n < pCombo->count(); ++n)
    {
        // The option is built as if item n were the current one, so each choice is measured, not
        // just the one selected.
        QStyleOptionComboBox option;
        option.initFrom(pCombo);
        option.currentText = pCombo->itemText(n);
        // The edit-field rectangle is the space the closed combo leaves for the text, after the
        // frame and the arrow.
        const QRect text =
            pCombo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, pCombo);
        // The text's pixel advance must not exceed that field, or the choice would show clipped.
        EXPECT_LE(pCombo->fontMetrics().horizontalAdvance(pCombo->itemText(n)), text.width())
            << pCombo->itemText(n).toStdString();
    }
    // The frame geometry includes the window frame, so the whole window must fit the phone's
    // width.
    EXPECT_LE(dlg.frameGeometry().width(), kPhone.width());
}

TEST(HandheldDialogs, TheAboutBoxFollowsItsSizeAndClosesWithTheCaptionOkOrEnter)
{
    nsTouch::InstallTouchSupport();
    CAboutDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("About Ravelin FTP Client"));
    QStringList vTexts;
    for (const QLabel* pLabel : dlg.findChildren<QLabel*>())
        vTexts.append(pLabel->text());
    EXPECT_TRUE(vTexts.contains(QStringLiteral("Ravelin FTP Client v2.4")));
    EXPECT_TRUE(std::any_of(vTexts.begin(), vTexts.end(),
                            [](const QString& str) { return str.startsWith(QStringLiteral("Copyright \u00A9")); }));
    dlg.show();
    // Portrait, landscape, and a screen narrower than the texts: every control stays inside.
    for (const QSize size : {QSize(300, 400), QSize(600, 240), QSize(200, 300)})
    {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        // The dialog cannot go below its minimum, so each size is raised to it; the check on
        // minimumSizeHint after the loop makes sure the 200 x 300 case really was 200 wide.
        dlg.resize(size.expandedTo(dlg.minimumSizeHint()));
        QApplication::processEvents();
        const QRect client = dlg.rect();
        // Only direct children are checked against the client rectangle, since their geometry is
        // in its coordinates; grandchildren's geometry is relative to their parents.
        for (const QWidget* pChild : dlg.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        {
            if (pChild->isVisible())
            {
                EXPECT_TRUE(client.contains(pChild->geometry())) << pChild->metaObject()->className();
            }
        }
    }
    EXPECT_LE(dlg.minimumSizeHint().width(), 200);

    auto* pCaptionOk = dlg.findChild<QToolButton*>(CDialogBuilder::kCaptionOkName);
    ASSERT_NE(pCaptionOk, nullptr);
    pCaptionOk->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // Shown again, and the result reset to Rejected, so the Enter check cannot pass on the
    // Accepted left by the caption button.
    dlg.show();
    dlg.setResult(QDialog::Rejected);
    nsDialogDriver::PressKey(dlg, Qt::Key_Return);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

// ---- In the running program

class CapstanScreenTest : public CapstanTest
{
protected:
    void SetUp() override
    {
        CapstanTest::SetUp();
        // The folder "album" plus 60 files; the tests rely on the folder at row 0 and a file at
        // row 1, and on enough rows to scroll on a phone-sized window.
        std::filesystem::create_directory(m_root / "album");
        for (int n = 0; n < 60; ++n)
            nsTest::WriteFile(m_root / ("file" + std::to_string(100 + n) + ".txt"), "x");
        StartServer();
        Start(true);
    }

    // The texts of the next popup menu that opens; the menu is then closed.
    void WatchNextMenu(QStringList& vTexts)
    {
        // The timer polls every 10 ms for at most 500 ticks, about five seconds; parented to the
        // application, it outlives the caller's stack frame.
        auto* pTimer = new QTimer(qApp);
        // The count sits behind a shared pointer because the lambda is not mutable and cannot
        // decrement a captured int.
        auto nTicks = std::make_shared<int>(500);
        QObject::connect(pTimer, &QTimer::timeout, pTimer,
                         [pTimer, nTicks, &vTexts]
                         {
                             auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                             // Keeps waiting while no menu is up; when the ticks run out it stops
                             // and leaves vTexts empty, which the caller reads as "no menu".
                             if (pMenu == nullptr && --*nTicks > 0) return;
                             pTimer->stop();
                             // Deleted later, because the timer is still inside its own timeout
                             // slot.
                             pTimer->deleteLater();
                             if (pMenu == nullptr) return;
                             for (const QAction* pAction : pMenu->actions())
                             {
                                 if (!pAction->isSeparator())
                                     vTexts.append(pAction->text() + (pAction->isEnabled() ? "" : " (grey)"));
                             }
                             // Closing the menu ends its popup, so the test's next press reaches
                             // the list.
                             pMenu->close();
                         });
        pTimer->start(10);
    }
};

TEST_F(CapstanScreenTest, AFingerHeldStillOnAListOpensItsContextMenu)
{
    ShowPane(CCapstanView::kLocalPane);
    QAbstractItemView* pView = Local().CurrentView();
    QWidget* pViewport = pView->viewport();
    const QRect row = pView->visualRect(pView->model()->index(1, 0));

    QStringList vTexts;
    WatchNextMenu(vTexts);
    // Pressed and held without a release; the release comes only after the menu has been seen, as
    // a still finger would.
    QTest::mousePress(pViewport, Qt::LeftButton, Qt::NoModifier, row.center());
    ASSERT_TRUE(nsTest::SpinUntil([&] { return !vTexts.isEmpty(); }));
    QTest::mouseRelease(pViewport, Qt::LeftButton, Qt::NoModifier, row.center());
    // The menu acted on the row under the finger, which stays the one selected; it opens the row first.
    EXPECT_EQ(vTexts.first(), QStringLiteral("Open"));
    EXPECT_TRUE(vTexts.contains(QStringLiteral("Copy")));
    EXPECT_TRUE(vTexts.contains(QStringLiteral("Rename or Move")));
    EXPECT_FALSE(vTexts.contains(QStringLiteral("CHMOD..."))) << "a local list";
    EXPECT_EQ(Local().GetSelectedItems(), std::vector<int>{1});

    // Held on a folder: the menu, and the folder stays closed (a tap would open it).
    vTexts.clear();
    WatchNextMenu(vTexts);
    const QPoint ptAlbum = pView->visualRect(pView->model()->index(0, 0)).center();
    QTest::mousePress(pViewport, Qt::LeftButton, Qt::NoModifier, ptAlbum);
    ASSERT_TRUE(nsTest::SpinUntil([&] { return !vTexts.isEmpty(); }));
    QTest::mouseRelease(pViewport, Qt::LeftButton, Qt::NoModifier, ptAlbum);
    QApplication::processEvents();
    EXPECT_EQ(Local().GetSelectedItems(), std::vector<int>{0});
    // The folder combo grows to two entries once album is opened, so a count of 1 shows the press
    // did not open it.
    EXPECT_EQ(View().LocalFolderCombo().count(), 1);

    // A finger that moves is no long press.
    vTexts.clear();
    WatchNextMenu(vTexts);
    QTest::mousePress(pViewport, Qt::LeftButton, Qt::NoModifier, row.center());
    // Three times the drag distance, well past the point where a press becomes a move.
    QTest::mouseMove(pViewport, row.center() + QPoint(0, 3 * QApplication::startDragDistance()));
    // A condition that never holds, so this waits the full press-and-hold interval plus 300 ms,
    // long enough for a menu that should not come.
    nsTest::SpinUntil([] { return false; },
                      std::chrono::milliseconds(QGuiApplication::styleHints()->mousePressAndHoldInterval() + 300));
    QTest::mouseRelease(pViewport, Qt::LeftButton, Qt::NoModifier, row.center());
    EXPECT_TRUE(vTexts.isEmpty()) << vTexts.join(", ").toStdString();
}

TEST_F(CapstanScreenTest, AFingerDraggedUpTheListScrollsItATapSelectsAFileAndOpensAFolder)
{
    ShowPane(CCapstanView::kLocalPane);
    Frame().resize(360, 640);
    QApplication::processEvents();
    QAbstractItemView* pView = Local().CurrentView();
    QWidget* pViewport = pView->viewport();
    ASSERT_GT(pView->verticalScrollBar()->maximum(), 0) << "enough rows to scroll";
    ASSERT_EQ(pView->verticalScrollBar()->value(), 0);

    // Created once and kept, so any later run of this test reuses the same device.
    static QPointingDevice* pDevice = QTest::createTouchDevice();
    // Starting 20 px above the bottom, twelve moves of 30 px, 15 ms apart, drag the finger 360 px
    // up.
    QPoint pt(pViewport->width() / 2, pViewport->height() - 20);
    QTest::touchEvent(pViewport, pDevice).press(0, pt, pViewport);
    for (int nStep = 0; nStep < 12; ++nStep)
    {
        QTest::qWait(15);
        pt.ry() -= 30;
        QTest::touchEvent(pViewport, pDevice).move(0, pt, pViewport);
    }
    QTest::touchEvent(pViewport, pDevice).release(0, pt, pViewport);
    // More than 100 px of scroll shows the drag moved the list, not just a row or two.
    EXPECT_TRUE(nsTest::SpinUntil([&] { return pView->verticalScrollBar()->value() > 100; }))
        << pView->verticalScrollBar()->value();
    // Nothing was selected or opened on the way.
    EXPECT_EQ(Local().GetSelectedCount(), 0);
    EXPECT_EQ(View().LocalFolderCombo().count(), 1);

    // A tap on a file selects it, a tap on a folder opens it.
    ASSERT_TRUE(nsTest::SpinUntil([&] { return QScroller::scroller(pViewport)->state() == QScroller::Inactive; }));
    pView->scrollToTop();
    QApplication::processEvents();
    const QPoint ptFile = pView->visualRect(pView->model()->index(1, 0)).center();
    QTest::mouseClick(pViewport, Qt::LeftButton, Qt::NoModifier, ptFile);
    EXPECT_TRUE(nsTest::SpinUntil([&] { return Local().GetSelectedItems() == std::vector<int>{1}; }));
    EXPECT_EQ(View().LocalFolderCombo().count(), 1);
    const QPoint ptAlbum = pView->visualRect(pView->model()->index(0, 0)).center();
    QTest::mouseClick(pViewport, Qt::LeftButton, Qt::NoModifier, ptAlbum);
    EXPECT_TRUE(nsTest::SpinUntil([&] { return View().LocalFolderCombo().count() == 2; }));
    EXPECT_EQ(View().LocalFolderCombo().currentText(), LocalPath("album"));
}

TEST_F(CapstanScreenTest, TheContextMenusOfferPasteOnlyInThePaneTheClipboardDidNotComeFrom)
{
    // Builds a fresh context menu on each call, so each check sees the clipboard state at that
    // moment.
    const auto texts = [](const CListCtrlEx& list)
    {
        QStringList v;
        const std::unique_ptr<QMenu> pMenu = list.BuildContextMenu();
        for (const QAction* pAction : pMenu->actions())
            v.append(pAction->text());
        return v;
    };
    EXPECT_FALSE(texts(Remote()).contains("Paste"));
    EXPECT_FALSE(texts(Local()).contains("Paste"));
    ShowPane(CCapstanView::kLocalPane);
    Select(Local(), {"file100.txt"});
    // Copying from the local pane should offer Paste only in the server pane; the local pane,
    // where the clipboard came from, stays without it.
    ASSERT_TRUE(Command(nsIds::kEditCopy));
    EXPECT_TRUE(texts(Remote()).contains("Paste"));
    EXPECT_FALSE(texts(Local()).contains("Paste"));
}

TEST_F(CapstanScreenTest, ListRowsAndTheCommandBarsButtonsAreFingerSized)
{
    ShowPane(CCapstanView::kLocalPane);
    const QAbstractItemView* pView = Local().CurrentView();
    EXPECT_GE(pView->visualRect(pView->model()->index(0, 0)).height(), nsTouch::kRowHeight);
    for (const QToolButton* pButton : Frame().CommandBar().findChildren<QToolButton*>())
    {
        // Hidden buttons are skipped, since a command bar that is too narrow hides some of them.
        if (!pButton->isVisible()) continue;
        EXPECT_GE(pButton->height(), nsTouch::kFingerSize) << pButton->text().toStdString();
        EXPECT_GE(pButton->width(), nsTouch::kFingerSize) << pButton->text().toStdString();
    }
}

TEST_F(CapstanScreenTest, TheCommandBarAndItsMenuReachEveryCommand)
{
    QToolBar& bar = Frame().CommandBar();
    EXPECT_EQ(bar.objectName(), QStringLiteral("59392"));
    const QList<QAction*> vActions = bar.actions();
    ASSERT_FALSE(vActions.isEmpty());
    // The unlabelled first button starts a new document.
    EXPECT_EQ(vActions.first()->data().toInt(), ids::kFileNew);
    auto* pMenuButton = nsDialogDriver::Control<QToolButton>(bar, ids::kMenuButton);
    ASSERT_NE(pMenuButton, nullptr);
    EXPECT_EQ(pMenuButton->text(), QStringLiteral("Menu"));
    EXPECT_EQ(pMenuButton->menu(), &Frame().MainMenu());

    QList<int> vBar;
    // Only actions with data count; separators, and anything without a command id, are left out of
    // the order checked.
    for (const QAction* pAction : vActions)
        if (!pAction->isSeparator() && pAction->data().isValid()) vBar.append(pAction->data().toInt());
    // Up and Refresh early, where the narrowest screen still shows them.
    EXPECT_EQ(vBar, (QList<int>{ids::kFileNew, ids::kUp, ids::kRefresh, nsIds::kConnect, nsIds::kDisconnect,
                                nsIds::kEditCopy, nsIds::kEditPaste, ids::kNewDirectory, ids::kRenameOrMove,
                                ids::kDelete, ids::kChmod, ids::kProperties, nsIds::kAppAbout}));

    QStringList vMenu;
    for (const QAction* pPopup : Frame().MainMenu().actions())
    {
        // Every top-level entry of the main menu must be a submenu.
        ASSERT_NE(pPopup->menu(), nullptr);
        QStringList vItems;
        for (const QAction* pItem : pPopup->menu()->actions())
            if (!pItem->isSeparator()) vItems.append(QString::number(pItem->data().toInt()));
        // Each submenu becomes one line, its title followed by its item ids as numbers, so the
        // whole menu compares as one list.
        vMenu.append(pPopup->text() + ": " + vItems.join(' '));
    }
    EXPECT_EQ(vMenu,
              (QStringList{"File: 32860 32861 32862 32771 32850 32772 32773 32774 32775 32776 57665",
                           "Edit: 57634 57637 57636", "View: 32779 59410 59411", "Tools: 32777", "Help: 32785 57664"}));
}

} // namespace
