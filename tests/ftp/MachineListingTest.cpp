// MLSD lines into the records that LIST lines fill.

#include "ftp/MachineListing.h"

#include <gtest/gtest.h>

using nsFTP::CFTPFileStatus;
using nsFTP::ParseMachineListLine;

namespace
{

TEST(MachineListing, FactsFillTheRecord)
{
    struct
    {
        const wchar_t* szLine;
        const wchar_t* szName;
        bool fDirectory;
        bool fFile;
        std::int64_t nSize; // -2: size unknown
        std::int64_t tModified;
        const wchar_t* szAttributes;
        const wchar_t* szOwner;
    } const kCases[] = {
        {L"type=file;size=280;modify=19700102000000;UNIX.mode=0644;UNIX.owner=ann; a.html", L"a.html", false, true, 280,
         86400, L"-rw-r--r--", L"ann"},
        // Fact names in any case; fractions of seconds dropped; the uid when there is no owner name.
        {L"Type=dir;Modify=20240131123456.5;unix.mode=755;unix.uid=1000; pub", L"pub", true, false, -2, 1706704496,
         L"drwxr-xr-x", L"1000"},
        // A name with spaces and semicolons, taken from the first space on.
        {L"type=file;size=0; my; file .txt", L"my; file .txt", false, true, 0, 0, L"", L""},
        {L"type=OS.unix=slink:/etc/target;UNIX.mode=0777; link", L"link -> /etc/target", true, true, -2, 0,
         L"lrwxrwxrwx", L""},
        {L"type=OS.unix=symlink; link", L"link", true, true, -2, 0, L"l?????????", L""},
        // Set-user-ID, set-group-ID and sticky as ls shows them.
        {L"type=dir;UNIX.mode=1777; tmp", L"tmp", true, false, -2, 0, L"drwxrwxrwt", L""},
        {L"type=file;UNIX.mode=6711; su", L"su", false, true, -2, 0, L"-rws--s--x", L""},
        // The mode as Python prints octal numbers (pyftpdlib).
        {L"type=file;unix.mode=0o644;unix.uid=0; py", L"py", false, true, -2, 0, L"-rw-r--r--", L"0"},
        // A date out of range leaves the entry without one.
        {L"type=file;modify=20241331000000; odd", L"odd", false, true, -2, 0, L"", L""},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(std::string(c.szLine, c.szLine + wcslen(c.szLine)));
        CFTPFileStatus status;
        ASSERT_TRUE(ParseMachineListLine(c.szLine, status));
        EXPECT_EQ(status.m_strName, c.szName);
        EXPECT_EQ(status.m_fIsDirectory, c.fDirectory);
        EXPECT_EQ(status.m_fIsFile, c.fFile);
        EXPECT_EQ(status.m_nSizeKnown, c.nSize == -2 ? 0 : 1);
        if (c.nSize != -2)
        {
            EXPECT_EQ(status.m_nSize, c.nSize);
        }
        EXPECT_EQ(status.m_tModified, c.tModified);
        EXPECT_EQ(status.m_strAttributes, c.szAttributes);
        EXPECT_EQ(status.m_strOwner, c.szOwner);
    }
}

TEST(MachineListing, LinesThatAreNoEntriesAreLeftOut)
{
    for (const wchar_t* szLine :
         {L"type=cdir;modify=20240101000000; /pub", L"type=pdir; ..", L"no facts at all", L" name without facts",
          L"type=file;size=3;", L"type=file;size=3", L"", L"type=file; "})
    {
        CFTPFileStatus status;
        EXPECT_FALSE(ParseMachineListLine(szLine, status)) << std::string(szLine, szLine + wcslen(szLine));
    }
}

} // namespace
