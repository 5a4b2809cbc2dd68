// Sorting the list by a click on a column heading, against pyftpdlib: the order and the heading's arrow, the
// selection across a sort, the commands acting on the rows the user selected, and the choice kept in the layout.

#include "BollardFixture.h"

#include "fixtures/PyFtpServer.h"
#include "platform/Registry.h"

#include <QHeaderView>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace
{

using nsBollardTest::BollardTest;

class SortTest : public BollardTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Start()) << m_server.Error();
        m_server.MakeFolder("docs");
        m_server.MakeFolder("Zeta");
        m_server.WriteFile("file10.txt", std::string(10, 'x'));
        m_server.WriteFile("File1.txt", std::string(3, 'x'));
        m_server.WriteFile("file2.txt", std::string(200, 'x'));
        StoreSite(m_server.Port());
    }

    QHeaderView& Header() const { return *qobject_cast<QTreeView*>(List().CurrentView())->header(); }

    // As the user clicks a heading.
    void ClickHeading(int nCol) const
    {
        QHeaderView& header = Header();
        const QPoint pt(header.sectionViewportPosition(nCol) + header.sectionSize(nCol) / 2, header.height() / 2);
        QTest::mouseClick(header.viewport(), Qt::LeftButton, Qt::NoModifier, pt);
    }

    QStringList SelectedRows() const
    {
        QStringList v;
        for (const int nRow : List().GetSelectedItems())
            v.append(List().GetItemText(nRow, 0));
        return v;
    }

    nsTest::CPyFtpServer m_server;
};

TEST_F(SortTest, AHeadingSortsByItsColumnAndASecondClickTheOtherWayRound)
{
    StartConnected();
    Frame().resize(900, 600);
    QApplication::processEvents();
    ASSERT_TRUE(Header().isSortIndicatorShown());
    const struct
    {
        const char* pszStep;
        int nCol;
        Qt::SortOrder order;
        QStringList vRows;
    } kSteps[] = {
        {"Name", 0, Qt::AscendingOrder, {"docs", "Zeta", "File1.txt", "file2.txt", "file10.txt"}},
        {"Name again", 0, Qt::DescendingOrder, {"Zeta", "docs", "file10.txt", "file2.txt", "File1.txt"}},
        // Folders stay first; among them their own sizes, then their names.
        {"Size", 2, Qt::AscendingOrder, {"docs", "Zeta", "File1.txt", "file10.txt", "file2.txt"}},
        {"Size again", 2, Qt::DescendingOrder, {"Zeta", "docs", "file2.txt", "file10.txt", "File1.txt"}},
    };
    Select({"file2.txt"});
    for (const auto& step : kSteps)
    {
        SCOPED_TRACE(step.pszStep);
        ClickHeading(step.nCol);
        EXPECT_EQ(Rows(), step.vRows);
        EXPECT_EQ(Header().sortIndicatorSection(), step.nCol);
        EXPECT_EQ(Header().sortIndicatorOrder(), step.order);
        // The selection stays on its row wherever the row goes.
        EXPECT_EQ(SelectedRows(), QStringList{"file2.txt"});
    }
    // The next listing comes in the chosen order.
    m_server.WriteFile("big.bin", std::string(5000, 'x'));
    PressKey(Qt::Key_F5);
    EXPECT_EQ(Rows(), (QStringList{"Zeta", "docs", "big.bin", "file2.txt", "file10.txt", "File1.txt"}));
    EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(SortTest, CommandsActOnTheRecordsOfTheRowsSelectedAfterASort)
{
    StartConnected();
    ClickHeading(2);
    ClickHeading(2); // the largest files first, after the folders
    ASSERT_EQ(Rows(), (QStringList{"Zeta", "docs", "file2.txt", "file10.txt", "File1.txt"}));
    // The user picks rows by where they are now.
    List().SetItemState(-1, 0, CListCtrlEx::kStateSelected);
    for (const int nRow : {2, 3})
        List().SetItemState(nRow, CListCtrlEx::kStateSelected, CListCtrlEx::kStateSelected);
    Frame().Actions().OnCommand(nsIds::Desktop::kDelete);
    ASSERT_FALSE(MessageTexts().empty());
    EXPECT_TRUE(MessageTexts()[0].endsWith(QStringLiteral("\n\nfile2.txt\nfile10.txt")))
        << MessageTexts()[0].toStdString();
    EXPECT_FALSE(m_server.Exists("file2.txt"));
    EXPECT_FALSE(m_server.Exists("file10.txt"));
    EXPECT_TRUE(m_server.Exists("File1.txt"));
    EXPECT_EQ(Rows(), (QStringList{"Zeta", "docs", "File1.txt"}));

    // Open acts on the row under the selection too.
    Select({"Zeta"});
    PressKey(Qt::Key_Return);
    EXPECT_EQ(Connection().GetCurrentFolder(), L"/Zeta");
}

TEST_F(SortTest, TheChoiceIsKeptWithTheLayoutBesideItsOtherValues)
{
    StartConnected();
    ClickHeading(2);
    ClickHeading(2);
    Frame().close();
    m_pApp.reset();

    const std::optional<CRegValue> sort = CRegistry::QueryValue(CMainFrame::kLayoutKey, L"Sort");
    ASSERT_TRUE(sort.has_value());
    EXPECT_EQ(sort->nType, REG_BINARY);
    EXPECT_EQ(sort->vData, (std::vector<std::uint8_t>{2, 0, 0, 0, 1, 0, 0, 0}));
    // The placement record and the older layout values keep their sizes: stored layouts stay readable.
    EXPECT_EQ(CRegistry::QueryValue(CMainFrame::kLayoutKey, L"Main")->vData.size(), 44u);
    EXPECT_EQ(CRegistry::QueryValue(CMainFrame::kLayoutKey, L"View")->vData.size(), 4u);
    EXPECT_EQ(CRegistry::QueryValue(CMainFrame::kLayoutKey, L"Col0")->vData.size(), 4u);

    StartConnected();
    EXPECT_EQ(Rows(), (QStringList{"Zeta", "docs", "file2.txt", "file10.txt", "File1.txt"}));
    EXPECT_EQ(Header().sortIndicatorSection(), 2);
    EXPECT_EQ(Header().sortIndicatorOrder(), Qt::DescendingOrder);
}

} // namespace
