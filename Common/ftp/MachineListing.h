#pragma once
// Machine listings (MLSD, RFC 3659): one line of facts and a name per entry, in a form meant for programs, with
// exact UTC times. Fills the same records as the LIST parser, so that the rest of the program sees no
// difference.

#include "FTPFileStatus.h"
#include "RecentTexts.h"
#include "Text.h"

#include <array>
#include <string_view>

namespace nsFTP
{

// Reads the lines of one listing, from the bytes as they came: facts are ASCII and are read as bytes, and only the
// name and the owner and group texts are decoded, each on its own, as the charset says. Texts that repeat from line
// to line (permissions, owner, group) are shared between the records it fills. One parser serves one thread.
class CMachineListParser
{
public:
    explicit CMachineListParser(EWireCharset eCharset = EWireCharset::Latin1);

    // One line without its terminator ("type=file;size=280;modify=20240131120000; a.html") into the record, which
    // is cleared first. False for a line that is not a listing entry: malformed, or the folder itself and its parent
    // (cdir, pdir), which LIST never lists by name; status is then left cleared.
    bool Parse(std::string_view strLine, CFTPFileStatus& status);
    bool Parse(std::wstring_view strLine, CFTPFileStatus& status);

private:
    template <class Char> bool ParseLine(const Char* pLine, const Char* pEnd, CFTPFileStatus& status);
    CSharedText MakeText(const char* p, const char* pEnd) const;
    CSharedText MakeText(const wchar_t* p, const wchar_t* pEnd) const;

    bool m_fUtf8;
    CRecentTexts m_attributes, m_owners, m_groups;
};

// One line on its own (Latin-1).
bool ParseMachineListLine(std::wstring_view line, CFTPFileStatus& status);

// The UNIX permission text of a mode ("0755" and a directory give "drwxr-xr-x"); empty when the mode is not
// octal.
std::wstring PermissionText(std::wstring_view mode, wchar_t chKind);

} // namespace nsFTP
