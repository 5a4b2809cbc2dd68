#include "MyDataSource.h"

#include "DirectSave.h"
#include "MyIStream.h"
#include "StagingFolder.h"

#include "connection/ListCtrlEx.h"
#include "connection/ServerConnection.h"
#include "ftp/Report.h"
#include "jobs/RemoteOperations.h"
#include "jobs/UploadDlg.h"
#include "jobs/work/FolderWalk.h"
#include "jobs/work/LocalPath.h"
#include "platform/DroppedFiles.h"
#include "platform/LittleEndian.h"
#include "platform/MessageBridge.h"
#include "platform/Utf16.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressDialog>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <span>
#include <string_view>
#include <thread>
#include <utility>

#include <dirent.h>
#include <ftw.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcDragOut, "bollard.dnd")

namespace
{

// Receivers wait only so long for their data: Qt programs 5 s, GTK ones 30 s without a sign of life. When a
// download took longer than the shortest of these, we look whether the receiver still took the files.
constexpr qint64 kReceiverPatienceMs = 4000;
// A receiver that got its data opens the files at once, or after the user has answered its question (a file
// manager may ask whether to copy, move or link); one that has not after this long has most likely stopped
// waiting.
constexpr int kTakeWaitMs = 20000;
// The status line's word when a request comes while the connection is in other hands.
constexpr const wchar_t* kRequestRefusedText =
    L"The files were not handed over: the connection to the server is in use by another operation.";
// Rows shown in a drag's picture.
constexpr int kDragPictureRows = 6;

QString Latin(const char* psz)
{
    return QString::fromLatin1(psz);
}

QByteArray BytesFromWide(const std::wstring& str)
{
    return QByteArray::fromStdString(LocalBytesFromWide(str));
}

// A file URL that keeps the path's bytes, whatever their encoding.
QUrl FileUrl(const QByteArray& path)
{
    return QUrl::fromEncoded("file://" + path.toPercentEncoding("/"));
}

int RemoveEntry(const char* pszPath, const struct stat*, int nType, struct FTW*)
{
    if (nType == FTW_DP)
        ::rmdir(pszPath);
    else
        ::unlink(pszPath);
    return 0;
}

void RemoveTree(const QByteArray& path)
{
    ::nftw(path.constData(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Notes whether anybody opens an entry of a folder (inotify); after its time tells the user when nobody did.
class CTakeWatch : public QObject
{
public:
    CTakeWatch(const QByteArray& folder, QObject* pParent) : QObject(pParent)
    {
        m_nFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_nFd < 0 || ::inotify_add_watch(m_nFd, folder.constData(), IN_OPEN | IN_ACCESS) < 0)
        {
            deleteLater();
            return;
        }
        m_pNotifier = new QSocketNotifier(m_nFd, QSocketNotifier::Read, this);
        connect(m_pNotifier, &QSocketNotifier::activated, this,
                [this]
                {
                    qCDebug(lcDragOut) << "the receiver took the files";
                    deleteLater();
                });
        QTimer::singleShot(kTakeWaitMs, this,
                           [this]
                           {
                               m_pNotifier->setEnabled(false);
                               nsUi::MessageBox(QStringLiteral(
                                   "The program that asked for the files has not taken them: it may have stopped "
                                   "waiting before their download ended.\n\nThey are downloaded now: if they have "
                                   "not arrived, drop or paste them again, and they will arrive at once."));
                               deleteLater();
                           });
    }
    ~CTakeWatch() override
    {
        if (m_nFd >= 0) ::close(m_nFd);
    }

private:
    int m_nFd = -1;
    QSocketNotifier* m_pNotifier = nullptr;
};

// How long a replaced offer's folder must see no reader before it goes.
std::chrono::milliseconds g_retireQuiet{3000};

// Whether any process of ours has a file open below the folder (a receiver still copying).
bool OpenBelow(const QByteArray& folder)
{
    char szReal[PATH_MAX];
    if (::realpath(folder.constData(), szReal) == nullptr) return false;
    const std::string strPrefix = std::string(szReal) + '/';
    DIR* pProc = ::opendir("/proc");
    if (pProc == nullptr) return false;
    bool fOpen = false;
    while (const dirent* pProcess = ::readdir(pProc))
    {
        if (pProcess->d_name[0] < '0' || pProcess->d_name[0] > '9') continue;
        const std::string strFds = std::string("/proc/") + pProcess->d_name + "/fd";
        // Other users' processes cannot be looked into, and cannot read our private folder either.
        DIR* pFds = ::opendir(strFds.c_str());
        if (pFds == nullptr) continue;
        while (const dirent* pFd = ::readdir(pFds))
        {
            if (pFd->d_name[0] == '.') continue;
            char szTarget[PATH_MAX];
            const ssize_t nLength = ::readlink((strFds + '/' + pFd->d_name).c_str(), szTarget, sizeof szTarget);
            if (nLength > 0 && std::string_view(szTarget, static_cast<std::size_t>(nLength)).starts_with(strPrefix))
            {
                fOpen = true;
                break;
            }
        }
        ::closedir(pFds);
        if (fOpen) break;
    }
    ::closedir(pProc);
    return fOpen;
}

// The folder of an offer that no receiver can ask for any more: removed once nobody has read in it for a while
// (a file manager copies one file after another) and no file in it is open.
class CRetiredFolder : public QObject
{
public:
    explicit CRetiredFolder(QByteArray folder) : QObject(QCoreApplication::instance()), m_folder(std::move(folder))
    {
        m_nFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_nFd >= 0)
        {
            s_pThis = this;
            ::nftw(m_folder.constData(), WatchFolder, 16, FTW_PHYS);
            s_pThis = nullptr;
            auto* pNotifier = new QSocketNotifier(m_nFd, QSocketNotifier::Read, this);
            connect(pNotifier, &QSocketNotifier::activated, this,
                    [this]
                    {
                        char buffer[4096];
                        while (::read(m_nFd, buffer, sizeof buffer) > 0)
                        {
                        }
                        m_quiet.start();
                    });
        }
        m_quiet.setSingleShot(true);
        m_quiet.setInterval(g_retireQuiet);
        connect(&m_quiet, &QTimer::timeout, this, [this] { RemoveWhenUnread(); });
        m_quiet.start();
    }
    ~CRetiredFolder() override
    {
        if (m_nFd >= 0) ::close(m_nFd);
    }

private:
    static int WatchFolder(const char* pszPath, const struct stat*, int nType, FTW*)
    {
        if (nType == FTW_D)
            ::inotify_add_watch(s_pThis->m_nFd, pszPath, IN_OPEN | IN_ACCESS | IN_CLOSE_NOWRITE | IN_CLOSE_WRITE);
        return 0;
    }

    void RemoveWhenUnread()
    {
        if (OpenBelow(m_folder))
        {
            m_quiet.start();
            return;
        }
        qCDebug(lcDragOut) << "removed the copies of a replaced offer";
        RemoveTree(m_folder);
        deleteLater();
    }

    // UI thread only: the folder being watched while the watches are set.
    static inline CRetiredFolder* s_pThis = nullptr;
    QByteArray m_folder;
    int m_nFd = -1;
    QTimer m_quiet;
};

} // namespace

// ---- One offer

struct CMyDataSource::COffer
{
    std::unique_ptr<CTransferList> pList;
    // The chosen rows: the list's first items, before anything the walk adds.
    std::size_t nChosen = 0;
    std::uint64_t nEpoch = 0;
    bool fExpanded = false;
    // Its folder below the staging folder, made at the first request for URLs.
    QByteArray folder;
    bool fStaged = false;
    bool fStaging = false;
    // An earlier offer of the same rows whose copies are in this offer's folder; they are used when the walk
    // finds the same files (a folder's time says nothing about changes deeper down).
    std::shared_ptr<COffer> pPrevious;
    // A receiver has been told that its Direct Save happens (it may ask twice).
    bool fSavingDirectly = false;

    COffer() = default;
    COffer(const COffer&) = delete;
    COffer& operator=(const COffer&) = delete;
    // No receiver can ask for this offer any more (its data objects are gone, a newer one took its place): its
    // copies go, once nobody reads them.
    ~COffer()
    {
        if (folder.isEmpty()) return;
        if (QCoreApplication::instance() != nullptr)
            new CRetiredFolder(folder);
        else
            RemoveTree(folder);
    }
};

// How one data object is being used right now.
struct CUseState
{
    CMyDataSource::EUse use = CMyDataSource::EUse::Plain;
    bool fDragRunning = false;
    bool fReleased = false;
    // The window whose property proposes the file's name to a Direct Save receiver, or 0.
    std::uint32_t nDirectSaveWindow = 0;
};

namespace
{

// The data objects' use, by object: kept beside them so that the data object stays a plain QMimeData.
QHash<const QMimeData*, CUseState>& UseStates()
{
    static QHash<const QMimeData*, CUseState> map;
    return map;
}

} // namespace

CMyDataSource::CData::CData(CMyDataSource& source, std::shared_ptr<COffer> pOffer)
    : m_pSource(&source), m_pOffer(std::move(pOffer))
{
}

CMyDataSource::CData::~CData()
{
    UseStates().remove(this);
}

QStringList CMyDataSource::CData::formats() const
{
    QStringList vFormats{Latin(nsDropped::kFileContents), Latin(nsDropped::kFileGroupDescriptorW),
                         Latin(nsDropped::kPrivateMarker), Latin(nsDropped::kUriList),
                         Latin(nsDropped::kGnomeCopiedFiles)};
    if (UseStates().value(this).use == EUse::Drag && OffersDirectSave(*m_pOffer) && nsDirectSave::Available())
        vFormats.append(Latin(nsDirectSave::kFormat));
    return vFormats;
}

bool CMyDataSource::OffersDirectSave(const COffer& offer)
{
    // The protocol names one file; a link may turn out to be a folder.
    if (offer.nChosen != 1) return false;
    const CTransferItem& item = offer.pList->At(0);
    return !item.m_fFolder && !item.m_fLink && !item.m_fLeftOut;
}

QVariant CMyDataSource::CData::retrieveData(const QString& strFormat, QMetaType /*type*/) const
{
    if (!m_pSource) return {};
    // Kept alive while the answer is made: a download's dialog lets the clipboard change meanwhile.
    const std::shared_ptr<COffer> pOffer = m_pOffer;
    const CUseState use = UseStates().value(this);
    QPointer<CMyDataSource> pSource = m_pSource;
    CMyDataSource& source = *pSource;
    // On X11 the drag's loop ends at the drop, before the receiver asks for the drop's data. Elsewhere (Wayland)
    // the loop lasts until the receiver has taken the data, so every request during it may be the drop's.
    const bool fDragPreview = use.fDragRunning && !use.fReleased && QGuiApplication::platformName() == u"xcb";
    const bool fPreview = use.use == EUse::Drag ? fDragPreview
                                                : use.use == EUse::Clipboard &&
                                                      QGuiApplication::applicationState() == Qt::ApplicationActive;
    qCDebug(lcDragOut) << "asked for" << strFormat << (fPreview ? "(preview)" : "");
    if (strFormat == Latin(nsDirectSave::kFormat))
    {
        // Asked once the receiver has written its URI into the property; nothing to give while the drag passes.
        if (fPreview || use.nDirectSaveWindow == 0) return {};
        const QByteArray uri = nsDirectSave::ReadTarget(use.nDirectSaveWindow);
        nsDirectSave::Withdraw(use.nDirectSaveWindow);
        if (UseStates().contains(this)) UseStates()[this].nDirectSaveWindow = 0;
        return QByteArray(1, source.SaveDirectly(pOffer, uri));
    }
    if (fPreview)
    {
        if (strFormat != Latin(nsDropped::kUriList) && strFormat != Latin(nsDropped::kGnomeCopiedFiles)) return {};
        // A drag passing over a file manager is told the names the files will have, so that it lets the drop
        // happen. A clipboard reader may keep what it reads: only copies that are there, whole, or nothing.
        bool fThere = use.use == EUse::Drag;
        // The copies of the same rows that an earlier offer left in this one's folder count as well.
        if (const COffer* pStaged = pOffer->fStaged ? pOffer.get() : pOffer->pPrevious.get(); !fThere && pStaged)
            fThere = !pOffer->folder.isEmpty() && CopiesIntact(*pStaged->pList, pOffer->folder);
        const QList<QUrl> urls = fThere ? source.FileUrls(*pOffer, false) : QList<QUrl>();
        return strFormat == Latin(nsDropped::kUriList) ? UriListText(urls) : GnomeCopiedFilesText(urls);
    }
    // The request is a holder of its own: it arrives from whatever event loop runs, a job's or a search's or a
    // server call's among them, and then gets nothing rather than a share of another's exchange.
    const CConnectionOwner::CHold hold = source.m_connection.Owner().Take(CConnectionOwner::EHolder::Request);
    if (!hold)
    {
        qCDebug(lcDragOut) << "refused: the connection is held";
        nsFTP::ReportStatusText(kRequestRefusedText);
        return {};
    }
    return source.Render(*pOffer, strFormat);
}

// ---- The data source

CMyDataSource::CMyDataSource(CServerConnection& connection, QWidget* pDialogParent)
    : m_connection(connection), m_pDialogParent(pDialogParent), m_pOffer(std::make_shared<COffer>())
{
    m_pOffer->pList = NewTransferList(&m_connection);
}

CMyDataSource::~CMyDataSource()
{
    ReleaseClipboard();
}

const CTransferList& CMyDataSource::Items() const
{
    return *m_pOffer->pList;
}

QMimeData* CMyDataSource::OfferSelection(const CListCtrlEx& list, EUse use)
{
    std::vector<const CListingRecord*> vRecords;
    for (const int nRow : list.GetSelectedItems())
    {
        if (const CListingRecord* pRecord = m_connection.RecordForRow(list, nRow)) vRecords.push_back(pRecord);
    }
    return Offer(vRecords, use);
}

QMimeData* CMyDataSource::Offer(const std::vector<const CListingRecord*>& vRecords, EUse use)
{
    auto pOffer = std::make_shared<COffer>();
    pOffer->pList = NewTransferList(&m_connection);
    pOffer->nEpoch = m_nEpoch;
    for (const CListingRecord* pRecord : vRecords)
        CRemoteOperations::AddRecord(*pOffer->pList, *pRecord);
    pOffer->nChosen = pOffer->pList->Size();
    // Entries of one name from different folders (Find's matches) would be staged as one file and offered twice:
    // each such one takes its server path below the staging folder instead.
    std::map<std::wstring, int> mapNames;
    for (std::size_t n = 0; n < pOffer->nChosen; ++n)
        ++mapNames[pOffer->pList->At(n).m_strRelativePath];
    for (std::size_t n = 0; n < pOffer->nChosen; ++n)
    {
        CTransferItem& item = pOffer->pList->At(n);
        if (mapNames[item.m_strRelativePath] > 1 && item.m_strFullPath.size() > 1)
            item.m_strRelativePath = item.m_strFullPath.substr(item.m_strFullPath.starts_with(L'/') ? 1 : 0);
    }

    // The same rows again (a second paste, a drag after a Copy, a drop the receiver gave up waiting for) may
    // find the copies the last offer downloaded.
    COffer& last = *m_pOffer;
    bool fSame = last.fStaged && last.nEpoch == m_nEpoch && last.nChosen == pOffer->nChosen;
    for (std::size_t n = 0; fSame && n < pOffer->nChosen; ++n)
    {
        const CTransferItem& a = last.pList->At(n);
        const CTransferItem& b = pOffer->pList->At(n);
        fSame = a.m_strFullPath == b.m_strFullPath && a.m_nSize == b.m_nSize && a.m_nModified == b.m_nModified &&
                a.m_fFolder == b.m_fFolder;
    }
    if (fSame)
    {
        // The folder moves: one offer owns it, and removes it when it goes. The earlier offer, asked again (it may
        // still be on the clipboard), stages anew from the copies.
        pOffer->pPrevious = m_pOffer;
        pOffer->folder = std::exchange(last.folder, QByteArray());
        last.fStaged = false;
    }
    m_pOffer = std::move(pOffer);

    auto* pData = new CData(*this, m_pOffer);
    UseStates().insert(pData, CUseState{use, false, false});
    return pData;
}

bool CMyDataSource::IsOurs(const QMimeData* pData)
{
    return dynamic_cast<const CData*>(pData) != nullptr;
}

void CMyDataSource::CopyToClipboard(const CListCtrlEx& list)
{
    QGuiApplication::clipboard()->setMimeData(OfferSelection(list, EUse::Clipboard));
}

namespace
{

// Notes the release of the mouse button that drops, so that the requests after it download.
class CReleaseWatch : public QObject
{
public:
    explicit CReleaseWatch(const QMimeData* pData) : m_pData(pData) {}

protected:
    bool eventFilter(QObject* /*pWatched*/, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::MouseButtonRelease && UseStates().contains(m_pData))
            UseStates()[m_pData].fReleased = true;
        return false;
    }

private:
    const QMimeData* m_pData;
};

QPixmap DragPicture(const CListCtrlEx& list)
{
    const std::vector<int> vRows = list.GetSelectedItems();
    const QAbstractItemView* pView = list.CurrentView();
    const QFontMetrics metrics = list.fontMetrics();
    const int nIcon = 16;
    const int nLine = std::max(nIcon, metrics.height()) + 2;
    const int nShown = std::min<int>(static_cast<int>(vRows.size()), kDragPictureRows);
    const bool fMore = static_cast<int>(vRows.size()) > nShown;
    int nWidth = 0;
    for (int n = 0; n < nShown; ++n)
        nWidth = std::max(nWidth, metrics.horizontalAdvance(list.GetItemText(vRows[n], 0)));
    nWidth = std::min(nWidth + nIcon + 12, 360);
    const qreal dpr = list.devicePixelRatioF();
    QPixmap picture(QSize(nWidth, nLine * (nShown + (fMore ? 1 : 0)) + 4) * dpr);
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setOpacity(0.8);
    painter.setFont(list.font());
    for (int n = 0; n < nShown; ++n)
    {
        const int nTop = 2 + n * nLine;
        const QModelIndex index = pView->model()->index(vRows[n], 0);
        const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
        if (!icon.isNull()) icon.paint(&painter, QRect(2, nTop + (nLine - nIcon) / 2, nIcon, nIcon));
        const QRect text(nIcon + 6, nTop, nWidth - nIcon - 8, nLine);
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                         metrics.elidedText(list.GetItemText(vRows[n], 0), Qt::ElideMiddle, text.width()));
    }
    if (fMore)
        painter.drawText(QRect(nIcon + 6, 2 + nShown * nLine, nWidth - nIcon - 8, nLine),
                         Qt::AlignVCenter | Qt::AlignLeft,
                         QStringLiteral("and %1 more").arg(vRows.size() - static_cast<std::size_t>(nShown)));
    return picture;
}

} // namespace

void CMyDataSource::DragOut(CListCtrlEx& list)
{
    QMimeData* pData = OfferSelection(list, EUse::Drag);
    DragOut(pData, *list.CurrentView(), DragPicture(list));
}

void CMyDataSource::DragOut(QMimeData* pData, QWidget& source, const QPixmap& picture)
{
    auto* pDrag = new QDrag(&source); // Qt deletes it after the drag
    pDrag->setMimeData(pData);
    if (!picture.isNull())
    {
        pDrag->setPixmap(picture);
        pDrag->setHotSpot(QPoint(-8, -8));
    }
    UseStates()[pData].fDragRunning = true;
    // Installed from inside the drag's loop, after the drag's own filter, so that it sees the release first.
    CReleaseWatch watch(pData);
    QTimer::singleShot(0, &watch,
                       [&watch, pData]
                       {
                           qApp->installEventFilter(&watch);
                           // The drag has started: its window is known, and takes the proposed name.
                           if (!pData->hasFormat(Latin(nsDirectSave::kFormat))) return;
                           const std::uint32_t nWindow = nsDirectSave::DragWindow();
                           const auto* pOurs = dynamic_cast<const CData*>(pData);
                           if (pOurs == nullptr) return;
                           const std::wstring strName = pOurs->Offer().pList->At(0).m_strRelativePath;
                           if (UseStates().contains(pData) && nsDirectSave::Propose(nWindow, BytesFromWide(strName)))
                           {
                               qCDebug(lcDragOut) << "Direct Save offered on window" << nWindow;
                               UseStates()[pData].nDirectSaveWindow = nWindow;
                           }
                       });
    const Qt::DropAction action = pDrag->exec(Qt::CopyAction, Qt::CopyAction);
    qApp->removeEventFilter(&watch);
    // Nobody took the drop: no receiver will look at the proposed name.
    if (action == Qt::IgnoreAction && UseStates().contains(pData))
        nsDirectSave::Withdraw(std::exchange(UseStates()[pData].nDirectSaveWindow, 0));
    // The drop's requests come after the drag's loop (the data object lives on with the drop).
    if (UseStates().contains(pData))
    {
        UseStates()[pData].fDragRunning = false;
        UseStates()[pData].fReleased = true;
    }
}

void CMyDataSource::Invalidate()
{
    ++m_nEpoch;
    // The next server's files may have the same paths.
    ForgetKeptCopies();
    ReleaseClipboard();
}

void CMyDataSource::ReleaseClipboard()
{
    QClipboard* pClipboard = QGuiApplication::clipboard();
    if (pClipboard != nullptr && IsOurs(pClipboard->mimeData())) pClipboard->clear();
}

bool CMyDataSource::IsCurrent(const COffer& offer) const
{
    return offer.nEpoch == m_nEpoch && m_connection.IsConnected();
}

// ---- Rendering

QByteArray CMyDataSource::Render(COffer& offer, const QString& strFormat)
{
    if (strFormat == Latin(nsDropped::kFileGroupDescriptorW))
    {
        if (!IsCurrent(offer) || !Expand(offer)) return {};
        return FileGroupDescriptor(*offer.pList);
    }
    const bool fUriList = strFormat == Latin(nsDropped::kUriList);
    if (fUriList || strFormat == Latin(nsDropped::kGnomeCopiedFiles))
    {
        const QList<QUrl> urls = FileUrls(offer, true);
        if (urls.isEmpty()) return {};
        return fUriList ? UriListText(urls) : GnomeCopiedFilesText(urls);
    }
    // "FileContents" comes by index only; the marker carries no data.
    return {};
}

char CMyDataSource::SaveDirectly(const QMimeData& data, const QByteArray& uri)
{
    const auto* pData = dynamic_cast<const CData*>(&data);
    if (pData == nullptr || !OffersDirectSave(pData->Offer())) return nsDirectSave::kFallBack;
    return SaveDirectly(pData->SharedOffer(), uri);
}

char CMyDataSource::SaveDirectly(const std::shared_ptr<COffer>& pOffer, const QByteArray& uri)
{
    QByteArray path;
    QString strWhy;
    switch (nsDirectSave::TargetPath(uri, path, strWhy))
    {
    case nsDirectSave::ETarget::NotLocal:
        qCDebug(lcDragOut) << "Direct Save to" << uri << "is not local: the receiver falls back";
        return nsDirectSave::kFallBack;
    case nsDirectSave::ETarget::Invalid:
        qCDebug(lcDragOut) << "Direct Save to" << uri << "refused";
        // Told after the answer: the receiver is waiting for it.
        QTimer::singleShot(0, this,
                           [strWhy] { nsUi::MessageBox(QStringLiteral("The file was not saved. ") + strWhy); });
        return nsDirectSave::kError;
    case nsDirectSave::ETarget::Local:
        break;
    }
    // A lost connection has been told already.
    if (!IsCurrent(*pOffer)) return nsDirectSave::kError;
    if (pOffer->fSavingDirectly) return nsDirectSave::kSaved;
    pOffer->fSavingDirectly = true;
    qCDebug(lcDragOut) << "Direct Save to" << path;
    // The receiver gets its answer now and watches its folder; the download runs after, with progress and Cancel,
    // however long it takes.
    QTimer::singleShot(0, this, [this, pOffer, path] { DownloadDirectly(*pOffer, path); });
    return nsDirectSave::kSaved;
}

void CMyDataSource::DownloadDirectly(const COffer& offer, const QByteArray& path)
{
    if (!IsCurrent(offer)) return;
    const CTransferItem& item = offer.pList->At(0);
    const qsizetype nSlash = path.lastIndexOf('/');
    const std::wstring strFolder = WideFromLocalBytes(nSlash == 0 ? std::string("/") : path.left(nSlash).toStdString());
    auto pJob = NewTransferList(&m_connection);
    pJob->Add(false, WideFromLocalBytes(path.mid(nSlash + 1).toStdString()), item.m_strFullPath, item.m_nSize,
              item.m_nModified, item.m_fLink);
    // An existing file of that name brings the job's replace question.
    CUploadDlg dlg(&m_connection, std::move(pJob), strFolder, JOB_DOWNLOAD,
                   m_pDialogParent ? m_pDialogParent->window() : nullptr, EProgramKind::Desktop);
    dlg.exec();
}

bool CMyDataSource::Expand(COffer& offer)
{
    if (offer.fExpanded) return true;
    CTransferList& list = *offer.pList;
    std::atomic<bool> fStop{false};
    std::atomic<bool> fDone{false};
    {
        // Part of the request that asked (its hold is there already); the walk's worker has the engine.
        const CConnectionOwner::CHold hold = m_connection.Owner().Join(CConnectionOwner::EHolder::Request, true);
        if (!hold) return false;
        QProgressDialog dlg(QStringLiteral("Reading the folders on the server..."), QStringLiteral("Cancel"), 0, 0,
                            m_pDialogParent ? m_pDialogParent->window() : nullptr);
        dlg.setWindowTitle(QStringLiteral("Bollard"));
        dlg.setWindowModality(Qt::ApplicationModal);
        dlg.setMinimumDuration(500);
        dlg.setAutoReset(false);
        dlg.setAutoClose(false);
        QEventLoop loop;
        QObject::connect(&dlg, &QProgressDialog::canceled, &loop, [&fStop] { fStop = true; });
        std::thread worker(
            [&]
            {
                CWalkOptions options;
                options.fnStop = [&fStop] { return fStop.load(); };
                ExpandServerFolders(list, options);
                fDone = true;
                QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
            });
        while (!fDone)
            loop.exec();
        worker.join();
    }
    if (fStop) return false;
    offer.fExpanded = true;
    for (const std::wstring& strText : LeftOutMessages(list.TakeLeftOut()))
        nsUi::MessageBox(QString::fromStdWString(strText));
    return true;
}

QList<QUrl> CMyDataSource::FileUrls(COffer& offer, bool fDownload)
{
    if (offer.folder.isEmpty())
    {
        const QString strStaging = nsStaging::Folder();
        QByteArray folder = QFile::encodeName(strStaging) + "/offer-XXXXXX";
        if (strStaging.isEmpty() || ::mkdtemp(folder.data()) == nullptr)
        {
            nsUi::MessageBox(QStringLiteral("The files cannot be handed over: there is no private folder for their "
                                            "local copies."));
            return {};
        }
        offer.folder = folder;
    }
    if (fDownload)
    {
        // A second request while the first one downloads gets nothing: the files are not there yet.
        if (offer.fStaging) return {};
        // Copies that no longer fit the offer are set aside, lent back file by file where they still do, and
        // removed once nobody reads them.
        QByteArray aside;
        struct CRetireAside
        {
            ~CRetireAside()
            {
                if (!aside.isEmpty()) new CRetiredFolder(aside);
            }
            const QByteArray& aside;
        } retire{aside};
        if (offer.fStaged && !StagedCopiesIntact(offer))
        {
            // Taken away or changed meanwhile: fetched again, into the same (emptied) folder.
            aside = SetAside(offer);
            offer.fStaged = false;
        }
        if (!offer.fStaged)
        {
            if (!IsCurrent(offer)) return {};
            offer.fStaging = true;
            QElapsedTimer timer;
            timer.start();
            bool fStaged = false;
            if (const std::shared_ptr<COffer> pPrevious = std::exchange(offer.pPrevious, nullptr))
            {
                fStaged = Expand(offer) && SameFiles(*offer.pList, *pPrevious->pList) && StagedCopiesIntact(offer);
                if (!fStaged && aside.isEmpty()) aside = SetAside(offer);
            }
            if (!fStaged) fStaged = Stage(offer);
            offer.fStaging = false;
            if (!fStaged)
            {
                // Never a part of the files as if they were all: the next request starts afresh.
                RemoveTree(offer.folder);
                offer.folder.clear();
                return {};
            }
            offer.fStaged = true;
            qCDebug(lcDragOut) << "downloaded in" << timer.elapsed() << "ms";
            if (timer.elapsed() > kReceiverPatienceMs) new CTakeWatch(offer.folder, this);
        }
    }
    QList<QUrl> urls;
    const std::wstring strFolder = WideFromLocalBytes(offer.folder.toStdString());
    for (std::size_t n = 0; n < offer.nChosen; ++n)
    {
        std::wstring strLocal;
        if (JoinLocalPathBelow(strFolder, offer.pList->At(n).m_strRelativePath, strLocal))
            urls.append(FileUrl(BytesFromWide(strLocal)));
    }
    return urls;
}

bool CMyDataSource::SameFiles(const CTransferList& a, const CTransferList& b)
{
    if (a.Size() != b.Size()) return false;
    for (std::size_t n = 0; n < a.Size(); ++n)
    {
        const CTransferItem& x = a.At(n);
        const CTransferItem& y = b.At(n);
        if (x.m_fFolder != y.m_fFolder || x.m_strRelativePath != y.m_strRelativePath ||
            x.m_strFullPath != y.m_strFullPath || x.m_nSize != y.m_nSize || x.m_nModified != y.m_nModified)
            return false;
    }
    return true;
}

bool CMyDataSource::StagedCopiesIntact(const COffer& offer)
{
    return CopiesIntact(*offer.pList, offer.folder);
}

bool CMyDataSource::CopiesIntact(const CTransferList& list, const QByteArray& folder)
{
    const std::wstring strFolder = WideFromLocalBytes(folder.toStdString());
    for (std::size_t n = 0; n < list.Size(); ++n)
    {
        const CTransferItem& item = list.At(n);
        std::wstring strLocal;
        if (item.m_fFolder || item.m_fLeftOut || !JoinLocalPathBelow(strFolder, item.m_strRelativePath, strLocal))
            continue;
        struct stat st
        {
        };
        if (::lstat(LocalBytesFromWide(strLocal).c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            static_cast<std::uint64_t>(st.st_size) != item.m_nSize)
            return false;
    }
    return true;
}

bool CMyDataSource::Stage(COffer& offer)
{
    if (!Expand(offer)) return false;
    const CTransferList& list = *offer.pList;
    const std::wstring strFolder = WideFromLocalBytes(offer.folder.toStdString());
    auto pJob = NewTransferList(&m_connection);
    struct CExpected
    {
        QByteArray path;
        std::uint64_t nSize;
        std::wstring strServer;
        std::uint64_t nModified;
    };
    std::vector<CExpected> vExpected;
    for (std::size_t n = 0; n < list.Size(); ++n)
    {
        const CTransferItem& item = list.At(n);
        std::wstring strLocal;
        // A chosen row whose server name cannot name a local file is left out (the walk leaves out the rest).
        if (item.m_fLeftOut || !JoinLocalPathBelow(strFolder, item.m_strRelativePath, strLocal)) continue;
        if (item.m_fFolder)
        {
            // Folders come before their content, so one level at a time is enough; empty ones are made too.
            ::mkdir(LocalBytesFromWide(strLocal).c_str(), 0700);
            continue;
        }
        const QByteArray local = BytesFromWide(strLocal);
        // Offered before (in another selection, or by an offer that has gone): the copy is there already.
        if (LinkStagedCopy(item.m_strFullPath, item.m_nSize, item.m_nModified, local) ||
            pJob->Add(false, item.m_strRelativePath, item.m_strFullPath, item.m_nSize, item.m_nModified,
                      item.m_fLink) != nullptr)
            vExpected.push_back({local, item.m_nSize, item.m_strFullPath, item.m_nModified});
    }
    if (pJob->Size() > 0)
    {
        ++m_nStagingRuns;
        CUploadDlg dlg(&m_connection, std::move(pJob), strFolder, JOB_DOWNLOAD,
                       m_pDialogParent ? m_pDialogParent->window() : nullptr, EProgramKind::Desktop);
        if (dlg.exec() != QDialog::Accepted) return false;
    }
    // A job that stopped at a failed file ends with OK too, having said why.
    for (const CExpected& expected : vExpected)
    {
        struct stat st
        {
        };
        if (::lstat(expected.path.constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
            static_cast<std::uint64_t>(st.st_size) != expected.nSize)
            return false;
    }
    for (const CExpected& expected : vExpected)
        KeepCopy(expected.strServer, expected.nSize, expected.nModified, expected.path);
    return true;
}

QByteArray CMyDataSource::SetAside(COffer& offer)
{
    QByteArray aside = offer.folder + "-old-XXXXXX";
    // An empty folder of a free name, which the rename then replaces.
    if (::mkdtemp(aside.data()) == nullptr || ::rename(offer.folder.constData(), aside.constData()) != 0)
    {
        if (!aside.endsWith("XXXXXX")) ::rmdir(aside.constData());
        RemoveTree(offer.folder);
        ::mkdir(offer.folder.constData(), 0700);
        return {};
    }
    ::mkdir(offer.folder.constData(), 0700);
    return aside;
}

namespace
{

bool IsWholeCopy(const QByteArray& path, std::uint64_t nSize)
{
    struct stat st
    {
    };
    return ::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
           static_cast<std::uint64_t>(st.st_size) == nSize;
}

} // namespace

bool CMyDataSource::LinkStagedCopy(const std::wstring& strServer, std::uint64_t nSize, std::uint64_t nModified,
                                   const QByteArray& local)
{
    const auto it = m_mapKept.find(strServer);
    if (it == m_mapKept.end() || it->second.nSize != nSize || it->second.nModified != nModified) return false;
    if (!IsWholeCopy(it->second.path, nSize))
    {
        // Taken away by a cleaner of the temporary folder: fetched again.
        ::unlink(it->second.path.constData());
        m_mapKept.erase(it);
        return false;
    }
    // A copy of its own (no second name of the same file): what a receiver does to the files it was handed never
    // reaches the kept copy.
    std::error_code error;
    return std::filesystem::copy_file(it->second.path.toStdString(), local.toStdString(),
                                      std::filesystem::copy_options::overwrite_existing, error) &&
           IsWholeCopy(local, nSize);
}

void CMyDataSource::KeepCopy(const std::wstring& strServer, std::uint64_t nSize, std::uint64_t nModified,
                             const QByteArray& local)
{
    if (const auto it = m_mapKept.find(strServer); it != m_mapKept.end())
    {
        if (it->second.nSize == nSize && it->second.nModified == nModified && IsWholeCopy(it->second.path, nSize))
            return;
        // The server's file has changed: only its latest copy is kept.
        ::unlink(it->second.path.constData());
        m_mapKept.erase(it);
    }
    const QString strStaging = nsStaging::Folder();
    if (strStaging.isEmpty()) return;
    const QByteArray folder = QFile::encodeName(strStaging) + "/kept";
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) return;
    const QByteArray kept = folder + '/' + QByteArray::number(++m_nKept);
    std::error_code error;
    if (std::filesystem::copy_file(local.toStdString(), kept.toStdString(), error) && IsWholeCopy(kept, nSize))
        m_mapKept[strServer] = CKeptCopy{nSize, nModified, kept};
    else
        ::unlink(kept.constData());
}

void CMyDataSource::ForgetKeptCopies()
{
    for (const auto& [strServer, kept] : m_mapKept)
        ::unlink(kept.path.constData());
    m_mapKept.clear();
}

void CMyDataSource::SetRetireQuiet(std::chrono::milliseconds quiet)
{
    g_retireQuiet = quiet;
}

std::unique_ptr<CMyIStream> CMyDataSource::OpenFileContents(int nIndex)
{
    if (nIndex < 0 || m_fStreamOpen) return nullptr;
    const CConnectionOwner::CHold request = m_connection.Owner().Take(CConnectionOwner::EHolder::Request);
    if (!request)
    {
        nsFTP::ReportStatusText(kRequestRefusedText);
        return nullptr;
    }
    COffer& offer = *m_pOffer;
    if (!IsCurrent(offer) || !Expand(offer)) return nullptr;
    const CTransferList& list = *offer.pList;
    for (std::size_t n = 0; n < list.Size(); ++n)
    {
        const CTransferItem& item = list.At(n);
        if (item.m_fFolder || item.m_nFileIndex != static_cast<std::uint32_t>(nIndex)) continue;
        m_fStreamOpen = true;
        QPointer<CMyDataSource> pThis(this);
        // The stream reads on this thread, and has the engine until it goes.
        CConnectionOwner::CHold hold = m_connection.Owner().Join(CConnectionOwner::EHolder::Request, true);
        return std::make_unique<CMyIStream>(m_connection, m_connection.OpenTransfer(item.m_strFullPath, false),
                                            std::move(hold),
                                            [pThis]
                                            {
                                                if (pThis) pThis->m_fStreamOpen = false;
                                            });
    }
    return nullptr;
}

// ---- Formats

QByteArray CMyDataSource::FileGroupDescriptor(const CTransferList& list)
{
    const std::uint32_t nFiles = list.GetFileCount();
    QByteArray block(static_cast<qsizetype>(4 + kFileDescriptorSize * (std::size_t{nFiles} + 1)), '\0');
    const std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(block.data()),
                                        static_cast<std::size_t>(block.size()));
    WriteLe32(bytes, 0, nFiles);
    for (std::size_t n = 0; n < list.Size(); ++n)
    {
        const CTransferItem& item = list.At(n);
        if (item.m_fFolder || item.m_nFileIndex >= nFiles) continue;
        const std::size_t nAt = 4 + kFileDescriptorSize * item.m_nFileIndex;
        WriteLe32(bytes, nAt, kDescriptorFlags);
        WriteLe32(bytes, nAt + 36, kNormalFileAttribute);
        for (const std::size_t nTime : {40, 48, 56})
        {
            WriteLe32(bytes, nAt + nTime, static_cast<std::uint32_t>(item.m_nModified));
            WriteLe32(bytes, nAt + nTime + 4, static_cast<std::uint32_t>(item.m_nModified >> 32));
        }
        WriteLe32(bytes, nAt + 64, static_cast<std::uint32_t>(item.m_nSize >> 32));
        WriteLe32(bytes, nAt + 68, static_cast<std::uint32_t>(item.m_nSize));
        // The field holds 259 units and a terminator; a longer name is cut, never in the middle of a pair.
        std::u16string units = Utf16FromWide(item.m_strRelativePath).value_or(std::u16string());
        if (units.size() >= kDescriptorNameUnits)
        {
            units.resize(kDescriptorNameUnits - 1);
            if (units.back() >= 0xD800 && units.back() <= 0xDBFF) units.pop_back();
        }
        for (std::size_t i = 0; i < units.size(); ++i)
            WriteLe16(bytes, nAt + 72 + 2 * i, units[i]);
    }
    return block;
}

QByteArray CMyDataSource::UriListText(const QList<QUrl>& urls)
{
    QByteArray text;
    for (const QUrl& url : urls)
        text += url.toEncoded() + "\r\n";
    return text;
}

QByteArray CMyDataSource::GnomeCopiedFilesText(const QList<QUrl>& urls)
{
    if (urls.isEmpty()) return {};
    QByteArray text = "copy";
    for (const QUrl& url : urls)
        text += '\n' + url.toEncoded();
    return text;
}
