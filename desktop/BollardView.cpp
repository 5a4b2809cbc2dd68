#include "BollardView.h"

#include "BollardDoc.h"
#include "MyDataSource.h"
#include "MyDropTarget.h"
#include "connection/ListCtrlEx.h"
#include "connection/ListingColumns.h"
#include "connection/ServerConnection.h"
#include "connection/ViewCommand.h"
#include "find/FindDlg.h"
#include "jobs/RemoteOperations.h"
#include "jobs/TextDlg.h"
#include "jobs/UploadDlg.h"
#include "jobs/work/LocalPath.h"
#include "jobs/work/TransferList.h"
#include "links/LinkOpener.h"
#include "platform/DialogBuilder.h"
#include "platform/DroppedFiles.h"
#include "platform/MessageBridge.h"
#include "platform/Shell.h"
#include "sites/SiteManager.h"
#include "sites/SiteStore.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <utility>

namespace
{

namespace ids = nsIds::Desktop;

// The form's spacing. The right and bottom edges are the layout's own; the rest follows the controls' sizes,
// which follow the desktop's font.
constexpr int kEdge = 2;      // from the client area's right and bottom edges
constexpr int kLabelLeft = 7; // the "Folder:" label from the left edge
constexpr int kLabelGap = 6;  // between the label and the combo
constexpr int kRowTop = 4;    // the folder line from the top
constexpr int kRowGap = 4;    // between the folder line and the list
constexpr int kListLeft = 2;
constexpr int kMinComboWidth = 80;
constexpr int kMinListHeight = 60;

// The Name column's first width.
constexpr int kNameWidth = 180;

QString Q(const std::wstring& str)
{
    return QString::fromStdWString(str);
}

} // namespace

class CBollardView::CBusy : public CViewCommand
{
public:
    CBusy(CBollardView& view, bool fHold)
        : CViewCommand(view.m_nBusy, view.m_connection.Owner(), fHold, [&view] { view.AfterCommand(); })
    {
    }
};

CBollardView::CBollardView(CBollardDoc& doc, std::chrono::milliseconds keepAlive, QWidget* pParent)
    : QWidget(pParent), m_doc(doc), m_connection(doc.GetConnection()), m_keepAlive(m_connection, m_activity, keepAlive)
{
    CDialogBuilder::SetControlId(*this, ids::kViewForm);

    m_pFolderLabel = new QLabel(QStringLiteral("Folder:"), this);
    CDialogBuilder::SetControlId(*m_pFolderLabel, ids::kFolderLabel);
    QFont bold = m_pFolderLabel->font();
    bold.setWeight(QFont::Bold);
    m_pFolderLabel->setFont(bold);

    m_pCombo = new QComboBox(this);
    CDialogBuilder::SetControlId(*m_pCombo, ids::kFolderCombo);
    // The folders of the path, in path order; the user picks one, never types one.
    m_pCombo->setEditable(false);
    m_pCombo->setInsertPolicy(QComboBox::NoInsert);
    m_pCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_pCombo->setMinimumContentsLength(8);
    m_pFolderLabel->setBuddy(m_pCombo);

    m_pGo = new QPushButton(QStringLiteral("Go"), this);
    CDialogBuilder::SetControlId(*m_pGo, ids::kGoButton);
    m_pUp = new QPushButton(QStringLiteral("Up"), this);
    CDialogBuilder::SetControlId(*m_pUp, ids::kUpButton);
    for (QPushButton* pButton : {m_pGo, m_pUp})
    {
        // Enter belongs to the list.
        pButton->setAutoDefault(false);
        pButton->setDefault(false);
    }

    m_pList = new CListCtrlEx(EProgramKind::Desktop, true, this);
    CDialogBuilder::SetControlId(*m_pList, ids::kList);
    CListingColumns::Insert(*m_pList, CListingColumns::kCount, kNameWidth);
    m_pList->SetLayoutColumnCount(CListingColumns::kCount);
    // Names are what the user reads first: the column fits them at each listing, unless the user has sized it.
    m_pList->SetFitColumn(CListingColumns::kName, kNameWidth);
    m_pList->SetSortable(true);
    m_pList->SetConnected(false);

    setTabOrder(m_pCombo, m_pGo);
    setTabOrder(m_pGo, m_pUp);
    setTabOrder(m_pUp, m_pList);
    setFocusProxy(m_pList);

    m_pOpenedCopies = std::make_unique<COpenedCopies>(m_connection, static_cast<IOpenedCopiesHost&>(*this), *this,
                                                      EProgramKind::Desktop);
    m_pOperations = std::make_unique<CRemoteOperations>(m_connection, *m_pList, *m_pCombo, m_large, m_small);
    m_pOperations->SetOpenedCopies(m_pOpenedCopies.get());

    // The drop target posts what it takes: the upload runs after the drop has completed.
    QPointer<CBollardView> pThis(this);
    m_pDropTarget = std::make_unique<CMyDropTarget>(m_connection,
                                                    [pThis](std::unique_ptr<CTransferList> pList)
                                                    {
                                                        auto pHeld = std::make_shared<std::unique_ptr<CTransferList>>(
                                                            std::move(pList));
                                                        QMetaObject::invokeMethod(
                                                            pThis,
                                                            [pThis, pHeld]
                                                            {
                                                                if (pThis) pThis->UploadFileList(std::move(*pHeld));
                                                            },
                                                            Qt::QueuedConnection);
                                                    });
    m_pDataSource = std::make_unique<CMyDataSource>(m_connection, this);
    m_pList->SetDropTarget(m_pDropTarget.get());
    m_pList->SetDataSource(m_pDataSource.get());

    connect(m_pGo, &QPushButton::clicked, this, [this] { OnCommand(ids::kGoButton); });
    connect(m_pUp, &QPushButton::clicked, this, [this] { OnCommand(ids::kUpButton); });
    connect(m_pCombo, &QComboBox::activated, this, [this] { OnFolderChosen(); });
    connect(m_pList, &CListCtrlEx::KeyDown, this, [this](int nKey, Qt::KeyboardModifiers) { OnKeyDown(nKey); });
    connect(m_pList, &CListCtrlEx::DoubleClicked, this, [this](int) { OnDoubleClicked(); });
    connect(m_pList, &CListCtrlEx::SelectionChanged, this, &CBollardView::CommandStateChanged);
    connect(m_pList, &CListCtrlEx::BeginDrag, this, &CBollardView::OnBeginDrag);
    // Paste follows what the clipboard holds.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &CBollardView::CommandStateChanged);

    LayoutControls();

    // Every socket accept, send and receive of any thread records itself in m_activity; the keep-alive looks
    // there before it probes.
    m_keepAlive.Start();
    connect(&m_timerWatch, &QTimer::timeout, this, &CBollardView::WatchConnection);
    m_timerWatch.start(kWatchInterval);
}

CBollardView::~CBollardView()
{
    m_timerWatch.stop();
    m_keepAlive.Stop();
    // Before the controls; the clipboard lets go of our data first.
    m_pList->SetDropTarget(nullptr);
    m_pList->SetDataSource(nullptr);
    m_pDropTarget.reset();
    m_pDataSource.reset();
}

// ---- Layout

void CBollardView::LayoutControls()
{
    if (m_pList == nullptr) return;
    const int nWidth = width();
    const int nHeight = height();
    const int nRowHeight =
        std::max({m_pCombo->sizeHint().height(), m_pGo->sizeHint().height(), m_pUp->sizeHint().height()});

    const QSize label = m_pFolderLabel->sizeHint();
    m_pFolderLabel->setGeometry(kLabelLeft, kRowTop + (nRowHeight - label.height()) / 2, label.width(), label.height());

    // "Up" at the right edge, "Go" to its left, the combo up to "Go".
    const int nUpWidth = m_pUp->sizeHint().width();
    const int nGoWidth = m_pGo->sizeHint().width();
    const int nUpLeft = nWidth - kEdge - nUpWidth;
    const int nGoLeft = nUpLeft - nGoWidth;
    m_pUp->setGeometry(nUpLeft, kRowTop, nUpWidth, nRowHeight);
    m_pGo->setGeometry(nGoLeft, kRowTop, nGoWidth, nRowHeight);
    const int nComboLeft = kLabelLeft + label.width() + kLabelGap;
    m_pCombo->setGeometry(nComboLeft, kRowTop, std::max(0, nGoLeft - nComboLeft), nRowHeight);

    const int nListTop = kRowTop + nRowHeight + kRowGap;
    m_pList->setGeometry(kListLeft, nListTop, std::max(0, nWidth - kEdge - kListLeft),
                         std::max(0, nHeight - kEdge - nListTop));

    setMinimumSize(nComboLeft + kMinComboWidth + nGoWidth + nUpWidth + kEdge, nListTop + kMinListHeight + kEdge);
}

void CBollardView::resizeEvent(QResizeEvent* pEvent)
{
    QWidget::resizeEvent(pEvent);
    LayoutControls();
}

void CBollardView::changeEvent(QEvent* pEvent)
{
    QWidget::changeEvent(pEvent);
    // The controls' sizes follow the font and the style.
    if (pEvent->type() == QEvent::FontChange || pEvent->type() == QEvent::StyleChange) LayoutControls();
}

// ---- Commands

void CBollardView::UpdateCommand(int nId, CCommandState& state)
{
    const bool fConnected = m_connection.IsConnected();
    switch (nId)
    {
    case nsIds::kConnect:
    case nsIds::kConnectAddress:
        state.fEnabled = !fConnected;
        break;
    case nsIds::kDisconnect:
    case ids::kNewDirectory:
    case ids::kRefresh:
        state.fEnabled = fConnected;
        break;
    case ids::kOpen:
        state.fEnabled = fConnected && m_pList->CountSelectedUpTo(1) == 1;
        break;
    case ids::kRename:
    case ids::kProperties:
        state.fEnabled = fConnected && m_pList->CountSelectedUpTo(2) == 1;
        break;
    case ids::kDelete:
    case ids::kChmod:
        state.fEnabled = fConnected && m_pList->CountSelectedUpTo(1) == 1;
        break;
    case nsIds::kEditCopy:
    case ids::kDownloadTo:
        state.fEnabled = fConnected && m_pList->CountSelectedUpTo(1) == 1;
        break;
    case nsIds::kEditPaste:
        state.fEnabled = fConnected && nsDropped::ClipboardHoldsLocalFiles();
        break;
    case ids::kUploadFiles:
    case ids::kUploadFolder:
        state.fEnabled = fConnected;
        break;
    case nsIds::kEditFind:
        state.fEnabled = fConnected;
        break;
    case ids::kViewIcons:
        state.fChecked = m_pList->GetViewMode() == CListCtrlEx::kViewIcons;
        break;
    case nsIds::kViewList:
        state.fChecked = m_pList->GetViewMode() == CListCtrlEx::kViewList;
        break;
    case nsIds::kViewDetails:
        state.fChecked = m_pList->GetViewMode() == CListCtrlEx::kViewDetails;
        break;
    default:
        // The web site, "Go", "Up" and the filter bar are always there.
        break;
    }
}

bool CBollardView::OnCommand(int nId)
{
    if (nId == nsIds::kEditFind)
    {
        // The find dialog may stay open a long time: the connection is held only while a search or one of the
        // dialog's own commands uses it, and the keep-alive goes on meanwhile.
        CBusy busy(*this, false);
        OnFind();
        return true;
    }
    CBusy busy(*this, true);
    switch (nId)
    {
    case nsIds::kConnect:
        OnConnect();
        return true;
    case nsIds::kConnectAddress:
        OnConnectAddress();
        return true;
    case nsIds::kDisconnect:
        OnDisconnect();
        return true;
    case ids::kNewDirectory:
        m_pOperations->NewDirectory();
        return true;
    case ids::kOpen:
        if (m_connection.IsConnected()) m_pOperations->Open();
        return true;
    case ids::kRefresh:
        Refresh();
        return true;
    case ids::kRename:
        m_pOperations->RenameOrMove();
        return true;
    case ids::kDelete:
        m_pOperations->Delete();
        return true;
    case ids::kProperties:
        m_pOperations->Properties();
        return true;
    case ids::kChmod:
        m_pOperations->ChangeAttributes();
        return true;
    case ids::kViewIcons:
        m_pList->SetViewMode(CListCtrlEx::kViewIcons);
        return true;
    case nsIds::kViewList:
        m_pList->SetViewMode(CListCtrlEx::kViewList);
        return true;
    case nsIds::kViewDetails:
        m_pList->SetViewMode(CListCtrlEx::kViewDetails);
        return true;
    case ids::kWebSite:
        nsShell::OpenAddress(QString::fromLatin1(kWebSiteAddress));
        return true;
    case ids::kGoButton:
        OnEnterPath();
        return true;
    case ids::kUpButton:
        OnUp();
        return true;
    case ids::kFilterRefresh:
        OnFilterChanged();
        return true;
    case nsIds::kEditCopy:
        OnCopy();
        return true;
    case nsIds::kEditPaste:
        OnPaste();
        return true;
    case ids::kDownloadTo:
        OnDownloadTo();
        return true;
    case ids::kUploadFiles:
        OnUpload(EChoose::UploadFiles);
        return true;
    case ids::kUploadFolder:
        OnUpload(EChoose::UploadFolder);
        return true;
    default:
        return false;
    }
}

void CBollardView::OnConnect()
{
    // A window that came from an address and lost its connection goes back to it, to the folder it was in.
    if (m_pLinkOrigin && !m_strLostFolder.empty())
    {
        const CFtpLink link = *m_pLinkOrigin;
        const std::wstring strFolder = m_strLostFolder;
        CLinkOpener opener(m_connection, window(), EProgramKind::Desktop);
        if (!OpenLink(opener, link)) return;
        if (strFolder != m_connection.GetCurrentFolder() && m_connection.ChangeFolder(strFolder, false)) Refresh();
        return;
    }
    m_pLinkOrigin.reset();
    // Whatever was open goes first; the rows stay until the next display.
    m_connection.Disconnect();
    Refresh();
    CSiteManager dlg(&m_connection, window(), EProgramKind::Desktop);
    if (dlg.exec() != QDialog::Accepted) return;
    m_doc.SetTitle(dlg.Title());
    ReturnToLostFolder();
    Refresh();
    m_pDropTarget->Register(*m_pList);
    m_pList->SetConnected(true);
    m_pList->setFocus();
}

void CBollardView::OnConnectAddress()
{
    CLinkOpener opener(m_connection, window(), EProgramKind::Desktop);
    const auto link = opener.AskAddress();
    if (!link || !OpenLink(opener, *link)) return;
    opener.OfferToStore();
}

void CBollardView::OpenAddress(const QString& strAddress)
{
    CBusy busy(*this, true);
    if (const auto link = CLinkOpener::ParseOrTell(strAddress))
    {
        CLinkOpener opener(m_connection, window(), EProgramKind::Desktop);
        OpenLink(opener, *link);
    }
}

bool CBollardView::OpenLink(CLinkOpener& opener, const CFtpLink& link)
{
    // Whatever was open goes first, and with it what the window showed of it.
    if (m_pList->IsConnected()) EnterDisconnectedState();
    m_connection.Disconnect();
    // The address is no lost site to return to.
    m_strLostSite.clear();
    m_strLostFolder.clear();
    m_pLinkOrigin.reset();
    if (!opener.Connect(link)) return false;
    m_pLinkOrigin = std::make_unique<CFtpLink>(link);
    m_doc.SetTitle(opener.Title());
    Refresh();
    m_pDropTarget->Register(*m_pList);
    m_pList->SetConnected(true);
    m_pList->setFocus();
    opener.SelectItem(*m_pList);
    return true;
}

void CBollardView::OnDisconnect()
{
    if (!m_connection.IsConnected()) return;
    // Left on purpose: the next connection starts afresh.
    m_strLostSite.clear();
    m_strLostFolder.clear();
    m_pLinkOrigin.reset();
    EnterDisconnectedState();
}

void CBollardView::ReturnToLostFolder()
{
    const std::wstring strFolder = std::exchange(m_strLostFolder, std::wstring());
    const std::wstring strSite = std::exchange(m_strLostSite, std::wstring());
    if (strFolder.empty() || !CSiteStore::SameLabel(strSite, m_connection.GetSite().GetLabel()) ||
        strFolder == m_connection.GetCurrentFolder())
        return;
    // A folder that is gone meanwhile is no error the user needs to hear of: the start folder stays.
    static_cast<void>(m_connection.ChangeFolder(strFolder, false));
}

void CBollardView::EnterDisconnectedState()
{
    m_pCombo->clear();
    m_pList->DeleteAllItems();
    m_large.RemoveAll();
    m_small.RemoveAll();
    m_pDropTarget->Revoke();
    m_findMemory.Clear();
    m_pDataSource->Invalidate();
    m_connection.Disconnect();
    m_doc.DeleteContents();
    m_pList->SetConnected(false);
    emit CommandStateChanged();
}

void CBollardView::OnUp()
{
    // As the up-arrow key in the combo: one item up, which is the parent folder; nothing at the top item.
    const int nIndex = m_pCombo->currentIndex();
    if (nIndex <= 0) return;
    m_pCombo->setCurrentIndex(nIndex - 1);
    OnFolderChosen();
}

void CBollardView::OnFolderChosen()
{
    CBusy busy(*this, true);
    if (!m_connection.IsConnected()) return;
    m_connection.GoToSelectedFolder(*m_pCombo, *m_pList, m_large, m_small);
    // A folder the server refused leaves the display as it was, the combo included.
    if (m_connection.IsConnected() && m_pCombo->currentText() != Q(m_connection.GetCurrentFolder()))
        m_connection.FillFolderCombo(*m_pCombo);
}

void CBollardView::OnEnterPath()
{
    if (!m_connection.IsConnected()) return;
    const std::wstring strCurrent = m_connection.GetCurrentFolder();
    CTextDlg dlg(QStringLiteral("Enter Path"), Q(strCurrent), window(), EProgramKind::Desktop);
    dlg.SetPrompt(QStringLiteral("Folder on the server to go to:"));
    if (dlg.exec() != QDialog::Accepted) return;
    const std::wstring strPath = dlg.Text().toStdWString();
    if (strPath.empty() || strPath == strCurrent) return;
    if (m_connection.ChangeFolder(strPath)) Refresh();
}

void CBollardView::OnKeyDown(int nKey)
{
    CBusy busy(*this, true);
    // Each key on its own.
    if ((nKey == Qt::Key_Return || nKey == Qt::Key_Enter) && m_connection.IsConnected()) m_pOperations->Open();
    if (nKey == Qt::Key_Backspace) OnUp();
    if (nKey == Qt::Key_F2) m_pOperations->RenameOrMove();
    if (nKey == Qt::Key_F5) Refresh();
    if (nKey == Qt::Key_F9) OnEnterPath();
    // Delete deletes, as Ctrl+D and the menu do, and only when they would.
    if (nKey == Qt::Key_Delete) RunIfEnabled(ids::kDelete);
}

void CBollardView::RunIfEnabled(int nId)
{
    CCommandState state;
    UpdateCommand(nId, state);
    if (state.fEnabled) OnCommand(nId);
}

void CBollardView::OnDoubleClicked()
{
    CBusy busy(*this, true);
    if (m_connection.IsConnected()) m_pOperations->Open();
}

void CBollardView::OnFilterChanged()
{
    // The kept listing again, through the new filter, without asking the server; a disconnected window stays
    // empty.
    if (!m_pList->IsConnected()) return;
    m_connection.ShowListing(*m_pCombo, *m_pList, m_large, m_small);
}

void CBollardView::OnFind()
{
    if (!m_connection.IsConnected()) return;
    CFindDlg dlg(m_connection, m_pList, *this, window(), EProgramKind::Desktop);
    dlg.exec();
    if (dlg.IsChanged()) Refresh();
}

void CBollardView::Refresh()
{
    m_connection.Refresh(*m_pCombo, *m_pList, m_large, m_small);
}

// ---- For the find dialog and the drop target

void CBollardView::GoToItem(const std::wstring& strFolder, const std::wstring& strRawName)
{
    CBusy busy(*this, true);
    if (strFolder != m_connection.GetCurrentFolder())
    {
        static_cast<void>(m_connection.ChangeFolder(strFolder)); // a refusal has been shown; the search goes on
        Refresh();
    }
    const int nRow = m_pList->FindItem(Q(strRawName), m_pList->GetFirstSelectedItem());
    if (nRow < 0) return;
    m_pList->SetItemState(-1, 0, CListCtrlEx::kStateSelected | CListCtrlEx::kStateFocused);
    m_pList->SetItemState(nRow, CListCtrlEx::kStateSelected, CListCtrlEx::kStateSelected);
    m_pList->EnsureVisible(nRow);
}

void CBollardView::UploadFileList(std::unique_ptr<CTransferList> pList)
{
    CBusy busy(*this, true);
    std::wstring strTarget;
    if (!pList || !m_connection.GetTargetFolder(*m_pList, strTarget)) return;
    CUploadDlg dlg(&m_connection, std::move(pList), strTarget, JOB_UPLOAD, window(), EProgramKind::Desktop);
    dlg.exec();
    Refresh();
    dlg.RepeatCancelled();
}

// ---- Opened copies

bool CBollardView::IsAtRest() const
{
    return m_nBusy == 0 && !m_connection.IsHeldByWorker();
}

void CBollardView::RunCommand(const std::function<void()>& fnCommand)
{
    CBusy busy(*this, true);
    fnCommand();
}

void CBollardView::FolderChanged(const std::wstring& strFolder)
{
    if (m_pList->IsConnected() && m_connection.IsConnected() && m_connection.GetCurrentFolder() == strFolder) Refresh();
}

// ---- Files to and from the desktop

void CBollardView::OnCopy()
{
    if (!m_connection.IsConnected() || m_pList->CountSelectedUpTo(1) == 0) return;
    m_pDataSource->CopyToClipboard(*m_pList);
}

void CBollardView::OnPaste()
{
    if (!m_connection.IsConnected()) return;
    const QMimeData* pData = QGuiApplication::clipboard()->mimeData();
    if (pData != nullptr) m_pDropTarget->ProcessDrop(*pData);
}

void CBollardView::OnBeginDrag()
{
    if (!m_connection.IsConnected() || m_pList->CountSelectedUpTo(1) == 0) return;
    m_pDataSource->DragOut(*m_pList);
}

namespace
{
std::vector<const CListingRecord*> Pointers(const std::vector<CListingRecord>& vRecords)
{
    std::vector<const CListingRecord*> vPointers;
    vPointers.reserve(vRecords.size());
    for (const CListingRecord& record : vRecords)
        vPointers.push_back(&record);
    return vPointers;
}
} // namespace

bool CBollardView::CanCopyFound() const
{
    return m_connection.IsConnected();
}

void CBollardView::CopyFound(const std::vector<CListingRecord>& vRecords)
{
    if (!m_connection.IsConnected() || vRecords.empty()) return;
    QGuiApplication::clipboard()->setMimeData(m_pDataSource->Offer(Pointers(vRecords), CMyDataSource::EUse::Clipboard));
}

bool CBollardView::CanDragFound() const
{
    return m_connection.IsConnected();
}

void CBollardView::DragFound(const std::vector<CListingRecord>& vRecords)
{
    QWidget* pSource = QApplication::activeWindow();
    if (!m_connection.IsConnected() || vRecords.empty() || pSource == nullptr) return;
    m_pDataSource->DragOut(m_pDataSource->Offer(Pointers(vRecords), CMyDataSource::EUse::Drag), *pSource, QPixmap());
}

QStringList CBollardView::Choose(EChoose choose)
{
    if (m_fnChooseHook) return m_fnChooseHook(choose);
    // The desktop's own dialogs (its theme's, or a portal's).
    const QString strStart = m_strLastLocalFolder.isEmpty() ? QDir::homePath() : m_strLastLocalFolder;
    switch (choose)
    {
    case EChoose::DownloadFolder:
    {
        const QString strFolder = QFileDialog::getExistingDirectory(window(), QStringLiteral("Download To"), strStart);
        return strFolder.isEmpty() ? QStringList() : QStringList{strFolder};
    }
    case EChoose::UploadFiles:
        return QFileDialog::getOpenFileNames(window(), QStringLiteral("Upload Files"), strStart);
    case EChoose::UploadFolder:
    {
        const QString strFolder =
            QFileDialog::getExistingDirectory(window(), QStringLiteral("Upload Folder"), strStart);
        return strFolder.isEmpty() ? QStringList() : QStringList{strFolder};
    }
    }
    return {};
}

void CBollardView::OnDownloadTo()
{
    if (!m_connection.IsConnected() || m_pList->CountSelectedUpTo(1) == 0) return;
    const QStringList vChosen = Choose(EChoose::DownloadFolder);
    if (vChosen.isEmpty()) return;
    m_strLastLocalFolder = vChosen.front();
    auto pList = NewTransferList(&m_connection);
    for (const int nRow : m_pList->GetSelectedItems())
    {
        if (const CListingRecord* pRecord = m_connection.RecordForRow(*m_pList, nRow))
            CRemoteOperations::AddRecord(*pList, *pRecord);
    }
    const std::wstring strFolder = WideFromLocalBytes(QFile::encodeName(vChosen.front()).toStdString());
    CUploadDlg dlg(&m_connection, std::move(pList), strFolder, JOB_DOWNLOAD, window(), EProgramKind::Desktop);
    dlg.exec();
}

void CBollardView::OnUpload(EChoose choose)
{
    if (!m_connection.IsConnected()) return;
    const QStringList vChosen = Choose(choose);
    if (vChosen.isEmpty()) return;
    QList<QByteArray> vPaths;
    for (const QString& strPath : vChosen)
        vPaths.append(QFile::encodeName(strPath));
    m_strLastLocalFolder = QFileInfo(vChosen.front()).absolutePath();
    // Into the folder the window shows.
    const std::wstring strTarget = m_connection.GetCurrentFolder();
    if (strTarget.empty()) return;
    CUploadDlg dlg(&m_connection, CMyDropTarget::MakeUploadList(m_connection, vPaths), strTarget, JOB_UPLOAD, window(),
                   EProgramKind::Desktop);
    dlg.exec();
    Refresh();
    dlg.RepeatCancelled();
}

// ---- The connection's health

void CBollardView::AfterCommand()
{
    if (m_pList->IsConnected() && !m_connection.IsConnected())
    {
        // Where the user was, for a Connect to the same site to return to.
        m_strLostSite = m_connection.GetSite().GetLabel();
        // The combo's data is the path as the server spells it; its text may show bytes that are not UTF-8 as
        // the characters people read.
        const QVariant path = m_pCombo->currentData();
        m_strLostFolder = (path.isValid() ? path.toString() : m_pCombo->currentText()).toStdWString();
        EnterDisconnectedState();
    }
    emit CommandStateChanged();
}

void CBollardView::WatchConnection()
{
    if (m_nBusy > 0 || !m_pList->IsConnected() || m_connection.IsHeldByWorker()) return;
    // Without a hold: the logoff below is no probe and must go out.
    CBusy busy(*this, false);
    // Closed without anybody being told: only the keep-alive probe, which shows nothing, gets here.
    if (!m_connection.IsConnected())
    {
        if (!m_connection.IsLossTold()) nsUi::MessageBox(QString::fromLatin1(kConnectionLostText));
        return;
    }
    m_connection.CloseIfServerLeft();
}
