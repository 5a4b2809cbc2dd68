// Both programs, started as the desktop starts them, first remove the temporary copies that runs which ended
// without removing theirs (a crash, a kill) left behind; Bollard given a link keeps no password on its command line.

#include "platform/Shell.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{

namespace fs = std::filesystem;

// Starts strProgram with these variables set (on top of this process's) and these arguments, and kills it when it
// goes.
class CRunningProgram
{
public:
    CRunningProgram(const std::string& strProgram, const std::vector<std::string>& vSet,
                    std::vector<std::string> vArguments = {})
    {
        std::vector<std::string> vEnvironment;
        for (char** p = environ; *p != nullptr; ++p)
        {
            const std::string strEntry = *p;
            const std::string strName = strEntry.substr(0, strEntry.find('='));
            bool fReplaced = false;
            for (const std::string& strSet : vSet)
                fReplaced |= strSet.substr(0, strSet.find('=')) == strName;
            if (!fReplaced) vEnvironment.push_back(strEntry);
        }
        vEnvironment.insert(vEnvironment.end(), vSet.begin(), vSet.end());
        std::vector<char*> vEnv;
        for (std::string& str : vEnvironment)
            vEnv.push_back(str.data());
        vEnv.push_back(nullptr);
        vArguments.insert(vArguments.begin(), strProgram);
        std::vector<char*> vArgs;
        for (std::string& str : vArguments)
            vArgs.push_back(str.data());
        vArgs.push_back(nullptr);
        if (::posix_spawn(&m_pid, strProgram.c_str(), nullptr, nullptr, vArgs.data(), vEnv.data()) != 0) m_pid = -1;
    }
    ~CRunningProgram()
    {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        int nStatus = 0;
        ::waitpid(m_pid, &nStatus, 0);
    }
    CRunningProgram(const CRunningProgram&) = delete;
    CRunningProgram& operator=(const CRunningProgram&) = delete;

    bool IsStarted() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    bool HasEnded()
    {
        int nStatus = 0;
        if (m_pid <= 0 || ::waitpid(m_pid, &nStatus, WNOHANG) != m_pid) return false;
        m_pid = -1;
        return true;
    }

private:
    pid_t m_pid = -1;
};

TEST(StartUp, BothProgramsSweepTheCopiesOfEndedRuns)
{
    const struct
    {
        const char* pszProgram;
    } kCases[] = {{RAVELIN_CAPSTAN_BINARY}, {RAVELIN_BOLLARD_BINARY}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszProgram);
        QTemporaryDir base;
        ASSERT_TRUE(base.isValid());
        // The runtime folder decides where the private temporary folder lies.
        const QString strPrivate = nsShell::PrivateTempFolderBelow(base.path());
        ASSERT_FALSE(strPrivate.isEmpty());
        // A run that was killed: its folder is there, and nobody holds its lock.
        const fs::path orphan = fs::path(QFile::encodeName(strPrivate).toStdString()) / "run-999999-AbCdEf";
        fs::create_directories(orphan / "sub");
        std::ofstream(orphan / "sub" / "copy.txt") << "copy";

        const std::string strBase = QFile::encodeName(base.path()).toStdString();
        CRunningProgram program(c.pszProgram, {"XDG_RUNTIME_DIR=" + strBase, "QT_QPA_PLATFORM=offscreen",
                                               "RAVELIN_REGISTRY_FILE=" + strBase + "/registry"});
        ASSERT_TRUE(program.IsStarted());
        // The program then waits in its site manager; it is killed once the sweep is seen (or the wait is over).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (fs::exists(orphan) && !program.HasEnded() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(fs::exists(orphan));
    }
}

TEST(StartUp, ALinksPasswordLeavesBollardsCommandLineOnceRead)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const std::string strBase = QFile::encodeName(base.path()).toStdString();
    // Nothing listens on the discard port of loopback: the logon fails, and the program waits in its message.
    CRunningProgram program(
        RAVELIN_BOLLARD_BINARY,
        {"XDG_RUNTIME_DIR=" + strBase, "QT_QPA_PLATFORM=offscreen", "RAVELIN_REGISTRY_FILE=" + strBase + "/registry"},
        {"-style", "Fusion", "ftp://ann:pass%40word-in-argv@127.0.0.1:9/pub/"});
    ASSERT_TRUE(program.IsStarted());
    const std::string strFile = "/proc/" + std::to_string(program.Pid()) + "/cmdline";
    // What ps shows: the arguments, each ended by a NUL. The password is there until main has read it.
    const auto readCommandLine = [&]
    {
        std::ifstream file(strFile, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    };
    const std::string strMasked = "ftp://ann:*******************@127.0.0.1:9/pub/";
    std::string strLine;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!program.HasEnded() && std::chrono::steady_clock::now() < deadline)
    {
        strLine = readCommandLine();
        if (strLine.find(strMasked) != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(strLine.find("word-in-argv"), std::string::npos) << strLine;
    EXPECT_NE(strLine.find(std::string(1, '\0') + strMasked + std::string(1, '\0')), std::string::npos) << strLine;
}

} // namespace
