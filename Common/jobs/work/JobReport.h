#pragma once
// What the user hears of a job once it has ended: the items that failed, each with what was said about it (the
// server's replies, the system's errors, the job's own words), and what the job left out. One message for the
// whole job, however many items failed, so that the job's Cancel is never hidden behind a stack of boxes. The
// item a Cancel stopped is no failure: the user asked for that.

#include "ftp/FailureLog.h"

#include <cstddef>
#include <string>
#include <vector>

struct CJobReport
{
    std::vector<nsFTP::CFailure> vFailures; // in the order they happened
    // The items the job set out to do (files of a transfer, entries of a delete), those left out not counted.
    std::size_t nItems = 0;
    // Items the job never came to because it stopped at a failure (or lost the connection).
    std::size_t nNotReached = 0;
    // LeftOutMessage of what the job left out; empty when nothing was.
    std::wstring strLeftOut;
    // The user stopped the job: what it did not come to is no news.
    bool fCancelled = false;

    // Nothing the user needs to hear.
    bool IsEmpty() const;
    // The message above the list of failures: how many items failed (of how many, for a delete), whether the job
    // stopped there, and what it left out. nKind: the job's kind (JobKind.h).
    std::wstring Text(int nKind) const;
};
