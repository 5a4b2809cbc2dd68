/*
 * Sends the engine's messages to a report object. A thread's own override, set by CThreadReport,
 * comes before the process-wide pointer, which is held atomically. CThreadReport keeps the
 * override it replaced and puts it back when destroyed, so nested ones unwind innermost first. The
 * process-wide certificate question object is stored the same way.
 */
#include "Report.h"

#include "CertificateQuestion.h"

#include <atomic>

namespace nsFTP
{

namespace
{
std::atomic<IReport*> g_pReport{nullptr};
thread_local IReport* t_pThreadReport = nullptr;

IReport* Target()
{
    return t_pThreadReport != nullptr ? t_pThreadReport : GetReport();
}
} // namespace

void SetReport(IReport* pReport)
{
    g_pReport.store(pReport);
}

IReport* GetReport()
{
    return g_pReport.load();
}

CThreadReport::CThreadReport(IReport& report) : m_pPrevious(t_pThreadReport)
{
    t_pThreadReport = &report;
}

CThreadReport::~CThreadReport()
{
    t_pThreadReport = m_pPrevious;
}

void ReportError(const std::wstring& strText)
{
    // Empty errors are dropped before any report object is looked up.
    if (strText.empty()) return;
    if (IReport* p = Target()) p->ShowError(strText);
}

void ReportReplyText(const std::wstring& strText)
{
    if (IReport* p = Target()) p->ShowReplyText(strText);
}

void ReportStatusText(const std::wstring& strText)
{
    if (IReport* p = Target()) p->ShowStatusText(strText);
}

} // namespace nsFTP

namespace nsFTP
{

namespace
{
std::atomic<ICertificateQuestion*> g_pCertificateQuestion{nullptr};
}

void SetCertificateQuestion(ICertificateQuestion* pQuestion)
{
    g_pCertificateQuestion.store(pQuestion);
}

ICertificateQuestion* GetCertificateQuestion()
{
    return g_pCertificateQuestion.load();
}

} // namespace nsFTP
