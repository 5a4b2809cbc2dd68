#pragma once
// Machine listings (MLSD, RFC 3659): one line of facts and a name per entry, in a form meant for programs, with
// exact UTC times. Fills the same records as the LIST parser, so that the rest of the program sees no
// difference.

#include "FTPFileStatus.h"

#include <string_view>

namespace nsFTP
{

// One MLSD line ("type=file;size=280;modify=20240131120000; a.html") into the record, which is cleared first.
// False for a line that is not a listing entry: malformed, or the folder itself and its parent (cdir, pdir),
// which LIST never lists by name.
bool ParseMachineListLine(std::wstring_view line, CFTPFileStatus& status);

// The UNIX permission text of a mode ("0755" and a directory give "drwxr-xr-x"); empty when the mode is not
// octal.
std::wstring PermissionText(std::wstring_view mode, wchar_t chKind);

} // namespace nsFTP
