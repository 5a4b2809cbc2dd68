#pragma once
// Bollard's view: one remote folder in a form below the bars. The bold "Folder:" label, the folder combo, "Go"
// and "Up" on one line, the remote list below; the combo and the list grow with the window.
//
// Commands arrive by id (menus, toolbar, keys, the list's context menu, the filter bar) and each says when it
// is available. Keys in the list: Enter opens, Backspace goes up, F2 renames, F5 reads the folder again, F9 asks
// for a path, Delete deletes. A double click opens; choosing a folder in the combo goes there.
//
// The connection is kept alive by a PWD after an interval without socket traffic when the site asks for it,
// never while a job's worker holds the connection. A connection the server drops (a time-out, a restart, a
// network cut) is noticed at rest as well as during a command: the user is told once, with what the engine
// met, and the window goes to the disconnected state, so that no later command fails quietly on a dead
// connection. Connecting to the same site again returns to the folder the user was in.

#include "platform/ActivityHook.h"
#include "platform/CommandIds.h"
#include "platform/CommandTarget.h"
#include "platform/ImageList.h"

#include "connection/KeepAliveTimer.h"
#include "find/FindHost.h"
#include "edit/OpenedCopies.h"

#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class CBollardDoc;
class CFtpLink;
class CLinkOpener;
class CListCtrlEx;
class CMyDataSource;
class CMyDropTarget;
class CRemoteOperations;
class CServerConnection;
class CTransferList;
class QComboBox;
class QLabel;
class QPushButton;

class CBollardView : public QWidget, public ICommandTarget, public IFindHost, private IOpenedCopiesHost
{
    Q_OBJECT

public:
    // The maker's home page, opened by the web-site command.
    static constexpr const char* kWebSiteAddress = "https://ravelin-ftp.example.org/";
    // How often the view looks, at rest, whether the server has left.
    static constexpr std::chrono::milliseconds kWatchInterval{500};
    // Said when the connection turns out closed and nobody has told the user why (the keep-alive probe met it).
    static constexpr const char* kConnectionLostText = "The connection to the server was lost.";

    // The view of the document's connection; the keep-alive waits this long without socket traffic.
    explicit CBollardView(CBollardDoc& doc,
                          std::chrono::milliseconds keepAlive = std::chrono::milliseconds(nsIds::kKeepAliveMs),
                          QWidget* pParent = nullptr);
    ~CBollardView() override;

    CListCtrlEx& List() const { return *m_pList; }
    QComboBox& FolderCombo() const { return *m_pCombo; }

    // ICommandTarget
    bool OnCommand(int nId) override;
    void UpdateCommand(int nId, CCommandState& state) override;

    // For the find dialog: shows the folder (when it is not the current one) and selects the first row named
    // strRawName below the first selected row, or from the top when none is selected.
    void GoToItem(const std::wstring& strFolder, const std::wstring& strRawName) override;
    // The find dialog's matches go to the desktop through the same data source as the list's rows.
    bool CanCopyFound() const override;
    void CopyFound(const std::vector<CListingRecord>& vRecords) override;
    bool CanDragFound() const override;
    void DragFound(const std::vector<CListingRecord>& vRecords) override;
    // Find opens again as it was left, until the connection ends.
    CFindMemory* FindMemory() override { return &m_findMemory; }
    // Connects to the server of an ftp:// address (the command line's) and opens its folder, or its file's folder
    // with the file selected; an address that is no FTP address is refused with one message. Whatever was
    // connected is left first.
    void OpenAddress(const QString& strAddress);
    // A file list dropped or pasted onto the view: uploaded into the target folder (the first selected row when
    // it is a folder, otherwise the current folder), then the folder is read again. Not connected: the list is
    // released and nothing happens.
    void UploadFileList(std::unique_ptr<CTransferList> pList);

    // The copies of server files that Open handed to the desktop's programs, watched for saves to upload.
    COpenedCopies& OpenedCopies() const { return *m_pOpenedCopies; }

    CMyDataSource& DataSource() const { return *m_pDataSource; }
    CMyDropTarget& DropTarget() const { return *m_pDropTarget; }

    // The desktop's file dialogs of Download To, Upload Files and Upload Folder: the chosen paths, empty when
    // the user cancelled. Tests put their own answer in place of the dialog (an empty hook gives it back).
    enum class EChoose
    {
        DownloadFolder,
        UploadFiles,
        UploadFolder,
    };
    using FChooseHook = std::function<QStringList(EChoose)>;
    void SetChooseHook(FChooseHook fnHook) { m_fnChooseHook = std::move(fnHook); }

signals:
    // What the commands' enabling depends on may have changed: the connection, the selection, the view mode.
    void CommandStateChanged();

protected:
    void resizeEvent(QResizeEvent* pEvent) override;
    void changeEvent(QEvent* pEvent) override;

private:
    // Marks the view busy while a command runs on the UI thread (with any dialog it opens); when the outermost
    // one ends, a connection lost meanwhile takes the window to the disconnected state.
    class CBusy;

    void OnConnect();
    void OnConnectAddress();
    // Connects to the address as OpenAddress does; false when there is no logon.
    bool OpenLink(CLinkOpener& opener, const CFtpLink& link);
    void OnDisconnect();
    // After a Connect: back to the folder the user was in when the connection to this same site was lost, when
    // the server still has it.
    void ReturnToLostFolder();
    void OnUp();
    void OnEnterPath();
    void OnKeyDown(int nKey);
    // A command as its menu item would run it: not at all while it is greyed.
    void RunIfEnabled(int nId);
    void OnDoubleClicked();
    void OnFolderChosen();
    void OnFilterChanged();
    void OnCopy();
    void OnPaste();
    void OnBeginDrag();
    void OnDownloadTo();
    void OnUpload(EChoose choose);
    QStringList Choose(EChoose choose);
    void OnFind();
    void Refresh();
    void LayoutControls();
    // After a command: a connection that closed under it leaves the window disconnected (the engine has told).
    void AfterCommand();
    // At rest: a server that has spoken or closed unasked; a connection closed without a word.
    void WatchConnection();
    // Empty combo and list, no icons, the connection logged off, title "Disconnected", the list disconnected.
    void EnterDisconnectedState();

    // IOpenedCopiesHost
    bool IsAtRest() const override;
    void RunCommand(const std::function<void()>& fnCommand) override;
    void FolderChanged(const std::wstring& strFolder) override;

    CBollardDoc& m_doc;
    CServerConnection& m_connection;
    CFindMemory m_findMemory;
    CImageList m_large{CImageList::kLarge};
    CImageList m_small{CImageList::kSmall};

    // Children of the view.
    QLabel* m_pFolderLabel = nullptr;
    QComboBox* m_pCombo = nullptr;
    QPushButton* m_pGo = nullptr;
    QPushButton* m_pUp = nullptr;
    CListCtrlEx* m_pList = nullptr;

    // Before the operations, which borrow it.
    std::unique_ptr<COpenedCopies> m_pOpenedCopies;
    std::unique_ptr<CRemoteOperations> m_pOperations;
    std::unique_ptr<CMyDataSource> m_pDataSource;
    std::unique_ptr<CMyDropTarget> m_pDropTarget;
    FChooseHook m_fnChooseHook;
    QString m_strLastLocalFolder;
    CActivityHook m_activity;
    CKeepAliveTimer m_keepAlive;
    QTimer m_timerWatch;
    int m_nBusy = 0;
    // The site and folder of a connection that was lost (not left by Disconnect); empty otherwise.
    std::wstring m_strLostSite;
    std::wstring m_strLostFolder;
    // The ftp:// address the connection came from, for Connect to go back to once it is lost; none for a site.
    std::unique_ptr<CFtpLink> m_pLinkOrigin;
};
