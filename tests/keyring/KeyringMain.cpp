// Test entry point of the keyring's tests. Started plainly, the executable makes a private home (HOME and the XDG
// folders in a fresh temporary folder, where the keyring file goes), starts itself again under dbus-run-session on
// a private session bus (session-bus.conf) and removes the folder when that has ended. Inside, the tests start the
// keyring daemon as they need it (KeyringDaemon.h); the main stops it at the end. The user's own bus, keyring and
// settings are never touched.

#include "KeyringDaemon.h"

#include "helpers/EventLoopWait.h"
#include "helpers/TempRegistry.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

constexpr const char* kSessionVariable = "RAVELIN_KEYRING_TEST_HOME";
// Far beyond what the tests take; only a test that hangs despite its own bounds meets it.
constexpr auto kSessionLimit = std::chrono::minutes(10);

class CStopWatchersAfterEachTest : public ::testing::EmptyTestEventListener
{
    void OnTestEnd(const ::testing::TestInfo&) override { nsTest::StopModalWatchers(); }
};

volatile std::sig_atomic_t g_nStopSignal = 0;

void OnStopSignal(int nSignal)
{
    g_nStopSignal = nSignal;
}

int RunInPrivateSession(char** argv)
{
    std::string strFolder = (std::filesystem::temp_directory_path() / "ravelin-keyring-XXXXXX").string();
    if (::mkdtemp(strFolder.data()) == nullptr)
    {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string strHome = strFolder + "/home";
    const std::string strRuntime = strFolder + "/runtime";
    for (const std::string& str : {strHome, strHome + "/.local", strHome + "/.local/share", strHome + "/.config",
                                   strHome + "/.cache", strRuntime})
        ::mkdir(str.c_str(), 0700);
    ::setenv("HOME", strHome.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (strHome + "/.local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (strHome + "/.config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (strHome + "/.cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", strRuntime.c_str(), 1);
    ::setenv(kSessionVariable, strHome.c_str(), 1);
    // Nothing of the desktop the tests run on: no display to prompt on, and QtKeychain chooses the Secret Service
    // rather than a wallet of the desktop it sees.
    for (const char* pszName : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP",
                                "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_KEYRING_CONTROL", "XDG_SESSION_TYPE"})
        ::unsetenv(pszName);

    std::vector<std::string> vArguments{"dbus-run-session", std::string("--config-file=") + RAVELIN_KEYRING_BUS_CONFIG,
                                        "--", std::filesystem::read_symlink("/proc/self/exe").string()};
    for (char** ppsz = argv + 1; *ppsz != nullptr; ++ppsz)
        vArguments.emplace_back(*ppsz);
    std::vector<char*> vArgv;
    for (std::string& str : vArguments)
        vArgv.push_back(str.data());
    vArgv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0)
    {
        // A group of its own: the bus, the keyring and the tests end together when it is stopped.
        ::setpgid(0, 0);
        ::execvp(vArgv[0], vArgv.data());
        std::perror("dbus-run-session (Debian: dbus-daemon)");
        ::_exit(127);
    }
    // Interrupted (Ctrl+C, a time-out of the caller): the session ends first, so the private home can go.
    for (int nSignal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(nSignal, OnStopSignal);
    int nStatus = 0;
    bool fEnded = false;
    const auto tEnd = std::chrono::steady_clock::now() + kSessionLimit;
    while (pid > 0 && std::chrono::steady_clock::now() < tEnd && g_nStopSignal == 0)
    {
        if (::waitpid(pid, &nStatus, WNOHANG) == pid)
        {
            fEnded = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (pid > 0 && !fEnded)
    {
        if (g_nStopSignal == 0) std::fprintf(stderr, "the keyring's tests did not end in time\n");
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, &nStatus, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(strFolder, ec);
    if (!fEnded) return 1;
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (std::getenv(kSessionVariable) == nullptr) return RunInPrivateSession(argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new CStopWatchersAfterEachTest);
    CTempRegistry registry;
    nsKeyringTest::CKeyringDaemon daemon;
    const int nResult = RUN_ALL_TESTS();
    daemon.Stop();
    return nResult;
}
