#include "FtpLink.h"

#include "ftp/Text.h"
#include "ftp/TextHelpers.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <cwctype>

namespace
{

QString Q(const std::wstring& str)
{
    return QString::fromStdWString(str);
}

bool HasControlCharacter(QStringView str)
{
    return std::any_of(str.begin(), str.end(), [](QChar ch) { return ch.unicode() < 0x20 || ch.unicode() == 0x7F; });
}

bool HasControlByte(const QByteArray& bytes)
{
    return std::any_of(bytes.begin(), bytes.end(),
                       [](char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F; });
}

// Percent-encoded text to the wide text of its bytes, as server names are read; none for a control byte.
std::optional<std::wstring> Decode(const QString& strEncoded)
{
    const QByteArray bytes = QByteArray::fromPercentEncoding(strEncoded.toUtf8());
    if (HasControlByte(bytes)) return std::nullopt;
    return nsFTP::WideFromUtf8(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

bool SameNoCase(const std::wstring& strA, const std::wstring& strB)
{
    return strA.size() == strB.size() &&
           std::equal(strA.begin(), strA.end(), strB.begin(),
                      [](wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); });
}

// A stored host as the user typed it: blanks and IPv6 brackets are no part of the address.
std::wstring BareHost(std::wstring strHost)
{
    const auto nStart = strHost.find_first_not_of(L" \t");
    if (nStart == std::wstring::npos) return {};
    strHost = strHost.substr(nStart, strHost.find_last_not_of(L" \t") - nStart + 1);
    if (strHost.size() >= 2 && strHost.front() == L'[' && strHost.back() == L']')
        strHost = strHost.substr(1, strHost.size() - 2);
    return strHost;
}

void AddOnce(std::vector<std::wstring>& v, std::wstring str)
{
    if (std::find(v.begin(), v.end(), str) == v.end()) v.push_back(std::move(str));
}

constexpr const wchar_t* kAnonymousUser = L"anonymous";

} // namespace

std::optional<CFtpLink> CFtpLink::Parse(const QString& strInput, QString* pstrError)
{
    const auto fail = [pstrError](const QString& strReason) -> std::optional<CFtpLink>
    {
        if (pstrError) *pstrError = strReason;
        return std::nullopt;
    };
    const QString kControl = QStringLiteral("The address holds a control character (such as a line break), which an "
                                            "FTP command cannot carry.");

    QString strText = strInput.trimmed();
    if (strText.isEmpty())
        return fail(QStringLiteral("Type the address of an FTP server, such as ftp://user@host/folder/."));
    if (HasControlCharacter(strText)) return fail(kControl);

    // The scheme, if the text has one: "ftp://", "sftp://", or one of the schemes people meet written without
    // "//" ("mailto:"). Anything else before a colon is a host ("localhost:2121") or a user ("ann:secret@host").
    static const QRegularExpression reScheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):(.*)$"),
                                             QRegularExpression::DotMatchesEverythingOption);
    static const QStringList vKnownSchemes = {
        QStringLiteral("ftp"),   QStringLiteral("ftps"), QStringLiteral("sftp"),   QStringLiteral("http"),
        QStringLiteral("https"), QStringLiteral("file"), QStringLiteral("mailto"), QStringLiteral("smb"),
        QStringLiteral("ssh"),   QStringLiteral("scp"),  QStringLiteral("tftp"),   QStringLiteral("dav"),
        QStringLiteral("davs"),  QStringLiteral("nfs"),  QStringLiteral("data"),   QStringLiteral("about"),
    };
    const QRegularExpressionMatch scheme = reScheme.match(strText);
    const bool fScheme = scheme.hasMatch() && (scheme.captured(2).startsWith(QLatin1String("//")) ||
                                               vKnownSchemes.contains(scheme.captured(1), Qt::CaseInsensitive));
    if (!fScheme)
        strText.prepend(QStringLiteral("ftp://"));
    else
    {
        const QString strScheme = scheme.captured(1).toLower();
        if (strScheme == QLatin1String("sftp"))
            return fail(QStringLiteral("sftp:// addresses are for SSH file transfer, which this program does not "
                                       "speak: only ftp:// addresses can be opened."));
        if (strScheme == QLatin1String("ftps"))
            return fail(QStringLiteral("ftps:// (FTP over implicit TLS) is not supported: open the address as "
                                       "ftp://, which uses TLS when the server offers it."));
        if (strScheme != QLatin1String("ftp"))
            return fail(QStringLiteral("Only ftp:// addresses can be opened, not %1: addresses.").arg(strScheme));
    }
    const QString kNoHost =
        QStringLiteral("The address names no server: write it as ftp://host/ or ftp://user@host:port/folder/.");
    const qsizetype nAfterScheme = strText.indexOf(QLatin1Char(':')) + 1;
    if (!QStringView(strText).mid(nAfterScheme).startsWith(QLatin1String("//"))) return fail(kNoHost);

    // The authority as written, for what QUrl accepts or refuses without saying enough: a port of 0, the "@" of
    // a password, an IPv6 address without its brackets.
    const qsizetype nAuthority = nAfterScheme + 2;
    qsizetype nAuthorityEnd = nAuthority;
    while (nAuthorityEnd < strText.size() && !QStringLiteral("/?#").contains(strText[nAuthorityEnd]))
        ++nAuthorityEnd;
    const QString strAuthority = strText.mid(nAuthority, nAuthorityEnd - nAuthority);
    if (strAuthority.count(QLatin1Char('@')) > 1)
        return fail(QStringLiteral("The address holds more than one \"@\": an \"@\" in the user name or password "
                                   "must be written as %40."));
    const qsizetype nAt = strAuthority.indexOf(QLatin1Char('@'));
    const QString strHostPort = strAuthority.mid(nAt + 1);
    QString strRawHost = strHostPort;
    QString strPortText;
    if (strHostPort.startsWith(QLatin1Char('[')))
    {
        const qsizetype nClose = strHostPort.indexOf(QLatin1Char(']'));
        if (nClose < 0) return fail(QStringLiteral("The IPv6 address lacks its closing \"]\"."));
        strRawHost = strHostPort.left(nClose + 1);
        const QString strAfter = strHostPort.mid(nClose + 1);
        if (strAfter.startsWith(QLatin1Char(':')))
            strPortText = strAfter.mid(1);
        else if (!strAfter.isEmpty())
            return fail(QStringLiteral("\"%1\" is not a valid server name.").arg(strHostPort));
    }
    else if (strHostPort.count(QLatin1Char(':')) > 1)
        return fail(QStringLiteral("An IPv6 address must be written in brackets, as in ftp://[::1]:21/."));
    else if (const qsizetype nColon = strHostPort.indexOf(QLatin1Char(':')); nColon >= 0)
    {
        strRawHost = strHostPort.left(nColon);
        strPortText = strHostPort.mid(nColon + 1);
    }
    if (strRawHost.isEmpty()) return fail(kNoHost);
    CFtpLink link;
    if (!strPortText.isEmpty())
    {
        static const QRegularExpression reDigits(QStringLiteral("^[0-9]{1,5}$"));
        const int nPort = reDigits.match(strPortText).hasMatch() ? strPortText.toInt() : 0;
        if (nPort < 1 || nPort > 65535)
            return fail(QStringLiteral("The port \"%1\" is not a number from 1 to 65535.").arg(strPortText));
        link.m_nPort = static_cast<std::uint16_t>(nPort);
    }

    // Tolerant parsing would take a "%" without two hexadecimal digits after it as itself; where the address
    // was meant to carry an escape, a password so changed only fails at the server, which then counts a failed
    // logon. Refused here instead, in every part alike.
    static const QRegularExpression reBadEscape(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
    if (strText.contains(reBadEscape))
        return fail(QStringLiteral("The address holds a \"%\" that is not followed by two hexadecimal digits: a "
                                   "\"%\" itself must be written as %25."));

    const QUrl url(strText, QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty())
        return fail(QStringLiteral("\"%1\" is not a valid server name.").arg(strRawHost));
    // An IPv6 zone ("%25eth0") is the one part of a host that QUrl decodes without checking what it holds.
    const QString strHost = url.host(QUrl::FullyDecoded);
    if (HasControlCharacter(strHost)) return fail(kControl);
    link.m_strHost = strHost.toStdWString();

    // User and password: "user:" says that the password is empty, "user" that there is none.
    const QString strUserInfo = url.userInfo(QUrl::FullyEncoded);
    const qsizetype nColon = strUserInfo.indexOf(QLatin1Char(':'));
    const auto strUser = Decode(nColon < 0 ? strUserInfo : strUserInfo.left(nColon));
    if (!strUser) return fail(kControl);
    link.m_strUser = *strUser;
    if (nColon >= 0)
    {
        link.m_strPassword = Decode(strUserInfo.mid(nColon + 1));
        if (!link.m_strPassword) return fail(kControl);
        if (link.m_strUser.empty()) return fail(QStringLiteral("The address has a password but no user name."));
    }

    // The path without the "/" that ends the host, and without a ";type=" suffix (the type of the transfer,
    // which the program chooses itself). Decoded part by part, so that "%2F" stays inside its part: at the front
    // it makes the path absolute.
    QString strPath = url.path(QUrl::FullyEncoded);
    if (strPath.startsWith(QLatin1Char('/'))) strPath.remove(0, 1);
    static const QRegularExpression reType(QStringLiteral(";type=[^/;]*$"), QRegularExpression::CaseInsensitiveOption);
    strPath.remove(reType);
    std::wstring strDecoded;
    const QStringList vParts = strPath.split(QLatin1Char('/'));
    for (qsizetype n = 0; n < vParts.size(); ++n)
    {
        const auto strPart = Decode(vParts[n]);
        if (!strPart) return fail(kControl);
        if (n > 0) strDecoded += L'/';
        strDecoded += *strPart;
    }
    link.m_strPath = strDecoded;

    // Everything must fit the record that the logon is made from.
    CSiteRecord record;
    std::wstring strError;
    if (!link.MakeRecord(nullptr, record, &strError)) return fail(Q(strError));
    return link;
}

bool CFtpLink::MaskPasswordInPlace(char* pszText)
{
    if (pszText == nullptr) return false;
    // The authority as Parse finds it: after "://", or from the start of a text without a scheme, up to the path.
    char* pszAuthority = std::strstr(pszText, "://");
    pszAuthority = pszAuthority != nullptr ? pszAuthority + 3 : pszText;
    char* const pszEnd = pszAuthority + std::strcspn(pszAuthority, "/?#");
    // Up to the last "@": an address with two is refused, but what it holds may be a password all the same.
    char* pszAt = nullptr;
    for (char* p = pszAuthority; p != pszEnd; ++p)
        if (*p == '@') pszAt = p;
    if (pszAt == nullptr) return false;
    char* const pszColon =
        static_cast<char*>(std::memchr(pszAuthority, ':', static_cast<size_t>(pszAt - pszAuthority)));
    if (pszColon == nullptr || pszColon + 1 == pszAt) return false;
    std::fill(pszColon + 1, pszAt, '*');
    return true;
}

bool CFtpLink::IsAnonymous() const
{
    return m_strUser.empty() || (!m_strPassword && SameNoCase(m_strUser, kAnonymousUser));
}

std::wstring CFtpLink::LogonUser() const
{
    return m_strUser.empty() ? std::wstring(kAnonymousUser) : m_strUser;
}

QString CFtpLink::ServerText() const
{
    QUrl url;
    url.setScheme(QStringLiteral("ftp"));
    url.setHost(Q(m_strHost));
    if (!m_strUser.empty()) url.setUserName(Q(m_strUser), QUrl::DecodedMode);
    if (m_nPort != kDefaultPort) url.setPort(m_nPort);
    return url.toDisplayString(QUrl::RemovePassword);
}

std::wstring CFtpLink::HostText() const
{
    std::wstring strText = m_strHost.find(L':') != std::wstring::npos ? L"[" + m_strHost + L"]" : m_strHost;
    if (m_nPort != kDefaultPort) strText += L":" + std::to_wstring(m_nPort);
    return strText;
}

std::wstring CFtpLink::ProposedLabel() const
{
    return m_strUser.empty() ? HostText() : m_strUser + L"@" + HostText();
}

namespace
{

// A folder path without the "/" at its end; the root stays "/".
std::wstring WithoutTrailingSlash(std::wstring strPath)
{
    while (strPath.size() > 1 && strPath.back() == L'/')
        strPath.pop_back();
    return strPath;
}

std::vector<std::wstring> Candidates(const std::wstring& strPath, const std::wstring& strHome)
{
    std::vector<std::wstring> v;
    if (!strPath.empty() && strPath.front() == L'/')
    {
        AddOnce(v, WithoutTrailingSlash(strPath));
        return v;
    }
    const std::wstring strRelative = WithoutTrailingSlash(strPath);
    if (strRelative.empty())
    {
        if (!strHome.empty()) AddOnce(v, strHome);
        AddOnce(v, L"/");
        return v;
    }
    if (!strHome.empty()) AddOnce(v, JoinRemotePath(strHome, strRelative));
    AddOnce(v, L"/" + strRelative);
    return v;
}

} // namespace

std::vector<std::wstring> CFtpLink::FolderCandidates(const std::wstring& strHome) const
{
    if (m_strPath.empty()) return {};
    return Candidates(m_strPath, strHome);
}

std::wstring CFtpLink::ItemName() const
{
    if (m_strPath.empty() || m_strPath.back() == L'/') return {};
    const auto nSlash = m_strPath.rfind(L'/');
    return nSlash == std::wstring::npos ? m_strPath : m_strPath.substr(nSlash + 1);
}

std::vector<std::wstring> CFtpLink::ItemFolderCandidates(const std::wstring& strHome) const
{
    if (ItemName().empty()) return {};
    const auto nSlash = m_strPath.rfind(L'/');
    if (nSlash == std::wstring::npos) return Candidates(std::wstring(), strHome);
    // "/name" keeps its "/": the root.
    return Candidates(m_strPath.substr(0, std::max<size_t>(nSlash, m_strPath.front() == L'/' ? 1 : 0)), strHome);
}

bool CFtpLink::IsSameServerAndUser(const CSiteRecord& site) const
{
    if (!SameNoCase(BareHost(site.GetHost()), m_strHost)) return false;
    if (static_cast<std::uint16_t>(site.GetPort() & 0xFFFF) != m_nPort) return false;
    const std::wstring strSiteUser = site.GetAnonymous() ? std::wstring(kAnonymousUser) : site.GetLogin();
    const std::wstring strUser = LogonUser();
    // The anonymous user is one user however it is spelt; other user names are case-sensitive, as Unix's are.
    if (SameNoCase(strUser, kAnonymousUser)) return SameNoCase(strSiteUser, kAnonymousUser);
    return strSiteUser == strUser;
}

bool CFtpLink::MakeRecord(const CSiteRecord* pStored, CSiteRecord& record, std::wstring* pstrError) const
{
    CSiteRecord made;
    if (pStored != nullptr)
        made = *pStored;
    else if (!made.SetLabel(ProposedLabel(), pstrError) || !made.SetHost(m_strHost, pstrError))
        return false;
    made.SetPort(m_nPort);
    if (IsAnonymous())
    {
        // A stored site of the anonymous user logs on as it always does.
        if (pStored == nullptr) made.SetAnonymous(true);
    }
    else
    {
        made.SetAnonymous(false);
        if (!made.SetLogin(m_strUser, pstrError)) return false;
        if (m_strPassword && !made.SetPassword(*m_strPassword, pstrError)) return false;
    }
    record = made;
    return true;
}
