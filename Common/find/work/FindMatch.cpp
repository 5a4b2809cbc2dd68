/*
 * Decides whether a name contains the search text. The matcher lowers its text once, when it is
 * made; each Matches call then lowers only the name and tries every occurrence, checking the word
 * edges when whole words are asked for. FindNameMatches makes a matcher for a single comparison.
 */
#include "FindMatch.h"

#include <cwctype>

namespace
{

// Punctuation or white space by the C library's classes; anything else counts as part of a word.
bool IsWordEdge(wchar_t ch)
{
    const auto c = static_cast<wint_t>(ch);
    return std::iswpunct(c) || std::iswspace(c);
}

std::wstring Lower(std::wstring_view str)
{
    std::wstring strLower(str);
    for (wchar_t& ch : strLower)
        ch = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(ch)));
    return strLower;
}

} // namespace

std::wstring TrimSearchText(std::wstring_view strText)
{
    size_t nStart = 0;
    while (nStart < strText.size() && std::iswspace(static_cast<wint_t>(strText[nStart])))
        ++nStart;
    size_t nEnd = strText.size();
    while (nEnd > nStart && std::iswspace(static_cast<wint_t>(strText[nEnd - 1])))
        --nEnd;
    return std::wstring(strText.substr(nStart, nEnd - nStart));
}

CFindMatcher::CFindMatcher(std::wstring_view strText, bool fMatchCase, bool fWholeWord)
    : m_strText(fMatchCase ? std::wstring(strText) : Lower(strText)), m_fMatchCase(fMatchCase), m_fWholeWord(fWholeWord)
{
}

bool CFindMatcher::Matches(std::wstring_view strName) const
{
    // An empty text matches no name at all, rather than every name.
    if (m_strText.empty()) return false;
    std::wstring strLower;
    if (!m_fMatchCase)
    {
        strLower = Lower(strName);
        strName = strLower;
    }
    const std::wstring_view strText(m_strText);
    // With whole words, "log" in "catalog log" is found first at 4, after 'a', which fails; the
    // next try from 5 finds 8, after a space and ending at the name's end, which matches.
    for (size_t nPos = strName.find(strText); nPos != std::wstring_view::npos; nPos = strName.find(strText, nPos + 1))
    {
        if (!m_fWholeWord) return true;
        const size_t nEnd = nPos + strText.size();
        if ((nPos == 0 || IsWordEdge(strName[nPos - 1])) && (nEnd == strName.size() || IsWordEdge(strName[nEnd])))
            return true;
        // The next try starts one character on, not after this occurrence: one that overlaps it may count.
    }
    return false;
}

bool FindNameMatches(std::wstring_view strName, std::wstring_view strText, bool fMatchCase, bool fWholeWord)
{
    return CFindMatcher(strText, fMatchCase, fWholeWord).Matches(strName);
}
