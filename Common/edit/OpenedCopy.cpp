/*
 * Builds the texts that name an opened copy: its server path, a site label, the "<path> on <site>"
 * line, the user@host:port key of a login, and the folder of a local path.
 */
#include "OpenedCopy.h"

#include "connection/ServerConnection.h"
#include "ftp/Text.h"
#include "ftp/TextHelpers.h"

std::wstring COpenedCopy::ServerPath() const
{
    return JoinRemotePath(strServerFolder, strName);
}

QString COpenedCopy::SiteText() const
{
    const std::wstring& strWhere = strServer.empty() ? strHost : strServer;
    // With site "Home" and server "ftp.example.org" this gives "Home (ftp.example.org)". A site
    // name that already contains the server is shown alone.
    if (strSite.empty() || strSite == strWhere) return Readable(strWhere);
    if (strSite.find(strWhere) != std::wstring::npos) return Readable(strSite);
    return QStringLiteral("%1 (%2)").arg(Readable(strSite), Readable(strWhere));
}

QString COpenedCopy::Where() const
{
    return QStringLiteral("%1 on %2").arg(Readable(ServerPath()), SiteText());
}

std::wstring COpenedCopy::ServerKeyOf(const CServerConnection& connection)
{
    const nsFTP::CLogonParameters& logon = connection.GetLogonParameters();
    return logon.m_strUser + L"@" + logon.m_strHost + L":" + std::to_wstring(logon.m_nPort);
}

QString COpenedCopy::Readable(const std::wstring& str)
{
    return QString::fromStdWString(nsFTP::ReadableName(str));
}

std::string COpenedCopy::FolderOf(const std::string& strPath)
{
    const std::size_t nSlash = strPath.rfind('/');
    // "notes.txt" gives ".", "/notes.txt" gives "/", and "/tmp/a/b" gives "/tmp/a".
    if (nSlash == std::string::npos) return ".";
    return nSlash == 0 ? std::string("/") : strPath.substr(0, nSlash);
}
