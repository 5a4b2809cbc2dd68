#pragma once
// How the find dialog compares a name with the text the user looks for. The C library's wide-character classes
// decide (lower case, space, punctuation), so the rules follow the user's locale as the rest of the program's
// name comparisons do.

#include <string>
#include <string_view>

// What one search looks for; copied when the search starts, so that the controls may change meanwhile.
struct CFindCriteria
{
    std::wstring strText; // already trimmed, never empty
    bool fSubfolders = true;
    bool fMatchCase = false;
    bool fWholeWord = false;
};

// The text without white space at either end (the C library's space class).
std::wstring TrimSearchText(std::wstring_view strText);

// Whether strName contains strText. Without fMatchCase both are compared in lower case. With fWholeWord an
// occurrence counts only between the name's ends, punctuation and spaces; every occurrence is tried, so that
// "catalog log" and "ba-a-a" (for "a-a") match.
bool FindNameMatches(std::wstring_view strName, std::wstring_view strText, bool fMatchCase, bool fWholeWord);

// The same with a text that is already in lower case when fMatchCase is off: a search compares every name of a
// tree with one text.
class CFindMatcher
{
public:
    CFindMatcher(std::wstring_view strText, bool fMatchCase, bool fWholeWord);
    bool Matches(std::wstring_view strName) const;

private:
    std::wstring m_strText;
    bool m_fMatchCase;
    bool m_fWholeWord;
};
