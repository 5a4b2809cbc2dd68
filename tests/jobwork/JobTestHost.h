#pragma once
// A job host for the tests of the job logic: records every call the worker makes, answers the replace
// questions as told, and can act on progress from the worker thread (a Cancel in the middle of a file).

#include "jobs/work/Event.h"
#include "jobs/work/JobHost.h"
#include "jobs/work/TransferJob.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CJobTestHost : public IJobHost
{
public:
    // Answers each replace question; unset: replace.
    std::function<CReplaceAnswer(const CReplaceQuestion&)> fnAnswer;
    // Called on the worker after each recorded progress value.
    std::function<void(std::uint64_t)> fnOnProgress;

    void SetRange(std::uint64_t nTotal) override
    {
        std::lock_guard lock(m_mutex);
        m_vRanges.push_back(nTotal);
    }
    void Progress(std::uint64_t nDone) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_vProgress.push_back(nDone);
        }
        if (fnOnProgress) fnOnProgress(nDone);
    }
    void CurrentItem(const std::wstring& strPath) override
    {
        std::lock_guard lock(m_mutex);
        m_vItems.push_back(strPath);
    }
    CReplaceAnswer AskReplace(const CReplaceQuestion& question) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_vQuestions.push_back(question);
        }
        return fnAnswer ? fnAnswer(question) : CReplaceAnswer(EReplaceAnswer::Replace);
    }
    void ItemEnded(const CItemResult& result) override
    {
        std::lock_guard lock(m_mutex);
        m_vResults.push_back(result);
    }
    void Report(const CJobReport& report) override
    {
        std::lock_guard lock(m_mutex);
        m_vReports.push_back(report);
    }
    void End(bool fOk) override
    {
        std::lock_guard lock(m_mutex);
        m_vEnds.push_back(fOk);
    }

    std::vector<std::uint64_t> Ranges() const { return Copy(m_vRanges); }
    std::vector<std::uint64_t> Progress() const { return Copy(m_vProgress); }
    std::vector<std::wstring> Items() const { return Copy(m_vItems); }
    std::vector<CReplaceQuestion> Questions() const { return Copy(m_vQuestions); }
    std::vector<CJobReport> Reports() const { return Copy(m_vReports); }
    // What each report tells besides its count: every failure's name and what was said of it, then the left-out
    // message; one text per report.
    std::vector<std::wstring> Messages() const
    {
        std::vector<std::wstring> v;
        for (const CJobReport& report : Reports())
        {
            std::wstring strText;
            for (const nsFTP::CFailure& failure : report.vFailures)
                strText += failure.strName + L"\n" + failure.strText + L"\n";
            v.push_back(strText + report.strLeftOut);
        }
        return v;
    }
    // The failures of every report, in order.
    std::vector<nsFTP::CFailure> Failures() const
    {
        std::vector<nsFTP::CFailure> v;
        for (const CJobReport& report : Reports())
            v.insert(v.end(), report.vFailures.begin(), report.vFailures.end());
        return v;
    }
    std::vector<bool> Ends() const { return Copy(m_vEnds); }
    std::vector<CItemResult> Results() const { return Copy(m_vResults); }

private:
    template <class T> std::vector<T> Copy(const std::vector<T>& v) const
    {
        std::lock_guard lock(m_mutex);
        return v;
    }

    mutable std::mutex m_mutex;
    std::vector<std::uint64_t> m_vRanges;
    std::vector<std::uint64_t> m_vProgress;
    std::vector<std::wstring> m_vItems;
    std::vector<CReplaceQuestion> m_vQuestions;
    std::vector<CJobReport> m_vReports;
    std::vector<bool> m_vEnds;
    std::vector<CItemResult> m_vResults;
};

// Runs the job on a worker thread of its own, as the dialog does, and waits for it.
inline void RunJob(int nKind, std::unique_ptr<CTransferList> pList, const std::wstring& strDestination,
                   CJobTestHost& host, const CEvent& stop)
{
    std::thread worker(
        [&]
        {
            CTransferJob job(nKind, std::move(pList), strDestination, host, stop);
            job.Run();
        });
    worker.join();
}
