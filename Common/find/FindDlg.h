#pragma once
// Find on server: looks for entries whose name contains a text, in the current remote folder and, when asked, in
// every folder below it. The search runs on a thread of its own that holds the connection (so the view's
// keep-alive stays off it) and never touches a widget: its matches and its progress reach the UI thread through a
// hand-off that wakes the UI thread at most once at a time, and the UI thread adds the rows in short slices
// between its other events, so a search that finds a hundred thousand matches leaves the dialog responsive.
//
// States: 0 idle, 1 searching ("Stop"), 2 stopping (button greyed until the thread has ended, then idle again;
// the rows found so far stay), 3 finished. Stop and close also end the engine's wait the thread is in: a listing
// under way is aborted, so a stalled server keeps neither the search nor the dialog. Goto, Copy Selected, Delete
// Selected, the result list's menu, double click and drag do nothing in states 1 and 2. Closing (Escape, the close box)
// during a search stops it and closes once the thread has ended; timers of 100 ms look for that, the UI thread never
// blocks on the thread.
//
// The dialog is shared by both programs; what it needs of the program's view comes through IFindHost.

#include "FindHost.h"
#include "FindSearch.h"
#include "connection/ListingRecord.h"
#include "find/work/BatchHandoff.h"
#include "jobs/work/Event.h"
#include "platform/ImageList.h"
#include "platform/ProgramKind.h"

#include <QDialog>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CListCtrlEx;
class CServerConnection;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

class CFindDlg : public QDialog, private IFindSink
{
    Q_OBJECT

public:
    enum EState
    {
        kIdle = 0,
        kSearching = 1,
        kStopping = 2,
        kFinished = 3,
    };

    // A stop that comes while the server owes a reply to a command still waits this long for it, so that the
    // connection stays in step; a server silent for longer loses the connection.
    static constexpr std::chrono::milliseconds kCancelSettle{2000};
    // How long a search waits for another holder of the connection (a probe, a request) to let it go.
    static constexpr std::chrono::milliseconds kHolderWait{10000};

    // pViewList is the view's remote list: kept for the host's sake, not used. The connection, the list and the
    // host outlive the dialog.
    CFindDlg(CServerConnection& connection, CListCtrlEx* pViewList, IFindHost& host, QWidget* pParent = nullptr,
             EProgramKind kind = ProgramKind());
    ~CFindDlg() override;

    // Set once Delete Selected has run; the view then reads its folder again.
    bool IsChanged() const { return m_fChanged; }
    int GetState() const { return m_nState; }
    // One record per row of the result list, in row order (UI thread; complete outside states 1 and 2).
    const std::vector<CListingRecord>& Results() const { return m_vResults; }
    CListCtrlEx& ResultList() const { return *m_pResults; }

    // How the matches reached the UI thread: wake-ups posted by the search thread, slices of rows added, and the
    // longest time one slice kept the UI thread.
    struct CDeliveryStats
    {
        std::uint64_t nWakes = 0;
        std::uint64_t nSlices = 0;
        std::chrono::nanoseconds longestSlice{0};
    };
    CDeliveryStats GetDeliveryStats() const;

    // The actions of the buttons, the list and its menu.
    void OnFindOrStop();
    void OnGoto();
    void OnCopySelected();
    void OnDeleteSelected();
    void OnBeginDrag();
    // The result list's menu at a screen position: only outside states 1 and 2, and with rows.
    void ShowContextMenu(const QPoint& ptGlobal);
    // The menu's items: "Goto", "Copy Selected" (greyed when the host cannot copy), "Delete Selected".
    std::unique_ptr<QMenu> BuildContextMenu() const;

public slots:
    // OK (Goto, or the handheld's caption OK): closes at once, or once a search under way has stopped.
    void accept() override;
    // Escape and the close box: stop any search and close once its thread has ended.
    void reject() override;

protected:
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    struct CFound
    {
        std::wstring strParent;
        CListingRecord record;
    };

    // ---- IFindSink: the search thread ----
    void Examining(const std::wstring& strPath) override;
    void Found(const std::wstring& strParent, const CListingRecord& record) override;
    void PostWake();

    // ---- UI thread ----
    void BuildControls();
    // Controls to fields (fSave) or fields to controls.
    void UpdateData(bool fSave);
    void StartSearch(CFindCriteria criteria);
    void RequestClose(int nResult);
    void OnCloseTimer();
    void OnStopTimer();
    void OnWake();
    void OnDrainTimer();
    // Adds rows for a slice of the matches waiting; true when more wait.
    bool Drain();
    void OnSearchFinished();
    // Puts the rows in the order of the tree once the search has ended (they arrive in the walk's order).
    void OrderResults();
    // Adds a row for each result, from the first one that has none.
    void FillRows(std::size_t nFrom);
    void Remember();
    void Recall();
    // Joins the ended thread; the summary of what the search left out.
    CFindSummary EndThread();
    bool ThreadEnded() const { return m_fThreadEnded.load(std::memory_order_acquire); }
    void TellLostConnection(const CFindSummary& summary);
    // "Find" enabled, the three buttons as the rows allow.
    void ShowFindButton();
    void UpdateButtons();
    void ShowProgress(const QString& strText);
    std::vector<int> SelectedRows() const;
    std::vector<CListingRecord> SelectedRecords() const;
    bool Busy() const { return m_nState == kSearching || m_nState == kStopping; }

    bool m_fChanged = false;
    CServerConnection& m_connection;
    CListCtrlEx* m_pViewList;
    std::vector<CListingRecord> m_vResults;
    // The folder each result was found in, beside it.
    std::vector<std::wstring> m_vParents;
    CImageList m_images{CImageList::kSmall};
    CListCtrlEx* m_pResults = nullptr; // children of the dialog
    QLineEdit* m_pEdit = nullptr;
    QCheckBox* m_pSubfolders = nullptr;
    QCheckBox* m_pMatchCase = nullptr;
    QCheckBox* m_pWholeWord = nullptr;
    QPushButton* m_pFind = nullptr;
    QLabel* m_pProgress = nullptr;
    QPushButton* m_pGoto = nullptr;
    QPushButton* m_pCopy = nullptr;
    QPushButton* m_pDelete = nullptr;
    std::wstring m_strSearch;
    bool m_fSubfolders = true;
    bool m_fMatchCase = false;
    bool m_fWholeWord = false;
    std::thread m_thread;
    CEvent m_stop;
    // The search found the connection in other hands for longer than kHolderWait.
    std::atomic<bool> m_fConnectionBusy{false};
    IFindHost& m_host;
    int m_nState = kIdle;
    const EProgramKind m_kind;

    std::atomic<bool> m_fThreadEnded{false};
    // Written by the search thread before it ends.
    CFindSummary m_summary;
    CBatchHandoff<CFound, std::wstring> m_handoff;
    QTimer m_timerClose; // timer 1
    QTimer m_timerStop;  // timer 2
    QTimer m_timerDrain;
    bool m_fDrainMore = false;
    int m_nCloseResult = QDialog::Rejected;
    bool m_fClosing = false;

    std::atomic<std::uint64_t> m_nWakes{0};
    std::uint64_t m_nSlices = 0;
    std::chrono::nanoseconds m_longestSlice{0};
};
