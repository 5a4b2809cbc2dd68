#pragma once
// What the user is shown about a server's certificate before deciding whether to trust it.

#include <string>

namespace nsSocket
{

class CCertificateInfo
{
public:
    // Distinguished names in their one-line form ("CN=ftp.example.org,O=Example").
    std::wstring m_strSubject;
    std::wstring m_strIssuer;
    // Validity as the certificate states it, in UTC ("2025-01-31 12:00:00 UTC").
    std::wstring m_strValidFrom;
    std::wstring m_strValidUntil;
    // SHA-256 of the certificate, upper-case hexadecimal bytes separated by ":".
    std::wstring m_strFingerprint;
    // The host name or address the certificate was checked against.
    std::wstring m_strHost;
    // True when the chain leads to a certificate authority of the system and the certificate names the host.
    bool m_fVerified = false;
    // Why it did not verify ("self-signed certificate", "certificate has expired", "hostname mismatch").
    std::wstring m_strProblem;
};

// Fingerprints compare by their hexadecimal digits alone: letter case and separators aside.
bool SameFingerprint(const std::wstring& strA, const std::wstring& strB);

} // namespace nsSocket
