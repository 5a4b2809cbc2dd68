#include "OpenedCopies.h"

#include "connection/ListingRecord.h"
#include "connection/ServerCall.h"
#include "connection/ServerConnection.h"
#include "ftp/Text.h"
#include "ftp/TextHelpers.h"
#include "jobs/UploadDlg.h"
#include "jobs/work/JobKind.h"
#include "jobs/work/LocalPath.h"
#include "jobs/work/TransferList.h"
#include "jobs/work/TransferRate.h"
#include "platform/MessageBridge.h"
#include "platform/ProcessTempFolder.h"
#include "platform/TimeText.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileSystemWatcher>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Texts for people: bytes of names that were not UTF-8 show as their Latin-1 characters.
QString Q(const std::wstring& str)
{
    return QString::fromStdWString(nsFTP::ReadableName(str));
}

QtMessageHandler g_pPreviousHandler = nullptr;

void DropRefusedWatchWarnings(QtMsgType type, const QMessageLogContext& context, const QString& strText)
{
    if (strText.contains(QLatin1String("inotify_add_watch"))) return;
    if (g_pPreviousHandler != nullptr)
        g_pPreviousHandler(type, context, strText);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, strText)));
}

// A watch the system refuses (the user's limit reached, shared with every other program) is no news: the slow poll
// looks at the copy instead, and the refusal is not written out either.
void AddWatch(QFileSystemWatcher& watcher, const QString& strPath)
{
    g_pPreviousHandler = qInstallMessageHandler(DropRefusedWatchWarnings);
    static_cast<void>(watcher.addPath(strPath));
    qInstallMessageHandler(g_pPreviousHandler);
    g_pPreviousHandler = nullptr;
}

// Qt's reading of a local path, or empty when that reading does not give the same bytes back: such a path is
// looked at by the slow poll only.
QString WatchablePath(const std::string& strBytes)
{
    const QString strPath = QFile::decodeName(QByteArray::fromStdString(strBytes));
    return QFile::encodeName(strPath).toStdString() == strBytes ? strPath : QString();
}

std::string ParentOf(const std::string& strPath)
{
    const std::size_t nSlash = strPath.rfind('/');
    if (nSlash == std::string::npos) return ".";
    return nSlash == 0 ? std::string("/") : strPath.substr(0, nSlash);
}

QString TimeText(std::uint64_t nTicks)
{
    FILETIME ft;
    ft.nTicks = nTicks;
    return Q(FormatLocalTimeText(ft));
}

// "1.50 KB (1536 bytes), 05.03.2024 14:07", without the time when it is not known.
QString StateText(std::int64_t nSize, std::uint64_t nModified)
{
    const QString strSize = Q(ByteSizeAndCountText(nSize));
    return nModified == 0 ? strSize : QStringLiteral("%1, %2").arg(strSize, TimeText(nModified));
}

// The folder and those above it, made where missing (private to the user: they hold server files).
bool MakeFolders(const std::string& strFolder)
{
    for (std::size_t nSlash = 0; nSlash != std::string::npos;)
    {
        nSlash = strFolder.find('/', nSlash + 1);
        const std::string strPart = strFolder.substr(0, nSlash);
        struct stat st
        {
        };
        if (::stat(strPart.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        if (::mkdir(strPart.c_str(), 0700) != 0) return false;
    }
    return true;
}

bool WriteAll(int fd, const char* pData, std::size_t nLength)
{
    while (nLength > 0)
    {
        const ssize_t nWritten = ::write(fd, pData, nLength);
        if (nWritten < 0 && errno == EINTR) continue;
        if (nWritten <= 0) return false;
        pData += nWritten;
        nLength -= static_cast<std::size_t>(nWritten);
    }
    return true;
}

// Copies a file into a new one, never over something that is there (EEXIST then); nothing half-written stays.
int CopyFileNew(const std::string& strFrom, const std::string& strTo)
{
    const int fdFrom = ::open(strFrom.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fdFrom < 0) return errno;
    const int fdTo = ::open(strTo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fdTo < 0)
    {
        const int nError = errno;
        ::close(fdFrom);
        return nError;
    }
    int nError = 0;
    char buffer[65536];
    for (;;)
    {
        const ssize_t nRead = ::read(fdFrom, buffer, sizeof buffer);
        if (nRead < 0 && errno == EINTR) continue;
        if (nRead < 0) nError = errno;
        if (nRead <= 0) break;
        if (!WriteAll(fdTo, buffer, static_cast<std::size_t>(nRead)))
        {
            nError = errno != 0 ? errno : EIO;
            break;
        }
    }
    if (nError == 0 && ::fsync(fdTo) != 0) nError = errno;
    if (::close(fdTo) != 0 && nError == 0) nError = errno;
    ::close(fdFrom);
    if (nError != 0) ::unlink(strTo.c_str());
    return nError;
}

// "name (2).ext": another name for a kept copy whose own is taken.
std::string NumberedName(const std::string& strPath, int nNumber)
{
    const std::size_t nSlash = strPath.rfind('/');
    const std::size_t nNameStart = nSlash == std::string::npos ? 0 : nSlash + 1;
    std::size_t nDot = strPath.rfind('.');
    if (nDot == std::string::npos || nDot <= nNameStart) nDot = strPath.size();
    return strPath.substr(0, nDot) + " (" + std::to_string(nNumber) + ")" + strPath.substr(nDot);
}

// In each copy's own folder: what the copy held when it was last as the server has it, and where it comes from.
constexpr const char* kOriginName = ".origin";

} // namespace

struct COpenedCopies::CCopy
{
    std::string strLocal;      // the copy's path, its bytes
    std::wstring strLocalWide; // the same as jobs keep paths
    QString strWatchFile;      // as the watcher knows it; empty when Qt cannot spell it
    QString strWatchFolder;
    std::wstring strServerKey;
    std::wstring strHost;
    std::wstring strServer; // host, and ":port" unless 21; empty in a record from before it was kept
    std::wstring strSite;   // the site's label; empty in a record from before it was kept
    std::wstring strServerFolder;
    std::wstring strName;
    CFileLook synced; // the content the server was last known to have (downloaded or uploaded)
    CFileLook seen;   // the file as it was last looked at
    // The server's file as it was last known: its size and time (FILETIME ticks; 0 when the time is not known).
    std::int64_t nServerSize = 0;
    std::uint64_t nServerModified = 0;
    bool fChanged = false; // noticed, not yet looked at
    bool fAsking = false;

    std::wstring ServerPath() const { return JoinRemotePath(strServerFolder, strName); }
    // The site for the user: its label, with the server unless the label names it already ("Home
    // (ftp.example.org:2121)", "ann@ftp.example.org:2121"). Two sites on one host read apart.
    QString SiteText() const
    {
        const std::wstring& strWhere = strServer.empty() ? strHost : strServer;
        if (strSite.empty() || strSite == strWhere) return Q(strWhere);
        if (strSite.find(strWhere) != std::wstring::npos) return Q(strSite);
        return QStringLiteral("%1 (%2)").arg(Q(strSite), Q(strWhere));
    }
    // "/docs/notes.txt on Home (ftp.example.org)", as the questions and messages list a copy.
    QString Where() const { return QStringLiteral("%1 on %2").arg(Q(ServerPath()), SiteText()); }
    // The folder that Keep puts it in, below the keep folder: named after the site.
    std::wstring KeepName() const { return strSite.empty() ? strHost : strSite; }
    std::wstring AlwaysKey() const { return strServerKey + L"\n" + ServerPath(); }
};

bool COpenedCopies::CFileLook::SameStat(const CFileLook& other) const
{
    if (fExists != other.fExists) return false;
    return !fExists || (nSize == other.nSize && nModifiedSec == other.nModifiedSec &&
                        nModifiedNsec == other.nModifiedNsec && nDevice == other.nDevice && nInode == other.nInode);
}

bool COpenedCopies::CFileLook::SameContent(const CFileLook& other) const
{
    if (!fExists || !other.fExists) return fExists == other.fExists;
    if (!hash.isEmpty() && !other.hash.isEmpty()) return hash == other.hash;
    return SameStat(other);
}

COpenedCopies::COpenedCopies(CServerConnection& connection, IOpenedCopiesHost& host, QWidget& view, EProgramKind kind)
    : m_connection(connection), m_host(host), m_view(view), m_kind(kind), m_pWatcher(new QFileSystemWatcher(this))
{
    connect(m_pWatcher, &QFileSystemWatcher::fileChanged, this, &COpenedCopies::OnPathChanged);
    connect(m_pWatcher, &QFileSystemWatcher::directoryChanged, this, &COpenedCopies::OnPathChanged);
    m_timerSettle.setSingleShot(true);
    connect(&m_timerSettle, &QTimer::timeout, this, &COpenedCopies::OnSettled);
    connect(&m_timerPoll, &QTimer::timeout, this, &COpenedCopies::OnPoll);
}

COpenedCopies::~COpenedCopies() = default;

COpenedCopies::CFileLook COpenedCopies::Look(const std::string& strPath, bool fHash)
{
    CFileLook look;
    // Not blocked by a FIFO someone put in its place, and only a regular file counts.
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat st
    {
    };
    const bool fStat = fd >= 0 ? ::fstat(fd, &st) == 0 : ::stat(strPath.c_str(), &st) == 0;
    if (!fStat || !S_ISREG(st.st_mode))
    {
        if (fd >= 0) ::close(fd);
        return look;
    }
    look.fExists = true;
    look.nSize = st.st_size;
    look.nModifiedSec = st.st_mtim.tv_sec;
    look.nModifiedNsec = st.st_mtim.tv_nsec;
    look.nDevice = st.st_dev;
    look.nInode = st.st_ino;
    if (fd >= 0 && fHash && st.st_size <= kHashLimit)
    {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        char buffer[65536];
        bool fRead = true;
        for (;;)
        {
            const ssize_t nRead = ::read(fd, buffer, sizeof buffer);
            if (nRead < 0 && errno == EINTR) continue;
            if (nRead < 0) fRead = false;
            if (nRead <= 0) break;
            hash.addData(QByteArrayView(buffer, nRead));
        }
        if (fRead) look.hash = hash.result();
    }
    if (fd >= 0) ::close(fd);
    return look;
}

std::wstring COpenedCopies::ServerKey() const
{
    const nsFTP::CLogonParameters& logon = m_connection.GetLogonParameters();
    return logon.m_strUser + L"@" + logon.m_strHost + L":" + std::to_wstring(logon.m_nPort);
}

QWidget* COpenedCopies::DialogParent() const
{
    return m_view.window();
}

QString COpenedCopies::FolderFor(const std::wstring& strServerPath)
{
    const QString strProcess = nsShell::ProcessTempFolder();
    if (strProcess.isEmpty()) return {};
    const auto [it, fNew] =
        m_mapFolders.try_emplace(ServerKey() + L"\n" + strServerPath, static_cast<int>(m_mapFolders.size()) + 1);
    const QString strFolder = QDir(strProcess).filePath(QStringLiteral("opened-%1").arg(it->second));
    const QByteArray folder = QFile::encodeName(strFolder);
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st
    {
    };
    if (::lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return strFolder;
}

bool COpenedCopies::MayReplace(const std::wstring& strLocal)
{
    const auto it = m_mapCopies.find(LocalBytesFromWide(strLocal));
    if (it == m_mapCopies.end()) return true;
    CCopy& copy = *it->second;
    const CFileLook now = Look(copy.strLocal, true);
    if (now.fExists && !now.SameContent(copy.synced))
    {
        QMessageBox box(QMessageBox::Question, QString::fromLatin1(nsUi::kAppTitle),
                        QStringLiteral("The copy of %1 opened earlier has changes that were not uploaded.\n\n"
                                       "Download it again from the server, and lose those changes? No opens the "
                                       "changed copy as it is.")
                            .arg(Q(copy.strName)),
                        QMessageBox::NoButton, DialogParent());
        box.setObjectName(QString::fromLatin1(kReopenQuestionName));
        QPushButton* pYes = box.addButton(QMessageBox::Yes);
        pYes->setObjectName(QString::fromLatin1(kYesName));
        QPushButton* pNo = box.addButton(QMessageBox::No);
        pNo->setObjectName(QString::fromLatin1(kNoName));
        box.setDefaultButton(pNo);
        box.setEscapeButton(pNo);
        box.exec();
        if (box.clickedButton() != pYes) return false;
    }
    // The download writes the file anew: nothing of that is a save of the user's.
    Unwatch(copy);
    m_mapCopies.erase(it);
    return true;
}

void COpenedCopies::Add(const std::wstring& strLocal, const CListingRecord& record, std::uint64_t nSize)
{
    auto pCopy = std::make_unique<CCopy>();
    CCopy& copy = *pCopy;
    copy.strLocal = LocalBytesFromWide(strLocal);
    copy.strLocalWide = strLocal;
    copy.strWatchFile = WatchablePath(copy.strLocal);
    copy.strWatchFolder = WatchablePath(ParentOf(copy.strLocal));
    copy.strServerKey = ServerKey();
    copy.strHost = m_connection.GetLogonParameters().m_strHost;
    copy.strServer = m_connection.GetLogonParameters().HostDesignation();
    copy.strSite = m_connection.GetSite().GetLabel();
    copy.strServerFolder = record.m_strFolderPath;
    copy.strName = record.m_strDisplayName;
    copy.synced = Look(copy.strLocal, true);
    copy.seen = copy.synced;
    WriteOrigin(copy);
    copy.nServerSize = static_cast<std::int64_t>(nSize);
    // The listing's time stands for what arrived only when the sizes agree: a file that changed between the
    // listing and the download has a time the listing does not show.
    copy.nServerModified = record.m_nSize == copy.nServerSize ? record.m_ftModified.nTicks : 0;

    const auto it = m_mapCopies.find(copy.strLocal);
    if (it != m_mapCopies.end())
    {
        Unwatch(*it->second);
        m_mapCopies.erase(it);
    }
    Watch(copy);
    m_mapCopies.emplace(copy.strLocal, std::move(pCopy));
    if (!m_timerPoll.isActive()) m_timerPoll.start(kPollInterval);
}

void COpenedCopies::Watch(CCopy& copy)
{
    // The copy in use goes to the back; the one least lately in use gives up its watches when there are too many.
    std::erase(m_vWatched, copy.strLocal);
    m_vWatched.push_back(copy.strLocal);
    while (m_vWatched.size() > kMaxWatched)
    {
        const std::string strOldest = m_vWatched.front();
        m_vWatched.erase(m_vWatched.begin());
        if (const auto it = m_mapCopies.find(strOldest); it != m_mapCopies.end()) RemoveWatches(*it->second);
    }
    if (!copy.strWatchFolder.isEmpty() && !m_pWatcher->directories().contains(copy.strWatchFolder))
        AddWatch(*m_pWatcher, copy.strWatchFolder);
    // A save by rename ends the watch on the file that was replaced; it is renewed once the new one is there.
    if (!copy.strWatchFile.isEmpty() && !m_pWatcher->files().contains(copy.strWatchFile) &&
        Look(copy.strLocal, false).fExists)
        AddWatch(*m_pWatcher, copy.strWatchFile);
}

void COpenedCopies::Unwatch(const CCopy& copy)
{
    std::erase(m_vWatched, copy.strLocal);
    RemoveWatches(copy);
}

void COpenedCopies::RemoveWatches(const CCopy& copy)
{
    if (!copy.strWatchFile.isEmpty() && m_pWatcher->files().contains(copy.strWatchFile))
        m_pWatcher->removePath(copy.strWatchFile);
    // Another watched copy in the same folder keeps the folder's watch.
    const bool fFolderShared = std::any_of(m_vWatched.begin(), m_vWatched.end(),
                                           [&](const std::string& strKey)
                                           {
                                               const auto it = m_mapCopies.find(strKey);
                                               return strKey != copy.strLocal && it != m_mapCopies.end() &&
                                                      it->second->strWatchFolder == copy.strWatchFolder;
                                           });
    if (!fFolderShared && !copy.strWatchFolder.isEmpty() && m_pWatcher->directories().contains(copy.strWatchFolder))
        m_pWatcher->removePath(copy.strWatchFolder);
}

std::size_t COpenedCopies::WatchedPaths() const
{
    return static_cast<std::size_t>(m_pWatcher->files().size() + m_pWatcher->directories().size());
}

void COpenedCopies::OnPathChanged(const QString& strPath)
{
    for (auto& [strKey, pCopy] : m_mapCopies)
    {
        if (strPath == pCopy->strWatchFile || strPath == pCopy->strWatchFolder) MarkChanged(*pCopy);
    }
}

void COpenedCopies::OnPoll()
{
    for (auto& [strKey, pCopy] : m_mapCopies)
    {
        if (!pCopy->fChanged && !Look(pCopy->strLocal, false).SameStat(pCopy->seen)) MarkChanged(*pCopy);
    }
}

void COpenedCopies::MarkChanged(CCopy& copy)
{
    copy.fChanged = true;
    // Every write starts the wait again: a burst of writes is looked at once, after its last write.
    if (!m_fChecking) m_timerSettle.start(kSettleDelay);
}

bool COpenedCopies::IsSettled() const
{
    return std::none_of(m_mapCopies.begin(), m_mapCopies.end(),
                        [](const auto& entry) { return entry.second->fChanged || entry.second->fAsking; });
}

void COpenedCopies::OnSettled()
{
    // A question of this object is open, or one of its uploads runs: what changed meanwhile is looked at after.
    if (m_fChecking) return;
    const auto fnAtRest = [this]
    {
        // A dialog, a menu or a drag under way (the mouse held) has the user's attention; so has a command.
        return m_host.IsAtRest() && !CServerCall::IsRunning() && QApplication::activeModalWidget() == nullptr &&
               QApplication::activePopupWidget() == nullptr && QGuiApplication::mouseButtons() == Qt::NoButton;
    };
    std::vector<std::string> vKeys;
    for (const auto& [strKey, pCopy] : m_mapCopies)
    {
        if (pCopy->fChanged && !pCopy->fAsking) vKeys.push_back(strKey);
    }
    m_fChecking = true;
    bool fBusy = false;
    for (const std::string& strKey : vKeys)
    {
        // The look at the server, the question and the upload are one holder's: nothing else slips a command in
        // between, and a request that comes while the question waits is refused.
        CConnectionOwner::CHold hold;
        if (fnAtRest()) hold = m_connection.Owner().Take(CConnectionOwner::EHolder::EditUpload);
        if (!hold)
        {
            fBusy = true;
            break;
        }
        Check(strKey);
    }
    m_fChecking = false;
    const bool fMore =
        std::any_of(m_mapCopies.begin(), m_mapCopies.end(), [](const auto& entry) { return entry.second->fChanged; });
    if (fBusy || fMore) m_timerSettle.start(fBusy ? kBusyRetry : kSettleDelay);
}

void COpenedCopies::Check(const std::string& strKey)
{
    const auto it = m_mapCopies.find(strKey);
    if (it == m_mapCopies.end()) return;
    CCopy& copy = *it->second;
    copy.fChanged = false;
    CFileLook look = Look(copy.strLocal, false);
    if (!look.fExists)
    {
        // Removed (by the user, or an editor that has not yet put the new file in place): looked at again when
        // it is back.
        copy.seen = look;
        return;
    }
    Watch(copy);
    if (look.SameStat(copy.seen)) return;
    look = Look(copy.strLocal, true);
    copy.seen = look;
    // Saved without a change.
    if (look.SameContent(copy.synced)) return;
    AskAndUpload(strKey);
}

COpenedCopies::EServerState COpenedCopies::LookAtServer(CCopy& copy, std::int64_t& nSize, std::uint64_t& nModified)
{
    nsFTP::TFileStatusSequence vEntries;
    if (!m_connection.ListFolder(copy.strServerFolder, vEntries)) return EServerState::Unknown;
    for (const auto& pStatus : vEntries)
    {
        const CListingRecord record = CServerConnection::MakeRecord(pStatus);
        if (record.m_nDirectory != 0 || !(record.m_strDisplayName == copy.strName)) continue;
        nSize = record.m_nSize;
        nModified = record.m_ftModified.nTicks;
        const bool fChanged =
            nSize != copy.nServerSize || (copy.nServerModified != 0 && nModified != copy.nServerModified);
        return fChanged ? EServerState::Changed : EServerState::Same;
    }
    return EServerState::Gone;
}

void COpenedCopies::AskAndUpload(const std::string& strKey)
{
    CCopy* pCopy = m_mapCopies.at(strKey).get();
    pCopy->fAsking = true;
    m_host.RunCommand(
        [&]
        {
            CCopy& copy = *pCopy;
            const QString strName = Q(copy.strName);
            const QString strServerPath = Q(copy.ServerPath());
            if (!m_connection.IsConnected() || ServerKey() != copy.strServerKey)
            {
                nsUi::MessageBox(QStringLiteral("%1 has changed, but it was not uploaded: there is no connection to "
                                                "%2, where it came from.\n\nConnect to that server and save the file "
                                                "again to upload it to %3.")
                                     .arg(strName, copy.SiteText(), strServerPath),
                                 QMessageBox::Information);
                copy.seen = Look(copy.strLocal, false);
                return;
            }
            std::int64_t nNowSize = 0;
            std::uint64_t nNowModified = 0;
            const EServerState eServer = LookAtServer(copy, nNowSize, nNowModified);
            const bool fAlways = m_setAlways.count(copy.AlwaysKey()) != 0;
            // "Always" spares the question for the user's own saves, not the news that someone else changed the
            // server's file meanwhile.
            if (!fAlways || eServer != EServerState::Same)
            {
                QString strText = QStringLiteral("%1 has changed. Upload it to %2?").arg(strName, strServerPath);
                switch (eServer)
                {
                case EServerState::Same:
                    break;
                case EServerState::Changed:
                    strText +=
                        QStringLiteral("\n\nThe file on the server has changed since it was opened:\nthen %1\nnow "
                                       "%2\nUploading replaces the server's version.")
                            .arg(StateText(copy.nServerSize, copy.nServerModified), StateText(nNowSize, nNowModified));
                    break;
                case EServerState::Gone:
                    strText += QStringLiteral("\n\nThe file is no longer on the server. Uploading puts it back.");
                    break;
                case EServerState::Unknown:
                    strText += QStringLiteral("\n\nWhether the file on the server has changed since it was opened "
                                              "could not be checked.");
                    break;
                }
                QMessageBox box(eServer == EServerState::Same ? QMessageBox::Question : QMessageBox::Warning,
                                QString::fromLatin1(nsUi::kAppTitle), strText, QMessageBox::NoButton, DialogParent());
                box.setObjectName(QString::fromLatin1(kQuestionName));
                QPushButton* pYes = box.addButton(QMessageBox::Yes);
                pYes->setObjectName(QString::fromLatin1(kYesName));
                QPushButton* pNo = box.addButton(QMessageBox::No);
                pNo->setObjectName(QString::fromLatin1(kNoName));
                // On a phone the three buttons share a row 360 pixels wide: the long one takes two lines.
                QString strAlways = QString::fromLatin1(kAlwaysText);
                if (m_kind == EProgramKind::Handheld)
                    strAlways.replace(QStringLiteral(" file "), QStringLiteral(" file\n"));
                QPushButton* pAlways = box.addButton(strAlways, QMessageBox::YesRole);
                pAlways->setObjectName(QString::fromLatin1(kAlwaysName));
                // Overwriting someone else's change takes a deliberate choice.
                box.setDefaultButton(eServer == EServerState::Same ? pYes : pNo);
                box.setEscapeButton(pNo);
                // The user is in the editor: the window asks for attention where the desktop does not raise it.
                QApplication::alert(DialogParent());
                box.exec();
                // Saves while the question was open are what it answered.
                copy.seen = Look(copy.strLocal, false);
                // Whatever the answer, the folder on screen shows what the server has now.
                if (eServer == EServerState::Changed || eServer == EServerState::Gone)
                    m_host.FolderChanged(copy.strServerFolder);
                if (box.clickedButton() == pAlways)
                    m_setAlways.insert(copy.AlwaysKey());
                else if (box.clickedButton() != pYes)
                    return;
            }
            const CFileLook uploaded = Look(copy.strLocal, true);
            if (!Upload(copy)) return;
            copy.synced = uploaded;
            WriteOrigin(copy);
            // The server's file as the upload left it, for the next save's comparison.
            copy.nServerSize = uploaded.nSize;
            copy.nServerModified = 0;
            if (LookAtServer(copy, nNowSize, nNowModified) != EServerState::Unknown && nNowSize == uploaded.nSize)
                copy.nServerModified = nNowModified;
            m_host.FolderChanged(copy.strServerFolder);
        });
    pCopy->fAsking = false;
    // Saved again while the upload ran: looked at as a save of its own.
    if (!Look(pCopy->strLocal, false).SameStat(pCopy->seen)) MarkChanged(*pCopy);
}

bool COpenedCopies::Upload(CCopy& copy)
{
    const CFileLook look = Look(copy.strLocal, false);
    if (!look.fExists) return false;
    auto pList = NewTransferList(&m_connection);
    const timespec tsModified{static_cast<time_t>(look.nModifiedSec), look.nModifiedNsec};
    if (pList->Add(false, copy.strName, copy.strLocalWide, static_cast<std::uint64_t>(look.nSize),
                   FileTimeTicksFromTimespec(tsModified)) == nullptr)
    {
        const std::wstring strText = LeftOutMessage(pList->GetLeftOut());
        if (!strText.empty()) nsUi::MessageBox(Q(strText));
        return false;
    }
    bool fFolderThere = false;
    CUploadDlg dlg(&m_connection, std::move(pList), copy.strServerFolder, JOB_UPLOAD, DialogParent(), m_kind);
    // The user has just said to replace the server's file: the job does not ask again, and starts from the
    // beginning (an edited file that is longer than the server's is no continuation of it).
    dlg.SetReplaceHook(CUploadDlg::FReplaceHook(
        [&fFolderThere](const CUploadDlg::CReplaceTexts& texts)
        {
            fFolderThere = texts.fFolder;
            return texts.fFolder ? EReplaceAnswer::Cancel : EReplaceAnswer::Replace;
        }));
    dlg.exec();
    if (fFolderThere)
    {
        nsUi::MessageBox(QStringLiteral("%1 was not uploaded: %2 is a folder on the server now.")
                             .arg(Q(copy.strName), Q(copy.ServerPath())),
                         QMessageBox::Warning);
        return false;
    }
    const std::vector<CItemResult> vResults = dlg.Results();
    return vResults.size() == 1 && vResults[0].eResult == EItemResult::Done;
}

QStringList COpenedCopies::ChangedCopies() const
{
    QStringList vChanged;
    for (const auto& [strKey, pCopy] : m_mapCopies)
    {
        const CFileLook now = Look(pCopy->strLocal, true);
        if (now.fExists && !now.SameContent(pCopy->synced)) vChanged.append(pCopy->Where());
    }
    return vChanged;
}

QString COpenedCopies::KeepFolderFor(const QDateTime& time)
{
    QString strBase = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (strBase.isEmpty()) strBase = QDir::homePath();
    return QDir(strBase).filePath(
        QStringLiteral("Changed files not uploaded %1").arg(time.toString(QStringLiteral("yyyy-MM-dd hh.mm.ss"))));
}

bool COpenedCopies::AskAtExit()
{
    std::vector<const CCopy*> vChanged;
    for (const auto& [strKey, pCopy] : m_mapCopies)
    {
        const CFileLook now = Look(pCopy->strLocal, true);
        if (now.fExists && !now.SameContent(pCopy->synced)) vChanged.push_back(pCopy.get());
    }
    if (vChanged.empty()) return true;

    constexpr std::size_t kNamesShown = 10;
    QStringList vLines;
    for (std::size_t n = 0; n < vChanged.size() && n < kNamesShown; ++n)
        vLines.append(vChanged[n]->Where());
    if (vChanged.size() > kNamesShown)
        vLines.append(QStringLiteral("(and %1 more)").arg(vChanged.size() - kNamesShown));
    const QString strFolder = KeepFolderFor(QDateTime::currentDateTime());
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(nsUi::kAppTitle),
                    QStringLiteral("These files were changed after they were opened, and the changes were not "
                                   "uploaded:\n\n%1\n\nKeep puts the changed files in\n%2\n\nDiscard lets them go "
                                   "with the program's temporary files.")
                        .arg(vLines.join(QLatin1Char('\n')), strFolder),
                    QMessageBox::NoButton, DialogParent());
    box.setObjectName(QString::fromLatin1(kExitQuestionName));
    QPushButton* pKeep = box.addButton(QStringLiteral("Keep"), QMessageBox::AcceptRole);
    pKeep->setObjectName(QString::fromLatin1(kKeepName));
    QPushButton* pDiscard = box.addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    pDiscard->setObjectName(QString::fromLatin1(kDiscardName));
    QPushButton* pCancel = box.addButton(QMessageBox::Cancel);
    pCancel->setObjectName(QString::fromLatin1(kCancelName));
    box.setDefaultButton(pKeep);
    box.setEscapeButton(pCancel);
    box.exec();
    if (box.clickedButton() == pDiscard) return true;
    if (box.clickedButton() != pKeep) return false;
    QStringList vFailed;
    if (KeepCopies(vChanged, strFolder, vFailed)) return true;
    nsUi::MessageBox(QStringLiteral("These changed files could not be kept in\n%1\n\n%2\n\nThe program stays open: "
                                    "their copies are still where they were opened.")
                         .arg(strFolder, vFailed.join(QLatin1Char('\n'))),
                     QMessageBox::Warning);
    return false;
}

bool COpenedCopies::KeepCopies(const std::vector<const CCopy*>& vCopies, const QString& strFolder, QStringList& vFailed)
{
    const std::string strBase = QFile::encodeName(strFolder).toStdString();
    const std::wstring strBaseWide = WideFromLocalBytes(strBase);
    for (const CCopy* pCopy : vCopies)
    {
        // Below the folder as on the server: "<site>/<server path>"; a path that cannot be one below it (parts
        // such as "..") keeps only the file's name.
        std::wstring strTargetWide;
        std::wstring strRelative = pCopy->KeepName() + pCopy->ServerPath();
        if (!JoinLocalPathBelow(strBaseWide, strRelative, strTargetWide) &&
            !JoinLocalPathBelow(strBaseWide, pCopy->strName, strTargetWide))
        {
            vFailed.append(Q(pCopy->ServerPath()));
            continue;
        }
        const std::string strTarget = LocalBytesFromWide(strTargetWide);
        int nError = MakeFolders(ParentOf(strTarget)) ? 0 : errno;
        if (nError == 0) nError = CopyFileNew(pCopy->strLocal, strTarget);
        for (int nNumber = 2; nError == EEXIST && nNumber < 100; ++nNumber)
            nError = CopyFileNew(pCopy->strLocal, NumberedName(strTarget, nNumber));
        if (nError != 0)
            vFailed.append(
                QStringLiteral("%1: %2").arg(Q(pCopy->ServerPath()), QString::fromLocal8Bit(strerror(nError))));
    }
    return vFailed.isEmpty();
}

void COpenedCopies::GuardClose(QWidget& window)
{
    window.installEventFilter(this);
}

bool COpenedCopies::eventFilter(QObject* pObject, QEvent* pEvent)
{
    if (pEvent->type() == QEvent::Close && pObject->isWidgetType() && !AskAtExit())
    {
        pEvent->ignore();
        return true;
    }
    return QObject::eventFilter(pObject, pEvent);
}

void COpenedCopies::WriteOrigin(const CCopy& copy)
{
    // One line per field; the names are the copy's own bytes, in hex, so any name survives.
    const CFileLook& look = copy.synced;
    if (!look.fExists) return;
    const std::string strFolder = ParentOf(copy.strLocal);
    const QByteArray fileName = QByteArray::fromStdString(copy.strLocal.substr(strFolder.size() + 1));
    QByteArray text;
    text += "file " + fileName.toHex() + "\n";
    text += "sha256 " + (look.hash.isEmpty() ? QByteArray("-") : look.hash.toHex()) + "\n";
    text += "stat " + QByteArray::number(static_cast<qlonglong>(look.nSize)) + " " +
            QByteArray::number(static_cast<qlonglong>(look.nModifiedSec)) + " " +
            QByteArray::number(static_cast<qlonglong>(look.nModifiedNsec)) + " " +
            QByteArray::number(static_cast<qulonglong>(look.nDevice)) + " " +
            QByteArray::number(static_cast<qulonglong>(look.nInode)) + "\n";
    text += "host " + Q(copy.strHost).toUtf8().toHex() + "\n";
    text += "server " + Q(copy.strServer).toUtf8().toHex() + "\n";
    text += "site " + Q(copy.strSite).toUtf8().toHex() + "\n";
    text += "folder " + Q(copy.strServerFolder).toUtf8().toHex() + "\n";
    text += "name " + Q(copy.strName).toUtf8().toHex() + "\n";
    // Written beside, then renamed: a crash while writing leaves the earlier record.
    const std::string strOrigin = strFolder + "/" + kOriginName;
    const std::string strNew = strOrigin + ".new";
    const int fd = ::open(strNew.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const bool fWritten = ::write(fd, text.constData(), static_cast<size_t>(text.size())) == text.size();
    ::close(fd);
    if (!fWritten || ::rename(strNew.c_str(), strOrigin.c_str()) != 0) ::unlink(strNew.c_str());
}

bool COpenedCopies::KeepChangedCopiesOf(const std::string& strFolder, const QString& strKeepFolder, QStringList& vKept)
{
    const std::unique_ptr<DIR, int (*)(DIR*)> pDir(::opendir(strFolder.c_str()), &::closedir);
    if (!pDir) return true;
    std::vector<std::unique_ptr<CCopy>> vOwned;
    while (const dirent* pEntry = ::readdir(pDir.get()))
    {
        if (std::strncmp(pEntry->d_name, "opened-", 7) != 0) continue;
        const std::string strCopyFolder = strFolder + "/" + pEntry->d_name;
        QFile origin(QFile::decodeName(QByteArray::fromStdString(strCopyFolder + "/" + kOriginName)));
        // Bounded: a record is a few hundred bytes.
        if (!origin.open(QIODevice::ReadOnly)) continue;
        std::map<QByteArray, QList<QByteArray>> mapFields;
        for (const QByteArray& line : origin.read(64 * 1024).split('\n'))
        {
            QList<QByteArray> vParts = line.split(' ');
            if (vParts.size() < 2) continue;
            const QByteArray key = vParts.takeFirst();
            mapFields[key] = vParts;
        }
        const auto Field = [&](const char* pszKey, qsizetype nIndex = 0) -> QByteArray
        {
            const auto it = mapFields.find(QByteArray(pszKey));
            return it == mapFields.end() || it->second.size() <= nIndex ? QByteArray() : it->second[nIndex];
        };
        const QByteArray fileName = QByteArray::fromHex(Field("file"));
        if (fileName.isEmpty() || fileName.contains('/')) continue;
        CFileLook recorded;
        recorded.fExists = true;
        if (Field("sha256") != "-") recorded.hash = QByteArray::fromHex(Field("sha256"));
        recorded.nSize = Field("stat", 0).toLongLong();
        recorded.nModifiedSec = Field("stat", 1).toLongLong();
        recorded.nModifiedNsec = Field("stat", 2).toLong();
        recorded.nDevice = Field("stat", 3).toULongLong();
        recorded.nInode = Field("stat", 4).toULongLong();
        auto pCopy = std::make_unique<CCopy>();
        pCopy->strLocal = strCopyFolder + "/" + fileName.toStdString();
        const CFileLook now = Look(pCopy->strLocal, !recorded.hash.isEmpty());
        if (!now.fExists || now.SameContent(recorded)) continue;
        pCopy->strHost = QString::fromUtf8(QByteArray::fromHex(Field("host"))).toStdWString();
        pCopy->strServer = QString::fromUtf8(QByteArray::fromHex(Field("server"))).toStdWString();
        pCopy->strSite = QString::fromUtf8(QByteArray::fromHex(Field("site"))).toStdWString();
        pCopy->strServerFolder = QString::fromUtf8(QByteArray::fromHex(Field("folder"))).toStdWString();
        pCopy->strName = QString::fromUtf8(QByteArray::fromHex(Field("name"))).toStdWString();
        if (pCopy->strName.empty()) pCopy->strName = WideFromLocalBytes(fileName.toStdString());
        vOwned.push_back(std::move(pCopy));
    }
    if (vOwned.empty()) return true;
    std::vector<const CCopy*> vCopies;
    for (const auto& pCopy : vOwned)
        vCopies.push_back(pCopy.get());
    QStringList vFailed;
    const bool fKept = KeepCopies(vCopies, strKeepFolder, vFailed);
    for (const CCopy* pCopy : vCopies)
        vKept.append(pCopy->Where());
    return fKept;
}

void COpenedCopies::SweepTempFoldersKeepingChanges()
{
    const QString strKeepFolder = KeepFolderFor(QDateTime::currentDateTime());
    QStringList vKept;
    bool fAllKept = true;
    nsShell::SweepTempFolders(
        [&](const std::string& strFolder)
        {
            const bool fKept = KeepChangedCopiesOf(strFolder, strKeepFolder, vKept);
            fAllKept = fAllKept && fKept;
            return fKept;
        });
    if (vKept.isEmpty()) return;
    const QString strWhere =
        fAllKept ? QStringLiteral("They were kept in\n%1").arg(strKeepFolder)
                 : QStringLiteral("Not all of them could be kept in\n%1\n\nThose stay in the program's temporary "
                                  "folder until the next start.")
                       .arg(strKeepFolder);
    nsUi::MessageBox(QStringLiteral("These files were changed after they were opened, in a session that ended "
                                    "before the changes were uploaded:\n\n%1\n\n%2")
                         .arg(vKept.join(QLatin1Char('\n')), strWhere),
                     fAllKept ? QMessageBox::Information : QMessageBox::Warning);
}
