#pragma once
// How the engine asks the user about a server certificate that does not verify (self-signed, expired, another
// name). The program installs one question object for the process, as it installs the report object; without
// one, such a certificate is refused. Tests install a recorder.

#include "CertificateInfo.h"

namespace nsFTP
{

enum class ECertificateAnswer
{
    Refuse,
    AcceptOnce,
    // Accept, and remember the fingerprint for this site (the engine hands it to its caller to store).
    AlwaysTrust,
};

class ICertificateQuestion
{
public:
    virtual ~ICertificateQuestion() = default;
    // Called on the thread that logs on; blocks until the user has answered.
    virtual ECertificateAnswer AskAboutCertificate(const nsSocket::CCertificateInfo& certificate) = 0;
};

// Installs the process-wide question object (not owned; null removes it). Safe to call from any thread.
void SetCertificateQuestion(ICertificateQuestion* pQuestion);
ICertificateQuestion* GetCertificateQuestion();

} // namespace nsFTP
