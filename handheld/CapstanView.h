#pragma once
// Capstan's view: two panes in the space of one, for a small portrait screen. The bold pane selector at the top
// left chooses "FTP Files" (the server's folder) or "Local Files" (a folder of the device); the shown pane's
// folder combo fills the rest of the top line and its list the rest of the view.
//
// Commands arrive by id (the command bar, its menu, keys, the lists' context menus) and most act on the pane
// whose list has the focus; with neither list focused they are greyed. Files move between the panes through the
// view's own clipboard: Copy in one pane, Paste in the other downloads or uploads them; the clipboard keeps its
// content, so it can be pasted again.
//
// The connection is kept alive by a PWD after an interval without socket traffic when the site asks for it,
// never while a job's worker holds the connection. A connection the server drops is noticed at rest as well as
// during a command: the user is told once, and the remote pane goes to the disconnected state.

#include "platform/ActivityHook.h"
#include "platform/CommandIds.h"
#include "platform/CommandTarget.h"
#include "platform/ImageList.h"

#include "connection/KeepAliveTimer.h"
#include "find/FindHost.h"
#include "edit/OpenedCopies.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CCapstanDoc;
class CListCtrlEx;
class CListingRecord;
class CLocalFolderState;
class CLocalOperations;
class CRemoteOperations;
class CServerConnection;
class CTransferList;
class QComboBox;
class QLabel;

class CCapstanView : public QWidget, public ICommandTarget, public IFindHost, private IOpenedCopiesHost
{
    Q_OBJECT

public:
    // The maker's home page, opened by the web-site command.
    static constexpr const char* kWebSiteAddress = "https://ravelin-ftp.example.org/";
    // How often the view looks, at rest, whether the server has left.
    static constexpr std::chrono::milliseconds kWatchInterval{500};
    // Said when the connection turns out closed and nobody has told the user why (the keep-alive probe met it).
    static constexpr const char* kConnectionLostText = "The connection to the server was lost.";

    enum EPane
    {
        kRemotePane = 0, // "FTP Files"
        kLocalPane = 1,  // "Local Files"
    };

    // The view of the document's connection and local folder; the keep-alive waits this long without traffic.
    explicit CCapstanView(CCapstanDoc& doc,
                          std::chrono::milliseconds keepAlive = std::chrono::milliseconds(nsIds::kKeepAliveMs),
                          QWidget* pParent = nullptr);
    ~CCapstanView() override;

    // Fills the panes for a new document: the selector's two items, the lists' columns, an empty clipboard, the
    // remote pane empty and disconnected, the local folder read again, "FTP Files" shown. Run again for every
    // new document; nothing it adds is added twice.
    void OnInitialUpdate();

    // The copies of server files that Open handed to the device's programs, watched for saves to upload.
    COpenedCopies& OpenedCopies() const { return *m_pOpenedCopies; }

    QComboBox& PaneSelector() const { return *m_pPaneSelector; }
    QComboBox& RemoteFolderCombo() const { return *m_pRemoteCombo; }
    QComboBox& LocalFolderCombo() const { return *m_pLocalCombo; }
    CListCtrlEx& RemoteList() const { return *m_pRemoteList; }
    CListCtrlEx& LocalList() const { return *m_pLocalList; }
    // The line above the remote list that says the server sent only part of the folder; hidden otherwise. There
    // is no status bar to say it, and a list that looks whole would be taken for the folder.
    QLabel& ListingNote() const { return *m_pListingNote; }
    // The pane the selector shows.
    EPane ShownPane() const;
    void ShowPane(EPane pane);

    // ICommandTarget
    bool OnCommand(int nId) override;
    void UpdateCommand(int nId, CCommandState& state) override;

    // The list that has the keyboard focus (in the main window), or null when neither has it.
    CListCtrlEx* FocusedList() const;
    // The list whose rows the clipboard holds, or null before the first Copy: the answer to the lists' question
    // whether to offer Paste.
    const CListCtrlEx* ClipboardSource() const { return m_pClipboardSource; }
    const CTransferList& ClipboardList() const { return *m_pClipboard; }

    // IFindHost. GoToItem shows the folder in the remote pane (reading it only when it is not the current one)
    // and selects the first row named strRawName below the first selected row, or from the top. The pane selector
    // stays as it is, so a shown local pane stays on screen. Copy Selected puts the matches on the view's own
    // clipboard (SetClipboardRecords); there is no drag on the handheld.
    void GoToItem(const std::wstring& strFolder, const std::wstring& strRawName) override;
    bool CanCopyFound() const override { return true; }
    void CopyFound(const std::vector<CListingRecord>& vRecords) override { SetClipboardRecords(vRecords); }
    // Find opens again as it was left, until the connection ends.
    CFindMemory* FindMemory() override { return &m_findMemory; }
    // The clipboard then holds these server entries, as a Copy in the remote pane would, ready to be pasted into
    // the local pane.
    void SetClipboardRecords(const std::vector<CListingRecord>& vRecords);

signals:
    // What the commands' enabling depends on may have changed: the connection, the focus, the selection.
    void CommandStateChanged();

protected:
    void resizeEvent(QResizeEvent* pEvent) override;
    // The lists' details viewports: the name column follows their width.
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void changeEvent(QEvent* pEvent) override;

private:
    // Marks the view busy while a command runs (with any dialog it opens); when the outermost one ends, a
    // connection lost meanwhile takes the remote pane to the disconnected state.
    class CBusy;

    // Every server call of the view goes through here: with the connection held against the keep-alive, and the
    // connection's health looked at afterwards.
    void RunServerCall(const std::function<void()>& fnCall);

    void Layout();
    static void FitNameColumn(CListCtrlEx& list, int nViewportWidth);
    void OnConnect();
    // An ftp:// address instead of a stored site, which can be stored afterwards.
    void OnConnectAddress();
    void OnDisconnect();
    void OnCopy();
    void OnPaste();
    void OnFind();
    void OnRemoteFolderChosen();
    void OnLocalFolderChosen();
    void OnOpen(CListCtrlEx& list);
    // A tap on a folder's row opens it, as phones' file managers do; a tap on a file selects it. A double tap
    // opens either. The second tap of a double tap on a folder lands in the folder just opened, where it does
    // nothing.
    void OnClicked(CListCtrlEx& list, int nRow);
    void OnDoubleClicked(CListCtrlEx& list);
    bool IsFolderRow(const CListCtrlEx& list, int nRow) const;
    void OnUp(CListCtrlEx& list);
    void OnRefresh(CListCtrlEx& list);
    void SetFocusedViewMode(int nMode);
    void RefreshRemote();
    // Empty remote combo and list, no icons, the connection logged off, title "Disconnected", the list
    // disconnected; a clipboard of server entries is emptied, since they belonged to that session.
    void EnterDisconnectedState();
    void ClearClipboard();
    void AfterCommand();
    // Shows or hides the listing's note as the last listing asks; lays the pane out again when that changes.
    void UpdateListingNote();
    void WatchConnection();

    // IOpenedCopiesHost
    bool IsAtRest() const override;
    void RunCommand(const std::function<void()>& fnCommand) override;
    void FolderChanged(const std::wstring& strFolder) override;

    CCapstanDoc& m_doc;
    CServerConnection& m_connection;
    CFindMemory m_findMemory;
    CLocalFolderState& m_localFolder;

    // Children of the view.
    QComboBox* m_pPaneSelector = nullptr;
    CImageList m_remoteLarge{CImageList::kLarge};
    CImageList m_remoteSmall{CImageList::kSmall};
    QComboBox* m_pRemoteCombo = nullptr;
    CListCtrlEx* m_pRemoteList = nullptr;
    QLabel* m_pListingNote = nullptr;
    CImageList m_localLarge{CImageList::kLarge};
    CImageList m_localSmall{CImageList::kSmall};
    QComboBox* m_pLocalCombo = nullptr;
    CListCtrlEx* m_pLocalList = nullptr;

    std::unique_ptr<CTransferList> m_pClipboard;
    const CListCtrlEx* m_pClipboardSource = nullptr;

    // Before the operations, which borrow it.
    std::unique_ptr<COpenedCopies> m_pOpenedCopies;
    std::unique_ptr<CRemoteOperations> m_pRemoteOperations;
    std::unique_ptr<CLocalOperations> m_pLocalOperations;
    CActivityHook m_activity;
    CKeepAliveTimer m_keepAlive;
    QTimer m_timerWatch;
    int m_nBusy = 0;
    // Since a tap last opened a folder; invalid when none has.
    QElapsedTimer m_sinceTapOpened;
};
