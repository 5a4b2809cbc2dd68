// The whole program against a slow scripted server: connecting from the site manager and reading a folder keep
// the window painting; while a call runs, the user's commands (keys, the close box) do not reach the connection;
// the busy dialog's Cancel ends a stalled listing at once and leaves the window connected.

#include "BollardFixture.h"

#include "connection/ServerCall.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>

namespace
{

using nsBollardTest::BollardTest;
using Clock = std::chrono::steady_clock;
namespace ids = nsIds::Desktop;

constexpr auto kNoFreeze = std::chrono::milliseconds(500);
constexpr auto kPromptly = std::chrono::milliseconds(1500);
const QString kDeleteQuestion = QStringLiteral("Are you sure you want to delete the selected items?");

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

class BollardSlowServerTest : public BollardTest
{
protected:
    // The busy dialog of the call under way, when it shows.
    static QWidget* BusyDialog()
    {
        QWidget* pModal = QApplication::activeModalWidget();
        return pModal != nullptr && pModal->objectName() == QString::fromLatin1(CServerCall::kDialogName) ? pModal
                                                                                                          : nullptr;
    }
    int DeleteQuestions() const
    {
        int n = 0;
        for (const QString& strText : MessageTexts())
            n += strText.startsWith(kDeleteQuestion); // the names it deletes follow
        return n;
    }
};

TEST_F(BollardSlowServerTest, SlowLogonFromTheSiteManagerKeepsTheWindowAlive)
{
    nsTest::CScriptedServer server;
    // A greeting that takes its time, a byte every 40 ms: about two seconds, well within the time-out.
    server.Trickle("220 Welcome, this server is slow\r\n", 60);
    server.On("USER ann", "331 pw").On("PASS secret", "230 in").On("FEAT", "500 no").On("PWD", "257 \"/\"");
    nsBollardTest::ScriptListing(server);
    StoreSite(server.Port(), false);
    server.Start();
    Start();
    bool fBusyShown = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] { fBusyShown |= BusyDialog() != nullptr; });
    watch.start(20);
    const CStallMeter meter;
    EXPECT_EQ(AnswerSiteManager(true), QStringLiteral("Site Manager"));
    EXPECT_LT(meter.Longest(), kNoFreeze);
    EXPECT_TRUE(fBusyShown);
    EXPECT_EQ(Rows(), (QStringList{"docs", "a.txt", "b.log"}));
    EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(BollardSlowServerTest, StalledRefreshKeepsCommandsAwayAndCancelLeavesTheWindowConnected)
{
    nsTest::CScriptedServer server;
    nsBollardTest::ScriptLogon(server);
    nsBollardTest::ScriptListing(server);
    // F5: the server sends a line and a half, then nothing more.
    server.Expect("PASV").ReplyPassive().AcceptData().On("LIST /", "150 ok");
    server.SendData("-rw-r--r--   1 ann      ann             1 Mar 05 14:07 a.txt\r\n-rw-r--r--   1 ann");
    server.Expect("ABOR").Reply("426 Transfer aborted.").Reply("226 ABOR command successful.");
    server.On("NOOP", "200 NOOP ok.");
    nsBollardTest::ScriptListing(server);
    // Ctrl+D after it all, answered OK.
    server.On("DELE /a.txt", "250 Deleted.");
    nsBollardTest::ScriptListing(server);
    StoreSite(server.Port(), false);
    server.Start();
    StartConnected();
    ASSERT_EQ(Rows(), (QStringList{"docs", "a.txt", "b.log"}));
    Select({QStringLiteral("a.txt")});
    ASSERT_TRUE(Action(ids::kDelete).isEnabled());
    // Window shortcuts need the active window.
    Frame().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));

    // During the call: Ctrl+D and the close box, before the busy dialog shows; then Cancel in it.
    bool fFrameStayed = false;
    QTimer::singleShot(100,
                       [&]
                       {
                           QTest::keyClick(&Frame(), Qt::Key_D, Qt::ControlModifier);
                           Frame().close();
                           fFrameStayed = Frame().isVisible();
                       });
    Clock::time_point cancelled{};
    bool fCancelClicked = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &watch,
                     [&]
                     {
                         QWidget* pBusy = BusyDialog();
                         if (pBusy == nullptr || fCancelClicked) return;
                         fCancelClicked = true;
                         cancelled = Clock::now();
                         nsDialogDriver::Click(*pBusy, nsIds::kCancel);
                     });
    watch.start(20);
    const CStallMeter meter;
    PressKey(Qt::Key_F5);
    watch.stop();
    ASSERT_TRUE(fCancelClicked);
    EXPECT_LT(Clock::now() - cancelled, kPromptly);
    EXPECT_LT(meter.Longest(), kNoFreeze);
    EXPECT_TRUE(fFrameStayed);
    EXPECT_EQ(DeleteQuestions(), 0);

    // Cancelled, not failed: no word of it, the connection in step, the window connected.
    EXPECT_TRUE(MessageTexts().empty()) << MessageTexts().front().toStdString();
    EXPECT_TRUE(List().IsConnected());
    EXPECT_TRUE(Connection().IsConnected());
    EXPECT_TRUE(Action(nsIds::kDisconnect).isEnabled());
    PressKey(Qt::Key_F5);
    EXPECT_EQ(Rows(), (QStringList{"docs", "a.txt", "b.log"}));

    // The same key after the call is the user's again.
    Select({QStringLiteral("a.txt")});
    // The offscreen platform has no window manager to give the activation back after the dialog.
    Frame().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
    QTest::keyClick(&Frame(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(DeleteQuestions(), 1);
    EXPECT_TRUE(server.WaitDone());
    EXPECT_TRUE(server.Errors().empty()) << ::testing::PrintToString(server.Errors());
}

} // namespace
