#include "ServerCall.h"

#include "ServerConnection.h"
#include "ftp/FTPClient.h"
#include "ftp/Report.h"
#include "platform/ControlIds.h"
#include "platform/DialogBuilder.h"
#include "platform/InputBlocker.h"
#include "platform/UiThread.h"
#include "platform/WaitCursor.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <exception>
#include <memory>
#include <thread>

namespace
{

// UI thread only.
std::chrono::milliseconds g_showDelay = CServerCall::kShowDelay;
int g_nRunning = 0;

// "Please wait": what is going on, a busy bar and Cancel. Cancel, Escape and the close box set the cancel signal;
// the dialog closes when the call has returned.
class CBusyDlg : public QDialog
{
public:
    CBusyDlg(const QString& strWhat, const nsSocket::CCancelSignal& cancel, QWidget* pOwner,
             const std::atomic<std::uint64_t>* pEntries, std::chrono::steady_clock::time_point tStart)
        : QDialog(pOwner), m_cancel(cancel), m_pEntries(pEntries), m_tStart(tStart)
    {
        setObjectName(QString::fromLatin1(CServerCall::kDialogName));
        setWindowTitle(QStringLiteral("Please wait"));
        setWindowModality(Qt::ApplicationModal);
        auto* pBody = new QVBoxLayout(this);
        pBody->setSizeConstraint(QLayout::SetFixedSize);
        m_pText = new QLabel(strWhat, this);
        m_pText->setMinimumWidth(m_pText->fontMetrics().averageCharWidth() * 40);
        pBody->addWidget(m_pText);
        auto* pBar = new QProgressBar(this);
        // No range: the bar shows that something is under way, not how far it has got.
        pBar->setRange(0, 0);
        pBar->setTextVisible(false);
        pBody->addWidget(pBar);
        if (m_pEntries != nullptr)
        {
            m_pCount = new QLabel(this);
            m_pCount->setObjectName(QString::fromLatin1(CServerCall::kCountName));
            m_pCount->setMinimumHeight(m_pCount->fontMetrics().height());
            pBody->addWidget(m_pCount);
            ShowCount();
            auto* pTimer = new QTimer(this);
            connect(pTimer, &QTimer::timeout, this, &CBusyDlg::ShowCount);
            pTimer->start(kCountIntervalMs);
        }
        m_pCancel = new QPushButton(QStringLiteral("Cancel"), this);
        CDialogBuilder::SetControlId(*m_pCancel, nsIds::kCancel);
        m_pCancel->setAutoDefault(false);
        connect(m_pCancel, &QPushButton::clicked, this, &CBusyDlg::reject);
        auto* pButtons = new QHBoxLayout;
        pButtons->addStretch(1);
        pButtons->addWidget(m_pCancel);
        pBody->addLayout(pButtons);
    }

    void reject() override
    {
        if (m_cancel.IsSignalled()) return;
        m_cancel.Signal();
        m_pText->setText(QStringLiteral("Cancelling..."));
        m_pCancel->setEnabled(false);
    }

private:
    // Often enough to look alive, seldom enough to be read.
    static constexpr int kCountIntervalMs = 250;

    void ShowCount()
    {
        const std::uint64_t nEntries = m_pEntries->load(std::memory_order_relaxed);
        const double fSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_tStart).count();
        QString strText =
            nEntries == 1 ? QStringLiteral("1 entry read") : QStringLiteral("%1 entries read").arg(nEntries);
        if (fSeconds >= 1.0)
            strText += QStringLiteral(", %1 a second")
                           .arg(static_cast<std::uint64_t>(static_cast<double>(nEntries) / fSeconds));
        m_pCount->setText(strText);
    }

    const nsSocket::CCancelSignal& m_cancel;
    const std::atomic<std::uint64_t>* m_pEntries;
    const std::chrono::steady_clock::time_point m_tStart;
    QLabel* m_pCount = nullptr;
    QLabel* m_pText = nullptr;
    QPushButton* m_pCancel = nullptr;
};

QWidget* DefaultOwner()
{
    if (QWidget* pModal = QApplication::activeModalWidget()) return pModal;
    if (QWidget* pActive = QApplication::activeWindow()) return pActive;
    // Nothing is active (the window manager has not said, or there is none): the program's main window, so that
    // the dialog still comes up over it.
    for (QWidget* pWindow : QApplication::topLevelWidgets())
        if (pWindow->isVisible() && qobject_cast<QDialog*>(pWindow) == nullptr) return pWindow;
    return nullptr;
}

} // namespace

CServerCall::EOutcome CServerCall::Run(CServerConnection& connection, const QString& strWhat,
                                       const std::function<void()>& fnCall, QWidget* pOwner,
                                       const std::atomic<std::uint64_t>* pEntries)
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr || !nsUi::IsUiThread())
    {
        fnCall();
        return EOutcome::Completed;
    }
    if (g_nRunning > 0) return EOutcome::Cancelled;
    // The call's worker has the engine until it returns. Refused when this runs from an event loop in the middle
    // of another holder's exchange (a job's, a search's, a probe's).
    const CConnectionOwner::CHold hold = connection.Owner().Join(CConnectionOwner::EHolder::Call, true);
    if (!hold) return EOutcome::Cancelled;
    return Run(connection.GetEngine(), strWhat, fnCall, pOwner, pEntries);
}

CServerCall::EOutcome CServerCall::Run(nsFTP::CFTPClient& engine, const QString& strWhat,
                                       const std::function<void()>& fnCall, QWidget* pOwner,
                                       const std::atomic<std::uint64_t>* pEntries)
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr || !nsUi::IsUiThread())
    {
        fnCall();
        return EOutcome::Completed;
    }
    if (g_nRunning > 0) return EOutcome::Cancelled;
    ++g_nRunning;
    struct CRunning
    {
        ~CRunning() { --g_nRunning; }
    } running;

    nsSocket::CCancelSignal cancel;
    const nsFTP::CCancelScope scope(engine, cancel);
    CWaitCursor wait;
    const CInputBlocker blocker;
    QEventLoop loop;
    std::atomic<bool> fEnded{false};
    std::exception_ptr pException;

    const auto tStart = std::chrono::steady_clock::now();
    QPointer<QWidget> pChosenOwner = pOwner;
    std::unique_ptr<CBusyDlg> pDialog;
    QTimer timerShow;
    timerShow.setSingleShot(true);
    QObject::connect(&timerShow, &QTimer::timeout, &timerShow,
                     [&]
                     {
                         // A question the call asked (a message box, the certificate) is answered first: a dialog
                         // over it would block it.
                         QWidget* pModal = QApplication::activeModalWidget();
                         if (pModal != nullptr && !blocker.IsBlocked(pModal))
                         {
                             timerShow.start(50);
                             return;
                         }
                         pDialog = std::make_unique<CBusyDlg>(
                             strWhat, cancel, pChosenOwner ? pChosenOwner.data() : DefaultOwner(), pEntries, tStart);
                         pDialog->show();
                         // Still busy, but Cancel is there to be clicked.
                         QGuiApplication::setOverrideCursor(Qt::BusyCursor);
                     });

    std::thread worker(
        [&]
        {
            try
            {
                fnCall();
            }
            catch (...)
            {
                pException = std::current_exception();
            }
            fEnded.store(true, std::memory_order_release);
            QMetaObject::invokeMethod(
                &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        });
    timerShow.start(g_showDelay);
    while (!fEnded.load(std::memory_order_acquire))
    {
        loop.exec();
        // Once the application is leaving, loops no longer wait: wait for the call's end event instead.
        if (!fEnded.load(std::memory_order_acquire)) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    worker.join();
    timerShow.stop();
    if (pDialog)
    {
        QGuiApplication::restoreOverrideCursor();
        pDialog.reset();
    }
    if (pException) std::rethrow_exception(pException);
    if (!cancel.IsSignalled()) return EOutcome::Completed;
    // The status line says so, unless the engine has had to say more (that it closed the connection).
    if (engine.IsConnected()) nsFTP::ReportStatusText(L"Cancelled.");
    return EOutcome::Cancelled;
}

bool CServerCall::IsRunning()
{
    return g_nRunning > 0;
}

void CServerCall::SetShowDelay(std::chrono::milliseconds delay)
{
    g_showDelay = delay;
}
