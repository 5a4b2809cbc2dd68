#include "Peers.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>

extern char** environ;

namespace nsBench
{

namespace
{

double Seconds(const timeval& tv)
{
    // Microseconds are scaled to seconds, so tv_sec 2 with tv_usec 500000 gives 2.5.
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

std::string Url(const CPeerServer& server, const std::string& strPath)
{
    return "ftp://127.0.0.1:" + std::to_string(server.nPort) + "/" + strPath;
}

std::vector<std::string> Curl(const CPeerServer& server)
{
    std::vector<std::string> vArgs = {"curl", "-sS", "--fail"};
    // --ssl-reqd makes curl fail rather than continue without TLS, and --fail turns server errors
    // into a nonzero exit, which RunProcess records as not ok.
    if (server.fTls) vArgs.insert(vArgs.end(), {"--ssl-reqd", "--cacert", server.strCaFile});
    return vArgs;
}

// lftp's settings for this server, then its commands.
std::vector<std::string> Lftp(const CPeerServer& server, const std::string& strCommands)
{
    std::ostringstream script;
    // With cmd:fail-exit, lftp exits nonzero at the first failing command, so the exit status
    // reflects every command in the script.
    script << "set cmd:fail-exit yes; set xfer:clobber yes; set net:max-retries 1; ";
    // On a plain server, ftp:ssl-allow no keeps lftp from trying to negotiate TLS.
    if (server.fTls)
        script << "set ftp:ssl-force yes; set ftp:ssl-protect-data yes; set ssl:verify-certificate yes; "
                  "set ssl:ca-file "
               << server.strCaFile << "; ";
    else
        script << "set ftp:ssl-allow no; ";
    script << "open -u anonymous,bench ftp://127.0.0.1:" << server.nPort << "; " << strCommands;
    return {"lftp", "-c", script.str()};
}

} // namespace

CTimedRun RunProcess(const std::vector<std::string>& vArgs, const std::string& strLog)
{
    CTimedRun run;
    // posix_spawnp takes non-const char pointers, so argv points into these copies, which stay
    // unchanged until the spawn returns.
    std::vector<std::string> vCopies = vArgs;
    std::vector<char*> vArgv;
    for (std::string& str : vCopies)
        vArgv.push_back(str.data());
    vArgv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Output is appended so earlier runs' logs survive; mode 0600 applies only when the file is
    // created.
    posix_spawn_file_actions_addopen(&actions, 1, strLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Runs after descriptor 1 is opened, so stderr goes to the same log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int nSpawn = posix_spawnp(&pid, vArgv[0], &actions, nullptr, vArgv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // If the spawn fails, the run is returned as default-constructed, with no timing filled in.
    if (nSpawn != 0) return run;
    int nStatus = 0;
    rusage usage{};
    // Retries only when a signal interrupts the wait; usage receives the child's resource usage.
    while (::wait4(pid, &nStatus, 0, &usage) < 0 && errno == EINTR)
    {
    }
    run.fWallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    run.fCpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    // A child killed by a signal or exiting nonzero counts as a failure.
    run.fOk = WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
    return run;
}

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

bool HasProgram(const std::string& strName)
{
    const char* pszPath = std::getenv("PATH");
    // If PATH is unset, only /usr/bin and /bin are searched; empty entries are skipped.
    std::istringstream path(pszPath ? pszPath : "/usr/bin:/bin");
    for (std::string strFolder; std::getline(path, strFolder, ':');)
        if (!strFolder.empty() && ::access((strFolder + "/" + strName).c_str(), X_OK) == 0) return true;
    return false;
}

std::vector<std::string> CurlDownload(const CPeerServer& server, const std::string& strRemote,
                                      const std::string& strLocal)
{
    std::vector<std::string> vArgs = Curl(server);
    vArgs.insert(vArgs.end(), {"-o", strLocal, Url(server, strRemote)});
    return vArgs;
}

std::vector<std::string> CurlUpload(const CPeerServer& server, const std::string& strLocal,
                                    const std::string& strRemote)
{
    std::vector<std::string> vArgs = Curl(server);
    vArgs.insert(vArgs.end(), {"-T", strLocal, Url(server, strRemote)});
    return vArgs;
}

std::vector<std::string> LftpDownload(const CPeerServer& server, const std::string& strRemote,
                                      const std::string& strLocal)
{
    return Lftp(server, "get " + strRemote + " -o " + strLocal);
}

std::vector<std::string> LftpUpload(const CPeerServer& server, const std::string& strLocal,
                                    const std::string& strRemote)
{
    return Lftp(server, "put " + strLocal + " -o " + strRemote);
}

std::vector<std::string> LftpMirror(const CPeerServer& server, const std::string& strRemote,
                                    const std::string& strLocal, bool fReverse, int nParallel)
{
    // With fReverse, mirror -R uploads strLocal to strRemote; otherwise strRemote is copied down
    // to strLocal. For example, nParallel 4 gives "mirror --parallel=4 ".
    const std::string strMirror = "mirror --parallel=" + std::to_string(nParallel) + " ";
    return Lftp(server,
                fReverse ? strMirror + "-R " + strLocal + " " + strRemote : strMirror + strRemote + " " + strLocal);
}

} // namespace nsBench
