// The window's layout in the registry: first start, saving at close and restoring at start, the placement record.

#include "FrameFixture.h"
#include "helpers/DialogDriver.h"
#include "helpers/EventLoopWait.h"

#include "desktop/DialogBarEx.h"
#include "desktop/ToolBarEx.h"
#include "desktop/WindowPlacement.h"
#include "platform/Registry.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QStatusBar>
#include <QTreeView>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace
{

using nsFrameTest::CFrameWithView;
namespace ids = nsIds::Desktop;
// Every read and write in these tests goes under the frame's own layout key, which lives in the
// private registry that CTempRegistry sets up for each fixture test, so the tests see exactly what
// the frame saves and restores.
const std::wstring kKey = CMainFrame::kLayoutKey;

// Lays a 32-bit value out least significant byte first, the form the stored DWORD and binary
// values are compared in; 200 gives {200, 0, 0, 0} and 300 gives {0x2C, 0x01, 0, 0}.
std::vector<std::uint8_t> Le32(std::uint32_t nValue)
{
    return {static_cast<std::uint8_t>(nValue), static_cast<std::uint8_t>(nValue >> 8),
            static_cast<std::uint8_t>(nValue >> 16), static_cast<std::uint8_t>(nValue >> 24)};
}

// Copies the record's bytes into a vector, the type SetValue takes, so a test can truncate, extend
// or patch them before storing.
std::vector<std::uint8_t> Bytes(const CWindowPlacement& placement)
{
    const auto bytes = placement.ToBytes();
    return {bytes.begin(), bytes.end()};
}

// A missing value yields a default CRegValue, so the comparison fails with a readable difference
// instead of the test dereferencing an empty optional.
CRegValue Stored(const wchar_t* pszName)
{
    return CRegistry::QueryValue(kKey, pszName).value_or(CRegValue{});
}

// What a restart would show: visibility of the three bars, the list's mode and widths.
struct CShownLayout
{
    bool fToolBar, fFilter, fStatusBar;
    int nViewMode;
    std::vector<int> vWidths;
    // The defaulted equality compares all five members, the widths element by element, so one
    // EXPECT_EQ checks a whole restart.
    bool operator==(const CShownLayout&) const = default;
};

// Uses isHidden rather than isVisible, so the result holds before the frame is shown: Qt reports
// every child of an unshown window as not visible.
CShownLayout Shown(const CFrameWithView& view)
{
    return {!view.frame.ToolBar().isHidden(), !view.frame.FilterBar().isHidden(), !view.frame.statusBar()->isHidden(),
            view.pList->GetViewMode(), view.ColumnWidths()};
}

class LayoutTest : public ::testing::Test
{
protected:
    // Built before each TEST_F body and destroyed after it, so each test starts from an empty
    // layout key and no saved value carries into the next test.
    CTempRegistry m_registry;
};

TEST_F(LayoutTest, FirstStartOpensAtTheDefaultPlaceWithEverythingShown)
{
    CFrameWithView view;
    view.frame.RestoreLayout();
    EXPECT_EQ(view.frame.geometry(), view.frame.DefaultGeometry());
    // With nothing stored, the list keeps details mode and the fixture's column widths.
    EXPECT_EQ(Shown(view), (CShownLayout{true, true, true, CListCtrlEx::kViewDetails, {180, 110, 80, 80, 60}}));
    EXPECT_TRUE(view.Action(nsIds::kViewDetails).isChecked());
    EXPECT_TRUE(view.Action(ids::kViewFilterBar).isChecked());
    // The key is made, but nothing is written before the window closes.
    EXPECT_TRUE(CRegistry::KeyExists(kKey));
    EXPECT_TRUE(CRegistry::EnumValueNames(kKey).empty());
}

// The first window: two thirds of the screen in its middle, wide enough for the toolbar, never off the screen.
TEST(DefaultGeometryTest, TwoThirdsOfTheScreenOrTheToolbarsWidthAndNeverMoreThanTheScreen)
{
    // Expectations traced: on 1920 x 1200 two thirds is 1280 x 800, centred at (1920 - 1280) / 2 =
    // 320 and (1200 - 800) / 2 = 200; on 1280 x 720 two thirds of the width is 853, below the
    // toolbar's 1040, so 1040 is used at x = 120; on 960 x 600 the 1040 does not fit and the width
    // becomes 944, 8 short of each edge; on the second screen x = 1920 + (1200 - 1040) / 2 = 2000
    // and y = 24 + (1176 - 784) / 2 = 220.
    const struct
    {
        const char* pszScreen;
        QRect rcAvailable;
        int nToolBar;
        QRect rcExpected;
    } kCases[] = {
        {"1920 x 1200", {0, 0, 1920, 1200}, 1040, {320, 200, 1280, 800}},
        {"1280 x 720: the toolbar is wider than two thirds", {0, 0, 1280, 720}, 1040, {120, 120, 1040, 480}},
        {"1920 x 1200 at 200 %", {0, 0, 960, 600}, 1040, {8, 100, 944, 400}},
        {"1600 x 1200 at 200 %", {0, 0, 800, 600}, 1040, {8, 100, 784, 400}},
        {"a second screen right of the first", {1920, 24, 1200, 1176}, 1040, {2000, 220, 1040, 784}},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszScreen);
        // The static form takes the available area and toolbar width directly, so the cases do not
        // depend on the test machine's screens.
        const QRect rc = CMainFrame::DefaultGeometryOn(c.rcAvailable, c.nToolBar);
        EXPECT_EQ(rc, c.rcExpected);
        EXPECT_TRUE(c.rcAvailable.contains(rc));
    }
}

TEST_F(LayoutTest, TheFirstWindowShowsTheWholeToolbarOnThisScreen)
{
    CFrameWithView view;
    view.frame.RestoreLayout();
    view.frame.show();
    // The window appears asynchronously; the extra event passes let pending resize and layout
    // events reach the toolbar before its buttons are measured.
    ASSERT_TRUE(nsTest::SpinUntil([&] { return view.frame.isVisible(); }));
    for (int n = 0; n < 5; ++n)
        QApplication::processEvents();
    const QRect rcScreen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(rcScreen.contains(view.frame.geometry())) << "the window lies on the screen";
    // Every button on the bar itself: none behind the overflow button.
    const CToolBarEx& bar = view.frame.ToolBar();
    for (QAction* pAction : bar.actions())
    {
        if (pAction->isSeparator()) continue;
        const QWidget* pButton = bar.widgetForAction(pAction);
        ASSERT_NE(pButton, nullptr);
        EXPECT_TRUE(pButton->isVisible()) << pAction->iconText().toStdString();
        // A button whose right edge lies past the bar's width would sit behind the overflow
        // button.
        EXPECT_LE(pButton->geometry().right(), bar.width()) << pAction->iconText().toStdString();
    }
    // Narrow buttons only where even ones would not fit.
    EXPECT_EQ(bar.IsNarrow(), bar.EvenRowWidth() > bar.width());
    EXPECT_LE(bar.NarrowRowWidth(), bar.width());
    // Wide enough again, the buttons are even.
    view.frame.resize(bar.EvenRowWidth() + 20, view.frame.height());
    for (int n = 0; n < 5; ++n)
        QApplication::processEvents();
    EXPECT_FALSE(bar.IsNarrow());
}

TEST_F(LayoutTest, ClosingSavesAndTheNextStartRestores)
{
    const QRect rcNormal(210, 120, 640, 480);
    const CShownLayout changed{false, true, false, CListCtrlEx::kViewList, {200, 90, 70, 60, 50}};
    {
        CFrameWithView view;
        view.frame.RestoreLayout();
        view.frame.setGeometry(rcNormal);
        // Both bars start shown, so each trigger hides one; the list mode goes through the
        // recording target, which switches the list.
        view.Action(ids::kViewToolBar).trigger();
        view.Action(ids::kViewStatusBar).trigger();
        view.Action(nsIds::kViewList).trigger();
        for (int nCol = 0; nCol < 5; ++nCol)
            view.pList->SetColumnWidth(nCol, changed.vWidths[nCol]);
        // Closing is what writes the layout; the frame is destroyed at the end of this block,
        // before the values are read.
        view.frame.close();
    }

    // The stored values, as other programs may read them.
    const CRegValue main = Stored(L"Main");
    EXPECT_EQ(main.nType, REG_BINARY);
    // Forty-four bytes are the eleven four-byte fields of the placement record checked at the end
    // of this file.
    ASSERT_EQ(main.vData.size(), 44U);
    EXPECT_EQ(CWindowPlacement::FromBytes(main.vData)->rcNormalPosition, rcNormal);
    EXPECT_EQ(Stored(L"ToolBar"), (CRegValue{REG_DWORD, Le32(0)}));
    EXPECT_EQ(Stored(L"Filter"), (CRegValue{REG_DWORD, Le32(1)}));
    EXPECT_EQ(Stored(L"StatusBar"), (CRegValue{REG_DWORD, Le32(0)}));
    // The view mode is stored as a binary value, unlike the bars' DWORD flags; list mode is
    // expected as 3.
    EXPECT_EQ(Stored(L"View"), (CRegValue{REG_BINARY, Le32(3)}));
    EXPECT_EQ(Stored(L"Col0"), (CRegValue{REG_BINARY, Le32(200)}));
    EXPECT_EQ(Stored(L"Col4"), (CRegValue{REG_BINARY, Le32(50)}));

    // A second frame in the same private registry stands for the next start.
    CFrameWithView view;
    view.frame.RestoreLayout();
    EXPECT_EQ(view.frame.geometry(), rcNormal);
    EXPECT_EQ(Shown(view), changed);
    // The menu's marks follow what was restored.
    EXPECT_TRUE(view.Action(nsIds::kViewList).isChecked());
    EXPECT_FALSE(view.Action(nsIds::kViewDetails).isChecked());
    EXPECT_FALSE(view.Action(ids::kViewToolBar).isChecked());
    EXPECT_FALSE(view.Action(ids::kViewStatusBar).isChecked());

    // Restoring what was saved and saving again changes nothing.
    view.frame.SaveLayout();
    EXPECT_EQ(Stored(L"Main").vData, main.vData);
}

TEST_F(LayoutTest, ANameColumnTheUserSizedKeepsItsWidthAfterARestart)
{
    // Both passes share one registry, and the widths 250 and 240 differ, so the second pass cannot
    // succeed on values left by the first.
    for (const bool fByUser : {false, true})
    {
        SCOPED_TRACE(fByUser ? "sized by the user" : "sized by the program");
        const int nWidth = fByUser ? 250 : 240;
        {
            CFrameWithView view;
            // Column 0 is made the fitted column before the restore; resizing its header section
            // counts as sizing by the user, while SetColumnWidth does not, and NameWidthSet
            // records which happened.
            view.pList->SetFitColumn(0, 180);
            view.frame.RestoreLayout();
            auto* pDetails = qobject_cast<QTreeView*>(view.pList->CurrentView());
            ASSERT_NE(pDetails, nullptr);
            if (fByUser)
                pDetails->header()->resizeSection(0, nWidth);
            else
                view.pList->SetColumnWidth(0, nWidth);
            view.frame.close();
        }
        EXPECT_EQ(Stored(L"NameWidthSet"), (CRegValue{REG_DWORD, Le32(fByUser ? 1 : 0)}));
        EXPECT_EQ(Stored(L"Col0"), (CRegValue{REG_BINARY, Le32(nWidth)}));
        CFrameWithView view;
        view.pList->SetFitColumn(0, 180);
        view.frame.RestoreLayout();
        EXPECT_EQ(view.pList->GetColumnWidth(0), nWidth);
        EXPECT_EQ(view.pList->IsFitColumnSizedByUser(), fByUser);
    }
}

TEST_F(LayoutTest, MaximisedWindowComesBackInItsNormalRectangle)
{
    const QRect rcNormal(160, 140, 600, 420);
    {
        CFrameWithView view;
        view.frame.setGeometry(rcNormal);
        view.frame.showMaximized();
        // Maximising happens asynchronously, so the test waits until the geometry leaves the
        // normal rectangle before closing.
        ASSERT_TRUE(nsTest::SpinUntil([&] { return view.frame.geometry() != rcNormal; }));
        view.frame.close();
    }
    const std::optional<CWindowPlacement> saved = CWindowPlacement::FromBytes(Stored(L"Main").vData);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->nShowCmd, CWindowPlacement::kShowMaximized);
    // Even while maximised, the normal rectangle is saved alongside the maximised show state.
    EXPECT_EQ(saved->rcNormalPosition, rcNormal);

    CFrameWithView view;
    view.frame.RestoreLayout();
    view.frame.show();
    // Restoring brings the window back at its normal rectangle, not maximised.
    EXPECT_FALSE(view.frame.isMaximized());
    EXPECT_EQ(view.frame.geometry(), rcNormal);
}

TEST_F(LayoutTest, HiddenFilterBarStaysHiddenAndUnchecked)
{
    {
        CFrameWithView view;
        view.frame.RestoreLayout();
        // Hiding through the filter bar's own button, not the menu, must still be saved and
        // reflected in the menu mark.
        nsDialogDriver::Click(view.frame.FilterBar(), ids::kFilterHide);
        view.frame.close();
    }
    CFrameWithView view;
    view.frame.RestoreLayout();
    EXPECT_TRUE(view.frame.FilterBar().isHidden());
    EXPECT_FALSE(view.Action(ids::kViewFilterBar).isChecked());
}

TEST_F(LayoutTest, UnusablePlacementsGiveTheDefaultOrAVisiblePlace)
{
    CWindowPlacement good;
    good.rcNormalPosition = QRect(200, 100, 500, 400);
    std::vector<std::uint8_t> vShort = Bytes(good);
    vShort.resize(8);
    std::vector<std::uint8_t> vLong = Bytes(good);
    vLong.push_back(0);
    std::vector<std::uint8_t> vWrongLength = Bytes(good);
    vWrongLength[0] = 40;
    CWindowPlacement empty = good;
    empty.rcNormalPosition = QRect(200, 100, 0, 400);

    // Four unusable records: cut to 8 bytes, one byte too long, a first field of 40 where the
    // record test expects 44, and a rectangle of zero width; the size printed on failure tells
    // which failed.
    for (const auto& vData : {vShort, vLong, vWrongLength, Bytes(empty)})
    {
        ASSERT_TRUE(CRegistry::SetValue(kKey, L"Main", REG_BINARY, vData));
        CFrameWithView view;
        view.frame.RestoreLayout();
        EXPECT_EQ(view.frame.geometry(), view.frame.DefaultGeometry()) << vData.size();
    }

    // A window saved on a larger screen, or at a smaller scale: it shrinks onto the screen it was on.
    const QRect rcScreen = QGuiApplication::primaryScreen()->availableGeometry();
    CWindowPlacement large = good;
    // Twice the screen's width and 5 pixels taller than it: the restored window must fit inside
    // the available area.
    large.rcNormalPosition =
        QRect(rcScreen.left() + 40, rcScreen.top() + 30, rcScreen.width() * 2, rcScreen.height() + 5);
    ASSERT_TRUE(CRegistry::SetValue(kKey, L"Main", REG_BINARY, Bytes(large)));
    {
        CFrameWithView view;
        view.frame.RestoreLayout();
        EXPECT_TRUE(rcScreen.contains(view.frame.geometry()))
            << view.frame.geometry().width() << " x " << view.frame.geometry().height();
    }

    // A place on a screen that is no longer there: the size stays, the window comes onto the screen.
    CWindowPlacement gone = good;
    // Far outside any screen; the restored window keeps its 500 x 400 size and must overlap the
    // primary screen.
    gone.rcNormalPosition = QRect(-5000, 4000, 500, 400);
    ASSERT_TRUE(CRegistry::SetValue(kKey, L"Main", REG_BINARY, Bytes(gone)));
    CFrameWithView view;
    view.frame.RestoreLayout();
    EXPECT_EQ(view.frame.geometry().size(), QSize(500, 400));
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().intersects(view.frame.geometry()));
}

TEST_F(LayoutTest, OddSizedValuesAreReadAsFarAsTheyGo)
{
    struct CCase
    {
        const wchar_t* pszName;
        std::uint32_t nType;
        std::vector<std::uint8_t> vData;
    };
    const CCase cases[] = {
        {L"ToolBar", REG_BINARY, {0}},                  // hidden, whatever the type
        {L"View", REG_BINARY, {0}},                     // one byte: icons
        {L"Col1", REG_BINARY, {0x2C, 0x01}},            // two bytes: 300
        {L"Col2", REG_DWORD, {0x64, 0x00, 0x01, 0x00}}, // only the low 16 bits: 100
        {L"Col3", REG_BINARY, {}},                      // nothing to read: skipped
    };
    for (const CCase& c : cases)
        ASSERT_TRUE(CRegistry::SetValue(kKey, c.pszName, c.nType, c.vData));

    CFrameWithView view;
    view.frame.RestoreLayout();
    // Filter and status bar were not stored and stay shown; columns 0 and 4 keep the fixture's 180
    // and 60, and column 3 keeps 80 because its empty value is skipped.
    EXPECT_EQ(Shown(view), (CShownLayout{false, true, true, CListCtrlEx::kViewIcons, {180, 300, 100, 80, 60}}));
    // The icons mark comes from the recording target, which checks the action for the list's
    // current mode.
    EXPECT_TRUE(view.Action(ids::kViewIcons).isChecked());
}

TEST(WindowPlacementTest, RecordIsElevenLittleEndianIntegers)
{
    CWindowPlacement placement;
    placement.nFlags = CWindowPlacement::kRestoreToMaximized;
    placement.nShowCmd = CWindowPlacement::kShowMinimized;
    placement.ptMinPosition = QPoint(-1, -1);
    placement.ptMaxPosition = QPoint(-8, 300);
    // On a screen left of the primary one: negative coordinates.
    placement.rcNormalPosition = QRect(-1200, 150, 580, 460);

    const auto bytes = placement.ToBytes();
    // The rectangle is stored as left, top, right, bottom: -1200 + 580 = -620 and 150 + 460 = 610.
    const std::array<std::int32_t, 11> vExpected = {44, 2, 2, -1, -1, -8, 300, -1200, 150, -620, 610};
    for (std::size_t i = 0; i < vExpected.size(); ++i)
    {
        // Converting to unsigned keeps the two's complement bits, so -1 is expected as four 0xFF
        // bytes and the shifts need no sign handling.
        const auto nValue = static_cast<std::uint32_t>(vExpected[i]);
        const std::array<std::uint8_t, 4> vField = {bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]};
        EXPECT_EQ(vField, (std::array<std::uint8_t, 4>{
                              static_cast<std::uint8_t>(nValue), static_cast<std::uint8_t>(nValue >> 8),
                              static_cast<std::uint8_t>(nValue >> 16), static_cast<std::uint8_t>(nValue >> 24)}))
            << "field " << i;
    }
    // Reading the bytes back must give a record equal to the one written, field for field.
    EXPECT_EQ(CWindowPlacement::FromBytes(bytes), placement);
}

} // namespace
