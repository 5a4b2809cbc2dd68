#pragma once
// One transfer job: upload, download, delete on the server or delete local items, run on a worker thread. The
// job prepares (asks about names it would replace, expands the folders of its list), then goes through the
// list, testing the stop event before each item and after each block; it reports through its host. The stop
// event also ends any socket wait of the engine at once (a server that has stopped sending, say).
//
// Nothing the job meets on the way stops it for a message: what the engine or the system would say about an
// item is kept with the item, and the host gets one report of every failure at the end.

#include "Event.h"
#include "JobHost.h"
#include "JobKind.h"
#include "TransferList.h"
#include "ftp/FailureLog.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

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

private:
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

    void Upload();
    void Download();
    void Delete();
    // Each transfers one file and tells the host what became of it; false stops the job.
    bool UploadFile(const CTransferItem& item, const std::wstring& strTarget);
    bool DownloadFile(const CTransferItem& item, const std::wstring& strTarget, CLocalTarget& target);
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
    std::uint64_t UploadResumeOffset(const std::string& strServer, const std::wstring& strStored,
                                     const struct stat& stLocal);
    // One transfer of an upload's local file to strStored, from nOffset. Tells nothing about the item.
    struct CStoreOutcome
    {
        bool fOpened = false; // the local file was read and the server took the data command
        bool fEnd = false;    // the whole local file went out
        bool fStored = false; // the server's final reply was positive
        std::uint64_t nOffset = 0;
        std::uint64_t nTotal = 0; // where the server's file ends, as far as the system took the bytes
    };
    CStoreOutcome Store(const CTransferItem& item, const std::wstring& strStored, std::uint64_t nOffset);
    // Creates the folders from the destination down to strFolder that this job has not tried yet; failures
    // are silent (the folder may exist; if it cannot be made, storing the file fails and says so).
    void MakeRemoteFolders(const std::wstring& strRelativeFolder);

    void Tell(const CTransferItem& item, EItemResult eResult, const std::wstring& strTarget = {},
              std::uint64_t nSize = 0, std::uint64_t nResumedAt = 0);
    // Tells that the item failed, and keeps it for the report under strName, with what the engine and the system
    // said since it began and strOwnText. A failure that comes with a Cancel is the Cancel's doing (a wait cut
    // short, "426 Transfer aborted"): the item was cancelled, and nothing is kept.
    void TellFailed(const CTransferItem& item, const std::wstring& strName, const std::wstring& strOwnText = {},
                    const std::wstring& strTarget = {});
    // Tells every file from the list's cursor on (pFrom, then on) that the job did not come to it.
    void TellNotReached(const CTransferItem* pFrom);

    const int m_nKind;
    std::unique_ptr<CTransferList> m_pList;
    const std::wstring m_strDestination;
    IJobHost& m_host;
    const CEvent& m_stop;
    std::uint64_t m_nMoved = 0;
    std::set<std::wstring> m_setTriedFolders; // remote folders an upload has tried to make
    nsFTP::CFailureLog m_log;                 // what went wrong, installed on the worker's thread while it runs
    std::wstring m_strLeftOut;
    std::size_t m_nItems = 0;                        // items told, the left-out ones not counted
    std::size_t m_nNotReached = 0;                   // items told as not reached
    std::optional<CReplaceAnswer> m_optAnswerForAll; // "Apply to all" was checked with this answer
};
