// Test entry point for code that needs a QApplication: widgets run on the offscreen platform.
#include "helpers/EventLoopWait.h"
#include "helpers/TempRegistry.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace
{

// A modal-window watcher that a test left waiting would take the next test's windows.
class CStopWatchersAfterEachTest : public ::testing::EmptyTestEventListener
{
    void OnTestEnd(const ::testing::TestInfo&) override { nsTest::StopModalWatchers(); }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Nor the user's keyring: no session bus, so no keyring answers and passwords stay in the records. The tests
    // of the keyring run their own bus (tests/keyring).
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ravelin-tests-have-no-session-bus");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new CStopWatchersAfterEachTest);
    // No test reads or writes the user's own registry, not even one that never asked for a registry of its own
    // (connecting reads the site's settings).
    CTempRegistry registry;
    return RUN_ALL_TESTS();
}
