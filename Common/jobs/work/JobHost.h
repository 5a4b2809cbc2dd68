#pragma once
// What a transfer job needs from whoever shows it (the progress dialog, or a test): progress, the item being
// worked on, the replace question, messages and the end. Every call comes from the job's worker thread.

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
};

class IJobHost
{
public:
    virtual ~IJobHost() = default;

    // Once per job, at the end of the preparation: what a full bar stands for (bytes moved by a transfer,
    // entries done by a delete). Returns at once.
    virtual void SetRange(std::uint64_t nTotal) = 0;
    // Bytes moved (or entries done) so far in the whole job. Returns at once: called once per 1 KiB block.
    virtual void Progress(std::uint64_t nDone) = 0;
    // The path of the item being worked on. Returns at once.
    virtual void CurrentItem(const std::wstring& strPath) = 0;
    // Asks whether the existing entry may be replaced; waits for the answer. False cancels the job.
    virtual bool AskReplace(const CReplaceQuestion& question) = 0;
    // An error message for the user; waits until the user has seen it.
    virtual void ShowMessage(const std::wstring& strText) = 0;
    // The job's last call: it came to an end (true) or the preparation declined to go on (false).
    virtual void End(bool fOk) = 0;
};
