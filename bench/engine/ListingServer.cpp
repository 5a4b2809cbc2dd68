#include "ListingServer.h"

#include "fixtures/ScriptedServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

extern char** environ;

namespace nsBench
{

namespace
{

bool WaitReadable(int fd, int nTimeoutMs)
{
    pollfd pfd{fd, POLLIN, 0};
    return ::poll(&pfd, 1, nTimeoutMs) > 0;
}

bool SendAll(int fd, const char* p, size_t n)
{
    while (n > 0)
    {
        const ssize_t nSent = ::send(fd, p, n, MSG_NOSIGNAL);
        if (nSent < 0 && errno == EINTR) continue;
        if (nSent <= 0) return false;
        p += nSent;
        n -= static_cast<size_t>(nSent);
    }
    return true;
}

bool SendLine(int fd, const std::string& strLine)
{
    const std::string str = strLine + "\r\n";
    return SendAll(fd, str.data(), str.size());
}

long StatusFieldKiB(const char* pszField)
{
    std::ifstream status("/proc/self/status");
    std::string strLine;
    const size_t nField = std::strlen(pszField);
    while (std::getline(status, strLine))
        if (strLine.compare(0, nField, pszField) == 0) return std::atol(strLine.c_str() + nField + 1);
    return 0;
}

} // namespace

CListingServer::CListingServer(std::string strListing, std::string strMachineListing)
    : m_strListing(std::move(strListing)), m_strMachineListing(std::move(strMachineListing))
{
    m_fdListen = nsTest::ListenLoopback(m_nPort);
    if (m_fdListen < 0)
    {
        m_nPort = 0;
        return;
    }
    m_thread = std::thread([this] { Run(); });
}

CListingServer::~CListingServer()
{
    m_fStop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_fdListen >= 0) ::close(m_fdListen);
}

void CListingServer::Run()
{
    while (!m_fStop)
    {
        if (!WaitReadable(m_fdListen, 50)) continue;
        const int fd = ::accept4(m_fdListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // A connection of its own for each client: curl and the engine's client are logged on at the same time.
        m_vSessions.emplace_back(
            [this, fd]
            {
                Serve(fd);
                ::close(fd);
            });
    }
    for (std::thread& session : m_vSessions)
        session.join();
}

void CListingServer::Serve(int fdControl)
{
    if (!SendLine(fdControl, "220 listing server")) return;
    int fdPassive = -1;
    std::string strInput;
    char buffer[4096];
    while (!m_fStop)
    {
        const size_t nEnd = strInput.find("\r\n");
        if (nEnd == std::string::npos)
        {
            if (!WaitReadable(fdControl, 50)) continue;
            const ssize_t n = ::recv(fdControl, buffer, sizeof(buffer), 0);
            if (n <= 0) break;
            strInput.append(buffer, static_cast<size_t>(n));
            continue;
        }
        const std::string strLine = strInput.substr(0, nEnd);
        strInput.erase(0, nEnd + 2);
        const std::string strVerb = strLine.substr(0, strLine.find(' '));
        bool fSent = true;
        if (strVerb == "USER")
            fSent = SendLine(fdControl, "331 password please");
        else if (strVerb == "PASS")
            fSent = SendLine(fdControl, "230 logged in");
        else if (strVerb == "PWD")
            fSent = SendLine(fdControl, "257 \"/\" is the current directory");
        else if (strVerb == "CWD")
            fSent = SendLine(fdControl, "250 ok");
        else if (strVerb == "TYPE" || strVerb == "OPTS")
            fSent = SendLine(fdControl, "200 ok");
        else if (strVerb == "FEAT" && !m_strMachineListing.empty())
            fSent = SendLine(fdControl, "211-Features:\r\n EPSV\r\n MLST modify*;perm*;size*;type*;unique*;UNIX.group*;"
                                        "UNIX.mode*;UNIX.owner*;\r\n211 End");
        else if (strVerb == "SYST")
            fSent = SendLine(fdControl, "215 UNIX Type: L8");
        else if (strVerb == "PASV" || strVerb == "EPSV")
        {
            if (fdPassive >= 0) ::close(fdPassive);
            unsigned short nPort = 0;
            fdPassive = nsTest::ListenLoopback(nPort);
            const std::string strPort = std::to_string(nPort);
            fSent = strVerb == "PASV"
                        ? SendLine(fdControl, "227 Entering Passive Mode (127,0,0,1," + std::to_string(nPort >> 8) +
                                                  "," + std::to_string(nPort & 0xFF) + ")")
                        : SendLine(fdControl, "229 Entering Extended Passive Mode (|||" + strPort + "|)");
        }
        else if (strVerb == "LIST" || strVerb == "NLST" || (strVerb == "MLSD" && !m_strMachineListing.empty()))
        {
            const std::string& strListing = strVerb == "MLSD" ? m_strMachineListing : m_strListing;
            int fdData = -1;
            if (fdPassive >= 0 && WaitReadable(fdPassive, 5000))
                fdData = ::accept4(fdPassive, nullptr, nullptr, SOCK_CLOEXEC);
            if (fdData < 0)
                fSent = SendLine(fdControl, "425 no data connection");
            else
            {
                fSent = SendLine(fdControl, "150 here it comes");
                const bool fData = SendAll(fdData, strListing.data(), strListing.size());
                ::close(fdData);
                fSent = fSent && SendLine(fdControl, fData ? "226 done" : "426 broken");
            }
            ::close(fdPassive);
            fdPassive = -1;
        }
        else if (strVerb == "QUIT")
        {
            SendLine(fdControl, "221 bye");
            break;
        }
        else
            fSent = SendLine(fdControl, "502 not here");
        if (!fSent) break;
    }
    if (fdPassive >= 0) ::close(fdPassive);
}

namespace
{

// One generated entry, for either layout.
struct CEntry
{
    char chKind;        // '-', 'd' or 'l'
    const char* szMode; // "-rw-r--r--"
    const char* szOctal;
    const char* szGroup;
    long long nSize;
    unsigned nYear, nMonth, nDay, nHour, nMinute;
    bool fWithYear;
    std::string strName;
};

template <class TFunction> void GenerateEntries(int nCount, TFunction fnEntry)
{
    static const char* const kExtensions[] = {".txt", ".html", ".tar.gz", ".c", ".h",   ".png",
                                              ".pdf", ".mp3",  ".zip",    "",   ".JPG", ".cpp"};
    std::uint32_t nRandom = 12345;
    for (int i = 0; i < nCount; ++i)
    {
        nRandom = nRandom * 1103515245u + 12345u;
        const std::uint32_t r = nRandom >> 8;
        const bool fFolder = i % 20 == 0;
        const bool fLink = !fFolder && i % 50 == 1;
        CEntry entry;
        entry.chKind = fFolder ? 'd' : fLink ? 'l' : '-';
        const bool fExecutable = r % 3 == 0;
        entry.szMode = fFolder ? "drwxr-xr-x" : fLink ? "lrwxrwxrwx" : (fExecutable ? "-rwxr-xr-x" : "-rw-r--r--");
        entry.szOctal = fFolder ? "0755" : fLink ? "0777" : (fExecutable ? "0755" : "0644");
        entry.szGroup = (r >> 11) % 3 ? "ann" : "www-data";
        entry.nSize = fFolder ? 4096 : static_cast<long long>(r % 5000000);
        entry.fWithYear = r % 4 == 0;
        entry.nYear = entry.fWithYear ? 1995 + r % 28 : 2024;
        entry.nMonth = 1 + (r >> 3) % 12;
        entry.nDay = 1 + (r >> 13) % 28;
        entry.nHour = entry.fWithYear ? 0 : r % 24;
        entry.nMinute = entry.fWithYear ? 0 : (r >> 5) % 60;
        char szName[96];
        std::snprintf(szName, sizeof(szName), "%s%06d%s%s", (r >> 7) % 2 ? "File" : "file",
                      static_cast<int>(r % 1000000) ^ i, (r >> 9) % 5 == 0 ? "-report-of-the-year" : "",
                      kExtensions[i % 12]);
        entry.strName = szName;
        fnEntry(entry);
    }
}

} // namespace

std::string MakeUnixListing(int nCount)
{
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string strListing;
    strListing.reserve(static_cast<size_t>(nCount) * 72);
    GenerateEntries(nCount,
                    [&](const CEntry& e)
                    {
                        char szWhen[16];
                        if (e.fWithYear)
                            std::snprintf(szWhen, sizeof(szWhen), " %4u", e.nYear);
                        else
                            std::snprintf(szWhen, sizeof(szWhen), "%02u:%02u", e.nHour, e.nMinute);
                        char szLine[256];
                        const int nLength =
                            std::snprintf(szLine, sizeof(szLine), "%s %3d %-8s %-8s %8lld %s %02u %s %s%s%s\r\n",
                                          e.szMode, e.chKind == 'd' ? 2 : 1, "ann", e.szGroup, e.nSize,
                                          kMonths[e.nMonth - 1], e.nDay, szWhen, e.strName.c_str(),
                                          e.chKind == 'l' ? " -> " : "", e.chKind == 'l' ? "target/elsewhere" : "");
                        strListing.append(szLine, static_cast<size_t>(nLength));
                    });
    return strListing;
}

std::string MakeMachineListing(int nCount)
{
    std::string strListing;
    strListing.reserve(static_cast<size_t>(nCount) * 150);
    unsigned nUnique = 0x801;
    GenerateEntries(
        nCount,
        [&](const CEntry& e)
        {
            const char* szType = e.chKind == 'd' ? "dir" : e.chKind == 'l' ? "OS.unix=slink:target/elsewhere" : "file";
            char szLine[320];
            const int nLength =
                std::snprintf(szLine, sizeof(szLine),
                              "modify=%04u%02u%02u%02u%02u00;perm=%s;size=%lld;type=%s;unique=FD00U%X;UNIX.group=%s;"
                              "UNIX.mode=%s;UNIX.owner=ann; %s\r\n",
                              e.nYear, e.nMonth, e.nDay, e.nHour, e.nMinute, e.chKind == 'd' ? "flcdmpe" : "adfrw",
                              e.nSize, szType, nUnique++, e.szGroup, e.szOctal, e.strName.c_str());
            strListing.append(szLine, static_cast<size_t>(nLength));
        });
    return strListing;
}

CCurlRun RunCurlList(unsigned short nPort)
{
    CCurlRun run;
    std::string strUrl = "ftp://ann:secret@127.0.0.1:" + std::to_string(nPort) + "/";
    std::string strCurl = "curl", strSilent = "-sS";
    std::vector<char*> vArgs = {strCurl.data(), strSilent.data(), strUrl.data(), nullptr};
    // curl writes the listing into a pipe that is read here and thrown away. Its peak memory is read from its
    // own /proc entry meanwhile: the rusage of a spawned child also counts the parent's memory it shared before
    // the exec.
    int fdPipe[2];
    if (::pipe2(fdPipe, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fdPipe[1], 1);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int nSpawn = posix_spawnp(&pid, "curl", &actions, nullptr, vArgs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fdPipe[1]);
    if (nSpawn != 0)
    {
        ::close(fdPipe[0]);
        return run;
    }
    const std::string strStatus = "/proc/" + std::to_string(pid) + "/status";
    char buffer[65536];
    for (;;)
    {
        const ssize_t n = ::read(fdPipe[0], buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::ifstream status(strStatus);
        for (std::string strLine; std::getline(status, strLine);)
            if (strLine.compare(0, 6, "VmHWM:") == 0) run.nMaxRssKiB = std::max(run.nMaxRssKiB, std::atol(&strLine[6]));
    }
    ::close(fdPipe[0]);
    int nStatus = 0;
    while (::waitpid(pid, &nStatus, 0) < 0 && errno == EINTR)
    {
    }
    run.fSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    run.fOk = WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
    return run;
}

long ResidentKiB()
{
    return StatusFieldKiB("VmRSS:");
}

long PeakResidentKiB()
{
    return StatusFieldKiB("VmHWM:");
}

void ResetPeakMemory()
{
    malloc_trim(0);
    // Writing 5 starts the peak (VmHWM) anew from the current resident size.
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    [[maybe_unused]] const ssize_t n = ::write(fd, "5", 1);
    ::close(fd);
}

} // namespace nsBench
