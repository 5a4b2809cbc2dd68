// Capstan by finger, through the window system's own path (as a phone's touch screen reaches a program: the
// events go to the window in device pixels and Qt scales them): a tap selects the row under the finger, a tap on
// a folder opens it, a double tap opens a file, in every view mode and at the scales phones run at. The scales
// other than the one this process runs at are tried in a child process of this test, since Qt reads the scale
// once, at start.

// The mouse functions of QTest then go through the window, as the platform's events do, instead of straight to
// the widget; only so do the scale and the making of double clicks take part.
#define QTEST_QPA_MOUSE_HANDLING

#include "CapstanFixture.h"

#include "find/FindDlg.h"
#include "handheld/TouchInput.h"
#include "platform/Shell.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QScrollBar>
#include <QScroller>
#include <QStyleHints>
#include <QTest>
#include <QTreeView>
#include <QWindow>

#include <gtest/gtest.h>

namespace
{

using namespace nsCapstanTest;
namespace fs = std::filesystem;

constexpr const char* kScaleVariable = "QT_SCALE_FACTOR";
// Set in the child processes, which try only the scale they were started with.
constexpr const char* kChildVariable = "RAVELIN_TOUCH_SCALE_CHILD";

// Runs this very test again at each scale in a child process; its output is shown when it fails.
void RunAtOtherScales(std::initializer_list<const char*> scales)
{
    if (qEnvironmentVariableIsSet(kChildVariable)) return;
    const ::testing::TestInfo* pInfo = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString strFilter = QStringLiteral("--gtest_filter=%1.%2").arg(pInfo->test_suite_name(), pInfo->name());
    for (const char* pszScale : scales)
    {
        SCOPED_TRACE(std::string("scale ") + pszScale);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kScaleVariable), QString::fromLatin1(pszScale));
        env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {strFilter});
        ASSERT_TRUE(child.waitForFinished(60000)) << "the child did not end";
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    }
}

// A finger on a list, through the window: at the centre of a row's rectangle.
class CFinger
{
public:
    explicit CFinger(QAbstractItemView& view) : m_view(view) {}

    QPoint WindowPoint(int nRow) const
    {
        const QModelIndex index = m_view.model()->index(nRow, 0);
        m_view.scrollTo(index);
        QApplication::processEvents();
        const QPoint pt = m_view.visualRect(index).center();
        return m_view.viewport()->mapTo(m_view.window(), pt);
    }
    QWindow* Window() const { return m_view.window()->windowHandle(); }

    void Tap(int nRow)
    {
        const QPoint pt = WindowPoint(nRow);
        QTest::mousePress(Window(), Qt::LeftButton, Qt::NoModifier, pt);
        QTest::qWait(30);
        QTest::mouseRelease(Window(), Qt::LeftButton, Qt::NoModifier, pt);
        QTest::qWait(30);
    }
    // Two taps nGapMs apart, quick enough to be a double click.
    void DoubleTap(int nRow, int nGapMs)
    {
        const QPoint pt = WindowPoint(nRow);
        QTest::mousePress(Window(), Qt::LeftButton, Qt::NoModifier, pt);
        QTest::qWait(20);
        QTest::mouseRelease(Window(), Qt::LeftButton, Qt::NoModifier, pt);
        // QTest keeps two clicks apart by moving its clock on; a double tap's second press follows closely.
        QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval;
        QTest::qWait(nGapMs);
        QTest::mousePress(Window(), Qt::LeftButton, Qt::NoModifier, pt, nGapMs);
        QTest::qWait(20);
        QTest::mouseRelease(Window(), Qt::LeftButton, Qt::NoModifier, pt);
        QTest::qWait(30);
    }
    // A tap on a folder waits out the double-click time before the next tap counts.
    static void WaitOutDoubleClick() { QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50); }

private:
    QAbstractItemView& m_view;
};

class CapstanTouchTest : public CapstanTest
{
protected:
    void SetUp() override
    {
        CapstanTest::SetUp();
        // "album" holds a folder in its first row, where a double tap's second tap would land.
        fs::create_directories(m_root / "album" / "deeper");
        fs::create_directory(m_root / "box");
        for (int n = 1; n <= 24; ++n)
            nsTest::WriteFile(m_root / QStringLiteral("f%1.zzqx").arg(n, 2, 10, QLatin1Char('0')).toStdString(), "x");
        Start(false);
        Frame().resize(360, 720);
        ShowPane(CCapstanView::kLocalPane);
        QApplication::processEvents();
    }

    QString Current() const { return View().LocalFolderCombo().currentText(); }
    void BackToRoot()
    {
        View().LocalFolderCombo().setCurrentIndex(0);
        emit View().LocalFolderCombo().activated(0);
        QApplication::processEvents();
    }
};

TEST_F(CapstanTouchTest, ATapSelectsTheRowUnderTheFingerOpensAFolderAndADoubleTapOpensAFile)
{
    RunAtOtherScales({"2", "3"});
    const struct
    {
        const char* pszMode;
        int nMode;
    } kModes[] = {
        {"details", CListCtrlEx::kViewDetails},
        {"list", CListCtrlEx::kViewList},
        {"icons", CListCtrlEx::kViewIcons},
    };
    QStringList vOpened;
    nsShell::SetOpenHook(
        [&](const QString& strPath)
        {
            vOpened.append(strPath);
            return true;
        });
    // The other scales need not try every mode again: the icon view is a list view laid out otherwise.
    const bool fChild = qEnvironmentVariableIsSet(kChildVariable);
    for (const auto& mode : kModes)
    {
        if (fChild && mode.nMode == CListCtrlEx::kViewIcons) continue;
        SCOPED_TRACE(mode.pszMode);
        Local().SetViewMode(mode.nMode);
        QApplication::processEvents();
        CFinger finger(*Local().CurrentView());
        const int nFile = Local().FindItem(QStringLiteral("f09.zzqx"));
        ASSERT_GT(nFile, 5);

        // A tap on a file selects that file, and only selects it.
        vOpened.clear();
        finger.Tap(nFile);
        EXPECT_EQ(Selected(Local()), QStringList{"f09.zzqx"});
        EXPECT_EQ(Current(), LocalPath());
        EXPECT_TRUE(vOpened.isEmpty());

        // A double tap opens it, whatever the pause between the taps.
        for (const int nGap : {40, 300})
        {
            SCOPED_TRACE(nGap);
            vOpened.clear();
            finger.DoubleTap(nFile, nGap);
            EXPECT_EQ(vOpened, QStringList{LocalPath("f09.zzqx")});
        }

        // A tap on a folder opens it.
        finger.Tap(Local().FindItem(QStringLiteral("box")));
        EXPECT_EQ(Current(), LocalPath("box"));
        BackToRoot();
        CFinger::WaitOutDoubleClick();

        // So does a double tap, which ends in that folder: its second tap opens nothing inside it.
        finger.DoubleTap(Local().FindItem(QStringLiteral("album")), 120);
        EXPECT_EQ(Current(), LocalPath("album"));
        EXPECT_TRUE(Selected(Local()).isEmpty());
        BackToRoot();
        CFinger::WaitOutDoubleClick();
        ASSERT_EQ(Current(), LocalPath());
    }
    nsShell::SetOpenHook({});
    EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(CapstanTouchTest, ThePhonesListShowsTheSizeColumnWholeBesideAFingerWideScrollBar)
{
    Local().SetViewMode(CListCtrlEx::kViewDetails);
    QApplication::processEvents();
    auto* pDetails = qobject_cast<QTreeView*>(Local().CurrentView());
    ASSERT_NE(pDetails, nullptr);
    ASSERT_TRUE(pDetails->verticalScrollBar()->isVisible()) << "enough rows to scroll";
    EXPECT_GE(pDetails->verticalScrollBar()->width(), nsTouch::kScrollBarWidth);
    const QHeaderView* pHeader = pDetails->header();
    EXPECT_LE(pHeader->sectionPosition(2) + pHeader->sectionSize(2), pDetails->viewport()->width());
    EXPECT_GE(pHeader->sectionSize(0), 80) << "the name keeps room";
}

TEST_F(CapstanTouchTest, ATapOnAFindResultSelectsIt)
{
    RunAtOtherScales({"2"});
    // The search reads the listing the connection holds; these rows need no server.
    std::vector<CListingRecord> vListing;
    for (int n = 0; n < 8; ++n)
    {
        CListingRecord record;
        record.m_strFolderPath = L"/";
        record.m_strRawName = record.m_strDisplayName = L"log" + std::to_wstring(n) + L".txt";
        record.m_strAttributes = L"-rw-r--r--";
        vListing.push_back(record);
    }
    Connection().SetListing(std::move(vListing));
    QStringList vSelected;
    nsTest::HandleNextDialog(
        [&](QDialog& dlg)
        {
            auto* pFind = qobject_cast<CFindDlg*>(&dlg);
            ASSERT_NE(pFind, nullptr);
            nsDialogDriver::Control<QLineEdit>(dlg, nsIds::FindDlg::kFindWhat)->setText(QStringLiteral("log"));
            nsDialogDriver::Click(dlg, nsIds::FindDlg::kFind);
            ASSERT_TRUE(nsTest::SpinUntil([pFind] { return pFind->GetState() == CFindDlg::kFinished; }));
            ASSERT_EQ(pFind->ResultList().GetItemCount(), 8);
            CFinger finger(*pFind->ResultList().CurrentView());
            finger.Tap(5);
            vSelected = Selected(pFind->ResultList());
            dlg.reject();
        });
    ASSERT_TRUE(Command(nsIds::kEditFind));
    EXPECT_EQ(vSelected, QStringList{QString::fromUtf8("log5.txt \u2014 /")});
}

} // namespace
