#include "CapstanView.h"

#include "CapstanDoc.h"
#include "LocalFolderState.h"
#include "LocalOperations.h"
#include "connection/ListCtrlEx.h"
#include "connection/ListingColumns.h"
#include "connection/ServerConnection.h"
#include "connection/ViewCommand.h"
#include "find/FindDlg.h"
#include "ftp/TextHelpers.h"
#include "jobs/RemoteOperations.h"
#include "jobs/UploadDlg.h"
#include "jobs/work/TransferList.h"
#include "links/LinkOpener.h"
#include "platform/DialogBuilder.h"
#include "platform/MessageBridge.h"
#include "platform/Shell.h"
#include "sites/SiteManager.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QStyleHints>
#include <QTreeView>

#include <algorithm>

namespace
{

namespace ids = nsIds::Handheld;

// The layout's spacing, in pixels.
constexpr int kSelectorLeft = 1;
constexpr int kSelectorTop = 1;
constexpr int kComboGap = 2; // between the selector and the folder combo
constexpr int kListGap = 2;  // between the top line and the list
constexpr int kEdge = 1;     // from the client area's left, right and bottom edges
constexpr int kMinComboWidth = 60;
constexpr int kMinListHeight = 60;
constexpr int kMinNameWidth = 90;

// The Name column's first width; the local list shows the first three columns.
constexpr int kNameWidth = 150;
constexpr int kLocalColumnCount = 3;

QString Q(const std::wstring& str)
{
    return QString::fromStdWString(str);
}

void InsertColumns(CListCtrlEx& list, int nCount)
{
    // A repeated initial update finds them there.
    CListingColumns::Insert(list, nCount, kNameWidth);
    list.SetLayoutColumnCount(nCount);
}

QComboBox* MakeCombo(QWidget& parent, int nId)
{
    auto* pCombo = new QComboBox(&parent);
    CDialogBuilder::SetControlId(*pCombo, nId);
    // Picked from, never typed into.
    pCombo->setEditable(false);
    pCombo->setInsertPolicy(QComboBox::NoInsert);
    pCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    pCombo->setMinimumContentsLength(4);
    pCombo->hide();
    return pCombo;
}

} // namespace

class CCapstanView::CBusy : public CViewCommand
{
public:
    CBusy(CCapstanView& view, bool fHold)
        : CViewCommand(view.m_nBusy, view.m_connection.Owner(), fHold, [&view] { view.AfterCommand(); })
    {
    }
};

CCapstanView::CCapstanView(CCapstanDoc& doc, std::chrono::milliseconds keepAlive, QWidget* pParent)
    : QWidget(pParent), m_doc(doc), m_connection(doc.GetConnection()), m_localFolder(doc.GetLocalFolder()),
      m_keepAlive(m_connection, m_activity, keepAlive)
{
    CDialogBuilder::SetControlId(*this, ids::kViewForm);

    m_pPaneSelector = new QComboBox(this);
    CDialogBuilder::SetControlId(*m_pPaneSelector, ids::kPaneSelector);
    m_pPaneSelector->setEditable(false);
    QFont bold = m_pPaneSelector->font();
    bold.setWeight(QFont::Bold);
    m_pPaneSelector->setFont(bold);

    m_pRemoteCombo = MakeCombo(*this, ids::kRemoteFolderCombo);
    m_pRemoteList = new CListCtrlEx(EProgramKind::Handheld, true, this);
    CDialogBuilder::SetControlId(*m_pRemoteList, ids::kRemoteList);
    m_pRemoteList->hide();
    m_pListingNote = new QLabel(QString::fromLatin1(CServerConnection::kListingCutShortText), this);
    m_pListingNote->setObjectName(QStringLiteral("listingNote"));
    m_pListingNote->setWordWrap(true);
    m_pListingNote->setFrameShape(QFrame::StyledPanel);
    m_pListingNote->setMargin(4);
    m_pListingNote->hide();
    m_pLocalCombo = MakeCombo(*this, ids::kLocalFolderCombo);
    m_pLocalList = new CListCtrlEx(EProgramKind::Handheld, false, this);
    CDialogBuilder::SetControlId(*m_pLocalList, ids::kLocalList);
    m_pLocalList->hide();

    for (CListCtrlEx* pList : {m_pRemoteList, m_pLocalList})
    {
        // The lists ask whether to offer Paste in their context menus.
        pList->SetClipboardSourceQuery([this] { return m_pClipboardSource; });
        connect(pList, &CListCtrlEx::SelectionChanged, this, &CCapstanView::CommandStateChanged);
        connect(pList, &CListCtrlEx::DoubleClicked, this, [this, pList](int) { OnDoubleClicked(*pList); });
        connect(pList, &CListCtrlEx::Clicked, this, [this, pList](int nRow) { OnClicked(*pList, nRow); });
        connect(pList, &CListCtrlEx::KeyDown, this,
                [this, pList](int nKey, Qt::KeyboardModifiers)
                {
                    if (nKey == Qt::Key_Return || nKey == Qt::Key_Enter) OnOpen(*pList);
                    if (nKey == Qt::Key_Backspace) OnUp(*pList);
                    if (nKey == Qt::Key_F5) OnRefresh(*pList);
                });
    }

    for (CListCtrlEx* pList : {m_pRemoteList, m_pLocalList})
    {
        if (auto* pDetails = pList->findChild<QTreeView*>()) pDetails->viewport()->installEventFilter(this);
    }

    m_pOpenedCopies = std::make_unique<COpenedCopies>(m_connection, static_cast<IOpenedCopiesHost&>(*this), *this,
                                                      EProgramKind::Handheld);
    m_pRemoteOperations = std::make_unique<CRemoteOperations>(m_connection, *m_pRemoteList, *m_pRemoteCombo,
                                                              m_remoteLarge, m_remoteSmall);
    m_pRemoteOperations->SetOpenedCopies(m_pOpenedCopies.get());
    m_pLocalOperations =
        std::make_unique<CLocalOperations>(m_localFolder, *m_pLocalList, *m_pLocalCombo, m_localLarge, m_localSmall);

    connect(m_pPaneSelector, &QComboBox::currentIndexChanged, this, [this] { Layout(); });
    connect(m_pRemoteCombo, &QComboBox::activated, this, [this] { OnRemoteFolderChosen(); });
    connect(m_pLocalCombo, &QComboBox::activated, this, [this] { OnLocalFolderChosen(); });
    // Most commands follow the focus from one list to the other.
    connect(qApp, &QApplication::focusChanged, this, &CCapstanView::CommandStateChanged);

    connect(&m_timerWatch, &QTimer::timeout, this, &CCapstanView::WatchConnection);
}

CCapstanView::~CCapstanView()
{
    m_timerWatch.stop();
    m_keepAlive.Stop();
    ClearClipboard();
}

// ---- Initial update and layout

void CCapstanView::OnInitialUpdate()
{
    // The clipboard of an earlier document held what belonged to its connection.
    if (!m_pClipboard) m_pClipboard = NewTransferList(&m_connection);
    ClearClipboard();

    const QSignalBlocker block(m_pPaneSelector);
    m_pPaneSelector->clear();
    m_pPaneSelector->addItems({QStringLiteral("FTP Files"), QStringLiteral("Local Files")});

    InsertColumns(*m_pRemoteList, CListingColumns::kCount);
    InsertColumns(*m_pLocalList, kLocalColumnCount);
    for (CListCtrlEx* pList : {m_pRemoteList, m_pLocalList})
    {
        if (const auto* pDetails = pList->findChild<QTreeView*>(); pDetails != nullptr && pDetails->isVisible())
            FitNameColumn(*pList, pDetails->viewport()->width());
    }

    // A new document has no server.
    m_pRemoteCombo->clear();
    m_pRemoteList->DeleteAllItems();
    m_connection.SetListing({});
    m_remoteLarge.RemoveAll();
    m_remoteSmall.RemoveAll();
    m_pRemoteList->SetConnected(false);

    m_pLocalOperations->Show();

    m_pPaneSelector->setCurrentIndex(kRemotePane);
    Layout();

    // Every socket accept, send and receive of any thread records itself in m_activity; the keep-alive looks
    // there before it probes.
    m_keepAlive.Start();
    m_timerWatch.start(kWatchInterval);
    emit CommandStateChanged();
}

CCapstanView::EPane CCapstanView::ShownPane() const
{
    return m_pPaneSelector->currentIndex() == kLocalPane ? kLocalPane : kRemotePane;
}

void CCapstanView::ShowPane(EPane pane)
{
    m_pPaneSelector->setCurrentIndex(pane);
}

void CCapstanView::Layout()
{
    const int nPane = m_pPaneSelector->currentIndex();
    // The selector's own place, as the template has it: top left, as wide as its widest item needs.
    const QSize selector = m_pPaneSelector->sizeHint();
    m_pPaneSelector->setGeometry(kSelectorLeft, kSelectorTop, selector.width(), selector.height());
    const QRect rcSelector = m_pPaneSelector->geometry();
    setMinimumSize(rcSelector.right() + 1 + kComboGap + kMinComboWidth + kEdge,
                   rcSelector.bottom() + 1 + kListGap + kMinListHeight + kEdge);
    if (nPane != kRemotePane && nPane != kLocalPane) return;

    m_pRemoteCombo->hide();
    m_pRemoteList->hide();
    m_pListingNote->hide();
    m_pLocalCombo->hide();
    m_pLocalList->hide();

    QComboBox* pCombo = nPane == kRemotePane ? m_pRemoteCombo : m_pLocalCombo;
    CListCtrlEx* pList = nPane == kRemotePane ? m_pRemoteList : m_pLocalList;
    const QRect rcClient = rect();
    const int nComboLeft = rcSelector.right() + 1 + kComboGap;
    pCombo->setGeometry(nComboLeft, rcSelector.top(), std::max(0, rcClient.width() - kEdge - nComboLeft),
                        rcSelector.height());
    int nListTop = rcSelector.bottom() + 1 + kListGap;
    const bool fNote = nPane == kRemotePane && m_connection.IsListingCutShort();
    if (fNote)
    {
        const int nWidth = std::max(0, rcClient.width() - 2 * kEdge);
        const int nHeight = m_pListingNote->heightForWidth(nWidth);
        m_pListingNote->setGeometry(kEdge, nListTop, nWidth,
                                    nHeight > 0 ? nHeight : m_pListingNote->sizeHint().height());
        nListTop = m_pListingNote->geometry().bottom() + 1 + kListGap;
    }
    pList->setGeometry(kEdge, nListTop, std::max(0, rcClient.width() - 2 * kEdge),
                       std::max(0, rcClient.height() - kEdge - nListTop));
    pCombo->show();
    if (fNote) m_pListingNote->show();
    pList->show();
    pList->setFocus();
}

void CCapstanView::UpdateListingNote()
{
    const bool fNote = ShownPane() == kRemotePane && m_connection.IsListingCutShort();
    if (fNote == m_pListingNote->isVisibleTo(this)) return;
    // The layout gives the focus to the list; whatever had it keeps it.
    QWidget* pFocus = window()->focusWidget();
    Layout();
    if (pFocus != nullptr) pFocus->setFocus();
}

bool CCapstanView::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pEvent->type() == QEvent::Resize)
    {
        for (CListCtrlEx* pList : {m_pRemoteList, m_pLocalList})
        {
            const auto* pDetails = pList->findChild<QTreeView*>();
            if (pDetails != nullptr && pDetails->viewport() == pWatched)
                FitNameColumn(*pList, pDetails->viewport()->width());
        }
    }
    return QWidget::eventFilter(pWatched, pEvent);
}

void CCapstanView::FitNameColumn(CListCtrlEx& list, int nViewportWidth)
{
    // The name gives way, so that a narrow screen shows the size too, whole, beside the scroll bar; the columns
    // after it are scrolled to.
    constexpr int kSizeColumn = CListingColumns::kSize;
    if (list.GetColumnCount() <= kSizeColumn) return;
    const int nOthers = list.GetColumnWidth(CListingColumns::kTime) + list.GetColumnWidth(kSizeColumn);
    list.SetColumnWidth(0, std::clamp(nViewportWidth - nOthers, kMinNameWidth, kNameWidth * 2));
}

void CCapstanView::resizeEvent(QResizeEvent* pEvent)
{
    QWidget::resizeEvent(pEvent);
    Layout();
}

void CCapstanView::changeEvent(QEvent* pEvent)
{
    QWidget::changeEvent(pEvent);
    // The controls' sizes follow the font and the style.
    if (pEvent->type() == QEvent::FontChange || pEvent->type() == QEvent::StyleChange) Layout();
}

// ---- Commands

CListCtrlEx* CCapstanView::FocusedList() const
{
    // The main window's focus widget, also while a dialog or a menu is in front of it.
    const QWidget* pFocus = window()->focusWidget();
    if (pFocus == nullptr) return nullptr;
    for (CListCtrlEx* pList : {m_pRemoteList, m_pLocalList})
    {
        if (pList->isVisible() && (pFocus == pList || pList->isAncestorOf(pFocus))) return pList;
    }
    return nullptr;
}

void CCapstanView::UpdateCommand(int nId, CCommandState& state)
{
    const bool fConnected = m_connection.IsConnected();
    const CListCtrlEx* pFocused = FocusedList();
    const bool fLocal = pFocused == m_pLocalList;
    const bool fRemote = pFocused == m_pRemoteList;
    // The focused pane's selection: none, one, or more.
    const int nSelected = pFocused != nullptr ? pFocused->CountSelectedUpTo(2) : 0;
    switch (nId)
    {
    case nsIds::kConnect:
    case nsIds::kConnectAddress:
        state.fEnabled = !fConnected;
        break;
    case nsIds::kDisconnect:
        state.fEnabled = fConnected;
        break;
    case nsIds::kEditCopy:
    case ids::kDelete:
        state.fEnabled = (fLocal || (fRemote && fConnected)) && nSelected >= 1;
        break;
    case nsIds::kEditPaste:
        // Never a pane's own rows back into it.
        state.fEnabled = (fLocal || fRemote) && fConnected && m_pClipboardSource != pFocused;
        break;
    case ids::kNewDirectory:
        state.fEnabled = fLocal || (fRemote && fConnected);
        break;
    case ids::kRenameOrMove:
    case ids::kProperties:
        state.fEnabled = (fLocal || (fRemote && fConnected)) && nSelected == 1;
        break;
    case ids::kChmod:
        state.fEnabled = fRemote && fConnected && nSelected >= 1;
        break;
    case ids::kOpen:
        state.fEnabled = (fLocal || (fRemote && fConnected)) && nSelected >= 1;
        break;
    case ids::kUp:
        state.fEnabled =
            fLocal ? m_pLocalOperations->CanGoUp() : fRemote && fConnected && m_pRemoteCombo->currentIndex() > 0;
        break;
    case ids::kRefresh:
        state.fEnabled = fLocal || (fRemote && fConnected);
        break;
    case ids::kViewIcons:
        state.fChecked = pFocused != nullptr && pFocused->GetViewMode() == CListCtrlEx::kViewIcons;
        break;
    case nsIds::kViewList:
        state.fChecked = pFocused != nullptr && pFocused->GetViewMode() == CListCtrlEx::kViewList;
        break;
    case nsIds::kViewDetails:
        state.fChecked = pFocused != nullptr && pFocused->GetViewMode() == CListCtrlEx::kViewDetails;
        break;
    default:
        // Find searches the server whichever pane is shown (disconnected, it finds nothing), and the web site is
        // always there.
        break;
    }
}

bool CCapstanView::OnCommand(int nId)
{
    CListCtrlEx* pFocused = FocusedList();
    const bool fLocal = pFocused == m_pLocalList;
    const bool fRemote = pFocused == m_pRemoteList;
    // The local pane's own commands never touch the server: the keep-alive may go on meanwhile.
    const auto local = [this](void (CLocalOperations::*pfn)())
    {
        CBusy busy(*this, false);
        (m_pLocalOperations.get()->*pfn)();
    };
    const auto remote = [this](void (CRemoteOperations::*pfn)())
    { RunServerCall([this, pfn] { (m_pRemoteOperations.get()->*pfn)(); }); };

    switch (nId)
    {
    case nsIds::kConnect:
        RunServerCall([this] { OnConnect(); });
        return true;
    case nsIds::kConnectAddress:
        RunServerCall([this] { OnConnectAddress(); });
        return true;
    case nsIds::kDisconnect:
        RunServerCall([this] { OnDisconnect(); });
        return true;
    case nsIds::kEditCopy:
        OnCopy();
        return true;
    case nsIds::kEditPaste:
        RunServerCall([this] { OnPaste(); });
        return true;
    case ids::kNewDirectory:
        if (fLocal) local(&CLocalOperations::NewDirectory);
        if (fRemote) remote(&CRemoteOperations::NewDirectory);
        return true;
    case ids::kRenameOrMove:
        if (fLocal) local(&CLocalOperations::RenameOrMove);
        if (fRemote) remote(&CRemoteOperations::RenameOrMove);
        return true;
    case ids::kDelete:
        if (fLocal) local(&CLocalOperations::Delete);
        if (fRemote) remote(&CRemoteOperations::Delete);
        return true;
    case ids::kProperties:
        if (fLocal) local(&CLocalOperations::Properties);
        if (fRemote) remote(&CRemoteOperations::Properties);
        return true;
    case ids::kChmod:
        if (fRemote) remote(&CRemoteOperations::ChangeAttributes);
        return true;
    case ids::kOpen:
        if (pFocused != nullptr) OnOpen(*pFocused);
        return true;
    case ids::kUp:
        if (pFocused != nullptr) OnUp(*pFocused);
        return true;
    case ids::kRefresh:
        if (pFocused != nullptr) OnRefresh(*pFocused);
        return true;
    case ids::kViewIcons:
        SetFocusedViewMode(CListCtrlEx::kViewIcons);
        return true;
    case nsIds::kViewList:
        SetFocusedViewMode(CListCtrlEx::kViewList);
        return true;
    case nsIds::kViewDetails:
        SetFocusedViewMode(CListCtrlEx::kViewDetails);
        return true;
    case nsIds::kEditFind:
    {
        // The dialog may stay open a long time: the connection is held only while a search or one of the
        // dialog's own commands uses it, and the keep-alive goes on meanwhile.
        CBusy busy(*this, false);
        OnFind();
        return true;
    }
    case ids::kWebSite:
        nsShell::OpenAddress(QString::fromLatin1(kWebSiteAddress));
        return true;
    default:
        return false;
    }
}

void CCapstanView::RunServerCall(const std::function<void()>& fnCall)
{
    CBusy busy(*this, true);
    fnCall();
}

void CCapstanView::SetFocusedViewMode(int nMode)
{
    if (CListCtrlEx* pList = FocusedList()) pList->SetViewMode(nMode);
}

void CCapstanView::OnOpen(CListCtrlEx& list)
{
    if (&list == m_pLocalList)
    {
        CBusy busy(*this, false);
        m_pLocalOperations->Open();
    }
    else if (m_connection.IsConnected())
    {
        RunServerCall([this] { m_pRemoteOperations->Open(); });
    }
}

bool CCapstanView::IsFolderRow(const CListCtrlEx& list, int nRow) const
{
    if (&list == m_pLocalList)
    {
        const CFindData* pEntry = m_localFolder.EntryForRow(*m_pLocalList, nRow);
        return pEntry != nullptr && pEntry->IsDirectory();
    }
    // A link shown as a folder too: Open enters it, or fetches what it leads to when the server will not.
    const CListingRecord* pRecord = m_connection.RecordForRow(*m_pRemoteList, nRow);
    return pRecord != nullptr && pRecord->m_nDirectory != 0;
}

void CCapstanView::OnClicked(CListCtrlEx& list, int nRow)
{
    const int nDoubleClick = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    if (m_sinceTapOpened.isValid() && m_sinceTapOpened.elapsed() < nDoubleClick) return;
    if (!IsFolderRow(list, nRow)) return;
    // Open acts on the selection, which the tap has made this one row.
    if (list.GetSelectedItems() != std::vector<int>{nRow}) return;
    m_sinceTapOpened.start();
    OnOpen(list);
    // From the end of the listing, which may have taken longer than a double click: the second tap waited.
    m_sinceTapOpened.start();
}

void CCapstanView::OnDoubleClicked(CListCtrlEx& list)
{
    const int nDoubleClick = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    if (m_sinceTapOpened.isValid() && m_sinceTapOpened.elapsed() < nDoubleClick)
    {
        // The second tap on a folder the first one opened: what it pressed on in there is not what the user
        // meant.
        list.SetItemState(-1, 0, CListCtrlEx::kStateSelected);
        return;
    }
    OnOpen(list);
}

void CCapstanView::OnUp(CListCtrlEx& list)
{
    if (&list == m_pLocalList)
    {
        CBusy busy(*this, false);
        m_pLocalOperations->Up();
        return;
    }
    // The combo lists the folder's ancestors above it: one item up is the parent.
    const int nIndex = m_pRemoteCombo->currentIndex();
    if (nIndex <= 0 || !m_connection.IsConnected()) return;
    m_pRemoteCombo->setCurrentIndex(nIndex - 1);
    OnRemoteFolderChosen();
}

void CCapstanView::OnRefresh(CListCtrlEx& list)
{
    if (&list == m_pLocalList)
    {
        CBusy busy(*this, false);
        m_pLocalOperations->Refresh();
        return;
    }
    RunServerCall([this] { RefreshRemote(); });
}

void CCapstanView::OnConnect()
{
    // Whatever was open goes first, and with it everything the window showed of it: were the site manager
    // cancelled, no rows of a server that is gone would stay on screen as if connected.
    m_connection.Disconnect();
    EnterDisconnectedState();
    CSiteManager dlg(&m_connection, window(), EProgramKind::Handheld);
    if (dlg.exec() != QDialog::Accepted) return;
    m_doc.SetTitle(dlg.Title());
    RefreshRemote();
    m_pRemoteList->SetConnected(true);
    (ShownPane() == kRemotePane ? m_pRemoteList : m_pLocalList)->setFocus();
}

void CCapstanView::OnConnectAddress()
{
    CLinkOpener opener(m_connection, window(), EProgramKind::Handheld);
    const auto link = opener.AskAddress();
    if (!link) return;
    m_connection.Disconnect();
    EnterDisconnectedState();
    if (!opener.Connect(*link)) return;
    m_doc.SetTitle(opener.Title());
    RefreshRemote();
    m_pRemoteList->SetConnected(true);
    ShowPane(kRemotePane);
    m_pRemoteList->setFocus();
    opener.SelectItem(*m_pRemoteList);
    opener.OfferToStore();
}

void CCapstanView::OnDisconnect()
{
    if (!m_connection.IsConnected()) return;
    EnterDisconnectedState();
}

void CCapstanView::EnterDisconnectedState()
{
    m_pRemoteCombo->clear();
    m_pRemoteList->DeleteAllItems();
    m_remoteLarge.RemoveAll();
    m_remoteSmall.RemoveAll();
    m_findMemory.Clear();
    m_connection.Disconnect();
    // Nor does the listing stay behind for a search to find.
    m_connection.SetListing({});
    m_doc.DeleteContents();
    m_pRemoteList->SetConnected(false);
    if (m_pClipboardSource == m_pRemoteList) ClearClipboard();
    UpdateListingNote();
    emit CommandStateChanged();
}

void CCapstanView::ClearClipboard()
{
    if (m_pClipboard) m_pClipboard->Clear();
    m_pClipboardSource = nullptr;
}

void CCapstanView::OnCopy()
{
    CListCtrlEx* pFocused = FocusedList();
    if (pFocused == nullptr) return;
    m_pClipboard->Clear();
    m_pClipboardSource = pFocused;
    if (pFocused == m_pLocalList)
    {
        for (const int nRow : m_pLocalList->GetSelectedItems())
        {
            if (const CFindData* pEntry = m_localFolder.EntryForRow(*m_pLocalList, nRow))
                m_pClipboard->Add(pEntry->IsDirectory(), pEntry->strName, m_localFolder.PathOf(*pEntry), pEntry->nSize,
                                  pEntry->nLastWriteTime, pEntry->fLink);
        }
    }
    else
    {
        for (const int nRow : m_pRemoteList->GetSelectedItems())
        {
            if (const CListingRecord* pRecord = m_connection.RecordForRow(*m_pRemoteList, nRow))
                CRemoteOperations::AddRecord(*m_pClipboard, *pRecord);
        }
    }
}

void CCapstanView::OnPaste()
{
    CListCtrlEx* pFocused = FocusedList();
    if (pFocused == nullptr) return;
    // A copy for the job, which takes it over; the clipboard keeps its own for the next Paste.
    auto pList = NewTransferList(&m_connection);
    for (std::size_t n = 0; n < m_pClipboard->Size(); ++n)
    {
        const CTransferItem& item = m_pClipboard->At(n);
        pList->Add(item.m_fFolder, item.m_strRelativePath, item.m_strFullPath, item.m_nSize, item.m_nModified,
                   item.m_fLink);
    }
    if (pFocused == m_pLocalList)
    {
        const std::wstring strTarget = m_localFolder.TargetFolder(*m_pLocalList);
        CUploadDlg dlg(&m_connection, std::move(pList), strTarget, JOB_DOWNLOAD, window(), EProgramKind::Handheld);
        dlg.exec();
        m_pLocalOperations->Show();
        return;
    }
    std::wstring strTarget;
    if (!m_connection.GetTargetFolder(*m_pRemoteList, strTarget)) return;
    CUploadDlg dlg(&m_connection, std::move(pList), strTarget, JOB_UPLOAD, window(), EProgramKind::Handheld);
    dlg.exec();
    RefreshRemote();
    dlg.RepeatCancelled();
}

void CCapstanView::OnFind()
{
    CFindDlg dlg(m_connection, m_pRemoteList, *this, window(), EProgramKind::Handheld);
    dlg.exec();
    if (dlg.IsChanged()) RunServerCall([this] { RefreshRemote(); });
}

void CCapstanView::OnRemoteFolderChosen()
{
    RunServerCall(
        [this]
        {
            if (!m_connection.IsConnected()) return;
            m_connection.GoToSelectedFolder(*m_pRemoteCombo, *m_pRemoteList, m_remoteLarge, m_remoteSmall);
            // A folder the server refused leaves the display as it was, the combo included.
            if (m_connection.IsConnected() && m_pRemoteCombo->currentText() != Q(m_connection.GetCurrentFolder()))
                m_connection.FillFolderCombo(*m_pRemoteCombo);
        });
    m_pRemoteList->setFocus();
}

void CCapstanView::OnLocalFolderChosen()
{
    {
        CBusy busy(*this, false);
        m_pLocalOperations->GoToHistoryEntry();
    }
    m_pLocalList->setFocus();
}

void CCapstanView::RefreshRemote()
{
    m_connection.Refresh(*m_pRemoteCombo, *m_pRemoteList, m_remoteLarge, m_remoteSmall);
}

// ---- Opened copies

bool CCapstanView::IsAtRest() const
{
    return m_nBusy == 0 && !m_connection.IsHeldByWorker();
}

void CCapstanView::RunCommand(const std::function<void()>& fnCommand)
{
    RunServerCall(fnCommand);
}

void CCapstanView::FolderChanged(const std::wstring& strFolder)
{
    if (m_pRemoteList->IsConnected() && m_connection.IsConnected() && m_connection.GetCurrentFolder() == strFolder)
        RefreshRemote();
}

// ---- For the find dialog

void CCapstanView::GoToItem(const std::wstring& strFolder, const std::wstring& strRawName)
{
    RunServerCall(
        [&]
        {
            if (strFolder != m_connection.GetCurrentFolder())
            {
                static_cast<void>(m_connection.ChangeFolder(strFolder)); // a refusal has been shown
                RefreshRemote();
            }
            const int nRow = m_pRemoteList->FindItem(Q(strRawName), m_pRemoteList->GetFirstSelectedItem());
            if (nRow < 0) return;
            m_pRemoteList->SetItemState(-1, 0, CListCtrlEx::kStateSelected | CListCtrlEx::kStateFocused);
            m_pRemoteList->SetItemState(nRow, CListCtrlEx::kStateSelected, CListCtrlEx::kStateSelected);
            m_pRemoteList->EnsureVisible(nRow);
        });
}

void CCapstanView::SetClipboardRecords(const std::vector<CListingRecord>& vRecords)
{
    m_pClipboard->Clear();
    m_pClipboardSource = m_pRemoteList;
    for (const CListingRecord& record : vRecords)
        CRemoteOperations::AddRecord(*m_pClipboard, record);
    emit CommandStateChanged();
}

// ---- The connection's health

void CCapstanView::AfterCommand()
{
    if (m_pRemoteList->IsConnected() && !m_connection.IsConnected()) EnterDisconnectedState();
    UpdateListingNote();
    emit CommandStateChanged();
}

void CCapstanView::WatchConnection()
{
    if (m_nBusy > 0 || !m_pRemoteList->IsConnected() || m_connection.IsHeldByWorker()) return;
    // Without a hold: the logoff below is no probe and must go out.
    CBusy busy(*this, false);
    // Closed without anybody being told: only the keep-alive probe, which shows nothing, gets here.
    if (!m_connection.IsConnected())
    {
        nsUi::MessageBox(QString::fromLatin1(kConnectionLostText));
        return;
    }
    m_connection.CloseIfServerLeft();
}
