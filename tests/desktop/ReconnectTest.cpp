// After the server dropped the connection: Connect offers the same site and returns to the folder the user was in,
// when the server still has it. Two scripted servers play the first connection and the second.

#include "BollardFixture.h"

#include <QListWidget>

#include <gtest/gtest.h>

namespace
{

using nsBollardTest::BollardTest;

void ScriptFolder(nsTest::CScriptedServer& server, const std::string& strPath, const std::string& strLines)
{
    server.Expect("PASV").ReplyPassive().AcceptData().On("LIST " + strPath, "150 ok");
    server.SendData(strLines).CloseData().Reply("226 done");
}

const std::string kRoot = "drwxr-xr-x   2 ann      ann          4096 Mar 05 14:07 docs\r\n"
                          "-rw-r--r--   1 ann      ann             1 Mar 05 14:07 a.txt\r\n";
const std::string kDocs = "-rw-r--r--   1 ann      ann             7 Mar 05 14:07 readme.txt\r\n";

class ReconnectTest : public BollardTest
{
protected:
    // Answers the next site manager with Connect, recording which site it offered.
    void ConnectWithTheOfferedSite(QStringList& vOffered)
    {
        nsTest::HandleNextDialog(
            [&vOffered](QDialog& dlg)
            {
                auto* pList = nsDialogDriver::Control<QListWidget>(dlg, nsIds::SiteManager::kSiteList);
                ASSERT_NE(pList, nullptr);
                for (const QListWidgetItem* pItem : pList->selectedItems())
                    vOffered.append(pItem->text());
                nsDialogDriver::Click(dlg, nsIds::SiteManager::kConnect);
            });
        CMainFrame* pFrame = &Frame();
        QMetaObject::invokeMethod(
            pFrame, [pFrame] { pFrame->Actions().OnCommand(nsIds::kConnect); }, Qt::QueuedConnection);
        EXPECT_TRUE(nsTest::SpinUntil([&] { return !vOffered.isEmpty() && List().IsConnected(); }));
    }
};

TEST_F(ReconnectTest, ConnectAfterALostConnectionOffersTheSiteAndReturnsToTheFolderWhileItExists)
{
    const struct
    {
        const char* pszName;
        bool fFolderThere;
        const wchar_t* pszFolder;
        QStringList vRows;
    } kCases[] = {
        {"the folder is still there", true, L"/docs", {"readme.txt"}},
        {"the folder is gone", false, L"/", {"docs", "a.txt"}},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        // A site that sorts first, so that being offered is no accident of the order.
        CSiteRecord other = LoopbackSite(1);
        other.SetLabel(L"Another");
        ASSERT_TRUE(CSiteStore().SaveSite(L"Another", other));

        nsTest::CScriptedServer first;
        nsBollardTest::ScriptLogon(first);
        ScriptFolder(first, "/", kRoot);
        first.On("CWD /docs", "250 ok");
        ScriptFolder(first, "/docs", kDocs);
        // The server restarts under the user.
        first.Pause(300).Close();
        StoreSite(first.Port(), false);
        first.Start();
        Start();
        // The first time nothing has been used yet: the user picks the site.
        QStringList vOffered;
        nsTest::HandleNextDialog(
            [](QDialog& dlg)
            {
                auto* pList = nsDialogDriver::Control<QListWidget>(dlg, nsIds::SiteManager::kSiteList);
                ASSERT_NE(pList, nullptr);
                const auto vTest = pList->findItems(QStringLiteral("Test"), Qt::MatchExactly);
                ASSERT_EQ(vTest.size(), 1);
                pList->setCurrentItem(vTest.front(), QItemSelectionModel::ClearAndSelect);
                nsDialogDriver::Click(dlg, nsIds::SiteManager::kConnect);
            });
        ASSERT_TRUE(nsTest::SpinUntil([&] { return List().IsConnected(); }));
        Select({"docs"});
        PressKey(Qt::Key_Return);
        ASSERT_EQ(Connection().GetCurrentFolder(), L"/docs");
        ASSERT_TRUE(nsTest::SpinUntil([&] { return !List().IsConnected(); })) << "the loss is noticed";

        // The server is back (on another port here, as the site now says).
        nsTest::CScriptedServer second;
        nsBollardTest::ScriptLogon(second);
        if (c.fFolderThere)
        {
            second.On("CWD /docs", "250 ok");
            ScriptFolder(second, "/docs", kDocs);
        }
        else
        {
            second.On("CWD /docs", "550 No such directory.");
            ScriptFolder(second, "/", kRoot);
        }
        StoreSite(second.Port(), false);
        second.Start();
        const std::size_t nMessages = MessageTexts().size();
        ConnectWithTheOfferedSite(vOffered);

        EXPECT_EQ(vOffered, QStringList{"Test"});
        EXPECT_EQ(Connection().GetCurrentFolder(), c.pszFolder);
        EXPECT_EQ(View().FolderCombo().currentText(), QString::fromWCharArray(c.pszFolder));
        EXPECT_EQ(Rows(), c.vRows);
        // A folder that is gone is no error to tell.
        EXPECT_EQ(MessageTexts().size(), nMessages);
        EXPECT_TRUE(second.Errors().empty()) << ::testing::PrintToString(second.Errors());
        m_pApp.reset();
    }
}

TEST_F(ReconnectTest, ADisconnectOnPurposeStartsTheNextConnectionAfresh)
{
    nsTest::CScriptedServer first;
    nsBollardTest::ScriptLogon(first);
    ScriptFolder(first, "/", kRoot);
    first.On("CWD /docs", "250 ok");
    ScriptFolder(first, "/docs", kDocs);
    StoreSite(first.Port(), false);
    first.Start();
    StartConnected();
    Select({"docs"});
    PressKey(Qt::Key_Return);
    ASSERT_EQ(Connection().GetCurrentFolder(), L"/docs");
    Frame().Actions().OnCommand(nsIds::kDisconnect);

    nsTest::CScriptedServer second;
    nsBollardTest::ScriptLogon(second);
    ScriptFolder(second, "/", kRoot);
    StoreSite(second.Port(), false);
    second.Start();
    QStringList vOffered;
    ConnectWithTheOfferedSite(vOffered);
    EXPECT_EQ(Connection().GetCurrentFolder(), L"/");
    EXPECT_EQ(Rows(), (QStringList{"docs", "a.txt"}));
    EXPECT_TRUE(second.Errors().empty()) << ::testing::PrintToString(second.Errors());
}

} // namespace
