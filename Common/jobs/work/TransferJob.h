#pragma once
// One transfer job: upload, download, delete on the server or delete local items, run on a worker thread. The
// job prepares (asks about names it would replace, expands the folders of its list), then goes through the
// list, testing the stop event before each item and after each block; it reports through its host. The stop
// event also ends any socket wait of the engine at once (a server that has stopped sending, say).
//
// Nothing the job meets on the way stops it for a message: what the engine or the system would say about an
// item is kept with the item, and the host gets one report of every failure at the end.
//
// An upload or download may move its files over further connections to the same server beside the list's own
// (UseExtraConnections): one walk and one question round on the list's connection first, then each connection
// takes the next file from the one list. The host hears from one connection at a time.

#include "Event.h"
#include "JobConnection.h"
#include "JobHost.h"
#include "JobKind.h"
#include "TransferList.h"
#include "ftp/FailureLog.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class CLocalFile;
struct stat;
class CLocalTarget;
struct CPartialOrigin;

class CTransferJob
{
public:
    // Bytes per block on the data connection.
    static constexpr int kBlockSize = 1024;
    // A stop that comes while the server owes a reply (to a DELE, a PASV) still waits this long for it, so that
    // the connection stays usable; a server silent for longer loses the connection.
    static constexpr std::chrono::milliseconds kCancelSettle{2000};

    // Takes over the list. strDestination: the remote folder of an upload, the local folder of a download;
    // deletes do not use it.
    CTransferJob(int nKind, std::unique_ptr<CTransferList> pList, std::wstring strDestination, IJobHost& host,
                 const CEvent& stop);
    CTransferJob(const CTransferJob&) = delete;
    CTransferJob& operator=(const CTransferJob&) = delete;

    // The whole job, on the calling thread; ends with the host's End(), except for a delete whose stop was
    // requested before it began. The list is freed before End().
    void Run();

    // Before Run: an upload or download of more than one file may use up to nExtra further connections, each opened
    // by fnOpen on a worker thread of its own. Where the server will not have one, the job goes on with those it
    // has, and says nothing of it.
    void UseExtraConnections(TOpenConnection fnOpen, int nExtra);

private:
    // One connection's worth of the job: the server it talks to and where what goes wrong there is kept (each
    // worker thread has a log of its own; the report at the end joins them).
    struct CLane
    {
        CServerAccess* pServer = nullptr;
        nsFTP::CFailureLog* pLog = nullptr;
    };

    bool StopRequested() const { return m_stop.IsSet(); }
    bool Prepare();
    // The files of the list that the job will try to move (folders and what was left out do not count).
    std::uint64_t FilesToMove() const;
    bool AskAboutUploadNames(std::size_t nCallerItems);
    bool AskAboutDownloadNames(std::size_t nCallerItems);
    // Asks the question about item (or takes the answer the user gave for all) and acts on the answer: false to
    // cancel the job. fnTaken: whether a name is taken at the destination, for Rename.
    bool Settle(CTransferItem& item, const CReplaceQuestion& question, std::size_t nCallerItems,
                const std::function<bool(const std::wstring&)>& fnTaken);
    void LeaveOutUnsafeCallerItems(std::size_t nCallerItems);
    // Caller's items of an upload that are neither files nor folders (FIFOs, sockets, devices, links that lead
    // nowhere).
    void LeaveOutLocalNonFiles(std::size_t nCallerItems);
    // Download items whose destination holds something they cannot go into or replace (a link to a folder, a FIFO,
    // a folder where a file goes, ...), and everything below a folder that is left out.
    void LeaveOutTargetsInTheWay();
    // Keeps the message that names what was left out, for the report at the end.
    void ReportLeftOut();
    // The job's one report: what failed, what was left out, what was not reached.
    void ReportAtEnd();

    // Uploads or downloads the files of the list over the list's connection and any further ones.
    void TransferFiles();
    // Takes files from the list and moves them until the list ends, the job is stopped or a file fails.
    void TransferLane(const CLane& lane);
    // A further connection's thread: logs on, moves files, closes.
    void RunExtraLane(nsFTP::CFailureLog& log);
    // The next file of the list for a lane; null when the list has ended or the job is to stop.
    const CTransferItem* TakeItem();
    void Delete();
    // Each transfers one file and tells the host what became of it; false stops the job.
    bool UploadFile(const CLane& lane, const CTransferItem& item, const std::wstring& strTarget);
    bool DownloadFile(const CLane& lane, const CTransferItem& item, const std::wstring& strTarget,
                      CLocalTarget& target);
    // The server file a download's partial file belongs to.
    CPartialOrigin PartialOrigin(const CTransferItem& item) const;
    // Where an upload goes to before it is renamed over strTarget: "<name>.partial" beside it.
    static std::wstring UploadBesideName(const std::wstring& strTarget);
    // The bytes an earlier upload of the local file strLocal to strTarget got across in this run, where a note says
    // so (the replace question offers Resume only then).
    static std::optional<std::uint64_t> UploadResumable(const std::string& strServer, const std::wstring& strTarget,
                                                        const std::string& strLocal);
    // Where an upload to strStored goes on: the server file's size (SIZE), where a note of this run says that
    // this local file's beginning was sent there and the server has no more than was sent; otherwise 0.
    static std::uint64_t UploadResumeOffset(CServerAccess& server, const std::string& strServer,
                                            const std::wstring& strStored, const struct stat& stLocal);
    // One transfer of an upload's local file to strStored, from nOffset. Tells nothing about the item.
    struct CStoreOutcome
    {
        bool fOpened = false; // the local file was read and the server took the data command
        bool fEnd = false;    // the whole local file went out
        bool fStored = false; // the server's final reply was positive
        std::uint64_t nOffset = 0;
        std::uint64_t nTotal = 0; // where the server's file ends, as far as the system took the bytes
    };
    CStoreOutcome Store(const CLane& lane, const CTransferItem& item, const std::wstring& strStored,
                        std::uint64_t nOffset);
    // Creates the folders from the destination down to strFolder that this job has not tried yet; failures
    // are silent (the folder may exist; if it cannot be made, storing the file fails and says so). Returns once
    // every one of them has been tried, by whichever connection came first.
    void MakeRemoteFolders(const CLane& lane, const std::wstring& strRelativeFolder);
    // Adds nDelta (which may be negative) to the bytes moved and tells the host: as progress, or as a jump
    // (fJump) where the count changes without moving those bytes now.
    void AddMoved(std::int64_t nDelta, bool fJump = false);
    void ShowCurrentItem(const std::wstring& strPath);

    void Tell(const CTransferItem& item, EItemResult eResult, const std::wstring& strTarget = {},
              std::uint64_t nSize = 0, std::uint64_t nResumedAt = 0)
    {
        Tell(m_mainLane, item, eResult, strTarget, nSize, nResumedAt);
    }
    void Tell(const CLane& lane, const CTransferItem& item, EItemResult eResult, const std::wstring& strTarget = {},
              std::uint64_t nSize = 0, std::uint64_t nResumedAt = 0);
    // Tells that the item failed, and keeps it for the report under strName, with what the engine and the system
    // said since it began and strOwnText. A failure that comes with a Cancel is the Cancel's doing (a wait cut
    // short, "426 Transfer aborted"): the item was cancelled, and nothing is kept.
    void TellFailed(const CLane& lane, const CTransferItem& item, const std::wstring& strName,
                    const std::wstring& strOwnText = {}, const std::wstring& strTarget = {});
    // Tells every file from the list's cursor on (pFrom, then on) that the job did not come to it.
    void TellNotReached(const CTransferItem* pFrom);

    const int m_nKind;
    std::unique_ptr<CTransferList> m_pList;
    const std::wstring m_strDestination;
    IJobHost& m_host;
    const CEvent& m_stop;
    std::uint64_t m_nMoved = 0;               // guarded by m_mutexHost
    std::set<std::wstring> m_setTriedFolders; // remote folders an upload has tried to make; m_mutexFolders
    nsFTP::CFailureLog m_log;                 // what went wrong, installed on the worker's thread while it runs
    CLane m_mainLane;                         // the list's own connection, on the job's thread
    // The server's name as partial files and upload notes record it, read before any further connection runs.
    std::string m_strServerName;

    TOpenConnection m_fnOpen;
    int m_nExtra = 0;
    // Every call to the host, and the counts told with them, go one at a time: the host was made for one thread.
    std::mutex m_mutexHost;
    // Handing out files: the next one not yet taken. A failure stops the handing out, as it stops a single
    // connection.
    std::mutex m_mutexList;
    const CTransferItem* m_pNext = nullptr;
    std::atomic<bool> m_fHalted{false};
    // Ends the further connections' logons once the list's own connection has nothing more to do: a server that
    // lets a connection in but never greets it must not keep the job from its end. Once logged on, a connection
    // answers to the job's stop event instead.
    nsSocket::CCancelSignal m_logonsEnd;
    std::mutex m_mutexFolders;
    // What went wrong on the further connections, joined with the job's own at the end.
    std::vector<nsFTP::CFailure> m_vExtraFailures;
    std::wstring m_strLeftOut;
    std::size_t m_nItems = 0;                        // items told, the left-out ones not counted; m_mutexHost
    std::size_t m_nNotReached = 0;                   // items told as not reached; m_mutexHost
    std::optional<CReplaceAnswer> m_optAnswerForAll; // "Apply to all" was checked with this answer
};
