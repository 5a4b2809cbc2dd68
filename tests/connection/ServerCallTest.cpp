// Server calls from the UI thread (CServerCall, and CServerConnection's operations that use it) against slow and
// stalled scripted servers: the UI thread keeps serving its events, the busy dialog comes after a while, its
// Cancel (and Escape, and the close box) ends the call at once, and nothing the user does to the windows that were
// open reaches them meanwhile.

#include "connection/ServerCall.h"
#include "connection/ServerConnection.h"
#include "fixtures/ReportRecorder.h"
#include "fixtures/ScriptedServer.h"
#include "helpers/DialogDriver.h"
#include "helpers/EventLoopWait.h"
#include "helpers/LoopbackSite.h"
#include "platform/ControlIds.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

using nsTest::CReportRecorder;
using nsTest::CScriptedServer;
using Clock = std::chrono::steady_clock;

namespace
{

// "Does not hang" and "at once", generously: the calls below take a second or more, and a frozen UI thread would
// go that long without serving a single event.
constexpr auto kNoFreeze = std::chrono::milliseconds(500);
constexpr auto kPromptly = std::chrono::milliseconds(1500);

// How long the UI thread goes without serving its events: a timer that asks every 5 ms.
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
                             ++m_nTicks;
                         });
        m_timer.start(5);
    }
    Clock::duration Longest() const { return std::max(m_longest, Clock::now() - m_last); }
    int Ticks() const { return m_nTicks; }

private:
    QTimer m_timer;
    Clock::time_point m_last;
    Clock::duration m_longest{};
    int m_nTicks = 0;
};

// What the busy dialog showed when it came.
struct CSeenDialog
{
    bool fSeen = false;
    QString strName, strTitle, strText;
    bool fModal = false;
};

void WatchForBusyDialog(CSeenDialog& seen, std::optional<nsDialogDriver::EEnd> end = std::nullopt,
                        Clock::time_point* pEnded = nullptr)
{
    nsTest::HandleNextModal(
        [&seen, end, pEnded](QWidget& modal)
        {
            seen.fSeen = true;
            seen.strName = modal.objectName();
            seen.strTitle = modal.windowTitle();
            if (const auto* pLabel = modal.findChild<QLabel*>()) seen.strText = pLabel->text();
            seen.fModal = modal.isModal();
            if (!end) return; // it closes when the call returns
            if (pEnded) *pEnded = Clock::now();
            nsDialogDriver::EndDialog(modal, *end);
        });
}

// A connection logged on to a scripted server whose home is /home/ann; each test adds its steps.
class ServerCall : public ::testing::Test
{
protected:
    ServerCall()
    {
        m_server.Reply("220 hi")
            .On("USER ann", "331 pw")
            .On("PASS secret", "230 in")
            .On("FEAT", "500 not understood")
            .On("PWD", "257 \"/home/ann\"");
    }
    void Go(int nTimeoutSec = 5)
    {
        m_server.Start();
        CSiteRecord site = LoopbackSite(m_server.Port());
        site.SetTimeout(static_cast<std::uint32_t>(nTimeoutSec));
        ASSERT_TRUE(m_connection.Connect(site));
        m_report.Clear();
    }
    // The listing's opening; the data follows in the test.
    void OpenListing()
    {
        m_server.Expect("PASV").ReplyPassive().AcceptData().On("LIST /home/ann", "150 here it comes");
    }
    static std::string Lines(int nFrom, int nCount)
    {
        std::string str;
        for (int n = nFrom; n < nFrom + nCount; ++n)
            str += "-rw-r--r--   1 ann      ann          1024 Mar 05 14:07 file" + std::to_string(n) + ".txt\r\n";
        return str;
    }

    CReportRecorder m_report;
    CScriptedServer m_server;
    CServerConnection m_connection;
};

TEST_F(ServerCall, SlowListingKeepsTheWindowAliveAndShowsWhatIsGoingOn)
{
    OpenListing();
    for (int n = 0; n < 4; ++n)
        m_server.SendData(Lines(n * 10, 10)).Pause(400);
    m_server.CloseData().Reply("226 done");
    Go();
    CSeenDialog seen;
    WatchForBusyDialog(seen);
    const CStallMeter meter;
    const auto start = Clock::now();
    EXPECT_TRUE(m_connection.ReadListing());
    EXPECT_GT(Clock::now() - start, CServerCall::kShowDelay);
    EXPECT_LT(meter.Longest(), kNoFreeze);
    EXPECT_EQ(m_connection.GetListing().size(), 40u);
    EXPECT_TRUE(seen.fSeen);
    EXPECT_EQ(seen.strName, QString::fromLatin1(CServerCall::kDialogName));
    EXPECT_EQ(seen.strTitle, QStringLiteral("Please wait"));
    EXPECT_EQ(seen.strText, QStringLiteral("Reading the folder..."));
    EXPECT_TRUE(seen.fModal);
    // Gone with the call.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(CServerCall::IsRunning());
    EXPECT_TRUE(m_report.Errors().empty()) << ::testing::PrintToString(m_report.Errors());
}

// A listing that comes slowly shows, under "Reading the folder...", how many entries have come so far and at what
// rate, and the count grows while the server sends.
TEST_F(ServerCall, SlowListingCountsTheEntriesReadSoFar)
{
    OpenListing();
    for (int n = 0; n < 6; ++n)
        m_server.SendData(Lines(n * 10, 10)).Pause(300);
    m_server.CloseData().Reply("226 done");
    Go();
    std::vector<QString> vCounts;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout,
                     [&]
                     {
                         QWidget* pModal = QApplication::activeModalWidget();
                         const auto* pCount =
                             pModal != nullptr
                                 ? pModal->findChild<QLabel*>(QString::fromLatin1(CServerCall::kCountName))
                                 : nullptr;
                         if (pCount != nullptr && (vCounts.empty() || vCounts.back() != pCount->text()))
                             vCounts.push_back(pCount->text());
                     });
    poll.start(20);
    EXPECT_TRUE(m_connection.ReadListing());
    poll.stop();
    EXPECT_EQ(m_connection.GetListing().size(), 60u);
    ASSERT_GE(vCounts.size(), 2u) << "the count moves while the listing comes";
    const QRegularExpression pattern(QStringLiteral("^(\\d+) entries read(, (\\d+) a second)?$"));
    int nLast = -1;
    bool fRate = false;
    for (const QString& strCount : vCounts)
    {
        const QRegularExpressionMatch match = pattern.match(strCount);
        ASSERT_TRUE(match.hasMatch()) << strCount.toStdString();
        const int nCount = match.captured(1).toInt();
        EXPECT_GE(nCount, nLast);
        EXPECT_LE(nCount, 60);
        nLast = nCount;
        fRate = fRate || match.hasCaptured(3);
    }
    EXPECT_GT(nLast, 0);
    EXPECT_TRUE(fRate) << "after a second, the rate too";
}

// Disconnect from a server that has hung up meanwhile (the window has not noticed yet) says nothing: the user is
// leaving it anyway. A server that answers the QUIT with a refusal is still heard.
TEST(ServerCallDisconnect, AServerThatHasGoneIsNoNewsARefusedQuitIs)
{
    const struct
    {
        const char* pszName;
        bool fGone;
        bool fError;
    } kCases[] = {
        {"the server hung up", true, false},
        {"the server refused the QUIT", false, true},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        CScriptedServer server;
        server.Reply("220 hi").On("USER ann", "331 pw").On("PASS secret", "230 in").On("FEAT", "500 not understood");
        server.On("PWD", "257 \"/home/ann\"");
        if (c.fGone)
            server.Close();
        else
            server.On("QUIT", "500 not today").Close();
        server.Start();
        CServerConnection connection;
        ASSERT_TRUE(connection.Connect(LoopbackSite(server.Port())));
        ASSERT_TRUE(server.WaitDone());
        CReportRecorder report;
        connection.Disconnect();
        EXPECT_FALSE(connection.IsConnected());
        EXPECT_EQ(report.Errors().empty(), !c.fError) << ::testing::PrintToString(report.Errors());
    }
}

// Cancel, Escape and the close box of the busy dialog, on a server that has stopped sending in the middle of a
// listing: the listing ends at once, aborted, and the connection is in step for the next command.
class CancelOfAStalledListing : public ServerCall, public ::testing::WithParamInterface<nsDialogDriver::EEnd>
{
};

TEST_P(CancelOfAStalledListing, EndsItAtOnceAndKeepsTheConnection)
{
    OpenListing();
    m_server.SendData(Lines(0, 3) + "-rw-r--r--   1 ann");
    m_server.Expect("ABOR").Reply("426 Transfer aborted.").Reply("226 ABOR command successful.");
    m_server.On("NOOP", "200 NOOP ok.");
    m_server.On("CWD /pub", "250 ok");
    Go(30);
    CSeenDialog seen;
    Clock::time_point cancelled{};
    WatchForBusyDialog(seen, GetParam(), &cancelled);
    EXPECT_FALSE(m_connection.ReadListing());
    ASSERT_TRUE(seen.fSeen);
    EXPECT_LT(Clock::now() - cancelled, kPromptly);
    EXPECT_TRUE(m_connection.GetListing().empty());
    EXPECT_TRUE(m_report.Errors().empty()) << ::testing::PrintToString(m_report.Errors());
    ASSERT_FALSE(m_report.Replies().empty());
    EXPECT_EQ(m_report.Replies().back(), L"Cancelled.");
    ASSERT_TRUE(m_connection.IsConnected());
    EXPECT_TRUE(m_connection.ChangeFolder(L"/pub"));
    EXPECT_TRUE(m_server.WaitDone());
    EXPECT_TRUE(m_server.Errors().empty()) << ::testing::PrintToString(m_server.Errors());
}

INSTANTIATE_TEST_SUITE_P(Ends, CancelOfAStalledListing,
                         ::testing::Values(nsDialogDriver::EEnd::CancelButton, nsDialogDriver::EEnd::EscapeKey,
                                           nsDialogDriver::EEnd::CloseBox),
                         [](const auto& info)
                         {
                             switch (info.param)
                             {
                             case nsDialogDriver::EEnd::CancelButton:
                                 return std::string("cancel_button");
                             case nsDialogDriver::EEnd::EscapeKey:
                                 return std::string("escape");
                             default:
                                 return std::string("close_box");
                             }
                         });

TEST(ServerCallLogon, CancelledLogonToASilentServerLeavesNothingConnectedAndNoError)
{
    CReportRecorder report;
    CScriptedServer server;
    server.Pause(5000).Start();
    CServerConnection connection;
    CSeenDialog seen;
    Clock::time_point cancelled{};
    WatchForBusyDialog(seen, nsDialogDriver::EEnd::CancelButton, &cancelled);
    CSiteRecord site = LoopbackSite(server.Port());
    site.SetTimeout(30);
    EXPECT_FALSE(connection.Connect(site));
    ASSERT_TRUE(seen.fSeen);
    EXPECT_LT(Clock::now() - cancelled, kPromptly);
    EXPECT_EQ(seen.strText, QStringLiteral("Connecting to 127.0.0.1..."));
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_EQ(connection.GetSite().GetLabel(), L"") << "no site was taken";
    EXPECT_TRUE(report.Errors().empty()) << ::testing::PrintToString(report.Errors());
    // The status line tells why nothing is connected.
    ASSERT_FALSE(report.Replies().empty());
    EXPECT_EQ(report.Replies().back().rfind(L"Cancelled.", 0), 0u);
}

TEST_F(ServerCall, KeepAliveToAServerThatDoesNotAnswerNeitherFreezesNorMeetsAWorker)
{
    m_server.Expect("PWD").Pause(3000);
    Go(1);
    std::atomic<bool> fHeldWhileConnected{false};
    std::atomic<bool> fHeld{false};
    std::thread worker;
    // A worker that takes the connection while the probe is out waits for the probe's end (here its time-out,
    // which drops the connection).
    QTimer::singleShot(200,
                       [&]
                       {
                           worker = std::thread(
                               [&]
                               {
                                   const CConnectionOwner::CHold hold = m_connection.Owner().TakeWaiting(
                                       CConnectionOwner::EHolder::Job, std::chrono::seconds(10));
                                   fHeldWhileConnected = m_connection.IsConnected();
                                   fHeld = true;
                               });
                       });
    const CStallMeter meter;
    m_connection.KeepAlive();
    EXPECT_LT(meter.Longest(), kNoFreeze);
    ASSERT_TRUE(nsTest::SpinUntil([&] { return fHeld.load(); }));
    worker.join();
    EXPECT_FALSE(fHeldWhileConnected);
    EXPECT_FALSE(m_connection.IsConnected());
    EXPECT_TRUE(m_report.Errors().empty()) << "a probe tells nobody";
}

TEST(ServerCallInput, WindowsOpenBeforeTheCallGetNoInputAndStayOpen)
{
    QWidget window;
    auto* pButton = new QPushButton(QStringLiteral("Press"), &window);
    int nClicks = 0;
    QObject::connect(pButton, &QPushButton::clicked, [&] { ++nClicks; });
    window.show();
    nsFTP::CFTPClient engine(std::make_unique<nsSocket::CBlockingSocket>());

    std::optional<CServerCall::EOutcome> nested;
    int nNestedCalls = 0;
    QTimer::singleShot(100,
                       [&]
                       {
                           nsDialogDriver::PressKey(*pButton, Qt::Key_Space);
                           const QPoint pt = pButton->rect().center();
                           for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
                           {
                               QMouseEvent event(type, pt, pButton->mapToGlobal(pt), Qt::LeftButton,
                                                 type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                                 Qt::NoModifier);
                               QApplication::sendEvent(pButton, &event);
                           }
                           window.close();
                           // One call at a time: another one started now does not run.
                           nested = CServerCall::Run(engine, QStringLiteral("Nested"), [&] { ++nNestedCalls; });
                       });
    int nCalls = 0;
    EXPECT_EQ(CServerCall::Run(engine, QStringLiteral("Sleeping..."),
                               [&]
                               {
                                   std::this_thread::sleep_for(std::chrono::milliseconds(400));
                                   ++nCalls;
                               }),
              CServerCall::EOutcome::Completed);
    EXPECT_EQ(nCalls, 1);
    EXPECT_EQ(nClicks, 0);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(nested, CServerCall::EOutcome::Cancelled);
    EXPECT_EQ(nNestedCalls, 0);
    EXPECT_EQ(engine.GetCancelSignal(), nullptr) << "the call's cancel is gone with it";

    // Afterwards the window is the user's again.
    pButton->click();
    EXPECT_EQ(nClicks, 1);
}

} // namespace
