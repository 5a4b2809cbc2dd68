#include "ListCtrlEx.h"

#include "ListItemModel.h"
#include "platform/CommandIds.h"
#include "platform/DroppedFiles.h"
#include "platform/ImageList.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QStackedLayout>
#include <QStyleHints>
#include <QTreeView>

#include <algorithm>

namespace
{

// The views of the modes, with the list's own handling of menus, keys, double clicks and drags.
template <class TView> class CListCtrlView final : public TView
{
public:
    explicit CListCtrlView(CListCtrlEx& owner) : TView(&owner), m_owner(owner) {}

protected:
    void contextMenuEvent(QContextMenuEvent* pEvent) override
    {
        pEvent->accept();
        const bool fKeyboard = pEvent->reason() == QContextMenuEvent::Keyboard;
        if (const auto& handler = m_owner.GetContextMenuHandler())
            handler(pEvent->globalPos(), fKeyboard);
        else
            m_owner.ShowContextMenu(pEvent->globalPos(), fKeyboard);
    }

    void keyPressEvent(QKeyEvent* pEvent) override
    {
        const bool fEnter = pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter;
        // A held Enter repeats: the repeats of the press that closed a message box land here once the box is gone,
        // and would open the selected row that the user never meant to open.
        if (fEnter && pEvent->isAutoRepeat())
        {
            pEvent->accept();
            return;
        }
        emit m_owner.KeyDown(pEvent->key(), pEvent->modifiers());
        // The item view would put the current row's text on the clipboard; copying is the view's command.
        if (pEvent->matches(QKeySequence::Copy))
        {
            pEvent->accept();
            return;
        }
        switch (pEvent->key())
        {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            // The item view would pass these on to the dialog or form around the list.
            pEvent->accept();
            return;
        default:
            TView::keyPressEvent(pEvent);
        }
    }

    void mousePressEvent(QMouseEvent* pEvent) override
    {
        // Presses the item view makes up itself carry no time.
        if (pEvent->timestamp() != 0)
        {
            m_nPressBefore = m_nLastPress;
            m_nLastPress = pEvent->timestamp();
            m_fPressed = true;
        }
        TView::mousePressEvent(pEvent);
    }

    void mouseDoubleClickEvent(QMouseEvent* pEvent) override
    {
        // A double click whose first click closed a message box (or any window over the list) is no double click
        // on the list: only one of its presses was the list's own. (The handheld's taps reach the list in a form
        // of their own, and no box closes under a finger's double tap.)
        const auto nInterval = static_cast<quint64>(QGuiApplication::styleHints()->mouseDoubleClickInterval());
        const bool fOwn = m_owner.GetProgramKind() != EProgramKind::Desktop || !m_fPressed ||
                          (m_nPressBefore != 0 && pEvent->timestamp() - m_nPressBefore <= nInterval);
        TView::mouseDoubleClickEvent(pEvent);
        if (!fOwn) return;
        const QModelIndex index = TView::indexAt(pEvent->position().toPoint());
        emit m_owner.DoubleClicked(index.isValid() ? index.row() : -1);
    }

    void startDrag(Qt::DropActions /*actions*/) override { emit m_owner.BeginDrag(); }

private:
    CListCtrlEx& m_owner;
    // The times of the list's last two presses, to tell a double click of its own from one begun elsewhere.
    quint64 m_nLastPress = 0;
    quint64 m_nPressBefore = 0;
    bool m_fPressed = false;
};

template <class TView> void SetUpView(TView& view, CListItemModel& model, QItemSelectionModel& selection)
{
    view.setModel(&model);
    view.setSelectionModel(&selection);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
}

} // namespace

CListCtrlEx::CListCtrlEx(EProgramKind kind, bool fRemote, QWidget* pParent)
    : QWidget(pParent), m_kind(kind), m_fRemote(kind == EProgramKind::Desktop || fRemote)
{
    m_pModel = new CListItemModel(this);
    m_pModel->SetDragEnabled(kind == EProgramKind::Desktop);
    m_pSelection = new QItemSelectionModel(m_pModel, this);
    connect(m_pSelection, &QItemSelectionModel::selectionChanged, this, &CListCtrlEx::SelectionChanged);
    // A reset drops the selection without a word from the selection model.
    connect(m_pModel, &QAbstractItemModel::modelReset, this, &CListCtrlEx::SelectionChanged);

    auto* pDetails = new CListCtrlView<QTreeView>(*this);
    SetUpView(*pDetails, *m_pModel, *m_pSelection);
    pDetails->setRootIsDecorated(false);
    pDetails->setItemsExpandable(false);
    pDetails->setUniformRowHeights(true); // long listings stay fast
    pDetails->setAllColumnsShowFocus(true);
    pDetails->setIconSize(QSize(CImageList::kSmall, CImageList::kSmall));
    pDetails->header()->setStretchLastSection(false);
    pDetails->header()->setSectionsMovable(false);
    // No order of its own until the view asks for one (SetSortable).
    pDetails->header()->setSortIndicator(-1, Qt::AscendingOrder);
    pDetails->header()->setSortIndicatorShown(false);
    m_pDetails = pDetails;
    connect(pDetails->header(), &QHeaderView::sortIndicatorChanged, this,
            [this](int nCol, Qt::SortOrder order) { m_pModel->sort(nCol, order); });
    // A width the user gives the fit column is the user's from then on.
    connect(pDetails->header(), &QHeaderView::sectionResized, this,
            [this](int nCol, int, int)
            {
                if (!m_fResizingColumns && nCol == m_nFitColumn) m_fFitSizedByUser = true;
            });

    auto* pIcons = new CListCtrlView<QListView>(*this);
    SetUpView(*pIcons, *m_pModel, *m_pSelection);
    pIcons->setMovement(QListView::Static);
    pIcons->setResizeMode(QListView::Adjust);
    pIcons->setWrapping(true);
    // Laid out in batches, so that a long listing shows its first rows at once.
    pIcons->setLayoutMode(QListView::Batched);
    pIcons->setBatchSize(1000);
    m_pIcons = pIcons;

    for (QAbstractItemView* pView :
         {static_cast<QAbstractItemView*>(m_pDetails), static_cast<QAbstractItemView*>(m_pIcons)})
    {
        pView->setDragEnabled(kind == EProgramKind::Desktop);
        connect(pView, &QAbstractItemView::clicked, this,
                [this](const QModelIndex& index)
                {
                    if (index.isValid() && QGuiApplication::keyboardModifiers() == Qt::NoModifier)
                        emit Clicked(index.row());
                });
    }

    m_pStack = new QStackedLayout(this);
    m_pStack->setContentsMargins(0, 0, 0, 0);
    m_pStack->addWidget(m_pDetails);
    m_pStack->addWidget(m_pIcons);
    ApplyViewMode();
}

CListCtrlEx::~CListCtrlEx() = default;

// ---- Columns

int CListCtrlEx::InsertColumn(int nCol, const QString& strHeading, Qt::Alignment align, int nWidth)
{
    const int nIndex = m_pModel->InsertColumn(nCol, strHeading, align);
    if (nWidth >= 0) ResizeColumn(nIndex, nWidth);
    return nIndex;
}

int CListCtrlEx::GetColumnCount() const
{
    return m_pModel->GetColumnCount();
}

int CListCtrlEx::GetColumnWidth(int nCol) const
{
    if (nCol < 0 || nCol >= GetColumnCount()) return 0;
    return m_pDetails->header()->sectionSize(nCol);
}

bool CListCtrlEx::SetColumnWidth(int nCol, int nWidth)
{
    if (nCol < 0 || nCol >= GetColumnCount() || nWidth < 0) return false;
    ResizeColumn(nCol, nWidth);
    return true;
}

void CListCtrlEx::ResizeColumn(int nCol, int nWidth)
{
    const bool fWas = m_fResizingColumns;
    m_fResizingColumns = true;
    m_pDetails->header()->resizeSection(nCol, nWidth);
    m_fResizingColumns = fWas;
}

void CListCtrlEx::SetSortable(bool fSortable)
{
    QHeaderView* pHeader = m_pDetails->header();
    pHeader->setSectionsClickable(fSortable);
    pHeader->setSortIndicatorShown(fSortable);
    if (!fSortable) pHeader->setSortIndicator(-1, Qt::AscendingOrder);
}

void CListCtrlEx::SortBy(int nCol, bool fDescending)
{
    if (nCol >= GetColumnCount()) nCol = -1;
    // The header tells the model, as a click does.
    m_pDetails->header()->setSortIndicator(nCol, fDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

int CListCtrlEx::GetSortColumn() const
{
    return m_pModel->SortColumn();
}

bool CListCtrlEx::IsSortDescending() const
{
    return m_pModel->SortOrder() == Qt::DescendingOrder;
}

void CListCtrlEx::SetFitColumn(int nCol, int nMin)
{
    m_nFitColumn = nCol;
    m_nFitMin = nMin;
}

void CListCtrlEx::FitColumn()
{
    if (m_nFitColumn < 0 || m_nFitColumn >= GetColumnCount() || m_fFitSizedByUser) return;
    // The widest texts are among the longest: measure only those, from a bounded sample of the rows, so that a
    // listing of a million rows costs no more than one of a few thousand.
    constexpr int kSample = 4000;
    constexpr int kMeasured = 32;
    const int nRows = GetItemCount();
    const int nStep = std::max(1, nRows / kSample);
    std::vector<std::pair<qsizetype, int>> vLengths; // text length, row
    for (int nRow = 0; nRow < nRows; nRow += nStep)
        vLengths.emplace_back(m_pModel->Text(nRow, m_nFitColumn).size(), nRow);
    const auto itMeasured = vLengths.begin() + std::min<qsizetype>(kMeasured, std::ssize(vLengths));
    std::partial_sort(vLengths.begin(), itMeasured, vLengths.end(), std::greater<>());
    int nWidth = 0;
    for (auto it = vLengths.begin(); it != itMeasured; ++it)
        nWidth = std::max(nWidth, m_pDetails->sizeHintForIndex(m_pModel->index(it->second, m_nFitColumn)).width());
    // Room for the texts of the other columns, and a little air after the name.
    const int nAir = fontMetrics().horizontalAdvance(QStringLiteral("  "));
    const int nMax = std::max(m_nFitMin, m_pDetails->viewport()->width() * 3 / 5);
    ResizeColumn(m_nFitColumn, std::clamp(nWidth + nAir, m_nFitMin, nMax));
}

// ---- Rows

int CListCtrlEx::InsertItem(int nRow, const QString& strText, int nImage)
{
    // Always the end, even past 65535 rows: listings are longer than that nowadays.
    if (nRow == kAppend) nRow = GetItemCount();
    return m_pModel->InsertRow(nRow, strText, nImage);
}

bool CListCtrlEx::SetItemText(int nRow, int nCol, const QString& strText)
{
    return m_pModel->SetText(nRow, nCol, strText);
}

QString CListCtrlEx::GetItemText(int nRow, int nCol) const
{
    return m_pModel->Text(nRow, nCol);
}

bool CListCtrlEx::SetItemData(int nRow, std::uint32_t nData)
{
    return m_pModel->SetItemData(nRow, nData);
}

std::uint32_t CListCtrlEx::GetItemData(int nRow) const
{
    return m_pModel->ItemData(nRow);
}

int CListCtrlEx::GetItemImage(int nRow) const
{
    return m_pModel->Image(nRow);
}

void CListCtrlEx::DeleteAllItems()
{
    m_pModel->RemoveAll();
}

bool CListCtrlEx::DeleteItem(int nRow, int nCount)
{
    return m_pModel->RemoveRows(nRow, nCount);
}

void CListCtrlEx::SetRows(std::shared_ptr<const IListRowSource> pSource, const std::vector<CListRow>& vRows)
{
    m_pModel->SetSourceRows(std::move(pSource), vRows);
    FitColumn();
}

int CListCtrlEx::GetItemCount() const
{
    return m_pModel->rowCount();
}

int CListCtrlEx::FindItem(const QString& strText, int nStartAfter) const
{
    return m_pModel->Find(strText, nStartAfter);
}

bool CListCtrlEx::IsRow(int nRow) const
{
    return nRow >= 0 && nRow < GetItemCount();
}

// ---- States

bool CListCtrlEx::SetItemState(int nRow, unsigned nState, unsigned nMask)
{
    if (nRow != -1 && !IsRow(nRow)) return false;
    if (nMask & kStateSelected)
    {
        const bool fSelect = (nState & kStateSelected) != 0;
        if (nRow == -1)
        {
            if (!fSelect)
                m_pSelection->clearSelection();
            else if (GetItemCount() > 0)
                m_pSelection->select(QItemSelection(m_pModel->index(0, 0), m_pModel->index(GetItemCount() - 1, 0)),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        else
        {
            m_pSelection->select(m_pModel->index(nRow, 0),
                                 (fSelect ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                     QItemSelectionModel::Rows);
        }
    }
    if (nMask & kStateFocused)
    {
        const bool fFocus = (nState & kStateFocused) != 0;
        const int nCurrent = m_pSelection->currentIndex().isValid() ? m_pSelection->currentIndex().row() : -1;
        // One row at most has the focus, so "every row focused" means nothing; clearing means clearing it.
        if (fFocus && nRow != -1)
            m_pSelection->setCurrentIndex(m_pModel->index(nRow, 0), QItemSelectionModel::NoUpdate);
        else if (!fFocus && (nRow == -1 || nRow == nCurrent))
            m_pSelection->clearCurrentIndex();
    }
    return true;
}

unsigned CListCtrlEx::GetItemState(int nRow, unsigned nMask) const
{
    if (!IsRow(nRow)) return 0;
    unsigned nState = 0;
    if (m_pSelection->isSelected(m_pModel->index(nRow, 0))) nState |= kStateSelected;
    const QModelIndex current = m_pSelection->currentIndex();
    if (current.isValid() && current.row() == nRow) nState |= kStateFocused;
    return nState & nMask;
}

int CListCtrlEx::GetSelectedCount() const
{
    return static_cast<int>(GetSelectedItems().size());
}

int CListCtrlEx::CountSelectedUpTo(int nLimit) const
{
    // A range as long as the limit holds enough rows by itself, so no range is walked further than that: a
    // selection of every row of a long listing costs no more than one of two rows. Ranges may overlap.
    std::vector<int> vSeen;
    for (const QItemSelectionRange& range : m_pSelection->selection())
    {
        for (int nRow = range.top(); nRow <= range.bottom(); ++nRow)
        {
            if (std::find(vSeen.begin(), vSeen.end(), nRow) == vSeen.end()) vSeen.push_back(nRow);
            if (static_cast<int>(vSeen.size()) >= nLimit) return nLimit;
        }
    }
    return static_cast<int>(vSeen.size());
}

int CListCtrlEx::GetFirstSelectedItem() const
{
    int nFirst = -1;
    for (const QItemSelectionRange& range : m_pSelection->selection())
    {
        if (nFirst == -1 || range.top() < nFirst) nFirst = range.top();
    }
    return nFirst;
}

std::vector<int> CListCtrlEx::GetSelectedItems() const
{
    std::vector<int> vRows;
    for (const QItemSelectionRange& range : m_pSelection->selection())
    {
        for (int nRow = range.top(); nRow <= range.bottom(); ++nRow)
            vRows.push_back(nRow);
    }
    // Ranges come in the order the user made them and may overlap.
    std::sort(vRows.begin(), vRows.end());
    vRows.erase(std::unique(vRows.begin(), vRows.end()), vRows.end());
    return vRows;
}

bool CListCtrlEx::EnsureVisible(int nRow)
{
    if (!IsRow(nRow)) return false;
    CurrentView()->scrollTo(m_pModel->index(nRow, 0));
    return true;
}

int CListCtrlEx::HitTest(const QPoint& pt) const
{
    const QAbstractItemView* pView = CurrentView();
    const QModelIndex index = pView->indexAt(pView->viewport()->mapFrom(this, pt));
    return index.isValid() ? index.row() : -1;
}

// ---- View

void CListCtrlEx::SetViewMode(int nMode)
{
    nMode &= 3;
    if (nMode == m_nViewMode) return;
    m_nViewMode = nMode;
    ApplyViewMode();
}

void CListCtrlEx::ApplyViewMode()
{
    QAbstractItemView* pOld = qobject_cast<QAbstractItemView*>(m_pStack->currentWidget());
    const bool fHadFocus = pOld != nullptr && pOld->hasFocus();

    m_pModel->UseLargeIcons(m_nViewMode == kViewIcons);
    switch (m_nViewMode)
    {
    case kViewIcons:
        m_pIcons->setViewMode(QListView::IconMode);
        m_pIcons->setMovement(QListView::Static);
        m_pIcons->setIconSize(QSize(CImageList::kLarge, CImageList::kLarge));
        m_pIcons->setGridSize(QSize(96, 72));
        m_pIcons->setWordWrap(true);
        m_pIcons->setFlow(QListView::LeftToRight);
        break;
    case kViewSmallIcons:
    case kViewList:
        m_pIcons->setViewMode(QListView::ListMode);
        m_pIcons->setIconSize(QSize(CImageList::kSmall, CImageList::kSmall));
        m_pIcons->setGridSize(QSize());
        m_pIcons->setWordWrap(false);
        // Small icons run in rows, the list in columns.
        m_pIcons->setFlow(m_nViewMode == kViewList ? QListView::TopToBottom : QListView::LeftToRight);
        break;
    default:
        break;
    }
    m_pIcons->setWrapping(true);

    QAbstractItemView* pNew = m_nViewMode == kViewDetails ? static_cast<QAbstractItemView*>(m_pDetails) : m_pIcons;
    m_pStack->setCurrentWidget(pNew);
    setFocusProxy(pNew);
    if (fHadFocus) pNew->setFocus();
    if (m_pSelection->currentIndex().isValid()) pNew->scrollTo(m_pSelection->currentIndex());
}

void CListCtrlEx::SetImageList(CImageList* pList, EImageList which)
{
    m_pModel->SetImageList(pList, which == EImageList::Normal);
}

CImageList* CListCtrlEx::GetImageList(EImageList which) const
{
    return m_pModel->ImageList(which == EImageList::Normal);
}

QAbstractItemView* CListCtrlEx::CurrentView() const
{
    return m_nViewMode == kViewDetails ? static_cast<QAbstractItemView*>(m_pDetails) : m_pIcons;
}

// ---- Context menu

void CListCtrlEx::ShowContextMenu(const QPoint& ptGlobal, bool fKeyboard)
{
    if (QWidget* pParent = parentWidget()) pParent->setFocus(Qt::OtherFocusReason);
    setFocus(Qt::OtherFocusReason);

    // The menu acts on at most the row under the mouse; from the keyboard, on none.
    m_pSelection->clear();
    if (!fKeyboard)
    {
        const int nRow = HitTest(mapFromGlobal(ptGlobal));
        if (nRow >= 0)
            m_pSelection->select(m_pModel->index(nRow, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    std::unique_ptr<QMenu> pMenu = BuildContextMenu();
    const QAction* pChosen = pMenu->exec(ptGlobal);
    const int nItem = pChosen != nullptr ? pChosen->data().toInt() : 0;
    // Gone before the command runs, which may open dialogs of its own.
    pMenu.reset();
    const int nCommand = CommandForMenuItem(m_kind, nItem);
    if (nCommand != 0 && m_pTarget != nullptr) m_pTarget->OnCommand(nCommand);
}

bool CListCtrlEx::PasteOffered() const
{
    if (m_kind == EProgramKind::Desktop) return nsDropped::ClipboardHoldsLocalFiles();
    const CListCtrlEx* pSource = m_clipboardSourceQuery ? m_clipboardSourceQuery() : nullptr;
    return pSource != nullptr && pSource != this;
}

std::unique_ptr<QMenu> CListCtrlEx::BuildContextMenu() const
{
    const int nSelected = GetSelectedCount();
    bool fNoneSelected = nSelected == 0;
    bool fNotExactlyOne = nSelected != 1;
    bool fGeneral = false;
    // Nothing can be done in a server's list without a server.
    if (m_fRemote && !m_fConnected) fNoneSelected = fNotExactlyOne = fGeneral = true;

    auto pMenu = std::make_unique<QMenu>();
    const auto add = [](QMenu& menu, int nItem, const char* pszText, bool fGrey)
    {
        QAction* pAction = menu.addAction(QString::fromLatin1(pszText));
        pAction->setData(nItem);
        pAction->setEnabled(!fGrey);
        return pAction;
    };
    // The clipboard items also need the view to exchange files with the desktop, which it may not offer (yet):
    // an item it would ignore is greyed rather than left dead.
    const auto fnRefused = [this](int nItem)
    {
        if (m_pTarget == nullptr) return false;
        CCommandState state;
        m_pTarget->UpdateCommand(CommandForMenuItem(m_kind, nItem), state);
        return !state.fEnabled;
    };
    // What a double click does, first and in bold, as desktops show it. A finger has no double click to learn
    // it from, so on the handheld the menu is also the way to open.
    pMenu->setDefaultAction(
        add(*pMenu, kMenuOpen, "Open", fNoneSelected || (m_kind == EProgramKind::Handheld && fnRefused(kMenuOpen))));
    pMenu->addSeparator();
    add(*pMenu, kMenuCopy, "Copy", fNoneSelected || fnRefused(kMenuCopy));
    if (PasteOffered()) add(*pMenu, kMenuPaste, "Paste", fGeneral || fnRefused(kMenuPaste));
    if (m_kind == EProgramKind::Desktop)
    {
        pMenu->addSeparator();
        add(*pMenu, kMenuDownloadTo, "Download To...", fNoneSelected || fnRefused(kMenuDownloadTo));
        add(*pMenu, kMenuUploadFiles, "Upload Files...", fGeneral || fnRefused(kMenuUploadFiles));
        add(*pMenu, kMenuUploadFolder, "Upload Folder...", fGeneral || fnRefused(kMenuUploadFolder));
    }
    pMenu->addSeparator();
    add(*pMenu, kMenuNewDirectory, "New Directory", fGeneral);
    add(*pMenu, kMenuRenameOrMove, "Rename or Move", fNotExactlyOne);
    add(*pMenu, kMenuDelete, "Delete", fNoneSelected);
    pMenu->addSeparator();
    if (m_fRemote) add(*pMenu, kMenuChmod, "CHMOD...", fNoneSelected);
    add(*pMenu, kMenuProperties, "Properties", fNotExactlyOne);
    pMenu->addSeparator();
    // The desktop has its Up button and F5 beside the list; the handheld's only way without a keyboard is here.
    if (m_kind == EProgramKind::Handheld)
    {
        add(*pMenu, kMenuUp, "Up One Level", fGeneral || fnRefused(kMenuUp));
        add(*pMenu, kMenuRefresh, "Refresh", fGeneral || fnRefused(kMenuRefresh));
        pMenu->addSeparator();
    }
    QMenu* pView = pMenu->addMenu(QStringLiteral("View"));
    add(*pView, kMenuIcons, "Icons", fGeneral);
    add(*pView, kMenuList, "List", fGeneral);
    add(*pView, kMenuDetails, "Details", fGeneral);
    return pMenu;
}

int CListCtrlEx::CommandForMenuItem(EProgramKind kind, int nItem)
{
    namespace D = nsIds::Desktop;
    namespace H = nsIds::Handheld;
    const bool fDesktop = kind == EProgramKind::Desktop;
    switch (nItem)
    {
    case kMenuCopy:
        return nsIds::kEditCopy;
    case kMenuPaste:
        return nsIds::kEditPaste;
    case kMenuNewDirectory:
        return fDesktop ? D::kNewDirectory : H::kNewDirectory;
    case kMenuRenameOrMove:
        return fDesktop ? D::kRename : H::kRenameOrMove;
    case kMenuDelete:
        return fDesktop ? D::kDelete : H::kDelete;
    case kMenuChmod:
        return fDesktop ? D::kChmod : H::kChmod;
    case kMenuProperties:
        return fDesktop ? D::kProperties : H::kProperties;
    case kMenuIcons:
        return fDesktop ? D::kViewIcons : H::kViewIcons;
    case kMenuList:
        return nsIds::kViewList;
    case kMenuDetails:
        return nsIds::kViewDetails;
    case kMenuDownloadTo:
        return fDesktop ? D::kDownloadTo : 0;
    case kMenuUploadFiles:
        return fDesktop ? D::kUploadFiles : 0;
    case kMenuUploadFolder:
        return fDesktop ? D::kUploadFolder : 0;
    case kMenuOpen:
        return fDesktop ? D::kOpen : H::kOpen;
    case kMenuUp:
        return fDesktop ? 0 : H::kUp;
    case kMenuRefresh:
        return fDesktop ? 0 : H::kRefresh;
    default:
        return 0;
    }
}
