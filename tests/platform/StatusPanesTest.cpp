/*
 * Checks status-pane routing: nsUi::SetStatusPaneText sends a pane number and a text to whatever
 * IStatusPanes is installed, from any thread, and drops them when none is. CStatusBarPanes
 * installs itself when it is built on a QStatusBar and is uninstalled when that bar is destroyed.
 * CPaneRecorder records calls so delivery and order can be checked. The widget tests find each
 * pane as a QLabel named pane followed by its number, and check its text, minimum width, spacing
 * and plain-text format.
 */
#include "platform/StatusPanes.h"

#include "helpers/EventLoopWait.h"

#include <QLabel>
#include <QStatusBar>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace
{

// Appends without a lock, relying on every call reaching it on the UI thread.
class CPaneRecorder : public nsUi::IStatusPanes
{
public:
    void SetPaneText(int nPane, const QString& strText) override { m_vTexts.emplace_back(nPane, strText); }
    std::vector<std::pair<int, QString>> m_vTexts;
};

TEST(StatusPanesTest, TextsWithoutInstalledPanesGoNowhere)
{
    // Precondition: nothing is installed, so texts from the main thread or a worker are dropped.
    ASSERT_EQ(nsUi::InstalledStatusPanes(), nullptr);
    nsUi::SetStatusPaneText(1, QStringLiteral("Directories: 2"));
    std::thread worker([] { nsUi::SetStatusPaneText(0, QStringLiteral("from a worker")); });
    worker.join();
    // Runs anything the worker queued while still nothing is installed.
    QCoreApplication::processEvents();
}

TEST(StatusPanesTest, WorkerTextsArriveOnTheUiThreadInOrder)
{
    CPaneRecorder recorder;
    nsUi::InstallStatusPanes(&recorder);
    std::thread worker(
        []
        {
            for (int n = 0; n < 50; ++n)
                nsUi::SetStatusPaneText(n % 4, QString::number(n));
        });
    worker.join();
    EXPECT_TRUE(nsTest::SpinUntil([&] { return recorder.m_vTexts.size() == 50; }));
    // Uninstalled before the checks, so this local recorder is not left installed after the test
    // returns.
    nsUi::InstallStatusPanes(nullptr);
    // Entry n must be pane n % 4 with text n; for example, entry 6 is (2, "6").
    for (int n = 0; n < static_cast<int>(recorder.m_vTexts.size()); ++n)
        EXPECT_EQ(recorder.m_vTexts[n], std::make_pair(n % 4, QString::number(n)));
}

TEST(StatusPanesTest, StatusBarPanesShowTheirTextsAndUninstallWithTheBar)
{
    auto pBar = std::make_unique<QStatusBar>();
    // The three indicator texts set the widths of panes 1 to 3.
    const auto* pPanes =
        new CStatusBarPanes(*pBar, {QStringLiteral("Directories:          "), QStringLiteral("Files:          "),
                                    QStringLiteral("                   bytes")});
    ASSERT_EQ(nsUi::InstalledStatusPanes(), pPanes);

    nsUi::SetStatusPaneText(0, QStringLiteral("Ready"));
    nsUi::SetStatusPaneText(1, QStringLiteral("Directories: 2"));
    nsUi::SetStatusPaneText(2, QStringLiteral("Files: 3"));
    nsUi::SetStatusPaneText(3, QStringLiteral("10 bytes"));
    // Pane 4 is the last that is kept; 5 and -1 are out of range and dropped.
    nsUi::SetStatusPaneText(4, QStringLiteral("Cut short"));
    nsUi::SetStatusPaneText(5, QStringLiteral("dropped"));
    nsUi::SetStatusPaneText(-1, QStringLiteral("dropped"));
    const QStringList kExpected = {QStringLiteral("Ready"), QStringLiteral("Directories: 2"),
                                   QStringLiteral("Files: 3"), QStringLiteral("10 bytes"), QStringLiteral("Cut short")};
    for (int n = 0; n < CStatusBarPanes::kPaneCount; ++n)
    {
        EXPECT_EQ(pPanes->PaneText(n), kExpected[n]);
        const auto* pLabel = pBar->findChild<QLabel*>(QStringLiteral("pane%1").arg(n));
        ASSERT_NE(pLabel, nullptr);
        EXPECT_EQ(pLabel->text(), kExpected[n]);
    }
    // Panes 1 to 3 are at least as wide as their indicator texts.
    const auto* pBytes = pBar->findChild<QLabel*>(QStringLiteral("pane3"));
    EXPECT_GE(pBytes->minimumWidth(),
              pBytes->fontMetrics().horizontalAdvance(QStringLiteral("                   bytes")));

    // Destroying the bar uninstalls the panes, so the next text goes nowhere.
    pBar.reset();
    EXPECT_EQ(nsUi::InstalledStatusPanes(), nullptr);
    nsUi::SetStatusPaneText(0, QStringLiteral("after the bar"));
}

TEST(StatusPanesTest, PaneTextsKeepRoomBetweenThemAndTheNoteShowsOnlyWithAText)
{
    QStatusBar bar;
    CStatusBarPanes panes(bar, {QStringLiteral("Directories:          "), QStringLiteral("Files:          "),
                                QStringLiteral("                   bytes")});
    bar.resize(900, 30);
    bar.show();
    const auto label = [&](int n) { return bar.findChild<QLabel*>(QStringLiteral("pane%1").arg(n)); };
    // Where each text ends, and where the next begins.
    const auto textLeft = [&](int n) { return label(n)->geometry().left() + label(n)->contentsMargins().left(); };
    const auto textRight = [&](int n)
    { return textLeft(n) + label(n)->fontMetrics().horizontalAdvance(label(n)->text()); };
    // As much as three blanks at least: panes that read as one line of words are hard to tell apart.
    const int nRoom = label(1)->fontMetrics().horizontalAdvance(QStringLiteral("   "));

    const struct
    {
        const char* pszName;
        // vOrder is the panes' left-to-right order; a non-empty note in pane 4 comes before the
        // counts.
        QStringList vTexts; // panes 1 to 4
        std::vector<int> vOrder;
    } kCases[] = {
        {"short counts", {"Directories: 2", "Files: 3", "10 bytes", ""}, {1, 2, 3}},
        {"counts longer than the indicators",
         {"Directories: 1234567890", "Files: 1234567890123", "123456789012345678901234 bytes", ""},
         {1, 2, 3}},
        {"a note before the counts",
         {"Directories: 2", "Files: 10000", "10 bytes", "Cut short by the server"},
         {4, 1, 2, 3}},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        for (int n = 1; n <= 4; ++n)
            panes.SetPaneText(n, c.vTexts[n - 1]);
        // Lets the layout apply the new texts before geometry is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(label(4)->isVisible(), !c.vTexts[3].isEmpty());
        for (std::size_t i = 0; i + 1 < c.vOrder.size(); ++i)
            EXPECT_GE(textLeft(c.vOrder[i + 1]) - textRight(c.vOrder[i]), nRoom)
                << "between panes " << c.vOrder[i] << " and " << c.vOrder[i + 1];
    }
}

TEST(StatusPanesTest, ServerTextsShowAsOneLineOfPlainText)
{
    QStatusBar bar;
    CStatusBarPanes panes(bar);
    panes.SetPaneText(0, QStringLiteral("230-Welcome\r\n230-to the archive\n230 Login successful."));
    // CRLF and LF each become one space.
    EXPECT_EQ(panes.PaneText(0), QStringLiteral("230-Welcome 230-to the archive 230 Login successful."));

    // A reply that looks like markup is shown as the server sent it.
    panes.SetPaneText(0, QStringLiteral("220 <b>Hello</b> <img src=\"/etc/passwd\">"));
    const auto* pLabel = bar.findChild<QLabel*>(QStringLiteral("pane0"));
    ASSERT_NE(pLabel, nullptr);
    // Plain-text format keeps tags as literal text instead of rendering them.
    EXPECT_EQ(pLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(pLabel->text(), QStringLiteral("220 <b>Hello</b> <img src=\"/etc/passwd\">"));
}

} // namespace
