#include "UploadDlg.h"

#include "AskReplaceDlg.h"
#include "ParallelConnection.h"
#include "connection/ServerConnection.h"
#include "ftp/Text.h"
#include "jobs/work/TransferJob.h"
#include "platform/ControlIds.h"
#include "platform/DialogBuilder.h"
#include "platform/FileTime.h"
#include "platform/MessageBridge.h"
#include "platform/StatusPanes.h"
#include "platform/TimeText.h"
#include "platform/UiThread.h"

#include <QEventLoop>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <climits>
#include <optional>

namespace
{

namespace ids = nsIds::UploadDlg;

// Room for a path of typical length; longer ones are shortened in the middle.
constexpr int kDesktopWidth = 360;
constexpr int kHandheldWidth = 200;
// Progress arrives once per 1 KiB block; the UI shows it at most this often.
constexpr int kUpdateIntervalMs = 20;
// The rate and the time left change this often: often enough to feel live, seldom enough to be read.
constexpr int kRateIntervalMs = 500;
// What the status line and the rate beside it must hold without the dialog growing while it shows them.
constexpr const char* kWidestStatus = "Downloading 9999999 Kb of 9999999 Kb";
constexpr const char* kWidestRate = "999.99 KB/s, 59 min 59 s left";
constexpr const char* kWidestFiles = "file 999999 of 999999";

bool IsTransfer(int nKind)
{
    return nKind == JOB_UPLOAD || nKind == JOB_DOWNLOAD;
}

QString TitleOf(int nKind)
{
    switch (nKind)
    {
    case JOB_UPLOAD:
        return QStringLiteral("Uploading...");
    case JOB_DOWNLOAD:
        return QStringLiteral("Downloading...");
    default:
        return QStringLiteral("Deleting...");
    }
}

// Names and paths whose bytes were not UTF-8 show as the Latin-1 characters they nearly always are.
QString Readable(const std::wstring& str)
{
    return QString::fromStdWString(nsFTP::ReadableName(str));
}

} // namespace

struct CUploadDlg::CHold
{
    CConnectionOwner::CHold m_hold;
};

std::unique_ptr<CTransferList> NewTransferList(CServerConnection* pConnection)
{
    if (pConnection == nullptr) return std::make_unique<CTransferList>();
    return std::make_unique<CTransferList>(
        CServerAccess(pConnection->GetEngine(), pConnection->GetSite().GetPassive()));
}

CUploadDlg::CUploadDlg(CServerConnection* pConnection, std::unique_ptr<CTransferList> pList,
                       const std::wstring& strDestination, int nKind, QWidget* pParent, EProgramKind kind)
    : QDialog(pParent), m_pConnection(pConnection), m_pList(std::move(pList)), m_strDestination(strDestination),
      m_nKind(nKind), m_kind(kind)
{
    const bool fHandheld = kind == EProgramKind::Handheld;
    // Built by hand: the handheld caption strip of the other dialogs carries an OK, and this dialog has none
    // (an OK pressed by the user would claim a job had run that was only stopped).
    CDialogBuilder::SetControlId(*this, ids::kTemplate.For(kind));
    setWindowTitle(QStringLiteral("Uploading..."));
    auto* pBody = new QVBoxLayout(this);
    pBody->setSizeConstraint(QLayout::SetFixedSize);
    int nWidth = fHandheld ? kHandheldWidth : kDesktopWidth;

    if (fHandheld)
    {
        auto* pCaption = new QLabel(windowTitle(), this);
        QFont font = pCaption->font();
        font.setBold(true);
        pCaption->setFont(font);
        connect(this, &QWidget::windowTitleChanged, pCaption, &QLabel::setText);
        pBody->addWidget(pCaption);
    }

    m_pItem = new QLabel(this);
    CDialogBuilder::SetControlId(*m_pItem, ids::kCurrentItem);
    m_pRate = new QLabel(this);
    CDialogBuilder::SetControlId(*m_pRate, ids::kRate);
    m_pRate->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_pRate->setVisible(IsTransfer(nKind));
    const QFontMetrics metrics = m_pItem->fontMetrics();
    // On the desktop the rate stands beside the status line: the dialog is as wide as both need at their widest.
    const int nRateWidth = metrics.horizontalAdvance(QString::fromLatin1(kWidestRate));
    m_pFiles = new QLabel(this);
    CDialogBuilder::SetControlId(*m_pFiles, ids::kFiles);
    m_pFiles->setVisible(IsTransfer(nKind));
    const int nFilesWidth = metrics.horizontalAdvance(QString::fromLatin1(kWidestFiles));
    if (!fHandheld && IsTransfer(nKind))
    {
        m_pRate->setFixedWidth(nRateWidth);
        m_pFiles->setFixedWidth(nFilesWidth);
        nWidth = std::max(nWidth, metrics.horizontalAdvance(QString::fromLatin1(kWidestStatus)) + 2 * pBody->spacing() +
                                      nFilesWidth + nRateWidth + metrics.averageCharWidth());
    }
    m_pItem->setFixedWidth(nWidth);
    ShowItemText(QStringLiteral("Preparing, please wait."));
    pBody->addWidget(m_pItem);

    m_pProgress = new QProgressBar(this);
    CDialogBuilder::SetControlId(*m_pProgress, ids::kProgress);
    m_pProgress->setTextVisible(false);
    m_pProgress->setRange(0, 100);
    m_pProgress->setValue(0);
    m_pProgress->setFixedWidth(nWidth);
    pBody->addWidget(m_pProgress);

    m_pStatus = new QLabel(this);
    CDialogBuilder::SetControlId(*m_pStatus, ids::kStatus.For(kind));
    // Empty until the first progress, but its line is there from the start, so the dialog does not grow.
    m_pStatus->setMinimumHeight(m_pStatus->fontMetrics().height());
    if (fHandheld)
    {
        // The handheld is too narrow for both on one line: the rate goes below, on the left as the status.
        m_pRate->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_pRate->setMinimumHeight(m_pRate->fontMetrics().height());
        m_pFiles->setMinimumHeight(m_pFiles->fontMetrics().height());
        pBody->addWidget(m_pStatus);
        pBody->addWidget(m_pFiles);
        pBody->addWidget(m_pRate);
    }
    else
    {
        auto* pStatusRow = new QHBoxLayout;
        pStatusRow->addWidget(m_pStatus, 1);
        pStatusRow->addWidget(m_pFiles);
        pStatusRow->addWidget(m_pRate);
        pBody->addLayout(pStatusRow);
    }
    m_pFailures = new QLabel(this);
    CDialogBuilder::SetControlId(*m_pFailures, ids::kFailures);
    m_pFailures->setMinimumHeight(m_pFailures->fontMetrics().height());
    pBody->addWidget(m_pFailures);

    auto* pCancel = new QPushButton(QStringLiteral("Cancel"), this);
    CDialogBuilder::SetControlId(*pCancel, nsIds::kCancel);
    // Enter must not cancel a job by accident.
    pCancel->setAutoDefault(false);
    connect(pCancel, &QPushButton::clicked, this, &CUploadDlg::reject);
    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch(1);
    pButtons->addWidget(pCancel);
    pBody->addLayout(pButtons);

    m_pThrottle = new QTimer(this);
    m_pThrottle->setSingleShot(true);
    m_pThrottle->setInterval(kUpdateIntervalMs);
    connect(m_pThrottle, &QTimer::timeout, this, &CUploadDlg::OnThrottleEnded);
    m_pRateTimer = new QTimer(this);
    m_pRateTimer->setInterval(kRateIntervalMs);
    connect(m_pRateTimer, &QTimer::timeout, this, &CUploadDlg::OnRateTick);

    if (m_pList && IsKnownJobKind(m_nKind)) setWindowTitle(TitleOf(m_nKind));
}

CUploadDlg::~CUploadDlg()
{
    // Only when the dialog goes without having ended: the worker must not outlive what it reports to.
    m_stop.Set();
    WaitForWorker();
}

void CUploadDlg::showEvent(QShowEvent* pEvent)
{
    QDialog::showEvent(pEvent);
    if (!m_fStarted)
    {
        m_fStarted = true;
        StartWorker();
    }
}

void CUploadDlg::StartWorker()
{
    // Without a list, or for an unknown kind, there is no worker: the dialog waits for Cancel.
    if (!m_pList || !IsKnownJobKind(m_nKind)) return;
    if (m_pConnection != nullptr)
    {
        // The job is part of whatever started it (a command, a request); it gets nothing while another holder's
        // exchange runs (this dialog then comes from an event loop inside it).
        CConnectionOwner::CHold hold = m_pConnection->Owner().Join(CConnectionOwner::EHolder::Job, true);
        if (!hold)
        {
            m_fRefused = true;
            QMetaObject::invokeMethod(
                this,
                [this]
                {
                    nsUi::MessageBox(QString::fromLatin1(kConnectionBusyText), QMessageBox::Warning);
                    reject();
                },
                Qt::QueuedConnection);
            return;
        }
        m_pHold = std::make_unique<CHold>(CHold{std::move(hold)});
    }
    auto pJob = std::make_unique<CTransferJob>(m_nKind, std::move(m_pList), m_strDestination,
                                               static_cast<IJobHost&>(*this), m_stop);
    // A tree's files go over further connections as well; the view's connection is one of them, since the job holds
    // it anyway (the walk runs on it) and a server that allows only one connection still gets the whole job.
    const int nConnections = CParallelConnection::Configured();
    if (m_pConnection != nullptr && IsTransfer(m_nKind) && nConnections > 1)
    {
        const CExtraLogon::CModel model =
            CExtraLogon::ModelOf(m_pConnection->GetEngine(), m_pConnection->GetSite().GetPassive());
        pJob->UseExtraConnections([model](const nsSocket::CCancelSignal& cancel)
                                  { return std::unique_ptr<IJobConnection>(CParallelConnection::Open(model, cancel)); },
                                  nConnections - 1);
    }
    m_thread = std::thread(
        [this, pJob = std::move(pJob)]() mutable
        {
            pJob->Run();
            pJob.reset();
            m_fWorkerEnded.store(true, std::memory_order_release);
            QMetaObject::invokeMethod(
                this,
                [this]
                {
                    if (m_pWaitLoop != nullptr) m_pWaitLoop->quit();
                },
                Qt::QueuedConnection);
        });
}

void CUploadDlg::accept()
{
    EndJob(QDialog::Accepted);
}

void CUploadDlg::reject()
{
    EndJob(QDialog::Rejected);
}

void CUploadDlg::EndJob(int nResult)
{
    // The first of OK and Cancel decides; the other may still arrive while this one waits.
    if (m_fEnding) return;
    m_fEnding = true;
    m_stop.Set();
    WaitForWorker();
    m_pThrottle->stop();
    m_pRateTimer->stop();
    ApplyUpdate();
    ShowReport(nResult == QDialog::Rejected);
    QDialog::done(nResult);
}

void CUploadDlg::WaitForWorker()
{
    if (!m_thread.joinable()) return;
    if (!m_fWorkerEnded.load(std::memory_order_acquire))
    {
        QEventLoop loop;
        m_pWaitLoop = &loop;
        if (!m_fWorkerEnded.load(std::memory_order_acquire)) loop.exec();
        m_pWaitLoop = nullptr;
    }
    m_thread.join();
    m_pHold.reset();
}

// ---- the worker's calls ----

void CUploadDlg::SetRange(std::uint64_t nTotal)
{
    QMetaObject::invokeMethod(
        this, [this, nTotal] { ApplyRange(nTotal); }, Qt::QueuedConnection);
}

void CUploadDlg::SetFileTotal(std::uint64_t nFiles)
{
    m_nFileTotal.store(nFiles, std::memory_order_relaxed);
}

void CUploadDlg::Progress(std::uint64_t nDone)
{
    m_nWorkerDone = nDone;
    m_nMoved.store(nDone - std::min(m_nWorkerSkipped, nDone), std::memory_order_relaxed);
    m_nProgress.store(nDone, std::memory_order_relaxed);
    m_fProgressPosted.store(true, std::memory_order_release);
    RequestUpdate();
}

void CUploadDlg::Resumed(std::uint64_t nDone)
{
    // Only what moves counts for the rate; the bar and the status take the whole jump.
    if (nDone > m_nWorkerDone) m_nWorkerSkipped += nDone - m_nWorkerDone;
    Progress(nDone);
}

void CUploadDlg::CurrentItem(const std::wstring& strPath)
{
    {
        std::lock_guard lock(m_mutexItem);
        m_strItem = strPath;
        m_fItemChanged = true;
    }
    RequestUpdate();
}

void CUploadDlg::RequestUpdate()
{
    // One update waits at a time; it shows whatever is latest when the UI thread gets to it.
    if (!m_fUpdatePending.exchange(true, std::memory_order_acq_rel))
        QMetaObject::invokeMethod(this, &CUploadDlg::OnUpdatePosted, Qt::QueuedConnection);
}

CReplaceAnswer CUploadDlg::AskReplace(const CReplaceQuestion& question)
{
    CReplaceAnswer answer;
    nsUi::RunOnUiThreadAndWait([&] { answer = AskOnUiThread(question); });
    // Resume only where it was offered.
    if (answer.eAnswer == EReplaceAnswer::Resume && !question.fCanResume) answer.eAnswer = EReplaceAnswer::Replace;
    return answer;
}

void CUploadDlg::ItemEnded(const CItemResult& result)
{
    {
        std::lock_guard lock(m_mutexResults);
        m_vResults.push_back(result);
    }
    if (result.eResult == EItemResult::Failed) m_nFailed.fetch_add(1, std::memory_order_relaxed);
    if (IsTransfer(m_nKind) && result.eResult != EItemResult::NotReached && result.eResult != EItemResult::LeftOut)
        m_nFilesEnded.fetch_add(1, std::memory_order_relaxed);
    RequestUpdate();
}

void CUploadDlg::SetReplaceHook(FReplaceOrCancelHook fnHook)
{
    if (!fnHook)
    {
        m_fnReplaceHook = nullptr;
        return;
    }
    m_fnReplaceHook = [fnHook = std::move(fnHook)](const CReplaceTexts& texts)
    { return fnHook(texts) ? EReplaceAnswer::Replace : EReplaceAnswer::Cancel; };
}

std::vector<CItemResult> CUploadDlg::Results() const
{
    std::lock_guard lock(m_mutexResults);
    return m_vResults;
}

void CUploadDlg::Report(const CJobReport& report)
{
    std::lock_guard lock(m_mutexResults);
    m_report = report;
}

void CUploadDlg::End(bool fOk)
{
    QMetaObject::invokeMethod(
        this,
        [this, fOk]
        {
            if (fOk)
                accept();
            else
                reject();
        },
        Qt::QueuedConnection);
}

// ---- UI thread ----

CReplaceAnswer CUploadDlg::AskOnUiThread(const CReplaceQuestion& question)
{
    CReplaceTexts texts;
    texts.fFolder = question.fFolder;
    texts.strName = Readable(question.strName);
    texts.strServer = QString::fromStdWString(
        ReplaceServerText(question.nServerSize, FormatLocalTimeText(FILETIME{question.nServerModified})));
    const std::wstring strLocalTime = FormatLocalTimeText(FILETIME{question.nLocalModified});
    texts.strLocal = QString::fromStdWString(
        question.fLocalLink ? ReplaceLinkText(question.strLocalLinkTarget, strLocalTime)
                            : ReplaceLocalText(question.nLocalSize, strLocalTime, question.fDownload));
    if (question.fCanResume)
        texts.strResume = QString::fromStdWString(ResumeText(question.nResumeAt, question.fDownload));
    if (m_fnReplaceHook) return m_fnReplaceHook(texts);
    CAskReplaceDlg dlg(this, texts.fFolder, texts.strName, texts.strServer, texts.strLocal, m_kind, texts.strResume);
    const int nResult = dlg.exec();
    const bool fAll = dlg.ApplyToAll();
    switch (nResult)
    {
    case QDialog::Accepted:
        return {EReplaceAnswer::Replace, fAll};
    case CAskReplaceDlg::kResumed:
        return {EReplaceAnswer::Resume, fAll};
    case CAskReplaceDlg::kSkipped:
        return {EReplaceAnswer::Skip, fAll};
    case CAskReplaceDlg::kRenamed:
        return {EReplaceAnswer::Rename, fAll};
    default:
        return EReplaceAnswer::Cancel;
    }
}

void CUploadDlg::ApplyRange(std::uint64_t nTotal)
{
    m_nTotal = nTotal;
    const std::uint64_t nWhole = WorkTotal();
    m_nShift = 0;
    while ((nWhole >> m_nShift) > static_cast<std::uint64_t>(INT_MAX))
        ++m_nShift;
    // An empty range would turn the bar into a busy indicator.
    m_pProgress->setRange(0, std::max(1, static_cast<int>(nWhole >> m_nShift)));
    m_pProgress->setValue(0);
    // The watch begins where the bytes begin to move.
    if (IsTransfer(m_nKind) && !m_fEnding)
    {
        const auto now = CTransferRate::CClock::now();
        const std::uint64_t nMoved = m_nMoved.load(std::memory_order_relaxed);
        m_rate.Add(now, nMoved);
        m_work.Add(now, WorkDone(nMoved, m_nFilesEnded.load(std::memory_order_relaxed)));
        m_pRateTimer->start();
    }
}

void CUploadDlg::OnUpdatePosted()
{
    ++m_nUpdates;
    ApplyUpdate();
    // Further updates wait until the interval has passed; what arrives meanwhile is shown then.
    m_pThrottle->start();
}

void CUploadDlg::OnThrottleEnded()
{
    m_fUpdatePending.store(false, std::memory_order_release);
    ApplyUpdate();
}

void CUploadDlg::ApplyUpdate()
{
    std::optional<std::wstring> strItem;
    {
        std::lock_guard lock(m_mutexItem);
        if (m_fItemChanged)
        {
            strItem = std::move(m_strItem);
            m_fItemChanged = false;
        }
    }
    if (strItem) ShowItemText(Readable(*strItem));
    ShowFailureCount();
    ShowFileCount();
    const bool fPosted = m_fProgressPosted.load(std::memory_order_acquire);
    const std::uint64_t nDone = m_nProgress.load(std::memory_order_relaxed);
    if (fPosted && (!m_fShownAny || nDone != m_nShown))
    {
        m_fShownAny = true;
        m_nShown = nDone;
        m_pStatus->setText(StatusText(nDone));
    }
    if (!fPosted && m_nFilesEnded.load(std::memory_order_relaxed) == 0) return;
    if (m_nTotal == 0 && m_nFileTotal.load(std::memory_order_relaxed) == 0) return;
    // A file that grew since it was listed moves more than the total: the bar stays full.
    const std::uint64_t nWork = WorkDone(nDone, m_nFilesEnded.load(std::memory_order_relaxed));
    m_pProgress->setValue(static_cast<int>(std::min(nWork, WorkTotal()) >> m_nShift));
}

std::uint64_t CUploadDlg::WorkDone(std::uint64_t nBytes, std::uint64_t nFilesEnded) const
{
    if (!IsTransfer(m_nKind)) return nBytes;
    // The file under way has paid its cost already: a job of one slow file then goes by its bytes alone.
    const std::uint64_t nFileTotal = m_nFileTotal.load(std::memory_order_relaxed);
    return std::min(nBytes, m_nTotal) + std::min(nFilesEnded + 1, nFileTotal) * CUploadDlg::kFileCost;
}

std::uint64_t CUploadDlg::WorkTotal() const
{
    if (!IsTransfer(m_nKind)) return m_nTotal;
    return m_nTotal + m_nFileTotal.load(std::memory_order_relaxed) * CUploadDlg::kFileCost;
}

void CUploadDlg::ShowFileCount()
{
    if (!IsTransfer(m_nKind)) return;
    const std::uint64_t nTotal = m_nFileTotal.load(std::memory_order_relaxed);
    if (nTotal == 0) return;
    // The file under way is the one after those ended; once all have ended, the last.
    const std::uint64_t nCurrent = std::min(m_nFilesEnded.load(std::memory_order_relaxed) + 1, nTotal);
    if (nCurrent == m_nFilesShown) return;
    m_nFilesShown = nCurrent;
    m_pFiles->setText(QStringLiteral("file %1 of %2").arg(nCurrent).arg(nTotal));
}

void CUploadDlg::ShowItemText(const QString& strPath)
{
    // Long paths lose their middle: the start and the file name say most.
    m_pItem->setToolTip(strPath);
    m_pItem->setText(m_pItem->fontMetrics().elidedText(strPath, Qt::ElideMiddle, m_pItem->width()));
}

QString CUploadDlg::StatusText(std::uint64_t nDone) const
{
    switch (m_nKind)
    {
    case JOB_UPLOAD:
        return QStringLiteral("Uploading %1 Kb of %2 Kb").arg(nDone / 1024).arg(m_nTotal / 1024);
    case JOB_DOWNLOAD:
        return QStringLiteral("Downloading %1 Kb of %2 Kb").arg(nDone / 1024).arg(m_nTotal / 1024);
    default:
        return QStringLiteral("Deleting %1 of %2 files").arg(nDone).arg(m_nTotal);
    }
}

void CUploadDlg::OnRateTick()
{
    const auto now = CTransferRate::CClock::now();
    const std::uint64_t nFilesEnded = m_nFilesEnded.load(std::memory_order_relaxed);
    m_rate.Add(now, m_nMoved.load(std::memory_order_relaxed));
    m_work.Add(now, WorkDone(m_nMoved.load(std::memory_order_relaxed), nFilesEnded));
    const std::optional<double> fRate = m_rate.BytesPerSecond();
    if (!fRate) return;
    QString strText = QString::fromStdWString(RateText(*fRate));
    // The time left goes by the work, so that the files still to come count with their own cost.
    const std::uint64_t nDone = WorkDone(m_nProgress.load(std::memory_order_relaxed), nFilesEnded);
    if (nDone < WorkTotal())
    {
        if (const std::optional<std::chrono::seconds> left = m_work.TimeLeft(WorkTotal() - nDone))
            strText += QStringLiteral(", ") + QString::fromStdWString(TimeLeftText(*left));
    }
    m_pRate->setText(strText);
}

void CUploadDlg::ShowFailureCount()
{
    const std::size_t nFailed = m_nFailed.load(std::memory_order_relaxed);
    if (nFailed == m_nFailuresShown) return;
    m_nFailuresShown = nFailed;
    const QString strDone = m_nKind == JOB_UPLOAD     ? QStringLiteral("uploaded")
                            : m_nKind == JOB_DOWNLOAD ? QStringLiteral("downloaded")
                                                      : QStringLiteral("deleted");
    m_pFailures->setText(nFailed == 1 ? QStringLiteral("1 item could not be %1.").arg(strDone)
                                      : QStringLiteral("%1 items could not be %2.").arg(nFailed).arg(strDone));
}

QString CUploadDlg::ReportText(int nKind, const CJobReport& report)
{
    return Readable(report.Text(nKind));
}

void CUploadDlg::RepeatCancelled() const
{
    if (!m_strCancelled.isEmpty()) nsUi::SetStatusPaneText(0, m_strCancelled);
}

QString CUploadDlg::CancelledText(int nKind, const CJobReport& report)
{
    const QString strJob = nKind == JOB_UPLOAD     ? QStringLiteral("upload")
                           : nKind == JOB_DOWNLOAD ? QStringLiteral("download")
                                                   : QStringLiteral("delete");
    QString strText = QStringLiteral("The %1 was cancelled.").arg(strJob);
    const std::size_t nFailed = report.vFailures.size();
    if (nFailed > 0)
    {
        const QString strDone = nKind == JOB_UPLOAD     ? QStringLiteral("uploaded")
                                : nKind == JOB_DOWNLOAD ? QStringLiteral("downloaded")
                                                        : QStringLiteral("deleted");
        strText += nFailed == 1 ? QStringLiteral(" 1 item could not be %1").arg(strDone)
                                : QStringLiteral(" %1 items could not be %2").arg(nFailed).arg(strDone);
        strText += QStringLiteral(" (View, Last Job's Report).");
    }
    return strText;
}

namespace
{

// The last ended job's message and list, kept for the View menu (UI thread only).
struct CLastReport
{
    QString strText;
    std::vector<nsUi::CListEntry> vEntries;
};

std::optional<CLastReport>& LastReport()
{
    static std::optional<CLastReport> last;
    return last;
}

} // namespace

bool CUploadDlg::HasLastReport()
{
    return LastReport().has_value();
}

void CUploadDlg::ShowLastReport()
{
    if (const std::optional<CLastReport>& last = LastReport())
        nsUi::MessageBoxWithList(last->strText, last->vEntries, QMessageBox::Critical);
}

void CUploadDlg::ShowReport(bool fCancelled)
{
    std::optional<CJobReport> report;
    {
        std::lock_guard lock(m_mutexResults);
        report = std::move(m_report);
        m_report.reset();
    }
    LastReport().reset();
    // The user who cancelled has stopped caring about the job: a box now would stand between them and what they
    // turned to. The status line says it, and the list stays one command away.
    if (fCancelled)
    {
        m_strCancelled = CancelledText(m_nKind, report ? *report : CJobReport{});
        nsUi::SetStatusPaneText(0, m_strCancelled);
    }
    if (!report || report->IsEmpty()) return;
    std::vector<nsUi::CListEntry> vEntries;
    vEntries.reserve(report->vFailures.size());
    for (const nsFTP::CFailure& failure : report->vFailures)
        vEntries.push_back({Readable(failure.strName), Readable(failure.strText)});
    LastReport() = CLastReport{ReportText(m_nKind, *report), vEntries};
    // The message names what the lost connection cost; the window that notices the loss later need not say it.
    if (m_pConnection != nullptr && !m_pConnection->IsConnected()) m_pConnection->SetLossTold();
    if (!fCancelled) nsUi::MessageBoxWithList(LastReport()->strText, vEntries, QMessageBox::Critical);
}
