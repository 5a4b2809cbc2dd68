#pragma once
// Local paths as the jobs keep them (wide text, like every path of a transfer list) and as the file system
// takes them (bytes), and the guard that keeps names from a server inside the local folder they go to.

#include <string>
#include <string_view>

// UTF-8 both ways. A byte that is not part of valid UTF-8 becomes U+DC80..U+DCFF and goes back to the same byte,
// so every local name survives the round trip, whatever its encoding.
std::string LocalBytesFromWide(std::wstring_view str);
std::wstring WideFromLocalBytes(std::string_view str);

// Whether a name that a server listed can name a local file inside a folder: not empty, not "." or "..", no
// "/" and no NUL. Anything else could reach outside the folder (a listing is the server's word, and a hostile
// server can name an entry "../../.bashrc" or "/etc/x").
bool IsSafeServerName(std::wstring_view strName);

// The local path of a server entry below a local folder: the folder joined with strRelative, whose parts are
// separated by "/" and must each pass IsSafeServerName. False (and strPath untouched) when a part does not.
// Every local path built from server names goes through here: downloads, the temporary copy of an opened
// remote file, pasted and dragged-out remote entries.
bool JoinLocalPathBelow(const std::wstring& strFolder, const std::wstring& strRelative, std::wstring& strPath);
