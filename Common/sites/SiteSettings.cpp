/*
 * Turns a site's extra settings into lines of "Name=word" text and back, and gives the dialog's
 * names for the choices. ToText writes every setting, using the two word tables and yes/no.
 * FromText reads the lines in any order, trimmed, and keeps the default of any setting whose line
 * is missing, unknown or holds an unknown word. A table's position is the enum's value in both
 * directions, so each table and its enum must keep the same order.
 */
#include "SiteSettings.h"

namespace
{

// The words stored for each choice; never change them, stored sites use them.
constexpr const wchar_t* kEncryptionWords[] = {L"if available", L"required", L"plain"};
constexpr const wchar_t* kCharsetWords[] = {L"auto", L"utf-8", L"latin-1"};

std::wstring Trim(const std::wstring& str)
{
    // Blanks are spaces, tabs and the carriage return of a line that ended in CRLF: "  yes \r"
    // gives "yes", and a line of blanks only gives an empty string.
    const size_t nStart = str.find_first_not_of(L" \t\r");
    if (nStart == std::wstring::npos) return {};
    return str.substr(nStart, str.find_last_not_of(L" \t\r") - nStart + 1);
}

} // namespace

CSiteSettings CSiteSettings::StoredBefore()
{
    CSiteSettings settings;
    // Only the encryption differs from a new site's defaults; the charset and the flags keep the
    // constructor's values.
    settings.m_eEncryption = nsFTP::EEncryption::Plain;
    return settings;
}

const wchar_t* CSiteSettings::EncryptionText(nsFTP::EEncryption eEncryption)
{
    switch (eEncryption)
    {
    case nsFTP::EEncryption::IfAvailable:
        return L"Use explicit FTP over TLS if available";
    case nsFTP::EEncryption::Required:
        return L"Require explicit FTP over TLS";
    case nsFTP::EEncryption::Plain:
        return L"Only use plain FTP (insecure)";
    }
    // Reached only for a value that is none of the three enumerators; the dialog then shows an
    // empty name.
    return L"";
}

const wchar_t* CSiteSettings::CharsetText(nsFTP::ECharset eCharset)
{
    switch (eCharset)
    {
    case nsFTP::ECharset::Auto:
        return L"Automatic";
    case nsFTP::ECharset::Utf8:
        return L"UTF-8";
    case nsFTP::ECharset::Latin1:
        return L"Latin-1";
    }
    return L"";
}

std::wstring CSiteSettings::ToText() const
{
    std::wstring strText = L"Encryption=";
    // The enum's value is the table index, so the order of kEncryptionWords must follow the
    // enumerators listed in EncryptionText.
    strText += kEncryptionWords[static_cast<int>(m_eEncryption)];
    strText += L"\nCharset=";
    strText += kCharsetWords[static_cast<int>(m_eCharset)];
    // Written even when empty, as "Trusted Fingerprint=" with nothing after it.
    strText += L"\nTrusted Fingerprint=" + m_strTrustedFingerprint;
    strText += L"\nList With LIST=";
    strText += m_fListWithList ? L"yes" : L"no";
    strText += L"\nSpoke TLS=";
    strText += m_fSpokeTls ? L"yes" : L"no";
    strText += L"\nPassword In Keyring=";
    strText += m_fPasswordInKeyring ? L"yes" : L"no";
    strText += L"\n";
    return strText;
}

std::optional<CSiteSettings> CSiteSettings::FromText(const std::wstring& strText)
{
    // Settings without a recognized line keep the constructor's defaults: a text holding only
    // "Charset=utf-8" gives encryption "if available", not plain.
    CSiteSettings settings;
    // Set by any recognized line; a text of only unknown or malformed lines yields none.
    bool fAny = false;
    size_t nStart = 0;
    while (nStart < strText.size())
    {
        size_t nEnd = strText.find(L'\n', nStart);
        if (nEnd == std::wstring::npos) nEnd = strText.size();
        const std::wstring strLine = strText.substr(nStart, nEnd - nStart);
        // Past the newline; a last line without one ends the loop at the size.
        nStart = nEnd + 1;
        const size_t nEquals = strLine.find(L'=');
        // A line with no '=' is skipped; the name is everything before the first '=', so a value
        // may itself hold '='.
        if (nEquals == std::wstring::npos) continue;
        const std::wstring strName = Trim(strLine.substr(0, nEquals));
        const std::wstring strValue = Trim(strLine.substr(nEquals + 1));
        if (strName == L"Encryption")
        {
            // Only an exact word of the table counts: "Required" with a capital is unknown and
            // leaves the default.
            for (int i = 0; i < 3; ++i)
                if (strValue == kEncryptionWords[i])
                {
                    settings.m_eEncryption = static_cast<nsFTP::EEncryption>(i);
                    fAny = true;
                }
        }
        else if (strName == L"Charset")
        {
            for (int i = 0; i < 3; ++i)
                if (strValue == kCharsetWords[i])
                {
                    settings.m_eCharset = static_cast<nsFTP::ECharset>(i);
                    fAny = true;
                }
        }
        else if (strName == L"Trusted Fingerprint")
        {
            // Any value is taken, the empty one included, and it still counts as a setting.
            settings.m_strTrustedFingerprint = strValue;
            fAny = true;
        }
        else if (strName == L"List With LIST" && (strValue == L"yes" || strValue == L"no"))
        {
            // A yes/no line with any other value matches no branch and is skipped.
            settings.m_fListWithList = strValue == L"yes";
            fAny = true;
        }
        else if (strName == L"Spoke TLS" && (strValue == L"yes" || strValue == L"no"))
        {
            settings.m_fSpokeTls = strValue == L"yes";
            fAny = true;
        }
        else if (strName == L"Password In Keyring" && (strValue == L"yes" || strValue == L"no"))
        {
            settings.m_fPasswordInKeyring = strValue == L"yes";
            fAny = true;
        }
    }
    // A later line of the same name has overwritten an earlier one; with nothing recognized the
    // caller picks its own fallback, as LoadSettings does with StoredBefore.
    if (!fAny) return std::nullopt;
    return settings;
}
