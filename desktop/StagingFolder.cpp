#include "StagingFolder.h"

#include "platform/ProcessTempFolder.h"

#include <QFile>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace nsStaging
{

namespace
{

// UI thread only.
QString g_strFolder;

int RemoveEntry(const char* pszPath, const struct stat*, int, FTW*)
{
    return ::remove(pszPath);
}

// Links are removed, never followed.
void RemoveTree(const QByteArray& path)
{
    ::nftw(path.constData(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

bool IsOwnFolder(const QString& strFolder)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(strFolder).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid();
}

} // namespace

QString Folder()
{
    const QString strProcess = nsShell::ProcessTempFolder();
    if (strProcess.isEmpty()) return {};
    // The process's folder is made anew when something removed it (a cleaner of the temporary folder).
    if (!g_strFolder.isEmpty() && g_strFolder.startsWith(strProcess + QLatin1Char('/')) && IsOwnFolder(g_strFolder))
        return g_strFolder;
    // A random name beside the copies that Open puts there under the server's names: none of them can take it.
    QByteArray folder = QFile::encodeName(strProcess) + "/staging-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) return {};
    g_strFolder = QFile::decodeName(folder);
    return g_strFolder;
}

void Remove()
{
    if (g_strFolder.isEmpty()) return;
    RemoveTree(QFile::encodeName(g_strFolder));
    g_strFolder.clear();
}

} // namespace nsStaging
