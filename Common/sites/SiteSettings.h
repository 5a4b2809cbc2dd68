#pragma once
// A site's settings that its 1192-byte record has no room for: encryption, the charset of names, the
// certificate the user chose to always trust, whether it has spoken TLS, whether to list with LIST, and whether
// the password is in the keyring. Kept beside the records in a key of their own (CSiteStore), as one text value per
// site named by its label, so that the record, its reserved fields and its scrambling stay exactly as they are.

#include "ftp/LogonParameters.h"

#include <optional>
#include <string>

class CSiteSettings
{
public:
    // A new site: FTP over TLS when the server offers it, each name in UTF-8 when it is valid UTF-8.
    CSiteSettings() = default;
    // A site stored before these settings existed: plain FTP, as it always was.
    static CSiteSettings StoredBefore();

    bool operator==(const CSiteSettings&) const = default;

    // "Encryption=if available" and so on, one setting a line. Readable in the registry file on purpose: these
    // are no secrets (the fingerprint is public), and a user can see what a site does.
    std::wstring ToText() const;
    // Unknown lines and values are skipped (a later version may add some); none when the text holds no setting
    // at all.
    static std::optional<CSiteSettings> FromText(const std::wstring& strText);

    // The names the site properties dialog shows.
    static const wchar_t* EncryptionText(nsFTP::EEncryption eEncryption);
    static const wchar_t* CharsetText(nsFTP::ECharset eCharset);

    nsFTP::EEncryption m_eEncryption = nsFTP::EEncryption::IfAvailable;
    nsFTP::ECharset m_eCharset = nsFTP::ECharset::Auto;
    // SHA-256 of the certificate to trust although it does not verify; empty for none.
    std::wstring m_strTrustedFingerprint;
    // List folders with LIST even where the server offers MLSD.
    bool m_fListWithList = false;
    // The site has logged on with FTP over TLS: from then on, "if available" no longer falls back to plain FTP
    // when AUTH is refused (that is all someone in the way would need to do). Choosing plain FTP clears it.
    bool m_fSpokeTls = false;
    // The password is kept in the desktop's keyring (CPasswordStore) under the site's label, and the record's
    // password field is empty. Set also when the keyring would not give the password when the site was last saved:
    // the logon then asks for it.
    bool m_fPasswordInKeyring = false;
};
