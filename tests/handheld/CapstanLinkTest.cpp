// Capstan's "Connect to Address...": the same addresses as Bollard's, in the handheld's prompt; a stored site of
// the same server and user lends its password, and the file the address names is selected in the server's pane.

#include "CapstanFixture.h"

#include <gtest/gtest.h>

namespace
{

using nsCapstanTest::CapstanTest;

TEST_F(CapstanTest, ConnectToAddressShowsTheServersPaneWithTheNamedFileSelected)
{
    StartServer();
    Start(false);
    ShowPane(CCapstanView::kLocalPane);
    ASSERT_TRUE(Enabled(nsIds::kConnectAddress));
    QString strShown;
    nsCapstanTest::AnswerTextPrompt(QStringLiteral("ann@127.0.0.1:%1/docs/readme.txt").arg(m_server.Port()), &strShown);
    ASSERT_TRUE(Command(nsIds::kConnectAddress));
    EXPECT_EQ(strShown, QStringLiteral("Connect to Address: "));
    ASSERT_TRUE(Remote().IsConnected());
    EXPECT_EQ(View().ShownPane(), CCapstanView::kRemotePane);
    EXPECT_EQ(Connection().GetCurrentFolder(), L"/docs");
    EXPECT_EQ(Selected(Remote()), QStringList{"readme.txt"});
    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Test (127.0.0.1:%1) - Ravelin FTP Client").arg(m_server.Port()));
    // The stored site's own: no password asked for, nothing offered to store.
    EXPECT_TRUE(MessageTexts().empty());
    EXPECT_FALSE(Enabled(nsIds::kConnectAddress));
}

} // namespace
