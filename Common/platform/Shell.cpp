#include "Shell.h"

#include "UiThread.h"
#include "ftp/Text.h"
#include "ftp/UniqueFd.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QStyle>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nsShell
{

namespace
{

// Kinds of file remembered by the cache. Beyond this many the cache starts afresh, so a listing with endless
// distinct extensions cannot grow it without bound; the icons themselves are shared (see CIconCache).
constexpr qsizetype kMaxCachedKinds = 16384;

QIcon StandardIcon(bool fFolder)
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return {};
    return QApplication::style()->standardIcon(fFolder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
}

struct CIconKey
{
    QString strExtension; // lower case; empty for folders
    bool fFolder = false;
    EIconSize size = EIconSize::Large;
    bool fLink = false;

    bool operator==(const CIconKey&) const = default;
};

size_t qHash(const CIconKey& key, size_t nSeed = 0)
{
    return qHashMulti(nSeed, key.strExtension, key.fFolder, static_cast<int>(key.size), key.fLink);
}

// Icons by (folder flag, extension, size). Every kind of file that comes to the same icon shares one QIcon:
// a style's standard icon, made anew on each request, holds tens of kilobytes of pixmaps, and a listing of
// rotated logs (x.1 ... x.20000) used to make one per extension and size, gigabytes in all.
class CIconCache
{
public:
    QIcon Get(const QString& strName, bool fFolder, EIconSize size, bool fLink)
    {
        // Folders look alike whatever their name.
        CIconKey key{fFolder ? QString() : PathFindExtension(strName).toLower(), fFolder, size, fLink};
        {
            std::lock_guard lock(m_mutex);
            const auto it = m_kinds.constFind(key);
            if (it != m_kinds.constEnd()) return it.value();
        }
        // Looked up without the lock, so a slow theme never stalls other threads' hits; on the UI thread, which
        // owns the theme and the shared icons (the find dialog asks from its search thread).
        QIcon icon;
        nsUi::RunOnUiThreadAndWait(
            [&]
            {
                icon = Lookup(key.strExtension, fFolder);
                if (fLink) icon = WithLinkMark(icon);
            });
        ++m_nMisses;
        std::lock_guard lock(m_mutex);
        if (m_kinds.size() >= kMaxCachedKinds) m_kinds.clear();
        m_kinds.insert(std::move(key), icon);
        return icon;
    }

    void Clear()
    {
        nsUi::RunOnUiThreadAndWait(
            [this]
            {
                std::lock_guard lock(m_mutex);
                m_kinds.clear();
                m_byType.clear();
                m_standard[0] = m_standard[1] = QIcon();
                m_nMisses = 0;
            });
    }

    int Misses() const { return m_nMisses; }

private:
    // UI thread only. The theme's icon for a kind of file, found through its MIME type (by a neutral name with
    // the extension, so that every name sharing a cache entry would have given the same answer), and one icon
    // object per MIME type.
    QIcon Lookup(const QString& strExtension, bool fFolder)
    {
        const QMimeDatabase db;
        const QMimeType mime =
            fFolder ? db.mimeTypeForName(QStringLiteral("inode/directory"))
                    : db.mimeTypeForFile(QStringLiteral("file") + strExtension, QMimeDatabase::MatchExtension);
        const QString strType = QString(fFolder ? u'd' : u'f') + mime.name();
        const auto it = m_byType.constFind(strType);
        if (it != m_byType.constEnd()) return it.value();
        QIcon icon = QIcon::fromTheme(mime.iconName());
        if (icon.isNull()) icon = QIcon::fromTheme(mime.genericIconName());
        if (icon.isNull())
        {
            QIcon& standard = m_standard[fFolder ? 1 : 0];
            if (standard.isNull()) standard = StandardIcon(fFolder);
            icon = standard;
        }
        m_byType.insert(strType, icon);
        return icon;
    }

    // UI thread only. The icon with the desktop's link emblem (an arrow where the theme has none) in its lower
    // left quarter, as file managers mark links.
    static QIcon WithLinkMark(const QIcon& base)
    {
        if (base.isNull()) return base;
        const QIcon emblem = QIcon::fromTheme(QStringLiteral("emblem-symbolic-link"));
        QIcon marked;
        for (const int nSize : {16, 24, 32, 48, 64})
        {
            QPixmap pixmap = base.pixmap(nSize, nSize);
            if (pixmap.isNull()) continue;
            const int nMark = std::max(8, nSize / 2);
            const QRect rcMark(0, pixmap.height() / pixmap.devicePixelRatio() - nMark, nMark, nMark);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            if (!emblem.isNull())
            {
                emblem.paint(&painter, rcMark);
            }
            else
            {
                painter.setPen(QPen(Qt::black, 1));
                painter.setBrush(Qt::white);
                painter.drawRect(rcMark.adjusted(0, 0, -1, -1));
                const QRectF rcArrow = QRectF(rcMark).adjusted(nMark * 0.2, nMark * 0.2, -nMark * 0.2, -nMark * 0.2);
                painter.setPen(QPen(Qt::black, std::max(1.0, nMark / 8.0)));
                painter.drawLine(rcArrow.bottomLeft(), rcArrow.topRight());
                painter.drawLine(rcArrow.topRight(), QPointF(rcArrow.center().x(), rcArrow.top()));
                painter.drawLine(rcArrow.topRight(), QPointF(rcArrow.right(), rcArrow.center().y()));
            }
            painter.end();
            marked.addPixmap(pixmap);
        }
        return marked.isNull() ? base : marked;
    }

    std::mutex m_mutex;
    QHash<CIconKey, QIcon> m_kinds;
    std::atomic<int> m_nMisses{0};
    // UI thread only.
    QHash<QString, QIcon> m_byType;
    QIcon m_standard[2];
};

CIconCache& IconCache()
{
    static CIconCache cache;
    return cache;
}

} // namespace

QIcon IconForPath(const QString& strPath, EIconSize /*size*/)
{
    QIcon icon;
    nsUi::RunOnUiThreadAndWait(
        [&]
        {
            if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
            const QFileIconProvider provider;
            icon = provider.icon(QFileInfo(strPath));
        });
    return icon;
}

QIcon IconForName(const QString& strName, bool fFolder, EIconSize size, bool fLink)
{
    return IconCache().Get(strName, fFolder, size, fLink);
}

int IconCacheMisses()
{
    return IconCache().Misses();
}

void ClearIconCache()
{
    IconCache().Clear();
}

namespace
{

FOpenHook& OpenHook()
{
    static FOpenHook fnHook;
    return fnHook;
}

FOpenHook& ProgramHook()
{
    static FOpenHook fnHook;
    return fnHook;
}

// An XDG base folder list: the variable's folders, or the default when it is unset or empty.
QStringList XdgFolders(const char* pszVariable, const QString& strDefault)
{
    const QString strValue = qEnvironmentVariable(pszVariable);
    QStringList vFolders = (strValue.isEmpty() ? strDefault : strValue).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return vFolders;
}

// The association files in the order the freedesktop MIME applications spec gives them, the desktop's own
// (gnome-mimeapps.list) before the common ones, followed by the caches that installed programs fill.
QStringList AssociationFiles()
{
    const QString strHome = QDir::homePath();
    QStringList vDesktops;
    for (const QString& strDesktop :
         qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        vDesktops.append(strDesktop.toLower());
    const auto lists = [&](const QStringList& vFolders, const QString& strBelow)
    {
        QStringList vFiles;
        for (const QString& strFolder : vFolders)
        {
            for (const QString& strDesktop : vDesktops)
                vFiles.append(strFolder + strBelow + strDesktop + QStringLiteral("-mimeapps.list"));
            vFiles.append(strFolder + strBelow + QStringLiteral("mimeapps.list"));
        }
        return vFiles;
    };
    const QStringList vConfig = XdgFolders("XDG_CONFIG_HOME", strHome + QStringLiteral("/.config")) +
                                XdgFolders("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
    const QStringList vData = XdgFolders("XDG_DATA_HOME", strHome + QStringLiteral("/.local/share")) +
                              XdgFolders("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
    QStringList vFiles = lists(vConfig, QStringLiteral("/")) + lists(vData, QStringLiteral("/applications/"));
    for (const QString& strFolder : vData)
        vFiles.append(strFolder + QStringLiteral("/applications/mimeinfo.cache"));
    return vFiles;
}

// Whether a program's desktop file is installed: "org.example.Editor.desktop", or "kde-editor.desktop" in a
// "kde" subfolder.
bool DesktopFileInstalled(const QString& strId)
{
    const QStringList vData = XdgFolders("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share")) +
                              XdgFolders("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
    for (const QString& strFolder : vData)
    {
        const QString strApplications = strFolder + QStringLiteral("/applications/");
        if (QFileInfo::exists(strApplications + strId)) return true;
        QString strSub = strId;
        for (qsizetype n = strSub.indexOf(QLatin1Char('-')); n > 0; n = strSub.indexOf(QLatin1Char('-'), n + 1))
        {
            strSub[n] = QLatin1Char('/');
            if (QFileInfo::exists(strApplications + strSub)) return true;
        }
    }
    return false;
}

// The programs the association files name for any of the types, less those they remove.
bool AnyProgramFor(const QStringList& vTypes)
{
    QStringList vNamed;
    QStringList vRemoved;
    for (const QString& strPath : AssociationFiles())
    {
        QFile file(strPath);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
        QString strGroup;
        while (!file.atEnd())
        {
            const QString strLine = QString::fromUtf8(file.readLine()).trimmed();
            if (strLine.startsWith(QLatin1Char('[')) && strLine.endsWith(QLatin1Char(']')))
            {
                strGroup = strLine.mid(1, strLine.size() - 2);
                continue;
            }
            const qsizetype nEquals = strLine.indexOf(QLatin1Char('='));
            if (nEquals <= 0 || !vTypes.contains(strLine.left(nEquals).trimmed())) continue;
            const QStringList vIds = strLine.mid(nEquals + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
            if (strGroup == QLatin1String("Removed Associations"))
                vRemoved += vIds;
            else if (strGroup == QLatin1String("Default Applications") ||
                     strGroup == QLatin1String("Added Associations") || strGroup == QLatin1String("MIME Cache"))
                vNamed += vIds;
        }
    }
    return std::any_of(vNamed.begin(), vNamed.end(),
                       [&](const QString& strId)
                       { return !vRemoved.contains(strId.trimmed()) && DesktopFileInstalled(strId.trimmed()); });
}

} // namespace

void SetOpenHook(FOpenHook fnHook)
{
    OpenHook() = std::move(fnHook);
}

void SetProgramHook(FOpenHook fnHook)
{
    ProgramHook() = std::move(fnHook);
}

bool HasDefaultProgram(const QString& strPath)
{
    if (ProgramHook()) return ProgramHook()(strPath);
    if (OpenHook()) return true;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(strPath);
    if (!type.isValid()) return false;
    // A program for plain text opens a C source too: the type's ancestors count.
    QStringList vTypes = QStringList{type.name()} + type.aliases() + type.allAncestors();
    return AnyProgramFor(vTypes);
}

QString FileTypeText(const QString& strPath)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(strPath);
    if (!type.isValid()) return {};
    return type.comment().isEmpty() ? type.name() : QStringLiteral("%1 (%2)").arg(type.comment(), type.name());
}

bool OpenWithDefaultProgram(const QString& strPath)
{
    if (strPath.isEmpty()) return false;
    if (OpenHook()) return OpenHook()(strPath);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(strPath));
}

bool OpenWithDefaultProgram(const std::string& strPathBytes)
{
    if (strPathBytes.empty()) return false;
    if (OpenHook()) return OpenHook()(QString::fromStdWString(nsFTP::WideFromUtf8(strPathBytes)));
    // Percent-escapes in a file address are bytes of the path; those that are no UTF-8 stay escaped in QUrl.
    const QByteArray baPath = QByteArray::fromStdString(strPathBytes).toPercentEncoding("/");
    return QDesktopServices::openUrl(QUrl::fromEncoded("file://" + baPath));
}

bool OpenAddress(const QString& strAddress)
{
    if (strAddress.isEmpty()) return false;
    if (OpenHook()) return OpenHook()(strAddress);
    return QDesktopServices::openUrl(QUrl(strAddress));
}

QString PrivateTempFolderBelow(const QString& strBase)
{
    if (strBase.isEmpty()) return {};
    const uid_t nUser = ::geteuid();
    const QString strPath = QDir(strBase).filePath(QStringLiteral("ravelin-ftp-%1").arg(nUser));
    const QByteArray path = QFile::encodeName(strPath);

    const bool fCreated = ::mkdir(path.constData(), 0700) == 0;
    if (!fCreated && errno != EEXIST) return {};
    // Checked through the opened folder itself, so nobody can swap it between the check and the use of the
    // answer; O_NOFOLLOW refuses a planted symbolic link.
    const CUniqueFd dir(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.Get() < 0) return {};
    struct stat st
    {
    };
    if (::fstat(dir.Get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != nUser) return {};
    if (fCreated)
    {
        // The umask may have taken bits we need.
        if (::fchmod(dir.Get(), 0700) != 0) return {};
    }
    else if ((st.st_mode & 07777) != 0700)
    {
        // Someone may have put files into a folder that others could write; we do not trust what is there.
        return {};
    }
    return strPath;
}

QString PrivateTempFolder()
{
    const QString strRuntime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!strRuntime.isEmpty() && QFileInfo(strRuntime).isDir()) return PrivateTempFolderBelow(strRuntime);
    return PrivateTempFolderBelow(QDir::tempPath());
}

QString PathFindExtension(const QString& strPath)
{
    const qsizetype nComponent =
        std::max(strPath.lastIndexOf(QLatin1Char('/')), strPath.lastIndexOf(QLatin1Char('\\')));
    const qsizetype nDot = strPath.lastIndexOf(QLatin1Char('.'));
    if (nDot < 0 || nDot < nComponent) return {};
    return strPath.mid(nDot);
}

std::wstring_view PathFindExtension(std::wstring_view strPath)
{
    const size_t nDot = strPath.rfind(L'.');
    if (nDot == std::wstring_view::npos) return {};
    const size_t nSeparator = strPath.find_last_of(L"/\\");
    if (nSeparator != std::wstring_view::npos && nSeparator > nDot) return {};
    return strPath.substr(nDot);
}

} // namespace nsShell
