// The filter bar: its controls, the refresh command on every change, "Hide" at the right edge.

#include "FrameFixture.h"
#include "helpers/DialogDriver.h"

#include "connection/ServerConnection.h"
#include "desktop/DialogBarEx.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace
{

using nsFrameTest::CFrameWithView;
namespace ids = nsIds::Desktop;

// Collects the combo's item texts in index order, so a whole list can be compared in one
// expectation; an empty combo gives an empty list.
QStringList Items(const QComboBox& combo)
{
    QStringList vItems;
    for (int i = 0; i < combo.count(); ++i)
        vItems << combo.itemText(i);
    return vItems;
}

// Each test gets its own temporary registry and a frame with its view. m_bar and m_vReceived are
// references into m_view, so they must stay declared after it: members are built in declaration
// order.
class DialogBarExTest : public ::testing::Test
{
protected:
    CTempRegistry m_registry;
    CFrameWithView m_view;
    CDialogBarEx& m_bar = m_view.frame.FilterBar();
    // Holds the command ids the view's target received, in order of arrival. Tests clear it
    // between steps so each check sees only the commands of its own step.
    std::vector<int>& m_vReceived = m_view.target->m_vReceived;
};

TEST_F(DialogBarExTest, ControlsStartWithTheirItems)
{
    EXPECT_EQ(m_bar.objectName(), QStringLiteral("103"));
    // The driver finds controls by their ids, so this checks that the edit the bar hands out is
    // the one registered under kFilterEdit.
    EXPECT_EQ(nsDialogDriver::Control<QLineEdit>(m_bar, ids::kFilterEdit), m_bar.FilterEdit());
    EXPECT_TRUE(m_bar.FilterEdit()->text().isEmpty());
    EXPECT_EQ(Items(*m_bar.KindCombo()),
              (QStringList{"Show Files and Directories", "Show Only Files", "Show Only Directories"}));
    EXPECT_EQ(m_bar.KindCombo()->currentIndex(), 0);
    EXPECT_EQ(Items(*m_bar.TypeCombo()), QStringList{"Show All Types"});
    EXPECT_EQ(m_bar.TypeCombo()->currentIndex(), 0);
    EXPECT_EQ(m_bar.HideButton()->text(), QStringLiteral("Hide"));
    EXPECT_EQ(m_bar.HideButton()->objectName(), QStringLiteral("1044"));
}

TEST_F(DialogBarExTest, EveryChangeSendsRefreshToTheViewAtOnce)
{
    // Each keystroke changes the text, so typing two characters sends two refreshes before Type
    // returns, and Backspace sends a third.
    nsDialogDriver::Type(*m_bar.FilterEdit(), QStringLiteral("tx"));
    EXPECT_EQ(m_vReceived, (std::vector<int>{ids::kFilterRefresh, ids::kFilterRefresh}));
    nsDialogDriver::PressKey(*m_bar.FilterEdit(), Qt::Key_Backspace);
    EXPECT_EQ(m_vReceived.size(), 3U);

    m_vReceived.clear();
    // Down on the focused combo moves the selection from index 0 to 1, and that single change
    // sends exactly one refresh.
    nsDialogDriver::PressKey(*m_bar.KindCombo(), Qt::Key_Down);
    EXPECT_EQ(m_bar.KindCombo()->currentIndex(), 1);
    EXPECT_EQ(m_vReceived, std::vector<int>{ids::kFilterRefresh});

    // The listing adds the types it meets to the type combo; that must not show the listing again.
    m_vReceived.clear();
    // The catch-all item is already current, so Qt keeps index 0 when an item is appended, and no
    // refresh may follow.
    m_bar.TypeCombo()->addItem(QStringLiteral(".txt"));
    EXPECT_TRUE(m_vReceived.empty());
    // Down moves from the catch-all item at index 0 to the ".txt" item just added at index 1.
    nsDialogDriver::PressKey(*m_bar.TypeCombo(), Qt::Key_Down);
    EXPECT_EQ(m_bar.TypeCombo()->currentText(), QStringLiteral(".txt"));
    EXPECT_EQ(m_vReceived, std::vector<int>{ids::kFilterRefresh});
}

TEST_F(DialogBarExTest, HideStaysAtTheRightEdge)
{
    // The frame must be shown so its layouts run and geometries are real. processEvents after each
    // resize lets the pending layout settle before anything is measured.
    m_view.frame.show();
    int nBarGap = -1;
    for (const int nWidth : {600, 900, 1300})
    {
        m_view.frame.resize(nWidth, 460);
        QApplication::processEvents();
        const QPushButton& hide = *m_bar.HideButton();
        // 2 pixels from the right edge of the bar's form, which fills the bar whatever its width.
        EXPECT_EQ(hide.parentWidget()->width() - (hide.geometry().right() + 1), 2) << nWidth;
        // The gap runs from the button's right edge, mapped into bar coordinates, to the bar's
        // right edge. The first width sets the reference, and each later width must match it. For
        // example, a right edge at x 590 of 600 gives 10, so at 900 the edge must be at 890.
        const int nGap = m_bar.width() - hide.mapTo(&m_bar, QPoint(hide.width(), 0)).x();
        if (nBarGap < 0) nBarGap = nGap;
        EXPECT_EQ(nGap, nBarGap) << nWidth;
    }
}

TEST_F(DialogBarExTest, ConnectionFiltersByTheBarsControls)
{
    CServerConnection connection;
    // Once attached, and with the edit empty and the kind combo on its first item, both a file and
    // a folder pass.
    m_view.frame.AttachFilterControls(connection);
    EXPECT_TRUE(connection.PassesFilter(L"notes.txt", false));
    EXPECT_TRUE(connection.PassesFilter(L"docs", true));

    // "NOTE" lets "notes.txt" through despite the different case, so the text is matched without
    // regard to case and as part of a name.
    m_bar.FilterEdit()->setText(QStringLiteral("NOTE"));
    EXPECT_TRUE(connection.PassesFilter(L"notes.txt", false));
    EXPECT_FALSE(connection.PassesFilter(L"readme.md", false));

    // The text is cleared first so only the kind combo decides: index 1 lets the file through and
    // rejects the folder.
    m_bar.FilterEdit()->clear();
    m_bar.KindCombo()->setCurrentIndex(1); // files only
    EXPECT_TRUE(connection.PassesFilter(L"notes.txt", false));
    EXPECT_FALSE(connection.PassesFilter(L"docs", true));
}

} // namespace
