#pragma once
// An ftp:// address, as a browser or a mail program hands it over (a clicked link) or as a user types it:
// ftp://user:password@host:port/path. Parsed with QUrl, which also turns a host with letters beyond ASCII into its
// ASCII form; what QUrl lets through and an FTP logon cannot use is refused here, each with one message for the
// user: a scheme other than ftp (sftp included: that is SSH), no host, a port outside 1..65535, an IPv6 address
// without brackets, a second "@", control characters (a line break would end an FTP command early).
//
// User, password and path are percent-decoded to bytes and read as UTF-8 the way server names are (nsFTP::
// WideFromUtf8: a part that is not UTF-8 keeps its bytes). Text without "://" is taken as an ftp:// address
// ("host", "host:2121", "ann@host/pub"). A ";type=" suffix on the path and any query or fragment are ignored.
//
// The path is read as RFC 1738 reads it, relative to the folder the logon starts in ("%2F" at its front makes it
// absolute); most links are written with paths from the root, so the root is tried next (FolderCandidates). A
// path that ends in "/" names a folder; one that does not may name a file, which is then selected in its folder.

#include "sites/SiteRecord.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CFtpLink
{
public:
    static constexpr std::uint16_t kDefaultPort = 21;

    // The address, or none with the reason for the user in pstrError.
    static std::optional<CFtpLink> Parse(const QString& strText, QString* pstrError = nullptr);
    // Overwrites the password of an address, as written, with "*" in place: a link given on the command line stays
    // readable in /proc/PID/cmdline (ps, top) for the whole run unless its bytes in argv are changed once read.
    // The length is kept (the kernel shows argv where it lies); any other part stays. False when it holds none.
    static bool MaskPasswordInPlace(char* pszText);

    // Without brackets, as the resolver takes it: "::1", "ftp.example.org".
    const std::wstring& Host() const { return m_strHost; }
    std::uint16_t Port() const { return m_nPort; }
    // Empty for an address without a user: an anonymous logon.
    const std::wstring& User() const { return m_strUser; }
    // None when the address has no password ("user@"); an empty one when it says so ("user:@").
    const std::optional<std::wstring>& Password() const { return m_strPassword; }
    // The decoded path after the host's "/": "" for none, "pub/" for a folder, "pub/readme.txt" for a file (or a
    // folder written without its "/"), "/etc/" for the absolute "%2Fetc/".
    const std::wstring& Path() const { return m_strPath; }

    // No user, or the user "anonymous" without a password: the anonymous logon with its usual password.
    bool IsAnonymous() const;
    // The user name the logon uses: "anonymous" for an anonymous address.
    std::wstring LogonUser() const;

    // For titles and questions, never with the password: "ftp://ann@host:2121" (no port when it is 21; an IPv6
    // host in brackets).
    QString ServerText() const;
    // The server alone: "host", "host:2121", "[::1]:2121".
    std::wstring HostText() const;
    // The label offered when the address is stored as a site: "ann@host", or "host" for an anonymous one.
    std::wstring ProposedLabel() const;

    // The folders the path may be, in the order to try, after a logon that started in strHome: relative to it,
    // then from the root (one of them when both are the same, or the path is absolute). Empty for no path.
    std::vector<std::wstring> FolderCandidates(const std::wstring& strHome) const;
    // The last name of a path that does not end in "/" (a file it may name); empty otherwise.
    std::wstring ItemName() const;
    // The folders that may hold ItemName(), in the same order.
    std::vector<std::wstring> ItemFolderCandidates(const std::wstring& strHome) const;

    // Whether a stored site is this server and user: the same host (letter case aside), the same port and the
    // same logon user (an anonymous site is the user "anonymous").
    bool IsSameServerAndUser(const CSiteRecord& site) const;
    // The record to log on with: a stored site's (it lends its settings), or a new site's with this host and
    // port; either way with this address's user and, when it has one, its password. The label is the stored
    // site's or ProposedLabel(). False, with the reason, when a text does not fit the record.
    bool MakeRecord(const CSiteRecord* pStored, CSiteRecord& record, std::wstring* pstrError = nullptr) const;

private:
    CFtpLink() = default;

    std::wstring m_strHost;
    std::uint16_t m_nPort = kDefaultPort;
    std::wstring m_strUser;
    std::optional<std::wstring> m_strPassword;
    std::wstring m_strPath;
};
