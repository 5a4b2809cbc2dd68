#pragma once
// The program's side of one FTP server: logging in with a stored site, the current remote listing, moving
// between folders, and the small operations that jobs, the find dialog and the views call. Every operation
// returns when the engine has answered; the engine itself tells the user about failures, so callers only look at
// the results. Called on the UI thread, an operation's exchange with the server runs through CServerCall (on a
// worker, the window alive, Cancel offered when it takes long); a cancelled operation returns as failed, with
// nothing shown. Called on a worker thread, it runs there.
//
// One holder at a time uses the connection (CConnectionOwner, Owner()): jobs and the search from their worker
// threads, server calls, the keep-alive probe, a file manager's request for files. Whatever arrives while another
// holds it finds nothing to take, and never sends a command into the middle of another's exchange.

#include "ConnectionOwner.h"
#include "ListingRecord.h"
#include "ftp/FTPClient.h"
#include "ftp/FailureLog.h"
#include "sites/SiteConnection.h"
#include "sites/SiteRecord.h"
#include "sites/SiteSettings.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CImageList;
class CListCtrlEx;
class CListingDigest;
class QComboBox;
class QLineEdit;
class QString;

class CServerConnection : public ISiteConnection
{
public:
    // The password of anonymous logons: e-mail style, as servers ask for it.
    static constexpr const wchar_t* kAnonymousPassword = L"anonymous@user.net";
    // The status line's note on a listing the server cut short.
    static constexpr const char* kListingCutShortText = "The server sent only part of this folder";

    CServerConnection();
    ~CServerConnection();
    CServerConnection(const CServerConnection&) = delete;
    CServerConnection& operator=(const CServerConnection&) = delete;

    // Logs on with the site and the settings stored beside it (CSiteStore); a certificate the user chooses to
    // always trust during the logon is stored with the site's settings. A site whose password is in the keyring
    // takes it from there; when the keyring will not give it, a small dialog asks for it (Cancel: no logon).
    bool Connect(const CSiteRecord& site) override;
    // The same with settings given by the caller; a newly trusted certificate is stored all the same.
    bool Connect(const CSiteRecord& site, const CSiteSettings& settings);
    // Logs on with a site that is not stored (an address typed or clicked): nothing the logon learns (a
    // certificate to always trust, that the server speaks TLS) goes into the store, where it would make a site of
    // the label; the engine keeps it for a caller that stores the site afterwards.
    bool ConnectUnstored(const CSiteRecord& site, const CSiteSettings& settings);
    void Disconnect();
    bool IsConnected() const;
    // For the status line: whether the session is encrypted. Connect shows it as its last word; a frame that
    // keeps it on screen asks here.
    std::wstring SecurityText() const;
    // The server's working folder, or empty when it is not known (no connection, PWD refused).
    std::wstring GetCurrentFolder();
    // fShowRefusal false: a refusal is not shown (a try whether the path can be entered).
    bool ChangeFolder(const std::wstring& strPath, bool fShowRefusal = true);
    // Opens the site's start folder, always taken relative to the home folder.
    void OpenStartFolder(const std::wstring& strPath) override;
    // Reads the current folder into the listing, folders first, then by name without regard to case; true when
    // at least one record was stored. When the read fails, a listing of the same folder stays (the status line
    // says why it was not renewed); one of another folder is let go.
    bool ReadListing();
    // Whether the server said that it left entries out of the last listing it sent (pure-ftpd: "226 Output
    // truncated to 10000 matches"): the folder holds more than the listing.
    bool IsListingCutShort() const { return m_fListingCutShort; }
    static bool IsCutShortReply(const std::wstring& strReply);
    static CListingRecord MakeRecord(const nsSP::RCIPtr<nsFTP::CFTPFileStatus>& pStatus);
    // The record shares the status's texts.
    static CListingRecord MakeRecord(const nsFTP::CFTPFileStatus& status);

    bool ListFolder(const std::wstring& strPath, nsFTP::TFileStatusSequence& vEntries);
    std::unique_ptr<nsSocket::IBlockingSocket> OpenTransfer(const std::wstring& strPath, bool fStore);
    bool MakeFolder(const std::wstring& strPath, bool fShowErrors);
    void RemoveFolder(const std::wstring& strPath);
    void DeleteRemoteFile(const std::wstring& strPath);
    // The keep-alive probe: PWD when the site asks for it, nothing while anybody holds the connection, and
    // nothing when the server has spoken unasked (its words are left for CloseIfServerLeft, which shows them).
    void KeepAlive();
    // At rest no reply is owed, so anything to read on the control connection means the server has spoken out
    // of turn: its last words before closing (a 421 at a time-out) or the close itself. Then logs off, which
    // reads what is there, so that the engine tells the user once with what it met; a server that answers the
    // logoff normally had something else to say, and the user is told that the connection was closed. True when
    // the connection was closed here. Only while nobody holds the connection.
    bool CloseIfServerLeft();

    // ---- showing the listing ----
    // Fills the folder combo and the list (one row per shown record, icons in freshly emptied image lists) and,
    // on the desktop, the status counts. Needs no connection: the kept listing can be shown again.
    void ShowListing(QComboBox& combo, CListCtrlEx& list, CImageList& large, CImageList& small);
    // When connected: reads the listing from the server, then shows it.
    void Refresh(QComboBox& combo, CListCtrlEx& list, CImageList& large, CImageList& small);
    // The folders from the root down to the current one, the current one selected, the home folder on top
    // when it is not on that path.
    void FillFolderCombo(QComboBox& combo);
    // The desktop filter bar's verdict on one record; with "Show All Types" selected it also collects the
    // record's extension into the type combo.
    bool PassesFilter(const std::wstring& strRawName, bool fDirectory);
    void FillRow(CImageList& large, const CListingRecord& record, CListCtrlEx& list, CImageList& small,
                 std::uint32_t nPosition);
    // A search result: the row's text is the parent path joined with the raw name; small icon only.
    void FillFoundRow(const std::wstring& strParent, const CListingRecord& record, CListCtrlEx& list, CImageList& small,
                      std::uint32_t nPosition);
    // Changes to the folder chosen in the combo and refreshes.
    void GoToSelectedFolder(QComboBox& combo, CListCtrlEx& list, CImageList& large, CImageList& small);
    // The folder a drop or paste goes to: the first selected row when it is a folder, else the current folder.
    // False when not connected.
    bool GetTargetFolder(const CListCtrlEx& list, std::wstring& strFolder);

    // ---- remote file operations that need no dialog (those that do: jobs/RemoteOperations.h) ----
    // The record a row of the list stands for (its item data is the record's position), or null.
    const CListingRecord* RecordForRow(const CListCtrlEx& list, int nRow) const;
    // Open of a folder: when the first selected row is a folder, changes into it and refreshes (a refused change
    // leaves the display as it was). False, with nothing done, when that row is no folder or there is none.
    bool OpenFolder(CListCtrlEx& list, QComboBox& combo, CImageList& large, CImageList& small);
    // RNFR, then RNTO; true when the server took both. The engine shows a refusal.
    bool RenameRemote(const std::wstring& strFrom, const std::wstring& strTo);
    // "SITE CHMOD <permissions> <path>" for every selected row, in list order, whatever the server answers; then
    // Refresh. The paths the server refused, with its replies, come back for one message (the engine shows none
    // of its own meanwhile). Nothing when no current folder is known.
    std::vector<nsFTP::CFailure> ChangePermissions(const std::wstring& strPermissions, CListCtrlEx& list,
                                                   QComboBox& combo, CImageList& large, CImageList& small);
    // Selects the rows whose records have these display names (the first one also focused and scrolled to), and
    // no others: after a command has changed them and the display has replaced the rows.
    void SelectRowsNamed(CListCtrlEx& list, const std::vector<std::wstring>& vNames) const;

    // Who uses the control connection now; every user takes or joins a hold there first.
    CConnectionOwner& Owner() { return m_owner; }
    // Whether anybody holds the connection (a command, a job, a search, a probe, a request).
    bool IsHeldByWorker() const { return m_owner.IsHeld(); }

    // A job that lost the connection has told the user so in its own message: whoever notices the loss later
    // says nothing more. Cleared by the next logon.
    void SetLossTold() { m_fLossTold = true; }
    bool IsLossTold() const { return m_fLossTold && !IsConnected(); }

    const std::vector<CListingRecord>& GetListing() const { return m_vListing; }
    // Puts a listing read elsewhere in place of the current one (already sorted, without "." and "..").
    void SetListing(std::vector<CListingRecord> vListing)
    {
        m_vListing = std::move(vListing);
        m_strListingFolder.clear();
        m_fListingCutShort = false;
        ++m_nListingGeneration;
    }
    const CSiteRecord& GetSite() const { return m_site; }
    const std::wstring& GetHomeFolder() const { return m_strHomeFolder; }
    const nsFTP::CLogonParameters& GetLogonParameters() const { return m_logon; }
    nsFTP::CFTPClient& GetEngine() { return m_ftp; }

    // The desktop filter bar's controls (not owned); absent controls skip their test.
    void SetFilterControls(QLineEdit* pText, QComboBox* pKind, QComboBox* pType)
    {
        m_pFilterText = pText;
        m_pKindFilter = pKind;
        m_pTypeFilter = pType;
    }

private:
    explicit CServerConnection(std::unique_ptr<nsSocket::IBlockingSocket> pControl);
    bool LogOn(const CSiteRecord& site, const CSiteSettings& settings, bool fStored);
    // Runs the exchange with the server through CServerCall; false when the user cancelled it.
    bool CallServer(const QString& strWhat, const std::function<void()>& fnCall,
                    const std::atomic<std::uint64_t>* pEntries = nullptr);
    // Whether the control connection has anything to read (data, the server's close or a failure).
    bool ControlHasUnreadData() const;

    std::vector<CListingRecord> m_vListing;
    CSiteRecord m_site;
    // The engine's control socket, which the engine owns and keeps for its whole life: looked at, never used.
    const nsSocket::IBlockingSocket* m_pControlSocket;
    nsFTP::CFTPClient m_ftp;
    nsFTP::CLogonParameters m_logon;
    QLineEdit* m_pFilterText = nullptr;
    QComboBox* m_pKindFilter = nullptr;
    QComboBox* m_pTypeFilter = nullptr;
    std::wstring m_strHomeFolder;
    // The folder m_vListing was read from; empty when it came from elsewhere.
    std::wstring m_strListingFolder;
    bool m_fListingCutShort = false;
    // Counts the changes of the listing: what is derived from it is made again when it has changed.
    std::uint64_t m_nListingGeneration = 0;
    bool m_fLossTold = false;
    // What the display derives from the listing (ListingDisplay.cpp), and the listing it was made from.
    std::shared_ptr<CListingDigest> m_pDigest;
    std::uint64_t m_nDigestGeneration = 0;
    // Tells the rows on screen, which read the listing when they are painted, whether the connection still exists.
    std::shared_ptr<const char> m_pAlive = std::make_shared<const char>();

    CConnectionOwner m_owner;
};
