#pragma once
// Everything a logon needs: the server, the credentials and, for logons through an FTP proxy, the firewall.

#include <cstdint>
#include <string>

namespace nsFTP
{

// How the logon reaches the FTP server: directly, or through one of eight kinds of FTP proxy (firewall). The
// value is what is stored; only FW_NONE to FW_USER_AT_FWUSER_AT_HOST are known.
enum EFirewallType : std::int32_t
{
    FW_NONE = 0,
    FW_SITE = 1,
    FW_USER_AT_HOST_AFTER_LOGON = 2,
    FW_OPEN = 3,
    FW_TRANSPARENT_LOGON = 4,
    FW_USER_AT_HOST = 5,
    FW_FWUSER_AT_HOST = 6,
    FW_USER_AT_HOST_FWUSER = 7,
    FW_USER_AT_FWUSER_AT_HOST = 8,
};

// Whether the control and data connections are encrypted (FTP over TLS, RFC 4217, "explicit": AUTH TLS on the
// ordinary port).
enum class EEncryption : std::int32_t
{
    IfAvailable = 0, // AUTH TLS; a server that answers anything but 234 is talked to in plain text, unless the
                     // site has spoken TLS before (CLogonParameters::m_fSpokeTls, m_strTrustedFingerprint)
    Required = 1,    // AUTH TLS; any refusal ends the logon
    Plain = 2,       // never ask
};

// The charset of names on the wire (RFC 2640).
enum class ECharset : std::int32_t
{
    Auto = 0,   // each name as UTF-8 when it is valid UTF-8, byte for byte (Latin-1) otherwise; OPTS UTF8 ON
                // when the server's features list UTF8
    Utf8 = 1,   // the same, and OPTS UTF8 ON whatever the server says
    Latin1 = 2, // one byte per character, as servers before UTF-8 spoke
};

class CLogonParameters
{
public:
    std::wstring m_strHost;
    std::uint16_t m_nPort = 21;
    std::wstring m_strUser = L"anonymous";
    std::wstring m_strPassword;
    std::wstring m_strAccount;
    std::wstring m_strFwHost;
    std::wstring m_strFwUser;
    std::wstring m_strFwPassword;
    std::uint16_t m_nFwPort = 21;
    EFirewallType m_nFwType = FW_NONE;

    // Beyond RFC 959. The defaults are the plain client of old, which servers that offer nothing more still get;
    // the server connection sets these from the site.
    EEncryption m_eEncryption = EEncryption::Plain;
    ECharset m_eCharset = ECharset::Auto;
    // Ask the server's features (FEAT) after logon, to learn UTF8 and MLST, and open passive data connections
    // with EPSV before PASV (RFC 2428) where the features list EPSV. Over IPv6 the extended commands are used
    // whatever this says.
    bool m_fExtensions = false;
    // List folders with LIST even when the server offers MLSD.
    bool m_fListWithList = false;
    // The SHA-256 fingerprint of a certificate the user chose to always trust for this site; empty for none.
    std::wstring m_strTrustedFingerprint;
    // The site has logged on with TLS before: with IfAvailable, a server that now refuses AUTH ends the logon
    // instead of hearing the password in plain text. A trusted fingerprint counts the same.
    bool m_fSpokeTls = false;
    // TLS 1.2 at most: for a server whose data connections cannot resume a TLS 1.3 session.
    bool m_fTlsUpTo12 = false;

    // The server as firewall commands name it: the host, plus ":port" unless the port is 21.
    std::wstring HostDesignation() const
    {
        return m_nPort == 21 ? m_strHost : m_strHost + L":" + std::to_wstring(m_nPort);
    }
};

} // namespace nsFTP
