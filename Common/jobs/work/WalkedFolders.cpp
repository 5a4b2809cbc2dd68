#include "WalkedFolders.h"

#include <vector>

bool CWalkedFolders::Knows(const std::wstring& strPath, const std::wstring& strId) const
{
    if (!strId.empty() && m_setIds.count(strId) != 0) return true;
    return !strPath.empty() && m_setPaths.count(Normalised(strPath)) != 0;
}

void CWalkedFolders::Add(const std::wstring& strPath, const std::wstring& strId)
{
    if (!strId.empty()) m_setIds.insert(strId);
    if (!strPath.empty()) m_setPaths.insert(Normalised(strPath));
}

std::vector<std::wstring> CWalkedFolders::NormalisedParts(const std::wstring& strPath)
{
    std::vector<std::wstring> vParts;
    size_t nStart = 0;
    while (nStart <= strPath.size())
    {
        size_t nEnd = strPath.find(L'/', nStart);
        if (nEnd == std::wstring::npos) nEnd = strPath.size();
        std::wstring strPart = strPath.substr(nStart, nEnd - nStart);
        if (strPart == L"..")
        {
            if (!vParts.empty()) vParts.pop_back();
        }
        else if (!strPart.empty() && strPart != L".")
        {
            vParts.push_back(std::move(strPart));
        }
        nStart = nEnd + 1;
    }
    return vParts;
}

std::wstring CWalkedFolders::Normalised(const std::wstring& strPath)
{
    const std::vector<std::wstring> vParts = NormalisedParts(strPath);
    const bool fAbsolute = !strPath.empty() && strPath[0] == L'/';
    std::wstring strResult;
    for (const std::wstring& strPart : vParts)
        strResult += (strResult.empty() && !fAbsolute ? L"" : L"/") + strPart;
    if (strResult.empty() && fAbsolute) strResult = L"/";
    return strResult;
}

bool CWalkedFolders::IsSameOrAbove(const std::wstring& strPath, const std::wstring& strFolder)
{
    const std::wstring strAbove = Normalised(strPath);
    const std::wstring strBelow = Normalised(strFolder);
    if (strAbove.empty() || strBelow.compare(0, strAbove.size(), strAbove) != 0) return false;
    return strBelow.size() == strAbove.size() || strAbove == L"/" || strBelow[strAbove.size()] == L'/';
}
