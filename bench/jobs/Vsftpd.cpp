/*
 * Runs vsftpd for a benchmark. Start checks that the program exists, makes a temporary folder
 * holding the anonymous root and an empty folder, picks a free loopback port, writes a
 * configuration file there, spawns vsftpd with it and polls the port until it accepts. Stop, which
 * the destructor also calls, terminates and reaps the process and removes the temporary folder.
 */
#include "Vsftpd.h"

#include "fixtures/PyFtpServer.h"

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

// Passed to posix_spawn so vsftpd inherits this process's environment.
extern char** environ;

namespace
{

sockaddr_in Loopback(unsigned short nPort)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(nPort);
    return addr;
}

// Binding to port 0 lets the kernel choose a port, which getsockname reads back before the socket
// is closed; 0 when either call fails.
unsigned short FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = Loopback(0);
    socklen_t nLength = sizeof addr;
    unsigned short nPort = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &nLength) == 0)
        nPort = ntohs(addr.sin_port);
    ::close(fd);
    return nPort;
}

// A fresh socket per probe, closed whatever the result, so the start-up poll leaves no descriptors
// behind.
bool Accepts(unsigned short nPort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in addr = Loopback(nPort);
    const bool fOk = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return fOk;
}

} // namespace

CVsftpd::~CVsftpd()
{
    Stop();
}

bool CVsftpd::Start(const std::string& strCertFile, const std::string& strKeyFile, bool fTransferLog)
{
    if (::access(kProgram, X_OK) != 0)
    {
        m_strError = std::string(kProgram) + " is missing: install Debian's vsftpd";
        return false;
    }
    const char* pszTemp = std::getenv("TMPDIR");
    // mkdtemp rewrites the XXXXXX in place, hence the writable buffer from data().
    std::string strTemplate = std::string(pszTemp && *pszTemp ? pszTemp : "/tmp") + "/ravelin-vsftpd-XXXXXX";
    if (::mkdtemp(strTemplate.data()) == nullptr)
    {
        m_strError = "cannot create a temporary folder";
        return false;
    }
    m_strBase = strTemplate;
    m_strRoot = m_strBase + "/root";
    ::mkdir(m_strRoot.c_str(), 0755);
    ::mkdir((m_strBase + "/empty").c_str(), 0755);
    m_nPort = FreePort();
    const std::string strConfig = m_strBase + "/vsftpd.conf";
    {
        std::ofstream config(strConfig);
        config << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << m_nPort
               << "\nbackground=NO\nrun_as_launching_user=YES\n"
                  "anonymous_enable=YES\nlocal_enable=NO\nno_anon_password=YES\nanon_root="
               << m_strRoot
               << "\nwrite_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
                  "anon_other_write_enable=YES\nanon_world_readable_only=NO\nanon_umask=022\n"
                  "pasv_enable=YES\nconnect_from_port_20=NO\nseccomp_sandbox=NO\nsecure_chroot_dir="
               << m_strBase
               << "/empty\nsyslog_enable=NO\nvsftpd_log_file=/dev/null\n"
                  "idle_session_timeout=600\ndata_connection_timeout=120\nmax_per_ip=0\nmax_clients=0\n";
        if (fTransferLog)
            config << "xferlog_enable=YES\nxferlog_std_format=YES\nxferlog_file=" << TransferLogFile() << "\n";
        else
            config << "xferlog_enable=NO\n";
        // An empty certificate path turns TLS off; with one, TLS is offered but anonymous logons
        // and data may stay plain.
        if (strCertFile.empty())
            config << "ssl_enable=NO\n";
        else
            config << "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=NO\nforce_anon_data_ssl=NO\n"
                      "require_ssl_reuse=YES\nssl_ciphers=HIGH\nrsa_cert_file="
                   << strCertFile << "\nrsa_private_key_file=" << strKeyFile << "\n";
    }
    std::string strProgram = kProgram;
    std::string strConfigArg = strConfig;
    // posix_spawn takes non-const char pointers, so the strings are copied into writable buffers
    // first.
    char* argv[] = {strProgram.data(), strConfigArg.data(), nullptr};
    if (::posix_spawn(&m_pid, kProgram, nullptr, nullptr, argv, environ) != 0)
    {
        m_pid = -1;
        m_strError = "cannot start vsftpd";
        return false;
    }
    // Polls every 20 ms for up to 5 seconds; a WNOHANG waitpid returning the child's pid means
    // vsftpd already exited, and that call also reaps it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!Accepts(m_nPort))
    {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid || std::chrono::steady_clock::now() > deadline)
        {
            m_pid = -1;
            m_strError = "vsftpd did not start (see " + strConfig + ")";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void CVsftpd::Stop()
{
    // The blocking waitpid after SIGTERM reaps the child, so no zombie remains.
    if (m_pid > 0)
    {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    if (!m_strBase.empty())
    {
        nsTest::RemoveTree(m_strBase);
        // Cleared so that a later Stop, such as the destructor's after an explicit one, removes
        // nothing twice.
        m_strBase.clear();
    }
}
