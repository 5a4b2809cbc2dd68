/*
 * Runs CRegistry's static calls against a real settings file that CTempRegistry sets up, while
 * CReportRecorder collects the errors that get reported. The tests cover case-insensitive names
 * and key paths, exact round trips of typed values, bounded queries, value order, refused paths,
 * file modes and the file location taken from the environment. They also cover writers that run at
 * the same time, writers that are killed, broken or planted files, unsafe permissions, and changes
 * made from outside. Several tests fork children through StartChild, WaitChild or RunInChild, so
 * that locking, crashes and resource limits hit a separate process while the parent checks the
 * file afterwards.
 */
#include "platform/Registry.h"

#include "helpers/TempRegistry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <filesystem>
#include <functional>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Key path used by most tests; other spellings of it show that key lookups ignore case.
const std::wstring kKey = L"SOFTWARE\\Ravelin FTPClient\\Sites";

// Narrows each int to one byte, so byte lists can be written as plain literals such as 0xFF.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> list)
{
    std::vector<std::uint8_t> v;
    for (int n : list)
        v.push_back(static_cast<std::uint8_t>(n));
    return v;
}

// Returns the permission bits together with the setuid, setgid and sticky bits. A failed stat
// records a test failure and returns 0 from the zeroed struct.
unsigned ModeOf(const std::string& strPath)
{
    struct stat st
    {
    };
    EXPECT_EQ(::stat(strPath.c_str(), &st), 0) << strPath;
    return st.st_mode & 07777;
}

// Widens byte by byte, which is correct for ASCII only.
std::wstring Wide(const std::string& str)
{
    return std::wstring(str.begin(), str.end()); // the test paths are ASCII
}

// Replaces each non-ASCII character with '?' so that wide error text can be printed in failure
// messages.
std::string Narrow(const std::wstring& str)
{
    std::string strOut;
    for (wchar_t ch : str)
        strOut += ch < 0x80 ? static_cast<char>(ch) : '?';
    return strOut;
}

// Runs fn in a child process, which ends with 0 when fn returned true.
pid_t StartChild(const std::function<bool()>& fn)
{
    // The child runs fn and leaves through _exit, which skips atexit handlers and stdio flushing
    // for the state it copied from the parent.
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(fn() ? 0 : 1);
    return pid;
}

// The child's exit code; -1 when it did not end in time (it is killed then) or died of a signal.
int WaitChild(pid_t pid, std::chrono::seconds timeout = std::chrono::seconds(60))
{
    // Polls every 5 ms with WNOHANG until the deadline. A child that is still running then is
    // killed and reaped, so no zombie is left behind.
    const auto tEnd = std::chrono::steady_clock::now() + timeout;
    int nStatus = 0;
    while (::waitpid(pid, &nStatus, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > tEnd)
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &nStatus, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A death by signal also gives -1, so a killed child and a timeout look the same to the
    // caller.
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

class RegistryTest : public ::testing::Test
{
protected:
    // Built before each test and destroyed after it. Tests reach the settings file through
    // m_registry and the reported errors through m_recorder.
    CTempRegistry m_registry;
    CReportRecorder m_recorder;
};

TEST_F(RegistryTest, NamesAndKeyPathsIgnoreLetterCaseAndKeepTheLatestSpelling)
{
    // The second call replaces the first under the new spelling. The non-ASCII pair Ärger and
    // äRGER is also treated as one name.
    ASSERT_TRUE(CRegistry::SetDword(kKey, L"Home", 1));
    ASSERT_TRUE(CRegistry::SetDword(kKey, L"HOME", 2));
    ASSERT_TRUE(CRegistry::SetDword(L"software\\RAVELIN ftpclient\\sites", L"Ärger", 3));
    ASSERT_TRUE(CRegistry::SetDword(kKey, L"äRGER", 4));

    EXPECT_EQ(CRegistry::EnumValueNames(kKey), (std::vector<std::wstring>{L"HOME", L"äRGER"}));
    EXPECT_EQ(CRegistry::QueryDword(kKey, L"home"), 2u);
    EXPECT_EQ(CRegistry::QueryDword(L"Software\\Ravelin FTPClient\\SITES", L"ÄRGER"), 4u);
    EXPECT_TRUE(CRegistry::KeyExists(L"SOFTWARE\\RAVELIN FTPCLIENT\\SITES"));
    // Only keys that were written exist; their parent path does not become a key of its own.
    EXPECT_FALSE(CRegistry::KeyExists(L"SOFTWARE\\Ravelin FTPClient"));
    // The key keeps the spelling it was created with.
    EXPECT_NE(m_registry.ReadText().find("[SOFTWARE\\Ravelin FTPClient\\Sites]\n"), std::string::npos);
}

TEST_F(RegistryTest, EmptyNameIsTheDefaultValueAndDiffersFromAt)
{
    // The empty name is the default value, which the file writes as @. A value really named "@"
    // stays separate, so both can be written and deleted on their own.
    ASSERT_TRUE(CRegistry::SetDword(kKey, L"", 7));
    ASSERT_TRUE(CRegistry::SetDword(kKey, L"@", 8));

    EXPECT_EQ(CRegistry::EnumValueNames(kKey), (std::vector<std::wstring>{L"", L"@"}));
    EXPECT_EQ(CRegistry::QueryDword(kKey, L""), 7u);
    EXPECT_EQ(CRegistry::QueryDword(kKey, L"@"), 8u);
    ASSERT_TRUE(CRegistry::DeleteValue(kKey, L""));
    EXPECT_EQ(CRegistry::EnumValueNames(kKey), (std::vector<std::wstring>{L"@"}));
}

TEST_F(RegistryTest, ValuesKeepTypeBytesAndNameThroughTheFile)
{
    const std::vector<std::uint8_t> vSzFull = Bytes(
        {'a', 0, '"', 0, '\\', 0, '\n', 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0}); // a " \ LF é U+1F600, terminated
    const struct
    {
        std::wstring strName;
        CRegValue value;
    } kCases[] = {
        {L"plain", {REG_BINARY, Bytes({0x00, 0x01, 0x7F, 0x80, 0xFF})}},
        {L"with \"quotes\" and \\", {REG_BINARY, {}}},
        {L"new\nline\ttab\x01", {REG_DWORD, Bytes({0x2A, 0, 0, 0x80})}},
        {L"short dword", {REG_DWORD, Bytes({1, 2, 3})}},
        {L"émoji 😀 = [x]", {REG_SZ, vSzFull}},
        {L"; not a comment", {REG_SZ, Bytes({'a', 0})}},                 // no terminator
        {L"lone \xD800 surrogate", {REG_SZ, Bytes({0x00, 0xD8, 0, 0})}}, // lone surrogate in name and text
        {L"zero inside", {REG_SZ, Bytes({'a', 0, 0, 0, 'b', 0, 0, 0})}},
        {L"odd size", {REG_SZ, Bytes({'a', 0, 0})}},
        {L"multi string", {7, Bytes({'a', 0, 0, 0, 0, 0})}},
        {L"largest type", {0xFFFFFFFF, Bytes({1})}},
    };
    // All values are written before any is read back, so each one has to survive the rewrites
    // caused by the others.
    for (const auto& c : kCases)
        ASSERT_TRUE(CRegistry::SetValue(kKey, c.strName, c.value.nType, c.value.vData));

    std::vector<std::wstring> vExpectedNames;
    for (const auto& c : kCases)
    {
        vExpectedNames.push_back(c.strName);
        // Types and bytes come back exactly, even for data that does not fit its type, such as a
        // three-byte dword, an odd-sized string or a type number of 7.
        EXPECT_EQ(CRegistry::QueryValue(kKey, c.strName), c.value);
    }
    EXPECT_EQ(CRegistry::EnumValueNames(kKey), vExpectedNames);
    // The string query drops the terminator and decodes the UTF-16 text, surrogate pair included.
    EXPECT_EQ(CRegistry::QueryString(kKey, L"émoji 😀 = [x]"), L"a\"\\\né😀");
    // Typed queries give nullopt when the type or size does not fit: binary data is not a string,
    // and three bytes are not a dword.
    EXPECT_EQ(CRegistry::QueryString(kKey, L"plain"), std::nullopt);
    EXPECT_EQ(CRegistry::QueryDword(kKey, L"short dword"), std::nullopt);
    EXPECT_TRUE(m_recorder.Errors().empty());
}

TEST_F(RegistryTest, BoundedQueryCopiesAtMostTheBufferAndTellsTheFullSize)
{
    const std::vector<std::uint8_t> vData = Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    ASSERT_TRUE(CRegistry::SetValue(kKey, L"Ten", REG_BINARY, vData));

    std::vector<std::uint8_t> vSmall(4, 0xEE);
    // Trace: the full size is 10 and the buffer holds 4, so nCopied is 4 and only bytes 1 to 4
    // arrive. The name matches despite its case.
    auto info = CRegistry::QueryValue(kKey, L"ten", vSmall);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->nType, REG_BINARY);
    EXPECT_EQ(info->nFullSize, 10u);
    EXPECT_EQ(info->nCopied, 4u);
    EXPECT_EQ(vSmall, Bytes({1, 2, 3, 4}));

    std::vector<std::uint8_t> vLarge(16, 0xEE);
    info = CRegistry::QueryValue(kKey, L"Ten", vLarge);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->nCopied, 10u);
    EXPECT_TRUE(std::equal(vData.begin(), vData.end(), vLarge.begin()));
    // The byte after the 10 copied ones keeps its 0xEE, so nothing is written past the data.
    EXPECT_EQ(vLarge[10], 0xEE);

    // A missing name or a missing key both give an empty result.
    EXPECT_FALSE(CRegistry::QueryValue(kKey, L"Eleven", vLarge));
    EXPECT_FALSE(CRegistry::QueryValue(L"SOFTWARE\\Missing", L"Ten", vLarge));
}

TEST_F(RegistryTest, DeletingAMissingValueIsNoError)
{
    // Deleting from a key that does not exist, before any file exists, counts as success.
    EXPECT_TRUE(CRegistry::DeleteValue(L"SOFTWARE\\Missing", L"x")); // no file yet
    ASSERT_TRUE(CRegistry::SetDword(kKey, L"Keep", 1));
    ASSERT_TRUE(CRegistry::SetDword(kKey, L"Gone", 2));
    EXPECT_TRUE(CRegistry::DeleteValue(kKey, L"GONE"));
    // "GONE" already removed "Gone", and repeating the delete finds nothing yet still succeeds.
    EXPECT_TRUE(CRegistry::DeleteValue(kKey, L"Gone"));
    EXPECT_TRUE(CRegistry::DeleteValue(kKey, L"Never"));
    EXPECT_EQ(CRegistry::EnumValueNames(kKey), (std::vector<std::wstring>{L"Keep"}));
    // Removing a key's last value does not remove the key.
    EXPECT_TRUE(CRegistry::KeyExists(kKey)); // an emptied key stays
    ASSERT_TRUE(CRegistry::DeleteValue(kKey, L"keep"));
    EXPECT_TRUE(CRegistry::KeyExists(kKey));
    EXPECT_TRUE(CRegistry::EnumValueNames(kKey).empty());
}

TEST_F(RegistryTest, EnumerationFollowsCreationOrder)
{
    // Trace: c, a, B are added; "A" replaces a in place, giving c, A, B. Deleting c leaves A, B,
    // and adding c again puts it last: A, B, c.
    for (const wchar_t* pszName : {L"c", L"a", L"B"})
        ASSERT_TRUE(CRegistry::SetDword(kKey, pszName, 1));
    ASSERT_TRUE(CRegistry::SetDword(kKey, L"A", 2)); // replacing keeps the place
    ASSERT_TRUE(CRegistry::DeleteValue(kKey, L"c"));
    ASSERT_TRUE(CRegistry::SetDword(kKey, L"c", 3)); // written anew: goes last
    const std::vector<std::wstring> vExpected{L"A", L"B", L"c"};
    EXPECT_EQ(CRegistry::EnumValueNames(kKey), vExpected);

    // Another process reading the same file sees the same order.
    const pid_t pid = StartChild([&] { return CRegistry::EnumValueNames(kKey) == vExpected; });
    EXPECT_EQ(WaitChild(pid), 0);
}

TEST_F(RegistryTest, InvalidKeyPathsAreRefusedAndWriteNothing)
{
    // Refused paths: empty, a leading backslash, a trailing backslash, an empty part between two
    // backslashes, and control characters (newline and character 0x7F).
    for (const std::wstring& strKey : {std::wstring(), std::wstring(L"\\SOFTWARE"), std::wstring(L"SOFTWARE\\"),
                                       std::wstring(L"A\\\\B"), std::wstring(L"A\nB"), std::wstring(L"A\\B\x7F")})
    {
        EXPECT_FALSE(CRegistry::CreateKey(strKey));
        EXPECT_FALSE(CRegistry::SetDword(strKey, L"x", 1));
        EXPECT_FALSE(CRegistry::QueryValue(strKey, L"x"));
    }
    // 0x110000 lies just past the last Unicode code point, so a name holding it is refused.
    EXPECT_FALSE(CRegistry::SetDword(kKey, std::wstring(1, static_cast<wchar_t>(0x110000)), 1));
    // None of the refused calls created the file.
    EXPECT_FALSE(std::filesystem::exists(m_registry.File()));
}

TEST_F(RegistryTest, FileIsReadableTextAndPrivate)
{
    // The file goes into folders that do not exist yet, so the write has to create new and
    // new/sub.
    m_registry.UseFile(m_registry.Folder() + "/new/sub/registry");
    // With umask 0, modes taken from default permissions would come out wider than 0600 and 0700,
    // and the checks below would fail.
    const mode_t nOldMask = ::umask(0); // the modes must not depend on the umask
    ASSERT_TRUE(CRegistry::SetValue(kKey, L"Home", REG_BINARY, Bytes({0x01, 0xAB})));
    ASSERT_TRUE(CRegistry::SetDword(kKey, L"", 42));
    ASSERT_TRUE(CRegistry::SetString(L"SOFTWARE\\Ravelin FTPClient\\Layout", L"Say \"hi\"", L"a\\b\nc\x01"));
    ::umask(nOldMask);

    EXPECT_EQ(ModeOf(m_registry.File()), 0600u);
    EXPECT_EQ(ModeOf(m_registry.File() + ".lock"), 0600u);
    EXPECT_EQ(ModeOf(m_registry.Folder() + "/new/sub"), 0700u);
    EXPECT_EQ(ModeOf(m_registry.Folder() + "/new"), 0700u);

    // Searched with find, because the header comment comes before the first section.
    const std::string strText = m_registry.ReadText();
    EXPECT_NE(strText.find("\n[SOFTWARE\\Ravelin FTPClient\\Sites]\n"
                           "\"Home\"=hex:01,ab\n"
                           "@=dword:0000002a\n"
                           "\n[SOFTWARE\\Ravelin FTPClient\\Layout]\n"
                           "\"Say \\\"hi\\\"\"=\"a\\\\b\\nc\\u0001\"\n"),
              std::string::npos)
        << strText;
}

TEST_F(RegistryTest, FileNameFollowsTheEnvironment)
{
    // Order matters: an explicit file override, then the config home, then HOME as the fallback.
    // vSaved keeps the old values because the environment is shared by the whole process.
    const char* kNames[] = {"RAVELIN_REGISTRY_FILE", "XDG_CONFIG_HOME", "HOME"};
    std::vector<std::optional<std::string>> vSaved;
    for (const char* pszName : kNames)
        vSaved.push_back(std::getenv(pszName) ? std::optional<std::string>(std::getenv(pszName)) : std::nullopt);

    const std::string strHome = m_registry.Folder() + "/home";
    const struct
    {
        const char* pszOverride;
        const char* pszConfig;
        std::string strExpected;
    } kCases[] = {
        {"/x/settings.reg", "/cfg", "/x/settings.reg"},
        {"", "/cfg", "/cfg/Ravelin FTPClient/registry"},
        {nullptr, nullptr, strHome + "/.config/Ravelin FTPClient/registry"},
        {nullptr, "", strHome + "/.config/Ravelin FTPClient/registry"},
        {nullptr, "relative/cfg", strHome + "/.config/Ravelin FTPClient/registry"},
    };
    ::setenv("HOME", strHome.c_str(), 1);
    // Trace of the cases: a non-empty override is used as it is. An empty override falls through
    // to the config home plus the program's folder and "registry". An unset, empty or relative
    // config home falls back to HOME/.config.
    for (const auto& c : kCases)
    {
        c.pszOverride ? ::setenv(kNames[0], c.pszOverride, 1) : ::unsetenv(kNames[0]);
        c.pszConfig ? ::setenv(kNames[1], c.pszConfig, 1) : ::unsetenv(kNames[1]);
        EXPECT_EQ(CRegistry::GetFilePath(), c.strExpected);
    }

    // The default place is created private on first write.
    ::unsetenv(kNames[0]);
    ::unsetenv(kNames[1]);
    // The first write to the default place creates the program's folder as 0700 and the file as
    // 0600.
    EXPECT_TRUE(CRegistry::SetDword(kKey, L"x", 1));
    EXPECT_EQ(ModeOf(strHome + "/.config/Ravelin FTPClient"), 0700u);
    EXPECT_EQ(ModeOf(strHome + "/.config/Ravelin FTPClient/registry"), 0600u);

    // Restores or removes each variable as it was before. EXPECT failures do not return early, so
    // this line always runs.
    for (std::size_t i = 0; i < vSaved.size(); ++i)
        vSaved[i] ? ::setenv(kNames[i], vSaved[i]->c_str(), 1) : ::unsetenv(kNames[i]);
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing)
{
    // Two children each write 50 distinct names at the same time.
    constexpr int kValuesPerProcess = 50;
    std::vector<pid_t> vChildren;
    for (int nChild = 0; nChild < 2; ++nChild)
        vChildren.push_back(StartChild(
            [nChild]
            {
                for (int i = 0; i < kValuesPerProcess; ++i)
                    if (!CRegistry::SetDword(kKey, L"P" + std::to_wstring(nChild) + L"-" + std::to_wstring(i),
                                             static_cast<std::uint32_t>(nChild * 1000 + i)))
                        return false;
                return true;
            }));
    for (pid_t pid : vChildren)
        EXPECT_EQ(WaitChild(pid), 0);

    // All 100 names must be there with their values. A save based on a stale read of the file
    // would drop the other child's names.
    EXPECT_EQ(CRegistry::EnumValueNames(kKey).size(), 2u * kValuesPerProcess);
    for (int nChild = 0; nChild < 2; ++nChild)
        for (int i = 0; i < kValuesPerProcess; ++i)
            EXPECT_EQ(CRegistry::QueryDword(kKey, L"P" + std::to_wstring(nChild) + L"-" + std::to_wstring(i)),
                      static_cast<std::uint32_t>(nChild * 1000 + i));
    EXPECT_TRUE(m_recorder.Errors().empty());
}

TEST_F(RegistryTest, AWriterKilledWhileSavingLeavesTheEarlierFile)
{
    // A 1 MiB value makes every save slow, so the kill is likely to land in the middle of one.
    constexpr std::size_t kBigSize = 1024 * 1024;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(CRegistry::SetDword(kKey, L"Keep" + std::to_wstring(i), static_cast<std::uint32_t>(i)));

    for (int nRound = 0; nRound < 10; ++nRound)
    {
        const pid_t pid = StartChild(
            []
            {
                // Saves a large value over and over until killed; stops by itself after a while.
                const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                for (int n = 0; std::chrono::steady_clock::now() < tEnd; ++n)
                    CRegistry::SetValue(kKey, L"Big", REG_BINARY,
                                        std::vector<std::uint8_t>(kBigSize, static_cast<std::uint8_t>(n)));
                return true;
            });
        // The delay grows from 20 ms to 155 ms (20 + 15 × 9) over the ten rounds, so kills land at
        // different points of a save.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 15 * nRound));
        ::kill(pid, SIGKILL);
        EXPECT_EQ(WaitChild(pid), -1);

        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(CRegistry::QueryDword(kKey, L"Keep" + std::to_wstring(i)), static_cast<std::uint32_t>(i));
        // "Big" is either absent or the complete value from one save, with all bytes equal; a mix
        // of two saves would fail the count.
        if (const auto big = CRegistry::QueryValue(kKey, L"Big"))
        {
            ASSERT_EQ(big->vData.size(), kBigSize);
            EXPECT_EQ(std::count(big->vData.begin(), big->vData.end(), big->vData[0]),
                      static_cast<std::ptrdiff_t>(kBigSize));
        }
        // A write right after the kill succeeds, so the killed writer left no lock held.
        EXPECT_TRUE(CRegistry::SetDword(kKey, L"After", static_cast<std::uint32_t>(nRound)));
    }
    EXPECT_TRUE(m_recorder.Errors().empty());
}

TEST_F(RegistryTest, AWriterDyingInsideItsWriteLeavesTheEarlierFile)
{
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(CRegistry::SetDword(kKey, L"Keep" + std::to_wstring(i), static_cast<std::uint32_t>(i)));
    const std::string strBefore = m_registry.ReadText();

    // The file size limit makes the kernel stop the child (SIGXFSZ) halfway through writing the new file.
    const pid_t pid = StartChild(
        [&]
        {
            // Core dumps are turned off so that the SIGXFSZ death does not write a core file.
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            // The limit is the old file's size plus 4096 bytes. The text of the 64 KiB value is
            // larger than that, so the new file is cut off partway.
            const rlimit fileSize{strBefore.size() + 4096, strBefore.size() + 4096};
            ::setrlimit(RLIMIT_FSIZE, &fileSize);
            return CRegistry::SetValue(kKey, L"Big", REG_BINARY, std::vector<std::uint8_t>(64 * 1024, 0x5A));
        });
    // The child was stopped by the signal, so WaitChild gives -1 rather than 0.
    EXPECT_NE(WaitChild(pid), 0);

    // The file is byte for byte unchanged, and the value that was half written is absent.
    EXPECT_EQ(m_registry.ReadText(), strBefore);
    EXPECT_FALSE(CRegistry::QueryValue(kKey, L"Big"));
    ASSERT_TRUE(CRegistry::SetDword(kKey, L"After", 1)); // the lock died with the writer
    // Six names: the five Keep values plus After.
    EXPECT_EQ(CRegistry::EnumValueNames(kKey).size(), 6u);
    EXPECT_TRUE(m_recorder.Errors().empty());
}

TEST_F(RegistryTest, LeftoverTemporaryFileIsHarmless)
{
    ASSERT_TRUE(CRegistry::SetDword(kKey, L"Keep", 1));
    {
        // A half-written temporary file is left next to the settings file.
        std::ofstream temp(m_registry.File() + ".tmp", std::ios::binary);
        temp << "[SOFTWARE\\Ravelin FTPClient\\Sites]\n\"Half\"=hex:01,0"; // a writer died here
    }
    // Reads use the settings file only, and a later write replaces the leftover without taking
    // anything from it.
    EXPECT_EQ(CRegistry::QueryDword(kKey, L"Keep"), 1u);
    EXPECT_FALSE(CRegistry::QueryValue(kKey, L"Half"));
    ASSERT_TRUE(CRegistry::SetDword(kKey, L"Next", 2));
    EXPECT_EQ(CRegistry::EnumValueNames(kKey), (std::vector<std::wstring>{L"Keep", L"Next"}));
    EXPECT_EQ(ModeOf(m_registry.File()), 0600u);
}

TEST_F(RegistryTest, RegeditExportWithWrappedHexLoads)
{
    // An exported-registry text with a byte-order mark, a version header line, CRLF line ends and
    // a hex list continued across lines by a trailing backslash. All of it loads without a report.
    m_registry.WriteText("\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
                         "\r\n"
                         "[SOFTWARE\\Ravelin FTPClient\\Sites]\r\n"
                         "\"Wrapped\"=hex:01,02,\\\r\n"
                         "  03,04\r\n"
                         "\"Sz\"=\"text\"\r\n");
    EXPECT_EQ(CRegistry::QueryValue(kKey, L"Wrapped"), (CRegValue{REG_BINARY, Bytes({1, 2, 3, 4})}));
    EXPECT_EQ(CRegistry::QueryString(kKey, L"Sz"), L"text");
    EXPECT_TRUE(m_recorder.Errors().empty());
}

TEST_F(RegistryTest, BrokenFileIsCopiedReportedOnceAndReadAsFarAsPossible)
{
    // Readable lines: Good, Good2 and Good3 under the Other key. The orphans, the garbage, the bad
    // hex, the bad quoting, the bad escape, the bad UTF-8, the "=-" deletion and the unclosed
    // section are all dropped.
    const std::string strBroken = "; hand-edited\n"
                                  "\"Orphan before any key\"=dword:00000001\n"
                                  "[SOFTWARE\\Ravelin FTPClient\\Sites]\n"
                                  "\"Good\"=dword:00000001\n"
                                  "this line is garbage\n"
                                  "\"BadHex\"=hex:zz\n"
                                  "\"Unterminated=dword:1\n"
                                  "\"Bad escape \\q\"=dword:2\n"
                                  "\"Bad\xC3\x28utf8\"=dword:3\n"
                                  "\"Deleted\"=-\n"
                                  "\"Good2\"=\"text\"\n"
                                  "[Unclosed section\n"
                                  "\"Orphan\"=dword:00000004\n"
                                  "[SOFTWARE\\Other]\n"
                                  "\"Good3\"=hex:01\n";
    m_registry.WriteText(strBroken);
    // Finds the copies kept of the broken file by their name prefix in the registry's folder.
    const auto fnBackups = [&]
    {
        std::vector<std::string> vFound;
        for (const auto& entry : std::filesystem::directory_iterator(m_registry.Folder()))
            if (entry.path().filename().string().starts_with("registry.broken-"))
                vFound.push_back(entry.path().string());
        return vFound;
    };

    EXPECT_EQ(CRegistry::EnumValueNames(kKey), (std::vector<std::wstring>{L"Good", L"Good2"}));
    EXPECT_EQ(CRegistry::QueryValue(L"SOFTWARE\\Other", L"Good3"), (CRegValue{REG_BINARY, Bytes({1})}));
    // Two calls read the broken file, yet it is reported once and copied once.
    ASSERT_EQ(m_recorder.Errors().size(), 1u);
    auto vBackups = fnBackups();
    ASSERT_EQ(vBackups.size(), 1u);
    const std::wstring strReport = m_recorder.Errors()[0];
    // The report names both the broken file and its copy.
    EXPECT_NE(strReport.find(std::wstring(m_registry.File().begin(), m_registry.File().end())), std::wstring::npos);
    EXPECT_NE(strReport.find(std::wstring(vBackups[0].begin(), vBackups[0].end())), std::wstring::npos);
    EXPECT_EQ(ModeOf(vBackups[0]), 0600u);
    // Reading left the broken file as it was; only the copy with mode 0600 was added.
    EXPECT_EQ(m_registry.ReadText(), strBroken); // reading never rewrites
    {
        std::ifstream backup(vBackups[0], std::ios::binary);
        std::ostringstream text;
        text << backup.rdbuf();
        EXPECT_EQ(text.str(), strBroken);
    }

    // A change writes what could be read; the unreadable lines live on in the copy only.
    ASSERT_TRUE(CRegistry::SetDword(kKey, L"New", 5));
    EXPECT_EQ(CRegistry::EnumValueNames(kKey), (std::vector<std::wstring>{L"Good", L"Good2", L"New"}));
    EXPECT_EQ(CRegistry::QueryValue(L"SOFTWARE\\Other", L"Good3"), (CRegValue{REG_BINARY, Bytes({1})}));
    EXPECT_EQ(m_registry.ReadText().find("garbage"), std::string::npos);
    EXPECT_EQ(m_recorder.Errors().size(), 1u);
    EXPECT_EQ(fnBackups().size(), 1u);
}

// Uses pread from explicit offsets, so reading does not depend on the descriptor's file position;
// stops at end of file or on an error.
std::string ReadAllFrom(int nFd)
{
    std::string str;
    char szBuffer[4096];
    ssize_t n;
    for (off_t nOffset = 0; (n = ::pread(nFd, szBuffer, sizeof szBuffer, nOffset)) > 0; nOffset += n)
        str.append(szBuffer, static_cast<std::size_t>(n));
    return str;
}

// chmod sets the exact mode after writing, whatever the umask did to the created file.
void WriteFileWithMode(const std::string& strPath, const std::string& strText, mode_t nMode)
{
    {
        std::ofstream file(strPath, std::ios::binary | std::ios::trunc);
        file << strText;
    }
    ::chmod(strPath.c_str(), nMode);
}

TEST_F(RegistryTest, PlantedTemporaryFileReceivesNothing)
{
    ASSERT_TRUE(CRegistry::SetDword(kKey, L"Before", 1));
    const std::string strTemp = m_registry.File() + ".tmp";
    const std::string strOutside = m_registry.Folder() + "/outside";
    const struct
    {
        const char* pszCase;
        std::function<void()> fnPlant;
    } kCases[] = {
        {"a file anyone may write", [&] { WriteFileWithMode(strTemp, "", 0666); }},
        {"a link to another file",
         [&]
         {
             WriteFileWithMode(strOutside, "", 0666);
             ASSERT_EQ(::symlink(strOutside.c_str(), strTemp.c_str()), 0);
         }},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszCase);
        // First case: a temporary file anyone may write. Second case: a link pointing at another
        // writable file.
        c.fnPlant();
        // The planter keeps the file open to read what is written into it later.
        const int nSpy = ::open(strTemp.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(nSpy, 0);
        const std::wstring strSecret = L"secret of " + std::wstring(c.pszCase, c.pszCase + std::strlen(c.pszCase));

        EXPECT_TRUE(CRegistry::SetString(kKey, L"Password", strSecret));
        // The save still succeeds, but nothing of it reached the planted file.
        EXPECT_EQ(ReadAllFrom(nSpy).find("secret"), std::string::npos);
        ::close(nSpy);
        EXPECT_EQ(CRegistry::QueryString(kKey, L"Password"), strSecret);
        EXPECT_EQ(ModeOf(m_registry.File()), 0600u);
        // Removes the link target so that the next case starts clean.
        std::filesystem::remove(strOutside);
    }
}

TEST_F(RegistryTest, UnsafeFolderOrFileIsNeitherReadNorWritten)
{
    // Only root can hand a file to another owner, so the other-owner cases run only as root.
    const bool fRoot = ::geteuid() == 0;
    const std::wstring kOtherUser = L"belongs to another user";
    const std::wstring kOthersWrite = L"can be changed by other users";
    const struct
    {
        const char* pszCase;
        bool fFolder;
        mode_t nMode;
        bool fOtherOwner;
        // A reference into kOtherUser or kOthersWrite, both of which outlive the loop.
        const std::wstring& strReason;
    } kCases[] = {
        {"folder anyone may write", true, 0777, false, kOthersWrite},
        {"folder anyone may write, sticky", true, 01777, false, kOthersWrite},
        {"folder the group may write", true, 0770, false, kOthersWrite},
        {"folder of another user", true, 0700, true, kOtherUser},
        {"file anyone may write", false, 0606, false, kOthersWrite},
        {"file the group may write", false, 0660, false, kOthersWrite},
        {"file of another user", false, 0600, true, kOtherUser},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszCase);
        if (c.fOtherOwner && !fRoot) continue; // only root can give a file away
        CTempRegistry registry;
        ASSERT_TRUE(CRegistry::SetDword(kKey, L"Site", 1));
        const std::string strPath = c.fFolder ? registry.Folder() : registry.File();
        ASSERT_EQ(::chmod(strPath.c_str(), c.nMode), 0);
        if (c.fOtherOwner)
        {
            ASSERT_EQ(::chown(strPath.c_str(), CTempRegistry::kNobody, CTempRegistry::kNobody), 0);
        }
        const std::string strBefore = registry.ReadText();
        // Error texts quote the path that was refused.
        const std::wstring strQuotedPath = L"\"" + Wide(strPath) + L"\"";

        std::wstring strWriteError, strReadError, strEnumError;
        // Writing, reading and listing all refuse, and each error names the quoted path and the
        // reason.
        EXPECT_FALSE(CRegistry::SetDword(kKey, L"Planted", 2, &strWriteError));
        EXPECT_FALSE(CRegistry::QueryDword(kKey, L"Site", &strReadError));
        EXPECT_TRUE(CRegistry::EnumValueNames(kKey, &strEnumError).empty());
        for (const std::wstring* pstrError : {&strWriteError, &strReadError, &strEnumError})
        {
            EXPECT_NE(pstrError->find(strQuotedPath), std::wstring::npos) << Narrow(*pstrError);
            EXPECT_NE(pstrError->find(c.strReason), std::wstring::npos) << Narrow(*pstrError);
        }
        // Nothing was written, and no temporary file was left behind.
        EXPECT_EQ(registry.ReadText(), strBefore);
        EXPECT_FALSE(std::filesystem::exists(registry.File() + ".tmp"));
    }
}

TEST_F(RegistryTest, WhatIsNoFileOrFolderFailsWithAReasonAndNeverHangs)
{
    // A blocking open of a FIFO for reading waits for a writer, so the FIFO case would hang unless
    // the file is refused first.
    const struct
    {
        const char* pszCase;
        std::function<void(CTempRegistry&)> fnPrepare;
        std::wstring strReadError;
        std::wstring strWriteError;
    } kCases[] = {
        {"a FIFO in the file's place", [](CTempRegistry& r) { ASSERT_EQ(::mkfifo(r.File().c_str(), 0600), 0); },
         L"is not a regular file", L"is not a regular file"},
        {"a folder in the file's place",
         [](CTempRegistry& r) { ASSERT_TRUE(std::filesystem::create_directory(r.File())); }, L"is not a regular file",
         L"is not a regular file"},
        {"a file in the folder's place",
         [](CTempRegistry& r)
         {
             // A regular file takes the folder's place, so opening the settings file below it
             // fails with "Not a directory".
             r.WriteText("not a folder");
             r.UseFile(r.File() + "/registry");
         },
         L"cannot be opened: Not a directory", L"cannot be created: Not a directory"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszCase);
        CTempRegistry registry;
        c.fnPrepare(registry);
        std::wstring strReadError, strWriteError;
        EXPECT_FALSE(CRegistry::QueryValue(kKey, L"x", &strReadError));
        EXPECT_NE(strReadError.find(c.strReadError), std::wstring::npos) << Narrow(strReadError);
        EXPECT_FALSE(CRegistry::SetDword(kKey, L"x", 1, &strWriteError));
        EXPECT_NE(strWriteError.find(c.strWriteError), std::wstring::npos) << Narrow(strWriteError);
    }
}

TEST_F(RegistryTest, ReadOnlyFolderIsReadButRefusesChanges)
{
    // Runs once with the lock file present and once without it. Without it, a reader in a
    // read-only folder must not try to create one.
    for (const bool fLockFileLeft : {true, false})
    {
        SCOPED_TRACE(fLockFileLeft ? "lock file left" : "no lock file");
        CTempRegistry registry;
        ASSERT_TRUE(CRegistry::SetDword(kKey, L"Home", 1));
        ASSERT_TRUE(CRegistry::SetDword(kKey, L"Work", 2));
        const std::string strLock = registry.File() + ".lock";
        if (!fLockFileLeft) std::filesystem::remove(strLock);
        const std::string strBefore = registry.ReadText();
        const auto uid = registry.MakeFolderReadOnly();
        // The exact text expected when a change is refused.
        const std::wstring strCannotSave = L"\"" + Wide(registry.File()) + L"\" cannot be saved: Permission denied.";

        // The child's checks come back as text, which is empty when all of them passed.
        EXPECT_EQ(RunInChild(
                      [&]
                      {
                          CChildChecks checks;
                          // The error starts out non-empty, so a successful listing has to clear
                          // it.
                          std::wstring strError = L"x";
                          checks.Check(CRegistry::EnumValueNames(kKey, &strError) ==
                                           std::vector<std::wstring>{L"Home", L"Work"},
                                       "the names are listed");
                          checks.Check(strError.empty(), "listing is no failure");
                          checks.Check(CRegistry::QueryDword(kKey, L"WORK") == 2u, "a value is read");
                          checks.Check(!CRegistry::SetDword(kKey, L"New", 3, &strError), "a new value is refused");
                          checks.Check(strError.find(strCannotSave) != std::wstring::npos,
                                       "the refusal says why: " + Narrow(strError));
                          strError.clear();
                          checks.Check(!CRegistry::DeleteValue(kKey, L"Home", &strError), "a deletion is refused");
                          checks.Check(strError.find(strCannotSave) != std::wstring::npos,
                                       "the refusal says why: " + Narrow(strError));
                          // A missing value needs no change to the file, so deleting it succeeds
                          // even though nothing can be saved.
                          checks.Check(CRegistry::DeleteValue(kKey, L"Never there"),
                                       "deleting a missing value needs no write access");
                          checks.Check(CRegistry::QueryDword(kKey, L"Home") == 1u, "the old value stays");
                          return checks.Failed();
                      },
                      uid),
                  "");
        EXPECT_EQ(registry.ReadText(), strBefore);
        // Whether the lock file exists is unchanged: reading created none.
        EXPECT_EQ(std::filesystem::exists(strLock), fLockFileLeft); // reading creates nothing
        EXPECT_FALSE(std::filesystem::exists(registry.File() + ".tmp"));
    }
}

TEST_F(RegistryTest, AWriteThatFailsKeepsTheFileAndSaysWhy)
{
    ASSERT_TRUE(CRegistry::SetDword(kKey, L"Keep", 1));
    const std::string strBefore = m_registry.ReadText();
    const std::string strFile = m_registry.File();

    // With SIGXFSZ ignored, the file size limit makes write fail with EFBIG halfway through the new file.
    EXPECT_EQ(RunInChild(
                  [&]
                  {
                      CChildChecks checks;
                      // With SIGXFSZ ignored, the oversized write returns EFBIG instead of killing
                      // the child.
                      std::signal(SIGXFSZ, SIG_IGN);
                      // The old size plus 4096 bytes is too small for the 64 KiB value, so the
                      // write fails partway.
                      const rlimit fileSize{strBefore.size() + 4096, strBefore.size() + 4096};
                      ::setrlimit(RLIMIT_FSIZE, &fileSize);
                      std::wstring strError;
                      checks.Check(!CRegistry::SetValue(kKey, L"Big", REG_BINARY,
                                                        std::vector<std::uint8_t>(64 * 1024, 0x5A), &strError),
                                   "the save fails");
                      // The full message names the file, gives the system's reason and says the
                      // file was kept.
                      checks.Check(strError == L"The settings file \"" + Wide(strFile) +
                                                   L"\" cannot be saved: File too large. It was left as it was.",
                                   "the failure says why: " + Narrow(strError));
                      return checks.Failed();
                  }),
              "");
    // The file is unchanged and the temporary file was removed.
    EXPECT_EQ(m_registry.ReadText(), strBefore);
    EXPECT_FALSE(std::filesystem::exists(strFile + ".tmp"));
    EXPECT_EQ(CRegistry::EnumValueNames(kKey), (std::vector<std::wstring>{L"Keep"}));
}

// Another program's change is seen by the next call, however it was made.
TEST_F(RegistryTest, ChangesByOthersAreSeenAtOnce)
{
    // Section line used to build a replacement file by hand.
    const std::string strHeader = "[SOFTWARE\\Ravelin FTPClient\\Sites]\n";
    const struct
    {
        const char* pszCase;
        std::function<void()> fnChange;
        std::optional<std::uint32_t> nExpected;
    } kCases[] = {
        {"another process saves",
         [&] { EXPECT_EQ(RunInChild([] { return CRegistry::SetDword(kKey, L"Value", 2) ? "" : "not saved"; }), ""); },
         2u},
        {"an edit in place, same size",
         [&]
         {
             std::string strText = m_registry.ReadText();
             const std::size_t nAt = strText.find("dword:00000001");
             ASSERT_NE(nAt, std::string::npos);
             // The replacement has the same length (14 characters), so the file size does not
             // change.
             m_registry.WriteText(strText.replace(nAt, 14, "dword:00000003"));
             // Later, as a real edit would be, even if the clock has not moved on.
             const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 5, 0}};
             ::utimensat(AT_FDCWD, m_registry.File().c_str(), times, 0);
         },
         3u},
        {"a new file renamed over it",
         [&]
         {
             WriteFileWithMode(m_registry.File() + ".new", strHeader + "\"Value\"=dword:00000004\n", 0600);
             // The rename puts a different file in the old one's place.
             std::filesystem::rename(m_registry.File() + ".new", m_registry.File());
         },
         4u},
        {"the file removed", [&] { std::filesystem::remove(m_registry.File()); }, std::nullopt},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszCase);
        // Each case first writes 1 and reads it back, so the registry has just read the file
        // before the outside change.
        ASSERT_TRUE(CRegistry::SetDword(kKey, L"Value", 1));
        ASSERT_EQ(CRegistry::QueryDword(kKey, L"Value"), 1u);
        c.fnChange();
        EXPECT_EQ(CRegistry::QueryDword(kKey, L"Value"), c.nExpected);
    }
}

// 100 000 values: a call that is not linear in the size of the file takes minutes here.
TEST_F(RegistryTest, HundredThousandValuesKeepOrderAndCaseThroughChanges)
{
    constexpr int kCount = 100000;
    // Formats a name from a format string that varies the letter case.
    const auto fnName = [](const wchar_t* pszFormat, int n)
    {
        wchar_t szName[32];
        std::swprintf(szName, std::size(szName), pszFormat, n);
        return std::wstring(szName);
    };
    {
        std::string strText = "[SOFTWARE\\Ravelin FTPClient\\Sites]\n";
        char szLine[64];
        for (int i = 0; i < kCount; ++i)
        {
            // Names are zero-padded to six digits, so text order matches number order; each value
            // is its index in hex.
            std::snprintf(szLine, sizeof szLine, "\"Value %06d\"=dword:%08x\n", i, static_cast<unsigned>(i));
            strText += szLine;
        }
        m_registry.WriteText(strText);
    }

    auto vNames = CRegistry::EnumValueNames(kKey);
    ASSERT_EQ(vNames.size(), static_cast<std::size_t>(kCount));
    EXPECT_EQ(vNames.front(), L"Value 000000");
    EXPECT_EQ(vNames.back(), L"Value 099999");
    // A lookup in the middle of the file ignores case.
    EXPECT_EQ(CRegistry::QueryDword(kKey, L"VALUE 050000"), 50000u);

    ASSERT_TRUE(CRegistry::DeleteValue(kKey, L"value 000010"));
    // Lookups on both sides of the deleted name still find their values.
    for (int i : {9, 11, 500, 99999})
        EXPECT_EQ(CRegistry::QueryDword(kKey, fnName(L"vALUE %06d", i)), static_cast<std::uint32_t>(i)) << i;
    EXPECT_FALSE(CRegistry::QueryDword(kKey, L"Value 000010"));
    ASSERT_TRUE(CRegistry::SetDword(kKey, L"VALUE 000500", 7));  // replaced in place, new spelling
    ASSERT_TRUE(CRegistry::SetDword(kKey, L"value 000010", 10)); // written anew: goes last

    vNames = CRegistry::EnumValueNames(kKey);
    ASSERT_EQ(vNames.size(), static_cast<std::size_t>(kCount));
    // Trace: deleting index 10 moves 000011 into slot 10 and 000500 into slot 499. The replacement
    // keeps that slot under its new spelling, and 000010 is re-added last, bringing the count back
    // to 100 000.
    EXPECT_EQ(vNames[10], L"Value 000011");
    EXPECT_EQ(vNames[499], L"VALUE 000500");
    EXPECT_EQ(vNames.back(), L"value 000010");
    EXPECT_EQ(CRegistry::QueryDword(kKey, L"Value 000500"), 7u);
    EXPECT_TRUE(m_recorder.Errors().empty());
}

} // namespace
