/*
 * Builds the one message a job's user reads at its end from a CJobReport: a sentence on how many
 * items failed, a paragraph on the items a stop left undone, then the left-out text. Paragraphs
 * are joined by a blank line, and empty ones are skipped.
 */
#include "JobReport.h"

#include "JobKind.h"

namespace
{

// The number comes before the noun, which is singular only for exactly one: Count(3, L"item",
// L"items") gives "3 items", and zero takes the plural.
std::wstring Count(std::size_t n, const wchar_t* pszOne, const wchar_t* pszMany)
{
    return std::to_wstring(n) + L" " + (n == 1 ? pszOne : pszMany);
}

void AddParagraph(std::wstring& strText, const std::wstring& strParagraph)
{
    // The separator only ever goes between two non-empty paragraphs, so the text never starts or
    // ends with a blank line.
    if (strParagraph.empty()) return;
    if (!strText.empty()) strText += L"\n\n";
    strText += strParagraph;
}

} // namespace

bool CJobReport::IsEmpty() const
{
    return vFailures.empty() && strLeftOut.empty();
}

std::wstring CJobReport::Text(int nKind) const
{
    const bool fDelete = nKind == JOB_DELETE_REMOTE || nKind == JOB_DELETE_LOCAL;
    const wchar_t* pszDone = fDelete ? L"deleted" : nKind == JOB_UPLOAD ? L"uploaded" : L"downloaded";
    std::wstring strText;
    const std::size_t nFailed = vFailures.size();
    // For a delete with nItems 5 and nFailed 2 this gives "2 of 5 items could not be deleted.";
    // more failures than items fall to the plain count.
    if (nFailed > 0)
    {
        // A delete goes on after a failure, so how many of its items failed says how far it got.
        if (fDelete && nItems == 1 && nFailed == 1)
            strText = L"The item could not be deleted.";
        else if (fDelete && nFailed <= nItems)
            strText = std::to_wstring(nFailed) + L" of " + Count(nItems, L"item", L"items") + L" could not be deleted.";
        else
            strText = Count(nFailed, L"item", L"items") + L" could not be " + pszDone + L".";
    }
    // A cancelled job says nothing of what it did not reach; otherwise a download with nNotReached
    // 3 adds "The download stopped there: 3 more files were not downloaded."
    if (nNotReached > 0 && !fCancelled)
    {
        const wchar_t* pszJob = fDelete ? L"delete" : nKind == JOB_UPLOAD ? L"upload" : L"download";
        AddParagraph(strText, L"The " + std::wstring(pszJob) + L" stopped there: " +
                                  Count(nNotReached, fDelete ? L"more item was" : L"more file was",
                                        fDelete ? L"more items were" : L"more files were") +
                                  L" not " + pszDone + L".");
    }
    AddParagraph(strText, strLeftOut);
    return strText;
}
