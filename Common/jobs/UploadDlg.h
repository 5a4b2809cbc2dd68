#pragma once
// The progress dialog of a transfer job: the job's title, the item being worked on, a bar, a status line with
// the rate and the time left beside it (transfers), how many items have failed so far, and Cancel. It starts the
// job's worker thread when it opens and serves the worker's calls on the UI thread: progress (posted, at most one
// update waiting at a time, shown at most every few milliseconds) and the replace question (the worker waits for
// it). OK (the job's end) and Cancel (the user) signal the stop event and wait for the worker while still serving
// events, so that a worker waiting for the UI never stops both threads. While the worker runs it holds the
// connection, so the view's keep-alive stays off it.
//
// Nothing stops the job to wait for the user but the replace question: what failed is shown once, in one message
// with its list, when the worker has ended (Cancel stays within reach all the while).
//
// Ends with Accepted (IDOK) when the worker came to the end of its list or stopped after a failed item, and with
// Rejected (IDCANCEL) when the user cancelled (Cancel, Escape, the close box) or declined a replacement.

#include "jobs/work/Event.h"
#include "jobs/work/JobHost.h"
#include "jobs/work/JobKind.h"
#include "jobs/work/TransferList.h"
#include "jobs/work/TransferRate.h"
#include "platform/ProgramKind.h"

#include <QDialog>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class CServerConnection;
class QEventLoop;
class QLabel;
class QProgressBar;
class QTimer;

// A transfer list bound to the connection's engine and its site's passive setting; without a connection, a list
// of local items.
std::unique_ptr<CTransferList> NewTransferList(CServerConnection* pConnection);

class CUploadDlg : public QDialog, private IJobHost
{
    Q_OBJECT

public:
    // Told when the job cannot start because another holder is using the connection.
    static constexpr const char* kConnectionBusyText =
        "The connection to the server is in use by another operation. Try again when it has ended.";

    // The texts of a replace question as the question dialog shows them.
    struct CReplaceTexts
    {
        bool fFolder = false;
        QString strName;
        QString strServer;
        QString strLocal;
        QString strResume; // empty unless Resume is offered
    };
    // What one file costs beyond its bytes (the commands and replies around it, a data connection), in bytes of
    // transfer: the bar and the time left count it for each file, so that thousands of small files move them as
    // they go.
    static constexpr std::uint64_t kFileCost = 64 * 1024;

    using FReplaceHook = std::function<EReplaceAnswer(const CReplaceTexts&)>;
    using FReplaceOrCancelHook = std::function<bool(const CReplaceTexts&)>;

    // Takes over the list. pConnection may be null for a local delete (JOB_DELETE_LOCAL).
    CUploadDlg(CServerConnection* pConnection, std::unique_ptr<CTransferList> pList, const std::wstring& strDestination,
               int nKind, QWidget* pParent = nullptr, EProgramKind kind = ProgramKind());
    ~CUploadDlg() override;

    // Answers the replace questions on the UI thread in place of the question dialog: for tests, and for a caller
    // whose user has already agreed to the replacement.
    void SetReplaceHook(FReplaceHook fnHook) { m_fnReplaceHook = std::move(fnHook); }
    // The same with true for Replace and false for Cancel.
    void SetReplaceHook(FReplaceOrCancelHook fnHook);
    // What became of each item, in the order the job told it; complete once the dialog has ended.
    std::vector<CItemResult> Results() const;
    // Whether the job did not start because the connection was in other hands (the user has been told).
    bool WasRefused() const { return m_fRefused; }
    // For tests: whether OK or Cancel has asked the worker to stop.
    bool IsStopRequested() const { return m_stop.IsSet(); }
    // How many progress updates the UI thread has shown.
    std::uint64_t ProgressUpdates() const { return m_nUpdates; }
    // The message that tells what failed, as shown when the job ended (empty when there was nothing to tell).
    static QString ReportText(int nKind, const CJobReport& report);
    // The status line's word on a job the user cancelled: that it was, and how many items had failed by then.
    static QString CancelledText(int nKind, const CJobReport& report);
    // After a Cancel, says so on the status line again: the list read since has put the server's last reply
    // ("226 Transfer complete.") there, which reads as if the job had ended well.
    void RepeatCancelled() const;
    // What the last job that ended had to report, shown again (UI thread); false when it had nothing to report.
    static bool HasLastReport();
    static void ShowLastReport();

public slots:
    // The job's end: stop the worker, wait for it, end with Accepted.
    void accept() override;
    // Cancel, Escape and the close box: the same, ending with Rejected.
    void reject() override;

protected:
    void showEvent(QShowEvent* pEvent) override;

private:
    // ---- IJobHost: called on the worker thread ----
    void SetRange(std::uint64_t nTotal) override;
    void SetFileTotal(std::uint64_t nFiles) override;
    void Progress(std::uint64_t nDone) override;
    void Resumed(std::uint64_t nDone) override;
    void CurrentItem(const std::wstring& strPath) override;
    CReplaceAnswer AskReplace(const CReplaceQuestion& question) override;
    void ItemEnded(const CItemResult& result) override;
    void Report(const CJobReport& report) override;
    void End(bool fOk) override;

    // ---- UI thread ----
    void StartWorker();
    void EndJob(int nResult);
    // Waits for the worker thread to end while serving events, then joins it and lets go of the connection.
    void WaitForWorker();
    CReplaceAnswer AskOnUiThread(const CReplaceQuestion& question);
    void ApplyRange(std::uint64_t nTotal);
    void OnUpdatePosted();
    void OnThrottleEnded();
    // Shows the latest item and progress the worker reported.
    void ApplyUpdate();
    void ShowItemText(const QString& strPath);
    QString StatusText(std::uint64_t nDone) const;
    // The bar's measure of the work done and of the whole (bytes, plus each file's cost for transfers).
    std::uint64_t WorkDone(std::uint64_t nBytes, std::uint64_t nFilesEnded) const;
    std::uint64_t WorkTotal() const;
    void ShowFileCount();
    void RequestUpdate();
    // Takes a sample of the bytes moved and shows the rate and the time left.
    void OnRateTick();
    void ShowFailureCount();
    // The job's report, once the worker has ended: in a box, or on the status line after a Cancel.
    void ShowReport(bool fCancelled);

    CServerConnection* m_pConnection;
    std::unique_ptr<CTransferList> m_pList; // until the worker takes it
    const std::wstring m_strDestination;
    const int m_nKind;
    const EProgramKind m_kind;

    std::thread m_thread;
    CEvent m_stop;
    // The connection held for the worker (kept out of this header, which moc reads).
    struct CHold;
    std::unique_ptr<CHold> m_pHold;
    std::atomic<bool> m_fWorkerEnded{false};
    QEventLoop* m_pWaitLoop = nullptr;
    bool m_fStarted = false;
    bool m_fEnding = false;
    bool m_fRefused = false;

    QProgressBar* m_pProgress = nullptr; // controls owned by the dialog
    QLabel* m_pItem = nullptr;
    QLabel* m_pStatus = nullptr;
    QLabel* m_pRate = nullptr; // transfers only
    QLabel* m_pFailures = nullptr;
    QLabel* m_pFiles = nullptr; // transfers only: "file N of M"
    QTimer* m_pThrottle = nullptr;
    QTimer* m_pRateTimer = nullptr;
    CTransferRate m_rate;
    // The work done, where each file counts for its bytes and a fixed cost of its own: what the bar and the time
    // left go by, so that many small files neither fill the bar early nor promise an end that is far away.
    CTransferRate m_work;
    std::size_t m_nFailuresShown = 0;
    // The status line's text after a Cancel; empty otherwise.
    QString m_strCancelled;

    // The status line's whole: bytes or entries. The bar's whole is WorkTotal(); the bar holds an int, so large
    // totals are shifted down.
    std::uint64_t m_nTotal = 0;
    std::uint64_t m_nFilesShown = UINT64_MAX;
    int m_nShift = 0;
    std::uint64_t m_nShown = 0;
    bool m_fShownAny = false;
    std::uint64_t m_nUpdates = 0;

    // What the worker reported last; the UI thread picks it up.
    std::atomic<bool> m_fUpdatePending{false};
    std::atomic<bool> m_fProgressPosted{false};
    std::atomic<std::uint64_t> m_nProgress{0};
    // The bytes really moved: the progress without what resumed transfers found already there.
    std::atomic<std::uint64_t> m_nMoved{0};
    std::atomic<std::size_t> m_nFailed{0};
    // Transfers: the files the job will move, and those it has ended so far (moved, failed or stopped).
    std::atomic<std::uint64_t> m_nFileTotal{0};
    std::atomic<std::uint64_t> m_nFilesEnded{0};
    // The worker's own: the last progress it reported, and the part of it that was not moved.
    std::uint64_t m_nWorkerDone = 0;
    std::uint64_t m_nWorkerSkipped = 0;
    std::mutex m_mutexItem;
    std::wstring m_strItem;
    bool m_fItemChanged = false;
    mutable std::mutex m_mutexResults;
    std::vector<CItemResult> m_vResults;
    std::optional<CJobReport> m_report;

    FReplaceHook m_fnReplaceHook;
};
