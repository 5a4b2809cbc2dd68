#include "FindDlg.h"

#include "connection/ListCtrlEx.h"
#include "connection/ListingColumns.h"
#include "connection/ServerCall.h"
#include "connection/ServerConnection.h"
#include "ftp/Report.h"
#include "ftp/Text.h"
#include "jobs/RemoteOperations.h"
#include "jobs/UploadDlg.h"
#include "jobs/work/FolderWalk.h"
#include "jobs/work/TransferList.h"
#include "platform/CommandIds.h"
#include "platform/ControlIds.h"
#include "platform/DialogBuilder.h"
#include "platform/MessageBridge.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace
{

namespace ids = nsIds::FindDlg;
using Clock = std::chrono::steady_clock;

// How long one slice of new rows may keep the UI thread, and how many rows are taken at a time within it.
constexpr auto kSliceBudget = std::chrono::milliseconds(8);
constexpr std::size_t kRowsPerTake = 16;
// Once the rows have caught up, the UI thread looks again after this long before it sleeps: the progress line
// then changes at most this often, however fast the search examines entries.
constexpr int kRestMs = 40;

// The name column holds whole paths; the handheld's is narrower.
constexpr int kDesktopNameWidth = 360;
constexpr int kHandheldNameWidth = 180;
constexpr int kOwnerWidth = 80;

// The result list's room: the desktop's shows every column; the handheld's dialog fits a 360-pixel screen.
constexpr int kDesktopListHeight = 260;
constexpr QSize kHandheldListSize(320, 160);

QString Q(const std::wstring& str)
{
    return QString::fromStdWString(str);
}

// What a finished search left out, in one line; empty when it left out nothing.
QString LeftOutText(const CFindSummary& summary)
{
    QStringList vParts;
    if (summary.nUnreadable > 0)
    {
        // Named, so the user can go and look; a long list is cut short, the count says how long.
        QStringList vNames;
        for (const std::wstring& strFolder : summary.vUnreadable)
            vNames.append(Q(nsFTP::ReadableName(strFolder)));
        const auto nUnnamed = summary.nUnreadable - static_cast<int>(vNames.size());
        if (nUnnamed > 0) vNames.append(QStringLiteral("%1 more").arg(nUnnamed));
        const QString strNames =
            vNames.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(vNames.join(QStringLiteral(", ")));
        vParts.append((summary.nUnreadable == 1
                           ? QStringLiteral("1 folder could not be listed")
                           : QStringLiteral("%1 folders could not be listed").arg(summary.nUnreadable)) +
                      strNames);
    }
    if (summary.nLinkLoops > 0)
        vParts.append(
            summary.nLinkLoops == 1
                ? QStringLiteral("1 link back to a folder above it was not followed")
                : QStringLiteral("%1 links back to a folder above them were not followed").arg(summary.nLinkLoops));
    if (summary.nNotFollowed > 0)
        vParts.append(
            summary.nNotFollowed == 1
                ? QStringLiteral("1 link to a folder searched already was not followed")
                : QStringLiteral("%1 links to folders searched already were not followed").arg(summary.nNotFollowed));
    if (summary.nTooDeep > 0)
        vParts.append(QStringLiteral("%1 deeper than %2 levels not searched")
                          .arg(summary.nTooDeep == 1 ? QStringLiteral("1 folder")
                                                     : QStringLiteral("%1 folders").arg(summary.nTooDeep))
                          .arg(kMaxWalkDepth));
    return vParts.isEmpty() ? QString() : vParts.join(QStringLiteral("; ")) + QLatin1Char('.');
}

// A name before another: without regard to case, then exactly, so that the order never depends on arrival.
bool NameBefore(const QString& strA, const QString& strB)
{
    const int nCompare = QString::compare(strA, strB, Qt::CaseInsensitive);
    return nCompare != 0 ? nCompare < 0 : strA < strB;
}

// Where a match stands in the tree: the folders down to it, then its own name.
struct CTreePlace
{
    QStringList vFolders;
    QString strName;
};

CTreePlace TreePlace(const std::wstring& strParent, const CListingRecord& record)
{
    return {Q(strParent).split(QLatin1Char('/'), Qt::SkipEmptyParts), Q(record.m_strRawName.Wide())};
}

// The order of the tree: a folder's own entries by name, then what lies in its subfolders, subfolder by subfolder.
bool TreeBefore(const CTreePlace& a, const CTreePlace& b)
{
    const qsizetype nCommon = std::min(a.vFolders.size(), b.vFolders.size());
    for (qsizetype n = 0; n < nCommon; ++n)
    {
        if (a.vFolders[n] != b.vFolders[n]) return NameBefore(a.vFolders[n], b.vFolders[n]);
    }
    if (a.vFolders.size() != b.vFolders.size()) return a.vFolders.size() < b.vFolders.size();
    return NameBefore(a.strName, b.strName);
}

} // namespace

CFindDlg::CFindDlg(CServerConnection& connection, CListCtrlEx* pViewList, IFindHost& host, QWidget* pParent,
                   EProgramKind kind)
    : QDialog(pParent), m_connection(connection), m_pViewList(pViewList), m_host(host), m_kind(kind)
{
    BuildControls();
    Recall();
    UpdateData(false);
    UpdateButtons();

    for (QTimer* pTimer : {&m_timerClose, &m_timerStop})
        pTimer->setInterval(nsIds::kFindTimerMs);
    connect(&m_timerClose, &QTimer::timeout, this, &CFindDlg::OnCloseTimer);
    connect(&m_timerStop, &QTimer::timeout, this, &CFindDlg::OnStopTimer);
    connect(&m_timerDrain, &QTimer::timeout, this, &CFindDlg::OnDrainTimer);
}

CFindDlg::~CFindDlg()
{
    // Only when the dialog goes without having closed (its owner went first): the thread must not outlive what
    // it reports to. It never waits for the UI thread, but a listing under way takes its time; events are served
    // meanwhile.
    m_stop.Set();
    Remember();
    if (m_thread.joinable() && !ThreadEnded())
    {
        QEventLoop loop;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &loop,
                [this, &loop]
                {
                    if (ThreadEnded()) loop.quit();
                });
        poll.start(10);
        loop.exec();
    }
    EndThread();
}

void CFindDlg::BuildControls()
{
    const bool fHandheld = m_kind == EProgramKind::Handheld;
    CDialogBuilder builder(*this, m_kind, ids::kTemplate, QStringLiteral("Find"));
    QVBoxLayout& body = builder.Body();
    // Unlike the small dialogs, the result list is worth a larger window.
    body.setSizeConstraint(QLayout::SetDefaultConstraint);

    auto* pFindRow = new QHBoxLayout;
    QLabel* pLabel = builder.Label(QStringLiteral("Find what:"));
    m_pEdit = new QLineEdit(this);
    CDialogBuilder::SetControlId(*m_pEdit, ids::kFindWhat);
    pLabel->setBuddy(m_pEdit);
    m_pFind = builder.Button(ids::kFind, QStringLiteral("Find"), CDialogBuilder::EButton::Default);
    // Wide enough for "Stop" as well, so that the row does not move when the text changes.
    m_pFind->setMinimumWidth(m_pFind->sizeHint().width());
    pFindRow->addWidget(pLabel);
    pFindRow->addWidget(m_pEdit, 1);
    pFindRow->addWidget(m_pFind);
    body.addLayout(pFindRow);

    auto* pOptions = new QHBoxLayout;
    m_pSubfolders = builder.CheckBox(fHandheld ? QStringLiteral("Subfolders") : QStringLiteral("Search Subdirectories"),
                                     ids::kSubfolders);
    m_pMatchCase = builder.CheckBox(QStringLiteral("Match case"), ids::kMatchCase);
    m_pWholeWord = builder.CheckBox(fHandheld ? QStringLiteral("Whole word") : QStringLiteral("Match whole word only"),
                                    ids::kWholeWord);
    for (QCheckBox* pBox : {m_pSubfolders, m_pMatchCase, m_pWholeWord})
        pOptions->addWidget(pBox);
    pOptions->addStretch(1);
    body.addLayout(pOptions);

    m_pResults = new CListCtrlEx(m_kind, true, this);
    CDialogBuilder::SetControlId(*m_pResults, ids::kResults);
    CListingColumns::Insert(*m_pResults, CListingColumns::kCount, fHandheld ? kHandheldNameWidth : kDesktopNameWidth,
                            kOwnerWidth);
    m_pResults->SetImageList(&m_images, CListCtrlEx::EImageList::Small);
    if (fHandheld)
    {
        m_pResults->setMinimumSize(kHandheldListSize);
    }
    else
    {
        int nWidth = 2 * m_pResults->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, m_pResults) +
                     m_pResults->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_pResults);
        for (int nCol = 0; nCol < m_pResults->GetColumnCount(); ++nCol)
            nWidth += m_pResults->GetColumnWidth(nCol);
        m_pResults->setMinimumSize(nWidth, kDesktopListHeight);
    }
    m_pResults->SetContextMenuHandler([this](const QPoint& ptGlobal, bool) { ShowContextMenu(ptGlobal); });
    connect(m_pResults, &CListCtrlEx::DoubleClicked, this, [this](int) { OnGoto(); });
    connect(m_pResults, &CListCtrlEx::BeginDrag, this, &CFindDlg::OnBeginDrag);
    connect(m_pResults, &CListCtrlEx::KeyDown, this,
            [this](int nKey, Qt::KeyboardModifiers modifiers)
            {
                // The list keeps Enter and Escape from the dialog: Enter goes to the match, Escape closes.
                if (nKey == Qt::Key_Escape) reject();
                if (nKey == Qt::Key_Return || nKey == Qt::Key_Enter) OnGoto();
                if (nKey == Qt::Key_C && (modifiers & Qt::ControlModifier)) OnCopySelected();
            });
    body.addWidget(m_pResults, 1);

    m_pProgress = builder.Label(QString(), ids::kProgress);
    // Paths of any length: shortened in the middle rather than widening the dialog.
    m_pProgress->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_pProgress->setMinimumHeight(m_pProgress->fontMetrics().height());
    m_pProgress->setTextFormat(Qt::PlainText);
    body.addWidget(m_pProgress);

    m_pGoto = builder.Button(ids::kGoto, QStringLiteral("Goto"), CDialogBuilder::EButton::Plain);
    m_pCopy = builder.Button(ids::kCopySelected, fHandheld ? QStringLiteral("Copy") : QStringLiteral("Copy Selected"),
                             CDialogBuilder::EButton::Plain);
    m_pDelete =
        builder.Button(ids::kDeleteSelected, fHandheld ? QStringLiteral("Delete") : QStringLiteral("Delete Selected"),
                       CDialogBuilder::EButton::Plain);
    for (QPushButton* pButton : {m_pGoto, m_pCopy, m_pDelete})
        pButton->setAutoDefault(false);
    builder.AddButtonRow({m_pGoto, m_pCopy, m_pDelete});

    connect(m_pFind, &QPushButton::clicked, this, &CFindDlg::OnFindOrStop);
    connect(m_pGoto, &QPushButton::clicked, this, &CFindDlg::OnGoto);
    connect(m_pCopy, &QPushButton::clicked, this, &CFindDlg::OnCopySelected);
    connect(m_pDelete, &QPushButton::clicked, this, &CFindDlg::OnDeleteSelected);
    m_pEdit->setFocus();
}

void CFindDlg::UpdateData(bool fSave)
{
    if (fSave)
    {
        m_strSearch = m_pEdit->text().toStdWString();
        m_fSubfolders = m_pSubfolders->isChecked();
        m_fMatchCase = m_pMatchCase->isChecked();
        m_fWholeWord = m_pWholeWord->isChecked();
        return;
    }
    m_pEdit->setText(Q(m_strSearch));
    m_pSubfolders->setChecked(m_fSubfolders);
    m_pMatchCase->setChecked(m_fMatchCase);
    m_pWholeWord->setChecked(m_fWholeWord);
}

CFindDlg::CDeliveryStats CFindDlg::GetDeliveryStats() const
{
    return {m_nWakes.load(std::memory_order_relaxed), m_nSlices, m_longestSlice};
}

// ---- Start and stop

void CFindDlg::OnFindOrStop()
{
    UpdateData(true);
    std::wstring strText = TrimSearchText(m_strSearch);
    if (strText.empty() || m_fClosing) return;
    if (m_thread.joinable())
    {
        // The rows found so far stay; the button comes back once the thread has ended.
        m_pFind->setEnabled(false);
        m_nState = kStopping;
        m_stop.Set();
        m_timerStop.start();
        return;
    }
    // The search reads its own copy: the controls may change while it runs.
    StartSearch(CFindCriteria{std::move(strText), m_fSubfolders, m_fMatchCase, m_fWholeWord});
}

void CFindDlg::StartSearch(CFindCriteria criteria)
{
    m_pResults->DeleteAllItems();
    m_vResults.clear();
    m_vParents.clear();
    // Icons of earlier searches go with their rows.
    m_images.RemoveAll();
    m_handoff.Reset();
    m_summary = {};
    ShowProgress(QString());

    m_pFind->setText(QStringLiteral("Stop"));
    m_pFind->setEnabled(true);
    for (QPushButton* pButton : {m_pGoto, m_pCopy, m_pDelete})
        pButton->setEnabled(false);
    m_nState = kSearching;
    m_stop.Reset();
    m_fThreadEnded.store(false, std::memory_order_release);
    m_thread = std::thread(
        [this, criteria = std::move(criteria)]() mutable
        {
            bool fCompleted = false;
            {
                // Taken here rather than on the UI thread, which never waits: a keep-alive probe or a file
                // manager's request under way is waited for by this thread, for a while. The connection is let go
                // before the thread says it has ended.
                const CConnectionOwner::CHold hold = m_connection.Owner().TakeWaiting(
                    CConnectionOwner::EHolder::Find, kHolderWait, [this] { return m_stop.IsSet(); });
                if (hold)
                {
                    const nsFTP::CCancelScope cancel(m_connection.GetEngine(), m_stop.CancelSignal(), kCancelSettle);
                    CFindSearch search(m_connection, std::move(criteria), m_stop, *this);
                    fCompleted = search.Run();
                    m_summary = search.Summary();
                }
                else
                {
                    m_fConnectionBusy.store(!m_stop.IsSet(), std::memory_order_release);
                    fCompleted = !m_stop.IsSet();
                }
            }
            // A stopped search says nothing more: the stop timer finds the thread ended.
            if (fCompleted && m_handoff.Finish()) PostWake();
            m_fThreadEnded.store(true, std::memory_order_release);
        });
}

void CFindDlg::OnStopTimer()
{
    // The rows the thread found before it stopped are all shown before the dialog is idle again.
    if (!ThreadEnded() || !m_handoff.IsAsleep()) return;
    m_timerStop.stop();
    const CFindSummary summary = EndThread();
    OrderResults();
    ShowProgress(QString());
    ShowFindButton();
    m_nState = kIdle;
    TellLostConnection(summary);
}

void CFindDlg::OnSearchFinished()
{
    // A stop pressed just as the search came to its end finishes as a stop.
    if (m_nState != kSearching) return;
    // The thread's last act follows the hand-off's end at once.
    const CFindSummary summary = EndThread();
    OrderResults();
    // An empty list alone would look like a search that never ran.
    QString strEnd = LeftOutText(summary);
    if (m_pResults->GetItemCount() == 0)
        strEnd =
            strEnd.isEmpty() ? QStringLiteral("Nothing was found.") : QStringLiteral("Nothing was found. ") + strEnd;
    m_nState = kFinished;
    ShowProgress(strEnd);
    ShowFindButton();
    TellLostConnection(summary);
}

void CFindDlg::OrderResults()
{
    std::vector<CTreePlace> vPlaces;
    vPlaces.reserve(m_vResults.size());
    for (std::size_t n = 0; n < m_vResults.size(); ++n)
        vPlaces.push_back(TreePlace(m_vParents[n], m_vResults[n]));
    std::vector<std::size_t> vOrder(m_vResults.size());
    for (std::size_t n = 0; n < vOrder.size(); ++n)
        vOrder[n] = n;
    std::stable_sort(vOrder.begin(), vOrder.end(),
                     [&](std::size_t nA, std::size_t nB) { return TreeBefore(vPlaces[nA], vPlaces[nB]); });
    if (std::is_sorted(vOrder.begin(), vOrder.end())) return;
    std::vector<CListingRecord> vResults;
    std::vector<std::wstring> vParents;
    vResults.reserve(vOrder.size());
    vParents.reserve(vOrder.size());
    for (const std::size_t n : vOrder)
    {
        vResults.push_back(std::move(m_vResults[n]));
        vParents.push_back(std::move(m_vParents[n]));
    }
    m_vResults = std::move(vResults);
    m_vParents = std::move(vParents);
    m_pResults->DeleteAllItems();
    m_images.RemoveAll();
    FillRows(0);
}

void CFindDlg::FillRows(std::size_t nFrom)
{
    for (std::size_t n = nFrom; n < m_vResults.size(); ++n)
        m_connection.FillFoundRow(m_vParents[n], m_vResults[n], *m_pResults, m_images, static_cast<std::uint32_t>(n));
}

void CFindDlg::Remember()
{
    CFindMemory* pMemory = m_host.FindMemory();
    if (pMemory == nullptr) return;
    // A search still under way is not kept half done: the query is, the rows are not.
    const bool fWhole = !Busy();
    pMemory->fKept = true;
    pMemory->strSearch = m_pEdit->text().toStdWString();
    pMemory->fSubfolders = m_pSubfolders->isChecked();
    pMemory->fMatchCase = m_pMatchCase->isChecked();
    pMemory->fWholeWord = m_pWholeWord->isChecked();
    pMemory->vResults = fWhole ? m_vResults : std::vector<CListingRecord>();
    pMemory->vParents = fWhole ? m_vParents : std::vector<std::wstring>();
    pMemory->strEnd = fWhole ? m_pProgress->toolTip() : QString();
}

void CFindDlg::Recall()
{
    const CFindMemory* pMemory = m_host.FindMemory();
    if (pMemory == nullptr || !pMemory->fKept) return;
    m_strSearch = pMemory->strSearch;
    m_fSubfolders = pMemory->fSubfolders;
    m_fMatchCase = pMemory->fMatchCase;
    m_fWholeWord = pMemory->fWholeWord;
    if (pMemory->vResults.empty() || pMemory->vResults.size() != pMemory->vParents.size()) return;
    m_vResults = pMemory->vResults;
    m_vParents = pMemory->vParents;
    FillRows(0);
    m_nState = kFinished;
    ShowProgress(pMemory->strEnd);
}

CFindSummary CFindDlg::EndThread()
{
    if (m_thread.joinable()) m_thread.join();
    return m_summary;
}

void CFindDlg::TellLostConnection(const CFindSummary& summary)
{
    // The engine's words on the search thread were held back (a folder that cannot be listed is no news); a
    // connection that went on the way is.
    if (m_fConnectionBusy.exchange(false, std::memory_order_acq_rel))
        nsUi::MessageBox(QString::fromLatin1(CUploadDlg::kConnectionBusyText), QMessageBox::Warning);
    if (!summary.fConnectionLost) return;
    nsFTP::ReportError(summary.strLastError.empty() ? std::wstring(L"The connection to the server was lost.")
                                                    : summary.strLastError);
}

// ---- Closing

void CFindDlg::accept()
{
    RequestClose(QDialog::Accepted);
}

void CFindDlg::reject()
{
    RequestClose(QDialog::Rejected);
}

void CFindDlg::RequestClose(int nResult)
{
    if (m_fClosing) return;
    // Goto closes at once; there is no search then.
    if (nResult == QDialog::Accepted && !m_thread.joinable())
    {
        QDialog::done(nResult);
        return;
    }
    m_fClosing = true;
    m_nCloseResult = nResult;
    m_stop.Set();
    m_timerClose.start();
}

void CFindDlg::OnCloseTimer()
{
    if (m_thread.joinable() && !ThreadEnded()) return;
    // A server call under way (the view's keep-alive probe, which goes on while no search runs) keeps the windows
    // that were open when it began from closing: the next tick closes.
    if (CServerCall::IsRunning()) return;
    m_timerClose.stop();
    m_timerStop.stop();
    m_timerDrain.stop();
    const CFindSummary summary = EndThread();
    m_fClosing = false;
    TellLostConnection(summary);
    QDialog::done(m_nCloseResult);
}

// ---- From the search thread to the UI thread

void CFindDlg::Examining(const std::wstring& strPath)
{
    if (m_handoff.Note(strPath)) PostWake();
}

void CFindDlg::Found(const std::wstring& strParent, const CListingRecord& record)
{
    if (m_handoff.Push(CFound{strParent, record})) PostWake();
}

void CFindDlg::PostWake()
{
    m_nWakes.fetch_add(1, std::memory_order_relaxed);
    QMetaObject::invokeMethod(this, &CFindDlg::OnWake, Qt::QueuedConnection);
}

void CFindDlg::OnWake()
{
    m_fDrainMore = Drain();
    m_timerDrain.start(m_fDrainMore ? 0 : kRestMs);
}

void CFindDlg::OnDrainTimer()
{
    if (!m_fDrainMore && m_handoff.Rest())
    {
        m_timerDrain.stop();
        return;
    }
    m_fDrainMore = Drain();
    m_timerDrain.start(m_fDrainMore ? 0 : kRestMs);
}

bool CFindDlg::Drain()
{
    const Clock::time_point start = Clock::now();
    std::optional<std::wstring> strNote;
    bool fMore = false;
    bool fFinished = false;
    do
    {
        auto batch = m_handoff.Take(kRowsPerTake);
        if (batch.note) strNote = std::move(batch.note);
        for (CFound& found : batch.vItems)
        {
            const auto nPosition = static_cast<std::uint32_t>(m_vResults.size());
            m_vResults.push_back(std::move(found.record));
            m_vParents.push_back(std::move(found.strParent));
            m_connection.FillFoundRow(m_vParents.back(), m_vResults.back(), *m_pResults, m_images, nPosition);
        }
        fMore = batch.fMore;
        fFinished = batch.fFinished;
    } while (fMore && Clock::now() - start < kSliceBudget);
    if (strNote && Busy()) ShowProgress(Q(*strNote));
    ++m_nSlices;
    m_longestSlice =
        std::max(m_longestSlice, std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start));
    if (fFinished) OnSearchFinished();
    return fMore;
}

// ---- Buttons

void CFindDlg::ShowFindButton()
{
    m_pFind->setText(QStringLiteral("Find"));
    m_pFind->setEnabled(true);
    UpdateButtons();
}

void CFindDlg::UpdateButtons()
{
    // Buttons that would do nothing stay as they are while there are no rows (greyed since the search began).
    if (m_pResults->GetItemCount() == 0) return;
    m_pGoto->setEnabled(true);
    m_pCopy->setEnabled(m_host.CanCopyFound());
    m_pDelete->setEnabled(true);
}

void CFindDlg::ShowProgress(const QString& strText)
{
    m_pProgress->setToolTip(strText);
    // The path under way changes too often to take lines; what a finished search says is read, so it all shows.
    const bool fWrap = !Busy();
    m_pProgress->setWordWrap(fWrap);
    m_pProgress->setSizePolicy(QSizePolicy::Ignored, fWrap ? QSizePolicy::Minimum : QSizePolicy::Fixed);
    m_pProgress->setText(fWrap ? strText
                               : m_pProgress->fontMetrics().elidedText(strText, Qt::ElideMiddle, m_pProgress->width()));
}

void CFindDlg::resizeEvent(QResizeEvent* pEvent)
{
    QDialog::resizeEvent(pEvent);
    // Shortened again to the new width.
    ShowProgress(m_pProgress->toolTip());
}

std::vector<int> CFindDlg::SelectedRows() const
{
    return m_pResults->GetSelectedItems();
}

std::vector<CListingRecord> CFindDlg::SelectedRecords() const
{
    std::vector<CListingRecord> vRecords;
    for (const int nRow : SelectedRows())
    {
        const std::uint32_t nPosition = m_pResults->GetItemData(nRow);
        if (nPosition < m_vResults.size()) vRecords.push_back(m_vResults[nPosition]);
    }
    return vRecords;
}

void CFindDlg::OnGoto()
{
    if (Busy() || m_fClosing) return;
    const int nRow = m_pResults->GetFirstSelectedItem();
    if (nRow < 0) return;
    const std::uint32_t nPosition = m_pResults->GetItemData(nRow);
    if (nPosition >= m_vResults.size()) return;
    const CListingRecord record = m_vResults[nPosition];
    m_host.GoToItem(record.m_strFolderPath, record.m_strRawName);
    accept();
}

void CFindDlg::OnCopySelected()
{
    if (Busy() || m_fClosing || !m_host.CanCopyFound()) return;
    const std::vector<CListingRecord> vRecords = SelectedRecords();
    if (!vRecords.empty()) m_host.CopyFound(vRecords);
}

void CFindDlg::OnBeginDrag()
{
    if (Busy() || m_fClosing || m_kind != EProgramKind::Desktop || !m_host.CanDragFound()) return;
    const std::vector<CListingRecord> vRecords = SelectedRecords();
    if (!vRecords.empty()) m_host.DragFound(vRecords);
}

void CFindDlg::OnDeleteSelected()
{
    if (Busy() || m_fClosing) return;
    const std::vector<int> vRows = SelectedRows();
    if (vRows.empty()) return;
    if (nsUi::MessageBox(QStringLiteral("Are you sure you want to delete the selected items?"), QMessageBox::Question,
                         QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    auto pList = NewTransferList(&m_connection);
    for (const int nRow : vRows)
    {
        const std::uint32_t nPosition = m_pResults->GetItemData(nRow);
        // A path too long for its item is left out by the list, which the job names to the user.
        if (nPosition < m_vResults.size()) CRemoteOperations::AddRecord(*pList, m_vResults[nPosition]);
    }
    {
        CUploadDlg dlg(&m_connection, std::move(pList), std::wstring(), JOB_DELETE_REMOTE, this, m_kind);
        dlg.exec();
    }
    // Whatever the job got done, the rows go, each run of rows at once, from the bottom up; row n stands for
    // result n, so the rows below the first removed one are told their new position.
    for (auto it = vRows.rbegin(); it != vRows.rend();)
    {
        const int nLast = *it;
        int nFirst = nLast;
        while (++it != vRows.rend() && *it == nFirst - 1)
            nFirst = *it;
        m_pResults->DeleteItem(nFirst, nLast - nFirst + 1);
        m_vResults.erase(m_vResults.begin() + nFirst, m_vResults.begin() + nLast + 1);
        m_vParents.erase(m_vParents.begin() + nFirst, m_vParents.begin() + nLast + 1);
    }
    for (int nRow = vRows.front(); nRow < m_pResults->GetItemCount(); ++nRow)
        m_pResults->SetItemData(nRow, static_cast<std::uint32_t>(nRow));
    m_fChanged = true;
    if (m_pResults->GetItemCount() == 0)
    {
        for (QPushButton* pButton : {m_pGoto, m_pCopy, m_pDelete})
            pButton->setEnabled(false);
    }
}

// ---- The result list's menu

std::unique_ptr<QMenu> CFindDlg::BuildContextMenu() const
{
    auto pMenu = std::make_unique<QMenu>();
    const auto add = [&pMenu](int nItem, const char* pszText, bool fEnabled)
    {
        QAction* pAction = pMenu->addAction(QString::fromLatin1(pszText));
        pAction->setData(nItem);
        pAction->setEnabled(fEnabled);
    };
    add(ids::kMenuGoto, "Goto", true);
    pMenu->addSeparator();
    add(ids::kMenuCopySelected, "Copy Selected", m_host.CanCopyFound());
    pMenu->addSeparator();
    add(ids::kMenuDeleteSelected, "Delete Selected", true);
    return pMenu;
}

void CFindDlg::ShowContextMenu(const QPoint& ptGlobal)
{
    if (Busy() || m_fClosing || m_pResults->GetItemCount() == 0) return;
    std::unique_ptr<QMenu> pMenu = BuildContextMenu();
    const QAction* pChosen = pMenu->exec(ptGlobal);
    const int nItem = pChosen != nullptr ? pChosen->data().toInt() : 0;
    pMenu.reset();
    switch (nItem)
    {
    case ids::kMenuGoto:
        OnGoto();
        break;
    case ids::kMenuCopySelected:
        OnCopySelected();
        break;
    case ids::kMenuDeleteSelected:
        OnDeleteSelected();
        break;
    default:
        break;
    }
}
