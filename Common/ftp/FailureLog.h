#pragma once
// Collects what the engine would tell the user while a worker goes through many items, so that the user hears of
// the failures once, at the end, instead of in one message box per item (with the job's Cancel out of reach
// behind them). Installed on the worker's thread with CThreadReport; reply and status texts still go to the
// process-wide report, only errors are kept.
//
// The worker says what each error belongs to: an error comes first, then the worker learns that its item failed
// (Fail), or that it did not matter (Forget: the item was done after all, or the user cancelled it).

#include "Report.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace nsFTP
{

// One item that failed, and what was said about it (server replies, system errors, the worker's own words), one
// text a line. strName is empty for an error that belongs to no item.
struct CFailure
{
    std::wstring strName;
    std::wstring strText;
};

class CFailureLog : public IReport
{
public:
    // ---- IReport: called on the thread the log is installed on ----
    void ShowError(const std::wstring& strText) override;
    void ShowReplyText(const std::wstring& strText) override;
    void ShowStatusText(const std::wstring& strText) override;

    // The item failed: the errors since the last call, what was kept for it (Keep), and strOwnText (if any).
    void Fail(const std::wstring& strName, const std::wstring& strOwnText = {});
    // The errors since the last call are kept for strName: they become part of its failure if it fails later,
    // or a failure of their own at the end (Take) if nothing else is said of it.
    void Keep(const std::wstring& strName);
    // The errors since the last call, and what was kept for strName, are not the user's business.
    void Forget(const std::wstring& strName = {});
    // Errors since the last call that belong to no item become failures without a name.
    void Settle();

    // Failures so far (what is only kept does not count yet).
    std::size_t Count() const { return m_vFailures.size(); }
    // Every failure in the order they happened, then what was kept and never settled; the log is empty after.
    std::vector<CFailure> Take();

private:
    std::wstring TakePending();

    std::vector<std::wstring> m_vPending;
    std::map<std::wstring, std::wstring> m_mapKept;
    std::vector<std::wstring> m_vKeptOrder;
    std::vector<CFailure> m_vFailures;
};

} // namespace nsFTP
