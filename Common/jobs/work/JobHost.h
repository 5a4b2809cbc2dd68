#pragma once
// What a transfer job needs from whoever shows it (the progress dialog, or a test): progress, the item being
// worked on, the replace question, the report of what went wrong and the end. Every call comes from the job's
// worker thread.

#include "JobReport.h"

#include <cstdint>
#include <string>

// The two sides of a name that a transfer would replace. Times are FILETIME ticks (UTC).
struct CReplaceQuestion
{
    bool fFolder = false; // the existing entry is a folder
    std::wstring strName;
    std::int64_t nServerSize = 0;
    std::uint64_t nServerModified = 0;
    std::int64_t nLocalSize = 0;
    std::uint64_t nLocalModified = 0;
    bool fDownload = false; // the local side is the one that would be replaced
    // A download's local side is a symbolic link: it is shown as the link it is (its own size and time, and where
    // it points), and would be replaced as a name, never written through.
    bool fLocalLink = false;
    std::wstring strLocalLinkTarget;
    // Resume can be offered, only where what is there is known to be a beginning of the file: a download has
    // nResumeAt bytes in a partial file whose record names this server file; an upload of this run sent nResumeAt
    // bytes of this very local file before it stopped.
    bool fCanResume = false;
    std::int64_t nResumeAt = 0;
};

enum class EReplaceAnswer
{
    Cancel,  // cancel the whole job
    Replace, // replace the existing entry, from the beginning (a folder: merge, replacing files of the same name)
    Resume,  // replace it, going on from where the earlier transfer stopped (only when offered)
    Skip,    // leave this item alone and go on with the rest
    Rename,  // keep both: the new one goes under a free name beside the existing one
};

struct CReplaceAnswer
{
    CReplaceAnswer(EReplaceAnswer eAnswerIn = EReplaceAnswer::Cancel, bool fApplyToAllIn = false)
        : eAnswer(eAnswerIn), fApplyToAll(fApplyToAllIn)
    {
    }
    EReplaceAnswer eAnswer;
    // The same answer for the job's further questions (Resume: where it is offered; the others are asked).
    bool fApplyToAll;
};

// What became of one item of a job (for transfers, each file; for deletes, each entry).
enum class EItemResult
{
    Done,       // moved in full, or deleted
    Failed,     // tried, and it did not end well (the job's report says why)
    Cancelled,  // Cancel stopped it in the middle
    LeftOut,    // never tried: its name, its kind or its destination did not allow it (the job has named it)
    NotReached, // the job ended before it came to the item
};

struct CItemResult
{
    std::wstring strPath;   // the item's full path
    std::wstring strTarget; // where it went: the local file of a download, the remote path of an upload
    EItemResult eResult = EItemResult::NotReached;
    // The file's size as it stands at the target (after a resume, the whole file); 0 unless Done.
    std::uint64_t nSize = 0;
    // Where this transfer began: 0, or the bytes an earlier transfer had already moved.
    std::uint64_t nResumedAt = 0;
};

class IJobHost
{
public:
    virtual ~IJobHost() = default;

    // Once per job, at the end of the preparation: what a full bar stands for (bytes moved by a transfer,
    // entries done by a delete). Returns at once.
    virtual void SetRange(std::uint64_t nTotal) = 0;
    // Transfers, just before SetRange: how many files the job will move. Returns at once.
    virtual void SetFileTotal(std::uint64_t nFiles) { static_cast<void>(nFiles); }
    // Bytes moved (or entries done) so far in the whole job. Returns at once: called once per 1 KiB block.
    virtual void Progress(std::uint64_t nDone) = 0;
    // The same where the count jumps without moving those bytes now: a resumed transfer begins after what an
    // earlier one brought. Returns at once.
    virtual void Resumed(std::uint64_t nDone) { Progress(nDone); }
    // The path of the item being worked on. Returns at once.
    virtual void CurrentItem(const std::wstring& strPath) = 0;
    // Asks whether the existing entry may be replaced; waits for the answer. Resume is a valid answer only where
    // the question offers it (fCanResume).
    virtual CReplaceAnswer AskReplace(const CReplaceQuestion& question) = 0;
    // What became of an item, as soon as that is known; items the job did not reach are told at its end. Returns
    // at once.
    virtual void ItemEnded(const CItemResult& result) { static_cast<void>(result); }
    // What went wrong, once, just before End and only when there is something to say. Returns at once: the host
    // shows it when the job has ended.
    virtual void Report(const CJobReport& report) = 0;
    // The job's last call: it came to an end (true) or the preparation declined to go on (false).
    virtual void End(bool fOk) = 0;
};
