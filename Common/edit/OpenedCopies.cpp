#include "OpenedCopies.h"

#include "connection/ListingRecord.h"
#include "connection/ServerCall.h"
#include "connection/ServerConnection.h"
#include "jobs/work/LocalPath.h"
#include "platform/MessageBridge.h"
#include "platform/ProcessTempFolder.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <sys/stat.h>

namespace
{

QString Q(const std::wstring& str)
{
    return COpenedCopy::Readable(str);
}

// Qt's reading of a local path, or empty when that reading does not give the same bytes back: such a path is
// looked at by the slow poll only.
QString WatchablePath(const std::string& strBytes)
{
    const QString strPath = QFile::decodeName(QByteArray::fromStdString(strBytes));
    return QFile::encodeName(strPath).toStdString() == strBytes ? strPath : QString();
}

} // namespace

COpenedCopies::COpenedCopies(CServerConnection& connection, IOpenedCopiesHost& host, QWidget& view, EProgramKind kind)
    : m_connection(connection), m_host(host), m_view(view),
      m_watcher(m_mapCopies, [this](COpenedCopy& copy) { MarkChanged(copy); }), m_upload(connection, host, view, kind)
{
    m_timerSettle.setSingleShot(true);
    connect(&m_timerSettle, &QTimer::timeout, this, &COpenedCopies::OnSettled);
}

COpenedCopies::~COpenedCopies() = default;

QWidget* COpenedCopies::DialogParent() const
{
    return m_view.window();
}

QString COpenedCopies::FolderFor(const std::wstring& strServerPath)
{
    const QString strProcess = nsShell::ProcessTempFolder();
    if (strProcess.isEmpty()) return {};
    const auto [it, fNew] = m_mapFolders.try_emplace(COpenedCopy::ServerKeyOf(m_connection) + L"\n" + strServerPath,
                                                     static_cast<int>(m_mapFolders.size()) + 1);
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
    COpenedCopy& copy = *it->second;
    const CFileLook now = CFileLook::Of(copy.strLocal, true);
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
    m_watcher.Unwatch(copy);
    m_mapCopies.erase(it);
    return true;
}

void COpenedCopies::Add(const std::wstring& strLocal, const CListingRecord& record, std::uint64_t nSize)
{
    auto pCopy = std::make_unique<COpenedCopy>();
    COpenedCopy& copy = *pCopy;
    copy.strLocal = LocalBytesFromWide(strLocal);
    copy.strLocalWide = strLocal;
    copy.strWatchFile = WatchablePath(copy.strLocal);
    copy.strWatchFolder = WatchablePath(COpenedCopy::FolderOf(copy.strLocal));
    copy.strServerKey = COpenedCopy::ServerKeyOf(m_connection);
    copy.strHost = m_connection.GetLogonParameters().m_strHost;
    copy.strServer = m_connection.GetLogonParameters().HostDesignation();
    copy.strSite = m_connection.GetSite().GetLabel();
    copy.strServerFolder = record.m_strFolderPath;
    copy.strName = record.m_strDisplayName;
    copy.synced = CFileLook::Of(copy.strLocal, true);
    copy.seen = copy.synced;
    CCopyKeeper::WriteOrigin(copy);
    copy.nServerSize = static_cast<std::int64_t>(nSize);
    // The listing's time stands for what arrived only when the sizes agree: a file that changed between the
    // listing and the download has a time the listing does not show.
    copy.nServerModified = record.m_nSize == copy.nServerSize ? record.m_ftModified.nTicks : 0;

    const auto it = m_mapCopies.find(copy.strLocal);
    if (it != m_mapCopies.end())
    {
        m_watcher.Unwatch(*it->second);
        m_mapCopies.erase(it);
    }
    m_watcher.Watch(copy);
    m_mapCopies.emplace(copy.strLocal, std::move(pCopy));
    m_watcher.StartPolling();
}

void COpenedCopies::MarkChanged(COpenedCopy& copy)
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
    COpenedCopy& copy = *it->second;
    copy.fChanged = false;
    CFileLook look = CFileLook::Of(copy.strLocal, false);
    if (!look.fExists)
    {
        // Removed (by the user, or an editor that has not yet put the new file in place): looked at again when
        // it is back.
        copy.seen = look;
        return;
    }
    m_watcher.Watch(copy);
    if (look.SameStat(copy.seen)) return;
    look = CFileLook::Of(copy.strLocal, true);
    copy.seen = look;
    // Saved without a change.
    if (look.SameContent(copy.synced)) return;
    AskAndUpload(strKey);
}

void COpenedCopies::AskAndUpload(const std::string& strKey)
{
    COpenedCopy* pCopy = m_mapCopies.at(strKey).get();
    pCopy->fAsking = true;
    m_upload.AskAndUpload(*pCopy);
    pCopy->fAsking = false;
    // Saved again while the upload ran: looked at as a save of its own.
    if (!CFileLook::Of(pCopy->strLocal, false).SameStat(pCopy->seen)) MarkChanged(*pCopy);
}

std::vector<const COpenedCopy*> COpenedCopies::Changed() const
{
    std::vector<const COpenedCopy*> vChanged;
    for (const auto& [strKey, pCopy] : m_mapCopies)
    {
        const CFileLook now = CFileLook::Of(pCopy->strLocal, true);
        if (now.fExists && !now.SameContent(pCopy->synced)) vChanged.push_back(pCopy.get());
    }
    return vChanged;
}

QStringList COpenedCopies::ChangedCopies() const
{
    QStringList vChanged;
    for (const COpenedCopy* pCopy : Changed())
        vChanged.append(pCopy->Where());
    return vChanged;
}

bool COpenedCopies::AskAtExit()
{
    const std::vector<const COpenedCopy*> vChanged = Changed();
    return vChanged.empty() || CCopyKeeper::AskAtExit(vChanged, DialogParent());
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
