#include "Report.h"

#include "CertificateQuestion.h"

#include <atomic>

namespace nsFTP
{

namespace
{
std::atomic<IReport*> g_pReport{nullptr};
}

void SetReport(IReport* pReport)
{
    g_pReport.store(pReport);
}

IReport* GetReport()
{
    return g_pReport.load();
}

void ReportError(const std::wstring& strText)
{
    if (strText.empty()) return;
    if (IReport* p = GetReport()) p->ShowError(strText);
}

void ReportReplyText(const std::wstring& strText)
{
    if (IReport* p = GetReport()) p->ShowReplyText(strText);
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

void ReportStatusText(const std::wstring& strText)
{
    if (IReport* p = GetReport()) p->ShowStatusText(strText);
}

} // namespace nsFTP
