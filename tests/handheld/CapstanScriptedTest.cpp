// Capstan's conversation with the server where the exact command lines matter, against the scripted server: the
// keep-alive after silence, the logoff when the window closes, a server that leaves on its own, and a listing that
// stalls while the window stays alive and Cancel ends it.

#include "CapstanFixture.h"

#include "connection/ServerCall.h"
#include "fixtures/ScriptedServer.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using namespace nsCapstanTest;

constexpr std::chrono::milliseconds kShortKeepAlive{100};
using Clock = std::chrono::steady_clock;
constexpr auto kNoFreeze = std::chrono::milliseconds(500);
constexpr auto kPromptly = std::chrono::milliseconds(1500);

// How long the UI thread goes without serving its events.
class CStallMeter
{
public:
    CStallMeter() : m_last(Clock::now())
    {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer,
                         [this]
                         {
                             const auto now = Clock::now();
                             m_longest = std::max(m_longest, now - m_last);
                             m_last = now;
                         });
        m_timer.start(5);
    }
    Clock::duration Longest() const { return std::max(m_longest, Clock::now() - m_last); }

private:
    QTimer m_timer;
    Clock::time_point m_last;
    Clock::duration m_longest{};
};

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

TEST_F(CapstanScriptedTest, KeepAliveGoesOnWhileTheFindDialogIsOpen)
{
    // The dialog may stay open a long time; only a search holds the connection.
    nsTest::CScriptedServer server;
    ScriptLogonAndListing(server);
    for (int i = 0; i < 50; ++i)
        server.On("PWD", "257 \"/\"");
    StartWith(server, true);
    bool fProbed = false;
    nsTest::HandleNextDialog(
        [&](QDialog& dlg)
        {
            EXPECT_EQ(dlg.objectName(), QString::number(nsIds::FindDlg::kTemplate.nHandheld));
            fProbed = nsTest::SpinUntil([&] { return !SentSinceConnect(server).empty(); });
        });
    ASSERT_TRUE(Command(nsIds::kEditFind));
    EXPECT_TRUE(fProbed);
    for (const std::string& strLine : SentSinceConnect(server))
        EXPECT_EQ(strLine, "PWD");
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

TEST_F(CapstanScriptedTest, AStalledListingKeepsTheWindowAliveAndCancelLeavesItConnected)
{
    nsTest::CScriptedServer server;
    server.Reply("220 hi")
        .On("USER ann", "331 pw")
        .On("PASS secret", "230 in")
        .On("FEAT", "500 not understood")
        .On("PWD", "257 \"/\"");
    const auto list = [&server](const std::string& strPath, const std::string& strLines)
    {
        server.Expect("PASV").ReplyPassive().AcceptData().On("LIST " + strPath, "150 ok");
        server.SendData(strLines);
    };
    const std::string strDocs = "-rw-r--r--   1 ann      ann             1 Mar 05 14:07 inner.txt\r\n";
    list("/", "drwxr-xr-x   2 ann      ann          4096 Mar 05 14:07 docs\r\n"
              "-rw-r--r--   1 ann      ann             1 Mar 05 14:07 a.txt\r\n");
    server.CloseData().Reply("226 done");
    // Opening docs: its listing sends a line and a half, then nothing more until the client aborts it.
    server.On("CWD /docs", "250 ok");
    list("/docs", strDocs + "-rw-r--r--   1 ann");
    server.Expect("ABOR").Reply("426 Transfer aborted.").Reply("226 ABOR command successful.");
    server.On("NOOP", "200 NOOP ok.");
    // Read again after the cancel: the connection is in step.
    server.On("CWD /docs", "250 ok");
    list("/docs", strDocs);
    server.CloseData().Reply("226 done");
    StartWith(server, false);
    ASSERT_EQ(Rows(Remote()), (QStringList{"docs", "a.txt"}));

    Clock::time_point cancelled{};
    bool fCancelClicked = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &watch,
                     [&]
                     {
                         QWidget* pModal = QApplication::activeModalWidget();
                         if (fCancelClicked || pModal == nullptr ||
                             pModal->objectName() != QString::fromLatin1(CServerCall::kDialogName))
                             return;
                         fCancelClicked = true;
                         cancelled = Clock::now();
                         nsDialogDriver::Click(*pModal, nsIds::kCancel);
                     });
    watch.start(20);
    Select(Remote(), {"docs"});
    const CStallMeter meter;
    QTest::keyClick(Remote().CurrentView(), Qt::Key_Return);
    watch.stop();
    ASSERT_TRUE(fCancelClicked);
    EXPECT_LT(Clock::now() - cancelled, kPromptly);
    EXPECT_LT(meter.Longest(), kNoFreeze);

    // Cancelled, not failed: no word of it, the window still connected, and the folder can be read.
    EXPECT_TRUE(MessageTexts().empty()) << MessageTexts().front().toStdString();
    EXPECT_TRUE(Connection().IsConnected());
    EXPECT_TRUE(Remote().IsConnected());
    EXPECT_TRUE(Enabled(nsIds::kDisconnect));
    View().RemoteFolderCombo().setCurrentIndex(View().RemoteFolderCombo().findText(QStringLiteral("/docs")));
    emit View().RemoteFolderCombo().activated(View().RemoteFolderCombo().currentIndex());
    EXPECT_EQ(Rows(Remote()), QStringList{"inner.txt"});
    EXPECT_TRUE(server.WaitDone());
    EXPECT_TRUE(server.Errors().empty()) << ::testing::PrintToString(server.Errors());
}

TEST_F(CapstanScriptedTest, AListingTheServerCutShortSaysSoAboveTheListUntilTheNextListing)
{
    nsTest::CScriptedServer server;
    server.Reply("220 hi")
        .On("USER ann", "331 pw")
        .On("PASS secret", "230 in")
        .On("FEAT", "500 not understood")
        .On("PWD", "257 \"/\"");
    const std::string strLines = "-rw-r--r--   1 ann      ann             1 Mar 05 14:07 a.txt\r\n";
    // pure-ftpd's words for a folder with more entries than it lists.
    server.Expect("PASV").ReplyPassive().AcceptData().On("LIST /", "150 ok");
    server.SendData(strLines).CloseData().Reply("226 Output truncated to 10000 matches");
    server.Expect("PASV").ReplyPassive().AcceptData().On("LIST /", "150 ok");
    server.SendData(strLines).CloseData().Reply("226 done");
    StartWith(server, false);
    ASSERT_EQ(Rows(Remote()), QStringList{"a.txt"});

    const QLabel& note = View().ListingNote();
    ASSERT_TRUE(note.isVisible());
    EXPECT_EQ(note.text(), QString::fromLatin1(CServerConnection::kListingCutShortText));
    // Between the folder's line and the list, not over either.
    EXPECT_LE(View().RemoteFolderCombo().geometry().bottom(), note.geometry().top());
    EXPECT_LE(note.geometry().bottom(), Remote().geometry().top());
    EXPECT_EQ(View().FocusedList(), &Remote());

    // The other pane's list is no cut-short listing.
    ShowPane(CCapstanView::kLocalPane);
    EXPECT_FALSE(note.isVisible());
    ShowPane(CCapstanView::kRemotePane);
    EXPECT_TRUE(note.isVisible());

    // Read again, whole: the note goes, and the list takes its place.
    ASSERT_TRUE(Command(ids::kRefresh));
    EXPECT_TRUE(server.WaitDone());
    EXPECT_FALSE(note.isVisible());
    EXPECT_EQ(Remote().geometry().top(), View().RemoteFolderCombo().geometry().bottom() + 3);
    EXPECT_TRUE(MessageTexts().empty());
}

} // namespace
