#pragma once
// A private registry file for one test: a fresh folder under the temporary folder, named through
// RAVELIN_REGISTRY_FILE for as long as the object lives. The user's own settings are never touched.

#include "fixtures/ReportRecorder.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

class CTempRegistry
{
public:
    CTempRegistry()
    {
        if (const char* pszOld = std::getenv(kVariable)) m_strOldValue = pszOld;
        std::string strTemplate = (std::filesystem::temp_directory_path() / "ravelin-registry-XXXXXX").string();
        if (::mkdtemp(strTemplate.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        m_strFolder = strTemplate;
        UseFile(m_strFolder + "/registry");
    }
    ~CTempRegistry()
    {
        ::chmod(m_strFolder.c_str(), 0700); // after MakeFolderReadOnly
        if (m_strOldValue)
            ::setenv(kVariable, m_strOldValue->c_str(), 1);
        else
            ::unsetenv(kVariable);
        std::error_code ec;
        std::filesystem::remove_all(m_strFolder, ec);
    }
    CTempRegistry(const CTempRegistry&) = delete;
    CTempRegistry& operator=(const CTempRegistry&) = delete;

    // Points the registry at another file (inside Folder(), so that it is cleaned up as well).
    void UseFile(const std::string& strFile)
    {
        m_strFile = strFile;
        ::setenv(kVariable, m_strFile.c_str(), 1);
    }

    const std::string& Folder() const { return m_strFolder; }
    const std::string& File() const { return m_strFile; }

    std::string ReadText() const
    {
        std::ifstream file(m_strFile, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
    void WriteText(const std::string& strText) const
    {
        std::ofstream file(m_strFile, std::ios::binary | std::ios::trunc);
        file << strText;
    }

    // Leaves Folder() readable but not writable for the user the registry calls then run as. Root may write
    // anywhere, so as root the folder and its files are handed to "nobody", who then owns them as a user owns
    // their settings, and the calls must run in RunInChild as the returned user.
    std::optional<uid_t> MakeFolderReadOnly() const
    {
        std::optional<uid_t> uid;
        if (::geteuid() == 0)
        {
            uid = kNobody;
            for (const auto& entry : std::filesystem::directory_iterator(m_strFolder))
                if (::lchown(entry.path().c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << entry.path();
            if (::chown(m_strFolder.c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << "chown failed";
        }
        if (::chmod(m_strFolder.c_str(), 0500) != 0) ADD_FAILURE() << "chmod failed";
        return uid;
    }

    static constexpr uid_t kNobody = 65534;

private:
    static constexpr const char* kVariable = "RAVELIN_REGISTRY_FILE";
    std::optional<std::string> m_strOldValue;
    std::string m_strFolder;
    std::string m_strFile;
};

// The recorder of what would be shown to the user.
using nsTest::CReportRecorder;

// Runs fn in a child process, as the given user when there is one (which needs root), and returns fn's text:
// empty when all its checks held, otherwise the ones that failed. A child that does not end within a minute
// is killed.
inline std::string RunInChild(const std::function<std::string()>& fn, std::optional<uid_t> uid = std::nullopt)
{
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid < 0) return "no child";
    if (pid == 0)
    {
        ::close(fds[0]);
        std::string strResult;
        if (uid && (::setgroups(0, nullptr) != 0 || ::setgid(*uid) != 0 || ::setuid(*uid) != 0))
            strResult = "the child could not become user " + std::to_string(*uid);
        else
            strResult = fn();
        for (std::size_t nDone = 0; nDone < strResult.size();)
        {
            const ssize_t n = ::write(fds[1], strResult.data() + nDone, strResult.size() - nDone);
            if (n <= 0) break;
            nDone += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string strResult;
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    bool fEnded = false;
    while (std::chrono::steady_clock::now() < tEnd)
    {
        pollfd pfd{fds[0], POLLIN, 0};
        if (::poll(&pfd, 1, 100) <= 0) continue;
        char szBuffer[4096];
        const ssize_t n = ::read(fds[0], szBuffer, sizeof szBuffer);
        if (n <= 0)
        {
            fEnded = true;
            break;
        }
        strResult.append(szBuffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (!fEnded) ::kill(pid, SIGKILL);
    int nStatus = 0;
    ::waitpid(pid, &nStatus, 0);
    if (!fEnded) return strResult + "the child did not end in time";
    if (!WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0) return strResult + "the child ended abnormally";
    return strResult;
}

// Collects the checks that fail in a child process.
class CChildChecks
{
public:
    void Check(bool fHolds, const std::string& strWhat)
    {
        if (!fHolds) m_strFailed += "failed: " + strWhat + "\n";
    }
    const std::string& Failed() const { return m_strFailed; }

private:
    std::string m_strFailed;
};
