// MLSD lines into the records that LIST lines fill.

#include "ftp/MachineListing.h"

#include <gtest/gtest.h>

using nsFTP::CFTPFileStatus;
using nsFTP::CMachineListParser;
using nsFTP::EWireCharset;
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
        // The listing reads the bytes as they came: the same record.
        const std::string strBytes(c.szLine, c.szLine + wcslen(c.szLine));
        CFTPFileStatus fromBytes;
        EXPECT_TRUE(CMachineListParser().Parse(std::string_view(strBytes), fromBytes));
        EXPECT_EQ(fromBytes, status);
    }
}

// Each text of a line is decoded on its own: a name in UTF-8 beside an owner in Latin-1, a link and its target.
TEST(MachineListing, BytesAreDecodedTextByText)
{
    struct
    {
        EWireCharset eCharset;
        const char* szLine;
        const wchar_t* szName;
        const wchar_t* szOwner;
        const wchar_t* szGroup;
    } const kCases[] = {
        {EWireCharset::Utf8, "type=file;UNIX.owner=J\xF6rg;UNIX.group=staff; Caf\xC3\xA9.txt", L"Caf\u00E9.txt",
         L"J\uF7F6rg", L"staff"},
        {EWireCharset::Utf8, "type=file;UNIX.owner=J\xC3\xB6rg; Caf\xE9.txt", L"Caf\uF7E9.txt", L"J\u00F6rg", L""},
        {EWireCharset::Utf8, "type=OS.unix=slink:/t\xE9st;UNIX.mode=0777; l\xC3\xA9", L"l\u00E9 -> /t\uF7E9st", L"",
         L""},
        {EWireCharset::Latin1, "type=file;UNIX.owner=J\xF6rg;UNIX.gid=100; Caf\xE9", L"Caf\u00E9", L"J\u00F6rg",
         L"100"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.szLine);
        CFTPFileStatus status;
        ASSERT_TRUE(CMachineListParser(c.eCharset).Parse(std::string_view(c.szLine), status));
        EXPECT_EQ(status.m_strName, c.szName);
        EXPECT_EQ(status.m_strOwner, c.szOwner);
        EXPECT_EQ(status.m_strGroup, c.szGroup);
    }
}

// The server's own name for an entry, for servers asked to send it (OPTS MLST ...unique;).
TEST(MachineListing, UniqueFactIsCarried)
{
    CFTPFileStatus status;
    ASSERT_TRUE(CMachineListParser().Parse(std::string_view("type=dir;unique=803U1C;perm=flcdmpe; pub"), status));
    EXPECT_EQ(status.m_nIdKnown, 1);
    EXPECT_EQ(status.m_strId, L"803U1C");
    EXPECT_TRUE(status.m_fIsDirectory);
    ASSERT_TRUE(CMachineListParser().Parse(std::string_view("type=file;size=1; a"), status));
    EXPECT_EQ(status.m_nIdKnown, 0);
    EXPECT_TRUE(status.m_strId.empty());
}

TEST(MachineListing, LinesThatAreNoEntriesAreLeftOut)
{
    for (const wchar_t* szLine :
         {L"type=cdir;modify=20240101000000; /pub", L"type=pdir; ..", L"no facts at all", L" name without facts",
          L"type=file;size=3;", L"type=file;size=3", L"", L"type=file; "})
    {
        CFTPFileStatus status;
        EXPECT_FALSE(ParseMachineListLine(szLine, status)) << std::string(szLine, szLine + wcslen(szLine));
        EXPECT_EQ(status, CFTPFileStatus());
    }
}

} // namespace
