#pragma once
// Edit in place: the copies of server files that Open downloaded and handed to the desktop's programs, watched
// for as long as the program runs. When one is saved with new content, the user is asked whether to upload it
// to where it came from ("<name> has changed. Upload it to <server path>?": Yes, No, or always for this file this
// session); the upload is the ordinary upload job behind its progress dialog, and the folder shown is read again
// when it is the file's folder. A fresh listing of the file's folder tells, before the question, whether the
// server's file changed since it was opened, and the question then says so.
//
// Editors write in more than one step, and many save by writing a new file and renaming it over the old one,
// which ends a watch on the old file: the folder of each copy is watched as well (every copy has a folder of its
// own), the file's watch is renewed when it is back, and a slow look at every copy catches what the watches miss
// (names whose bytes Qt cannot spell). A change is looked at only once the writes have settled for kSettleDelay,
// and only when the view is at rest: no command running, no dialog open, no job on the connection; otherwise it
// waits. One question at a time per file: a save while its question is open is part of what that question
// answers.
//
// Copies changed and not uploaded would go with the process's temporary folder when the program ends: the
// window's close asks first, listing them, and "Keep" copies them below the user's download folder.
//
// One lives in each view, beside its CRemoteOperations, for the whole run; UI thread only.

#include "jobs/EditInPlace.h"
#include "platform/ProgramKind.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CListingRecord;
class CServerConnection;
class QFileSystemWatcher;
class QWidget;

// What the watching needs from the view it works for.
class IOpenedCopiesHost
{
public:
    virtual ~IOpenedCopiesHost() = default;
    // Whether a question may come up now: no command of the view running, no worker on the connection.
    virtual bool IsAtRest() const = 0;
    // Runs fnCommand as one of the view's commands (the connection kept from the keep-alive, and the window
    // disconnected afterwards when the connection was lost meanwhile).
    virtual void RunCommand(const std::function<void()>& fnCommand) = 0;
    // An upload changed this server folder: the view reads it again when it is the folder it shows.
    virtual void FolderChanged(const std::wstring& strFolder) = 0;
};

class COpenedCopies : public QObject, public IEditInPlace
{
    Q_OBJECT

public:
    // Writes closer together than this are one save.
    static constexpr std::chrono::milliseconds kSettleDelay{300};
    // How soon a change met while the view was busy is looked at again.
    static constexpr std::chrono::milliseconds kBusyRetry{500};
    // The slow look at every copy, for changes the watches did not report.
    static constexpr std::chrono::milliseconds kPollInterval{2000};
    // Copies up to this size are compared by their content (SHA-256), so a save that changed nothing asks
    // nothing; larger ones by size, time and file identity, which keeps the window from waiting on a hash.
    static constexpr std::int64_t kHashLimit = 16 * 1024 * 1024;

    // The question's texts and the names of its parts (object names, for tests).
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
    // Where "Keep" puts the copies: a new folder below the user's download folder (the home folder without one).
    static QString KeepFolderFor(const QDateTime& time);
    // For the sweep at start of a temporary folder that a run which ended without its exit question (a crash, a
    // kill) left behind: the copies in it that were changed after their last download or upload are kept in
    // strKeepFolder as Keep keeps them, and "<server path> on <site>" is added to vKept for each. False when one
    // could not be kept: the folder is then to stay for a later start.
    // The sweep of temporary folders at start, keeping changed copies as KeepChangedCopiesOf does and telling the
    // user where they went. The programs call it before their first window.
    static void SweepTempFoldersKeepingChanges();
    static bool KeepChangedCopiesOf(const std::string& strFolder, const QString& strKeepFolder, QStringList& vKept);

    // True when nothing the watching noticed still waits to be looked at or asked about (tests wait for it).
    bool IsSettled() const;

    // Copies watched by the system's file notifications at most: the ones opened or saved last. Each takes two
    // watches (the file and its folder) from a limit the user shares with every other program; the rest are
    // found by the slow poll.
    static constexpr std::size_t kMaxWatched = 32;
    // The paths the file notifications watch now (tests).
    std::size_t WatchedPaths() const;

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;

private:
    // A file as it stands on disk.
    struct CFileLook
    {
        bool fExists = false;
        std::int64_t nSize = 0;
        std::int64_t nModifiedSec = 0; // since 1970
        long nModifiedNsec = 0;
        std::uint64_t nDevice = 0;
        std::uint64_t nInode = 0;
        QByteArray hash; // SHA-256 of the content; empty when not taken (too large, or not asked for)

        bool SameStat(const CFileLook& other) const;
        // Same content as far as can be told: by hash when both have one, else by SameStat.
        bool SameContent(const CFileLook& other) const;
    };
    struct CCopy;

    static CFileLook Look(const std::string& strPath, bool fHash);
    // The server's identity as the copies keep it: user, host and port.
    std::wstring ServerKey() const;
    QWidget* DialogParent() const;

    void Watch(CCopy& copy);
    // The watches of one copy, which stays a copy (the slow poll still looks at it).
    void RemoveWatches(const CCopy& copy);
    void Unwatch(const CCopy& copy);
    void OnPathChanged(const QString& strPath);
    void OnPoll();
    void MarkChanged(CCopy& copy);
    void OnSettled();
    // A change has settled: asks about it when the content differs from the server's.
    void Check(const std::string& strKey);
    // The question and the upload, as a command of the view.
    void AskAndUpload(const std::string& strKey);
    bool Upload(CCopy& copy);
    // From a fresh listing of the copy's folder: the server's file as it is now; false when the listing failed.
    enum class EServerState
    {
        Same,
        Changed,
        Gone,
        Unknown,
    };
    EServerState LookAtServer(CCopy& copy, std::int64_t& nSize, std::uint64_t& nModified);
    static bool KeepCopies(const std::vector<const CCopy*>& vCopies, const QString& strFolder, QStringList& vFailed);
    // Beside each copy, what the sweep at a later start needs to tell whether it was changed: the content the
    // server was last known to have and where the file is on the server.
    static void WriteOrigin(const CCopy& copy);

    CServerConnection& m_connection;
    IOpenedCopiesHost& m_host;
    QWidget& m_view;
    const EProgramKind m_kind;
    QFileSystemWatcher* m_pWatcher;
    QTimer m_timerSettle;
    QTimer m_timerPoll;
    // By the local path's bytes.
    std::map<std::string, std::unique_ptr<CCopy>> m_mapCopies;
    // The copies with watches, the one opened or saved last at the back (at most kMaxWatched).
    std::vector<std::string> m_vWatched;
    // Server files (server key and path) whose saves are uploaded without a question, for this session.
    std::set<std::wstring> m_setAlways;
    // The folder number of each server file (server key and path) opened in this session.
    std::map<std::wstring, int> m_mapFolders;
    bool m_fChecking = false;
};
