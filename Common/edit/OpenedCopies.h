#pragma once
// Edit in place: the copies of server files that Open downloaded and handed to the desktop's programs, watched
// for as long as the program runs. When one is saved with new content, the user is asked whether to upload it
// to where it came from (CCopyUpload). A change is looked at only once the writes have settled for kSettleDelay
// (CCopyWatcher notices them), and only when the view is at rest: no command running, no dialog open, no job on
// the connection; otherwise it waits. One question at a time per file: a save while its question is open is part
// of what that question answers.
//
// Copies changed and not uploaded would go with the process's temporary folder when the program ends: the
// window's close asks first, listing them, and "Keep" copies them below the user's download folder
// (CCopyKeeper, which also keeps them at the next start after a crash).
//
// One lives in each view, beside its CRemoteOperations, for the whole run; UI thread only.

#include "CopyKeeper.h"
#include "CopyUpload.h"
#include "CopyWatcher.h"
#include "OpenedCopiesHost.h"
#include "OpenedCopy.h"
#include "jobs/EditInPlace.h"
#include "platform/ProgramKind.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CListingRecord;
class CServerConnection;
class QWidget;

class COpenedCopies : public QObject, public IEditInPlace
{
    Q_OBJECT

public:
    // Writes closer together than this are one save.
    static constexpr std::chrono::milliseconds kSettleDelay{300};
    // How soon a change met while the view was busy is looked at again.
    static constexpr std::chrono::milliseconds kBusyRetry{500};
    static constexpr std::chrono::milliseconds kPollInterval = CCopyWatcher::kPollInterval;
    static constexpr std::int64_t kHashLimit = CFileLook::kHashLimit;
    static constexpr std::size_t kMaxWatched = CCopyWatcher::kMaxWatched;

    // The questions' texts and the names of their parts (object names, for tests).
    static constexpr const char* kAlwaysText = "Always for this file this session";
    static constexpr const char* kQuestionName = "OpenedCopyQuestion";
    static constexpr const char* kYesName = "Yes";
    static constexpr const char* kNoName = "No";
    static constexpr const char* kAlwaysName = "Always";
    static constexpr const char* kExitQuestionName = "OpenedCopiesAtExit";
    static constexpr const char* kKeepName = "Keep";
    static constexpr const char* kDiscardName = "Discard";
    static constexpr const char* kCancelName = "Cancel";
    // The question before an Open replaces a copy that has changes not uploaded.
    static constexpr const char* kReopenQuestionName = "OpenedCopyReopen";

    // The questions belong to the view's window and take the program kind's form.
    COpenedCopies(CServerConnection& connection, IOpenedCopiesHost& host, QWidget& view,
                  EProgramKind kind = ProgramKind());
    ~COpenedCopies() override;
    COpenedCopies(const COpenedCopies&) = delete;
    COpenedCopies& operator=(const COpenedCopies&) = delete;

    // IEditInPlace
    QString FolderFor(const std::wstring& strServerPath) override;
    bool MayReplace(const std::wstring& strLocal) override;
    void Add(const std::wstring& strLocal, const CListingRecord& record, std::uint64_t nSize) override;

    // The copies whose content differs from what the server was last known to have: "<server path> on <site>"
    // ("/notes.txt on Home (ftp.example.org)").
    QStringList ChangedCopies() const;
    // The question at exit when copies were changed and not uploaded: false when the program is not to end
    // (Cancel, or a copy that could not be kept). Nothing is asked when every copy is as the server has it.
    bool AskAtExit();
    // Asks AskAtExit when the window is closed, and keeps it open on false.
    void GuardClose(QWidget& window);
    static QString KeepFolderFor(const QDateTime& time) { return CCopyKeeper::KeepFolderFor(time); }
    static void SweepTempFoldersKeepingChanges() { CCopyKeeper::SweepTempFoldersKeepingChanges(); }
    static bool KeepChangedCopiesOf(const std::string& strFolder, const QString& strKeepFolder, QStringList& vKept)
    {
        return CCopyKeeper::KeepChangedCopiesOf(strFolder, strKeepFolder, vKept);
    }

    // True when nothing the watching noticed still waits to be looked at or asked about (tests wait for it).
    bool IsSettled() const;
    // The paths the file notifications watch now (tests).
    std::size_t WatchedPaths() const { return m_watcher.WatchedPaths(); }

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;

private:
    QWidget* DialogParent() const;
    // The copies whose content differs from the server's.
    std::vector<const COpenedCopy*> Changed() const;

    void MarkChanged(COpenedCopy& copy);
    void OnSettled();
    // A change has settled: asks about it when the content differs from the server's.
    void Check(const std::string& strKey);
    void AskAndUpload(const std::string& strKey);

    CServerConnection& m_connection;
    IOpenedCopiesHost& m_host;
    QWidget& m_view;
    QTimer m_timerSettle;
    // Before the parts that look at it.
    TOpenedCopies m_mapCopies;
    CCopyWatcher m_watcher;
    CCopyUpload m_upload;
    // The folder number of each server file (server key and path) opened in this session.
    std::map<std::wstring, int> m_mapFolders;
    bool m_fChecking = false;
};
