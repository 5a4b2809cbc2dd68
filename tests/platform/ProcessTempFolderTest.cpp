// The process's own folder for temporary copies: made and locked on first use, removed at the end, and swept at
// the next start when a crash or a kill left it behind.

#include "platform/ProcessTempFolder.h"
#include "platform/Shell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

std::set<std::string> Entries(const std::string& strFolder)
{
    std::set<std::string> set;
    for (const auto& entry : fs::directory_iterator(strFolder))
        set.insert(entry.path().filename().string());
    return set;
}

class ProcessTempFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_base.isValid());
        m_strPrivate = QFile::encodeName(nsShell::PrivateTempFolderBelow(m_base.path())).toStdString();
        ASSERT_FALSE(m_strPrivate.empty());
    }

    QTemporaryDir m_base;
    std::string m_strPrivate;
};

TEST_F(ProcessTempFolder, IsMadeLockedAndRemovedWithItsContent)
{
    std::string strPath;
    {
        const CProcessTempFolder folder(m_strPrivate);
        ASSERT_TRUE(folder.IsValid());
        strPath = folder.Path();
        EXPECT_TRUE(std::regex_match(
            strPath, std::regex(m_strPrivate + "/run-" + std::to_string(::getpid()) + "-[A-Za-z0-9]{6}")))
            << strPath;
        struct stat st
        {
        };
        ASSERT_EQ(::lstat(strPath.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        std::ofstream(strPath + "/copy.txt") << "copy";
        fs::create_directories(strPath + "/sub/deeper");
        // Held by this process: a sweep leaves it.
        EXPECT_EQ(CProcessTempFolder::SweepOrphans(m_strPrivate), 0);
        EXPECT_TRUE(folder.IsIntact());
        EXPECT_TRUE(fs::exists(strPath + "/copy.txt"));
    }
    EXPECT_FALSE(fs::exists(strPath));
    EXPECT_TRUE(Entries(m_strPrivate).empty());
}

// Folders of ended processes go; those of running ones, links, and anything else stay.
TEST_F(ProcessTempFolder, SweepRemovesWhatEndedProcessesLeftOnly)
{
    // A run that crashed: its process made the folder and ended without removing it.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        CProcessTempFolder* pFolder = new CProcessTempFolder(m_strPrivate);
        const bool fOk = pFolder->IsValid() && ::mkdir((pFolder->Path() + "/left").c_str(), 0700) == 0;
        ::_exit(fOk ? 0 : 1);
    }
    int nStatus = 0;
    ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
    const std::string strCrashed = "run-" + std::to_string(pid);

    // A running copy of the program: its folder is locked (here through a descriptor of this test).
    const std::string strRunning = m_strPrivate + "/run-999999-abcdef";
    ASSERT_EQ(::mkdir(strRunning.c_str(), 0700), 0);
    const int fdRunning = ::open(strRunning.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(fdRunning, LOCK_EX), 0);
    // One that died while setting its folder up, long ago, and one setting it up right now.
    ASSERT_EQ(::mkdir((m_strPrivate + "/.new-1-old000").c_str(), 0700), 0);
    const timespec old[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (m_strPrivate + "/.new-1-old000").c_str(), old, 0), 0);
    ASSERT_EQ(::mkdir((m_strPrivate + "/.new-2-now000").c_str(), 0700), 0);
    // A link by the folders' name must not lead the sweep elsewhere; other entries are not its business.
    const std::string strElsewhere = QFile::encodeName(m_base.path()).toStdString() + "/elsewhere";
    ASSERT_EQ(::mkdir(strElsewhere.c_str(), 0700), 0);
    std::ofstream(strElsewhere + "/keep") << "keep";
    ASSERT_EQ(::symlink(strElsewhere.c_str(), (m_strPrivate + "/run-1-link00").c_str()), 0);
    std::ofstream(m_strPrivate + "/an-old-copy.txt") << "x";

    const std::set<std::string> setBefore = Entries(m_strPrivate);
    ASSERT_EQ(std::count_if(setBefore.begin(), setBefore.end(),
                            [&](const std::string& str) { return str.rfind(strCrashed + "-", 0) == 0; }),
              1);
    EXPECT_EQ(CProcessTempFolder::SweepOrphans(m_strPrivate), 2);
    EXPECT_EQ(Entries(m_strPrivate),
              (std::set<std::string>{".new-2-now000", "an-old-copy.txt", "run-1-link00", "run-999999-abcdef"}));
    EXPECT_TRUE(fs::exists(strElsewhere + "/keep"));

    // Once that copy of the program has ended too, its folder goes at the next sweep, unless what looks at it
    // first (to keep what the user still needs) says no: then it waits for a later start.
    ::close(fdRunning);
    std::vector<std::string> vSeen;
    const auto fnKeep = [&](const std::string& strFolder)
    {
        vSeen.push_back(strFolder);
        return false;
    };
    EXPECT_EQ(CProcessTempFolder::SweepOrphans(m_strPrivate, fnKeep), 0);
    EXPECT_EQ(vSeen, std::vector<std::string>{strRunning});
    EXPECT_TRUE(fs::exists(strRunning));
    EXPECT_EQ(CProcessTempFolder::SweepOrphans(m_strPrivate), 1);
    EXPECT_FALSE(fs::exists(strRunning));
}

// Restores XDG_RUNTIME_DIR when it goes.
class CRuntimeDir
{
public:
    explicit CRuntimeDir(const QString& strValue) : m_fHad(qEnvironmentVariableIsSet(kName)), m_old(qgetenv(kName))
    {
        qputenv(kName, QFile::encodeName(strValue));
    }
    ~CRuntimeDir()
    {
        if (m_fHad)
            qputenv(kName, m_old);
        else
            qunsetenv(kName);
    }
    CRuntimeDir(const CRuntimeDir&) = delete;
    CRuntimeDir& operator=(const CRuntimeDir&) = delete;

private:
    static constexpr const char* kName = "XDG_RUNTIME_DIR";
    bool m_fHad;
    QByteArray m_old;
};

TEST_F(ProcessTempFolder, OneFolderPerProcessBelowThePrivateFolder)
{
    const CRuntimeDir runtime(m_base.path());
    const QString strFolder = nsShell::ProcessTempFolder();
    ASSERT_FALSE(strFolder.isEmpty());
    EXPECT_EQ(QFileInfo(strFolder).absolutePath(), nsShell::PrivateTempFolder());
    EXPECT_EQ(nsShell::ProcessTempFolder(), strFolder);
    // A sweep at start leaves the running process's own folder alone.
    nsShell::SweepTempFolders();
    EXPECT_TRUE(QFileInfo(strFolder).isDir());
    // Removed behind its back (a cleaner of the temporary folder): the next use makes a new one.
    ASSERT_TRUE(QDir(strFolder).removeRecursively());
    const QString strNew = nsShell::ProcessTempFolder();
    EXPECT_FALSE(strNew.isEmpty());
    EXPECT_NE(strNew, strFolder);
    EXPECT_TRUE(QFileInfo(strNew).isDir());
}

// The end of the program removes the folder; a process that is killed leaves it for the next sweep. A child
// process (forked, as programs are started) never takes its parent's folder with it.
TEST_F(ProcessTempFolder, GoesWhenTheProgramEnds)
{
    const CRuntimeDir runtime(m_base.path());
    const QString strParent = nsShell::ProcessTempFolder();
    ASSERT_FALSE(strParent.isEmpty());
    const std::string strParentName = QFile::encodeName(QFileInfo(strParent).fileName()).toStdString();
    for (const bool fKilled : {false, true})
    {
        SCOPED_TRACE(fKilled ? "killed" : "ended");
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            const QString strFolder = nsShell::ProcessTempFolder();
            if (strFolder.isEmpty() || !QFile(strFolder + QStringLiteral("/copy.txt")).open(QIODevice::WriteOnly))
                ::_exit(1);
            if (fKilled) ::raise(SIGKILL);
            std::exit(0); // as main() returning: the process's objects go
        }
        int nStatus = 0;
        ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
        if (fKilled)
        {
            ASSERT_TRUE(WIFSIGNALED(nStatus));
            EXPECT_EQ(Entries(m_strPrivate).size(), 2u);
            EXPECT_EQ(CProcessTempFolder::SweepOrphans(m_strPrivate), 1);
        }
        else
        {
            ASSERT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
        }
        EXPECT_EQ(Entries(m_strPrivate), std::set<std::string>{strParentName});
    }
}

} // namespace
