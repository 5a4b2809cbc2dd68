/*
 * Errors are held in m_vPending until the worker says what they belong to. Fail folds what was
 * kept for the name, the pending errors and the worker's own text into one failure. Keep parks
 * pending errors under a name, and Forget drops them. Take settles the leftovers, appends the kept
 * entries in the order they were first kept, and empties the log.
 */
#include "FailureLog.h"

#include <algorithm>
#include <utility>

namespace nsFTP
{

namespace
{

// Empty lines are skipped and a newline goes only between texts, so "a", "" and "b" give "a\nb".
void AppendLine(std::wstring& strTo, const std::wstring& strLine)
{
    if (strLine.empty()) return;
    if (!strTo.empty()) strTo += L'\n';
    strTo += strLine;
}

} // namespace

void CFailureLog::ShowError(const std::wstring& strText)
{
    if (!strText.empty()) m_vPending.push_back(strText);
}

void CFailureLog::ShowReplyText(const std::wstring& strText)
{
    if (IReport* pReport = GetReport()) pReport->ShowReplyText(strText);
}

void CFailureLog::ShowStatusText(const std::wstring& strText)
{
    if (IReport* pReport = GetReport()) pReport->ShowStatusText(strText);
}

std::wstring CFailureLog::TakePending()
{
    std::wstring strText;
    for (const std::wstring& strLine : m_vPending)
        AppendLine(strText, strLine);
    m_vPending.clear();
    return strText;
}

void CFailureLog::Fail(const std::wstring& strName, const std::wstring& strOwnText)
{
    std::wstring strText;
    const auto it = m_mapKept.find(strName);
    if (it != m_mapKept.end())
    {
        // Kept text comes first, so older errors stay ahead of the ones since the last call.
        strText = std::move(it->second);
        m_mapKept.erase(it);
        std::erase(m_vKeptOrder, strName);
    }
    AppendLine(strText, TakePending());
    AppendLine(strText, strOwnText);
    m_vFailures.push_back({strName, std::move(strText)});
}

void CFailureLog::Keep(const std::wstring& strName)
{
    std::wstring strText = TakePending();
    // With nothing pending no entry is made, so a name kept without errors never shows up in Take.
    if (strText.empty()) return;
    auto [it, fNew] = m_mapKept.try_emplace(strName);
    // Only the first Keep of a name records its place; later Keeps append to the same text.
    if (fNew) m_vKeptOrder.push_back(strName);
    AppendLine(it->second, strText);
}

void CFailureLog::Forget(const std::wstring& strName)
{
    m_vPending.clear();
    if (m_mapKept.erase(strName) != 0) std::erase(m_vKeptOrder, strName);
}

void CFailureLog::Settle()
{
    for (std::wstring& strText : m_vPending)
        m_vFailures.push_back({std::wstring(), std::move(strText)});
    m_vPending.clear();
}

std::vector<CFailure> CFailureLog::Take()
{
    Settle();
    for (const std::wstring& strName : m_vKeptOrder)
        m_vFailures.push_back({strName, std::move(m_mapKept[strName])});
    m_mapKept.clear();
    m_vKeptOrder.clear();
    return std::exchange(m_vFailures, {});
}

} // namespace nsFTP
