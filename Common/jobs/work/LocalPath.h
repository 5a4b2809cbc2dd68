#pragma once
// Local paths as the jobs keep them (wide text, like every path of a transfer list) and as the file system
// takes them (bytes), and the guard that keeps names from a server inside the local folder they go to.

#include "ftp/TextHelpers.h"

#include <string>
#include <string_view>

// The engine's codec (ftp/Text.h): UTF-8 both ways, and a byte that is not part of valid UTF-8 becomes its
// escape and goes back to the same byte, so that every local name survives the round trip and a name goes from
// the server to a local file and back byte for byte. A path that cannot be encoded (a lone surrogate from
// typed text) gives the empty path, which names no file.
std::string LocalBytesFromWide(std::wstring_view str);
std::wstring WideFromLocalBytes(std::string_view str);

// IsSafeServerName (ftp/TextHelpers.h) tells whether a name that a server listed can name a local file inside a
// folder.

// The local path of a server entry below a local folder: the folder joined with strRelative, whose parts are
// separated by "/" and must each pass IsSafeServerName. False (and strPath untouched) when a part does not.
// Every local path built from server names goes through here: downloads, the temporary copy of an opened
// remote file, pasted and dragged-out remote entries.
bool JoinLocalPathBelow(const std::wstring& strFolder, const std::wstring& strRelative, std::wstring& strPath);
