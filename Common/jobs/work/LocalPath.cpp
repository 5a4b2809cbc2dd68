/*
 * Converts paths between the jobs' wide text and the file system's bytes through the engine's
 * UTF-8 codec. It also joins a server-given relative path below a local folder only after every
 * "/"-separated part passes IsSafeServerName.
 */
#include "LocalPath.h"

#include "ftp/Text.h"
#include "ftp/TextHelpers.h"

std::string LocalBytesFromWide(std::wstring_view str)
{
    std::optional<std::string> strBytes = nsFTP::Utf8FromWide(str);
    return strBytes ? std::move(*strBytes) : std::string();
}

std::wstring WideFromLocalBytes(std::string_view str)
{
    return nsFTP::WideFromUtf8(str);
}

bool JoinLocalPathBelow(const std::wstring& strFolder, const std::wstring& strRelative, std::wstring& strPath)
{
    const std::wstring_view strRest(strRelative);
    size_t nStart = 0;
    for (;;)
    {
        // For "a/b/c.txt" the parts "a", "b" and "c.txt" are checked in turn. An empty part, as in
        // "a//b", is checked as well, and any part that fails leaves strPath untouched.
        const size_t nSlash = strRest.find(L'/', nStart);
        const std::wstring_view strPart =
            strRest.substr(nStart, nSlash == std::wstring_view::npos ? std::wstring_view::npos : nSlash - nStart);
        if (!IsSafeServerName(strPart)) return false;
        if (nSlash == std::wstring_view::npos) break;
        nStart = nSlash + 1;
    }
    strPath = JoinLocalPath(strFolder, strRelative);
    return true;
}
