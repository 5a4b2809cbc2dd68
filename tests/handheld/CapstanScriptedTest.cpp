// Capstan's conversation with the server where the exact command lines matter, against the scripted server: the
// keep-alive after silence, the logoff when the window closes, and a server that leaves on its own.

#include "CapstanFixture.h"

#include "fixtures/ScriptedServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using namespace nsCapstanTest;

constexpr std::chrono::milliseconds kShortKeepAlive{100};

void ScriptLogonAndListing(nsTest::CScriptedServer& server)
{
    server.Reply("220 hi")
        .On("USER ann", "331 pw")
        .On("PASS secret", "230 in")
        .On("FEAT", "500 not understood")
        .On("PWD", "257 \"/\"");
    server.Expect("PASV").ReplyPassive().AcceptData().On("LIST /", "150 ok");
    server.SendData("-rw-r--r--   1 ann      ann             1 Mar 05 14:07 a.txt\r\n");
    server.CloseData().Reply("226 done");
}

class CapstanScriptedTest : public CapstanTest
{
protected:
    // fKeepAlive: the site asks for the keep-alive, which then probes after kShortKeepAlive of silence.
    void StartWith(nsTest::CScriptedServer& server, bool fKeepAlive)
    {
        StoreSite(server.Port(), fKeepAlive);
        server.Start();
        Start(true, kShortKeepAlive);
        m_nAfterConnect = server.Received().size();
    }
    std::vector<std::string> SentSinceConnect(const nsTest::CScriptedServer& server) const
    {
        const auto v = server.Received();
        return {v.begin() + static_cast<std::ptrdiff_t>(std::min(m_nAfterConnect, v.size())), v.end()};
    }

    std::size_t m_nAfterConnect = 0;
};

TEST_F(CapstanScriptedTest, KeepAliveProbesAfterSilenceAndClosingTheWindowLogsOut)
{
    nsTest::CScriptedServer server;
    ScriptLogonAndListing(server);
    for (int i = 0; i < 50; ++i)
        server.On("PWD", "257 \"/\"");
    StartWith(server, true);
    ASSERT_EQ(Rows(Remote()), QStringList{"a.txt"});

    // The probe comes with the local pane shown as well.
    ShowPane(CCapstanView::kLocalPane);
    ASSERT_TRUE(nsTest::SpinUntil([&] { return !SentSinceConnect(server).empty(); }));
    for (const std::string& strLine : SentSinceConnect(server))
        EXPECT_EQ(strLine, "PWD");

    const std::size_t nProbes = SentSinceConnect(server).size();
    Frame().close();
    EXPECT_TRUE(server.WaitClientClosed());
    const std::vector<std::string> vSent = SentSinceConnect(server);
    ASSERT_GT(vSent.size(), nProbes);
    EXPECT_EQ(vSent.back(), "QUIT");
    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Disconnected - Ravelin FTP Client"));
    EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(CapstanScriptedTest, AServerThatLeavesIsToldOnceAndTheRemotePaneGoesDisconnected)
{
    nsTest::CScriptedServer server;
    ScriptLogonAndListing(server);
    server.Pause(300).Reply("421 Timeout.").Close();
    StartWith(server, false);
    ASSERT_TRUE(Remote().IsConnected());
    EXPECT_TRUE(nsTest::SpinUntil([&] { return !Remote().IsConnected(); }));

    nsTest::SpinUntil([] { return false; }, CCapstanView::kWatchInterval * 3);
    EXPECT_EQ(MessageTexts(), std::vector<QString>{QStringLiteral("421 Timeout.")});
    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Disconnected - Ravelin FTP Client"));
    EXPECT_EQ(Remote().GetItemCount(), 0);
    EXPECT_EQ(View().RemoteFolderCombo().count(), 0);
    EXPECT_TRUE(Enabled(nsIds::kConnect));
    EXPECT_FALSE(Enabled(nsIds::kDisconnect));
}

} // namespace
