#pragma once
// vsftpd from Debian, started by a benchmark on a free loopback port with a generated configuration: anonymous
// logons with write rights in a temporary root, passive mode on loopback, no logs; with a certificate, FTP over
// TLS as well (plain logons stay allowed, so one server serves both). pyftpdlib would be the bottleneck of a
// throughput figure; vsftpd is not. Runs as the launching user (no chroot), so it needs no system account and
// works for root and for ordinary users alike.

#include <string>
#include <sys/types.h>

class CVsftpd
{
public:
    static constexpr const char* kProgram = "/usr/sbin/vsftpd";

    CVsftpd() = default;
    ~CVsftpd();
    CVsftpd(const CVsftpd&) = delete;
    CVsftpd& operator=(const CVsftpd&) = delete;

    // False with Error() telling why. With a certificate and its key (PEM files), TLS is offered too. With
    // fTransferLog the server writes a line for every transfer to TransferLogFile() (wu-ftpd's xferlog format),
    // with the bytes it really sent or received.
    bool Start(const std::string& strCertFile = {}, const std::string& strKeyFile = {}, bool fTransferLog = false);
    std::string TransferLogFile() const { return m_strBase + "/xferlog"; }
    void Stop();

    unsigned short Port() const { return m_nPort; }
    // The folder that anonymous sessions start in; remote paths are its real paths.
    const std::string& Root() const { return m_strRoot; }
    const std::string& Error() const { return m_strError; }

private:
    pid_t m_pid = -1;
    unsigned short m_nPort = 0;
    std::string m_strBase;
    std::string m_strRoot;
    std::string m_strError;
};
