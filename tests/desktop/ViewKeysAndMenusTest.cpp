// What a user finds without reading a manual: the list's keys also in a menu, Delete on the keyboard, Open in the
// list's own menu. Against pyftpdlib.

#include "BollardFixture.h"

#include "fixtures/PyFtpServer.h"

#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

namespace
{

using nsBollardTest::BollardTest;
namespace ids = nsIds::Desktop;

class ViewKeysTest : public BollardTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Start()) << m_server.Error();
        m_server.MakeFolder("docs/sub");
        m_server.WriteFile("a.txt", "a");
        m_server.WriteFile("b.txt", "bb");
        StoreSite(m_server.Port());
    }

    // The texts of a top-level menu's items, separators left out.
    QStringList MenuTexts(const QString& strMenu) const
    {
        QStringList v;
        for (const QAction* pTop : Frame().menuBar()->actions())
        {
            if (pTop->text() != strMenu || pTop->menu() == nullptr) continue;
            for (const QAction* pItem : pTop->menu()->actions())
                if (!pItem->isSeparator()) v.append(pItem->text());
        }
        return v;
    }

    nsTest::CPyFtpServer m_server;
};

TEST_F(ViewKeysTest, DeleteKeyDeletesTheSelectionAsTheMenuDoesAndNothingWithoutOne)
{
    StartConnected();
    // Nothing selected: as the greyed menu item, not even a question.
    Select({});
    PressKey(Qt::Key_Delete);
    EXPECT_TRUE(MessageTexts().empty());
    EXPECT_EQ(Rows(), (QStringList{"docs", "a.txt", "b.txt"}));

    Select({"a.txt"});
    PressKey(Qt::Key_Delete);
    ASSERT_EQ(MessageTexts().size(), 1u);
    EXPECT_TRUE(MessageTexts()[0].startsWith(QStringLiteral("Are you sure you want to delete the selected items?")));
    EXPECT_EQ(Rows(), (QStringList{"docs", "b.txt"}));
}

TEST_F(ViewKeysTest, TheListsKeysAreInTheViewMenuAndWorkFromThere)
{
    StartConnected();
    const QStringList vView = MenuTexts(QStringLiteral("&View"));
    for (const char* pszItem : {"&Refresh\tF5", "&Enter Path...\tF9", "&Up One Level\tBackspace"})
        EXPECT_TRUE(vView.contains(QString::fromLatin1(pszItem))) << pszItem << " in " << vView.join('|').toStdString();
    // The original items stay as they were, in their order.
    EXPECT_EQ(vView.mid(0, 4), (QStringList{"&Icons", "&List", "&Details", "&Tollbars"}));

    // Refresh reads the folder again.
    m_server.WriteFile("c.txt", "ccc");
    Action(ids::kRefresh).trigger();
    EXPECT_EQ(Rows(), (QStringList{"docs", "a.txt", "b.txt", "c.txt"}));

    // Enter Path asks for a path, saying so, and goes there; Up goes back.
    QString strPrompt;
    nsTest::HandleNextDialog(
        [&strPrompt](QDialog& dlg)
        {
            auto* pEdit = nsDialogDriver::Control<QLineEdit>(dlg, nsIds::TextDlg::kEdit.nDesktop);
            ASSERT_NE(pEdit, nullptr);
            strPrompt = nsDialogDriver::LabelText(dlg, nsIds::TextDlg::kPrompt);
            pEdit->setText(QStringLiteral("/docs"));
            nsDialogDriver::Click(dlg, nsIds::kOk);
        });
    Action(ids::kGoButton).trigger();
    EXPECT_EQ(strPrompt, QStringLiteral("Folder on the server to go to:"));
    EXPECT_EQ(Connection().GetCurrentFolder(), L"/docs");
    EXPECT_EQ(Rows(), QStringList{"sub"});
    Action(ids::kUpButton).trigger();
    EXPECT_EQ(Connection().GetCurrentFolder(), L"/");

    // Disconnected, Refresh has nothing to read.
    Frame().Actions().OnCommand(nsIds::kDisconnect);
    EXPECT_FALSE(Action(ids::kRefresh).isEnabled());
    EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(ViewKeysTest, OpenFromTheListsMenuOpensTheRowAsADoubleClickDoes)
{
    StartConnected();
    const auto enabled = [&]
    {
        CCommandState state;
        Frame().Actions().UpdateCommand(ids::kOpen, state);
        return state.fEnabled;
    };
    EXPECT_FALSE(enabled());
    Select({"docs"});
    EXPECT_TRUE(enabled());
    const std::unique_ptr<QMenu> pMenu = List().BuildContextMenu();
    ASSERT_NE(pMenu->defaultAction(), nullptr);
    EXPECT_EQ(pMenu->defaultAction()->text(), QStringLiteral("Open"));
    EXPECT_TRUE(pMenu->defaultAction()->isEnabled());
    // The menu's choice arrives as the command, through the frame's rules.
    Frame().Actions().OnCommand(CListCtrlEx::CommandForMenuItem(EProgramKind::Desktop, CListCtrlEx::kMenuOpen));
    EXPECT_EQ(Connection().GetCurrentFolder(), L"/docs");
    EXPECT_EQ(Rows(), QStringList{"sub"});
    EXPECT_TRUE(MessageTexts().empty());
}

} // namespace
