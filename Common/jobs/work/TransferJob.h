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
#include <memory>
#include <set>
#include <string>

class CLocalFile;
class CLocalTarget;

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
    // Where an upload that the user asked to resume goes on: the server file's size (SIZE), when it is shorter
    // than the local file; otherwise 0 (from the beginning).
    std::uint64_t UploadResumeOffset(const std::wstring& strTarget, const CLocalFile& file);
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
    std::size_t m_nItems = 0;      // items told, the left-out ones not counted
    std::size_t m_nNotReached = 0; // items told as not reached
};
