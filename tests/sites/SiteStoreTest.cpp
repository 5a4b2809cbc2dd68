/*
 * Exercises CSiteStore against a temporary registry, where each site is a binary value named by
 * its label under the sites key and holds every byte of its CSiteRecord XORed with kScrambleKey.
 * The tests cover a byte-for-byte round trip of a record with unusual fields, matching of labels
 * regardless of case, the empty label, and defaults left in place when a value is missing or
 * malformed. They also cover the messages returned when the settings folder cannot be written or
 * read. Write failures are checked through RunInChild under the uid from MakeFolderReadOnly, and
 * read failures by changing the folder's mode.
 */
#include "sites/SiteStore.h"

#include "helpers/TempRegistry.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

namespace
{

// XOR with zero would leave every byte unchanged.
static_assert(CSiteStore::kScrambleKey != 0, "a zero key would store the plain record");

// The tests read and write raw values here, so this path must be where SaveSite writes.
const std::wstring kKey = L"SOFTWARE\\Ravelin FTPClient\\Sites";

class SiteStoreTest : public ::testing::Test
{
protected:
    // A record with every field away from its default, the reserved ones included, and an old tail after the
    // host's terminator.
    static CSiteRecord UnusualRecord(const std::wstring& strLabel)
    {
        CSiteRecord record;
        record.SetLabel(strLabel);
        record.SetHost(L"ftp.example.org");
        // Written straight into the buffer, so only a store that keeps every byte, not just the
        // parsed fields, brings it back.
        record.Bytes()[CSiteRecord::kOffsetHost + 40] = 0x77;
        // Port 70000, negative reserved values and a timeout above the signed 32-bit limit must
        // all survive unchanged.
        record.SetPort(70000);
        record.SetPassive(false);
        record.SetLogin(L"jörg");
        // Non-ASCII letters and a character outside the Basic Multilingual Plane exercise the text
        // encoding inside the record.
        record.SetPassword(L"pässwörd 😀");
        record.SetAnonymous(true);
        record.SetReserved1(0x7FFFFFFF);
        record.SetReserved2(-3);
        record.SetReserved3(0x13579BDF);
        record.SetReservedText(L"réservé");
        record.SetReserved4(-1);
        record.SetTimeout(4'000'000'000u);
        record.SetFtpDirectory(std::wstring(95, L'd'));
        record.SetKeepAlive(false);
        record.SetReserved5(0x0BADF00D);
        return record;
    }

    CTempRegistry m_registry;
    CSiteStore m_store;
};

TEST_F(SiteStoreTest, SavedRecordLoadsBackByteForByte)
{
    const CSiteRecord saved = UnusualRecord(L"Home");
    const CSiteRecord copy = saved;
    ASSERT_TRUE(m_store.SaveSite(saved.GetLabel(), saved));
    EXPECT_EQ(saved, copy); // scrambling works on a copy

    CSiteRecord loaded;
    ASSERT_TRUE(m_store.LoadSite(L"Home", loaded));
    // Compares raw bytes, so reserved fields and the tail after the host count too.
    EXPECT_EQ(loaded.Bytes(), saved.Bytes());
    EXPECT_EQ(loaded.GetFtpDirectory(), std::wstring(95, L'd'));
    EXPECT_EQ(loaded.GetPassword(), L"pässwörd 😀");
}

TEST_F(SiteStoreTest, StoredValueIsTheRecordCombinedWithTheKeyByte)
{
    const CSiteRecord record = UnusualRecord(L"Home");
    ASSERT_TRUE(m_store.SaveSite(L"Home", record));
    const auto value = CRegistry::QueryValue(kKey, L"Home");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->nType, REG_BINARY);
    ASSERT_EQ(value->vData.size(), CSiteRecord::kSize);
    // Stored byte i is record byte i XOR the key, so applying the same XOR again restores the
    // record.
    for (std::size_t i = 0; i < CSiteRecord::kSize; ++i)
        ASSERT_EQ(value->vData[i], record.Bytes()[i] ^ CSiteStore::kScrambleKey) << i;
}

TEST_F(SiteStoreTest, SavingUnderTheSameLabelInOtherCaseReplacesTheSite)
{
    CSiteRecord first;
    first.SetLabel(L"Home");
    first.SetHost(L"old.example.org");
    ASSERT_TRUE(m_store.SaveSite(L"Home", first));
    ASSERT_TRUE(m_store.SaveSite(L"Work", CSiteRecord()));
    CSiteRecord second;
    second.SetLabel(L"HOME");
    second.SetHost(L"new.example.org");
    ASSERT_TRUE(m_store.SaveSite(L"HOME", second));

    // The replacing save leaves one entry, listed under the new spelling "HOME".
    EXPECT_EQ(m_store.EnumSiteLabels(), (std::vector<std::wstring>{L"HOME", L"Work"}));
    CSiteRecord loaded;
    ASSERT_TRUE(m_store.LoadSite(L"home", loaded));
    EXPECT_EQ(loaded, second);
}

TEST_F(SiteStoreTest, EmptyLabelIsAValidSite)
{
    CSiteRecord record;
    record.SetHost(L"unnamed.example.org");
    ASSERT_TRUE(m_store.SaveSite(L"", record));
    ASSERT_TRUE(m_store.SaveSite(L"Named", CSiteRecord()));
    // The empty label is listed like any other, here ahead of "Named".
    EXPECT_EQ(m_store.EnumSiteLabels(), (std::vector<std::wstring>{L"", L"Named"}));
    CSiteRecord loaded;
    ASSERT_TRUE(m_store.LoadSite(L"", loaded));
    EXPECT_EQ(loaded, record);
}

TEST_F(SiteStoreTest, MissingSiteLeavesTheDefaults)
{
    CSiteRecord record;
    EXPECT_FALSE(m_store.LoadSite(L"Nowhere", record)); // no key at all yet
    // A failed load leaves the caller's record as it was.
    EXPECT_EQ(record, CSiteRecord());
    EXPECT_TRUE(m_store.EnumSiteLabels().empty());

    ASSERT_TRUE(m_store.SaveSite(L"Gone", UnusualRecord(L"Gone")));
    ASSERT_TRUE(m_store.DeleteSite(L"GONE"));
    // Deleting a label that is already gone still reports success.
    EXPECT_TRUE(m_store.DeleteSite(L"Gone")); // already missing: no error
    EXPECT_FALSE(m_store.LoadSite(L"Gone", record));
    EXPECT_EQ(record, CSiteRecord());
    // These are the default-constructed values: port 21, passive mode, a timeout of 10 and
    // keep-alive.
    EXPECT_EQ(record.GetPort(), 21);
    EXPECT_TRUE(record.GetPassive());
    EXPECT_EQ(record.GetTimeout(), 10u);
    EXPECT_TRUE(record.GetKeepAlive());
    EXPECT_EQ(record.GetLabel(), L"");
}

TEST_F(SiteStoreTest, ValuesThisProgramDidNotWriteLoadAsDefaults)
{
    // Each case has the wrong type or size: a DWORD, binary data one byte short or long, a string
    // of the right size, and empty binary data.
    const struct
    {
        const wchar_t* pszName;
        std::uint32_t nType;
        std::size_t nSize;
    } kCases[] = {
        {L"dword", REG_DWORD, 4},
        {L"short", REG_BINARY, CSiteRecord::kSize - 1},
        {L"long", REG_BINARY, CSiteRecord::kSize + 1},
        {L"text", REG_SZ, CSiteRecord::kSize},
        {L"empty", REG_BINARY, 0},
    };
    std::vector<std::wstring> vNames;
    for (const auto& c : kCases)
    {
        // Filled with 0x41 so that no case rests on all-zero data.
        ASSERT_TRUE(CRegistry::SetValue(kKey, c.pszName, c.nType, std::vector<std::uint8_t>(c.nSize, 0x41)));
        vNames.push_back(c.pszName);
    }
    EXPECT_EQ(m_store.EnumSiteLabels(), vNames); // listed, so the user can delete them
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.nSize);
        CSiteRecord record;
        EXPECT_FALSE(m_store.LoadSite(c.pszName, record));
        EXPECT_EQ(record, CSiteRecord());
    }
}

// Keeps ASCII characters and turns the rest into '?', for readable failure messages only.
std::string Narrow(const std::wstring& str)
{
    std::string strOut;
    for (wchar_t ch : str)
        strOut += ch < 0x80 ? static_cast<char>(ch) : '?';
    return strOut;
}

TEST_F(SiteStoreTest, ASaveOrDeleteThatCannotHappenSaysWhyAndKeepsTheSite)
{
    const CSiteRecord home = UnusualRecord(L"Home");
    ASSERT_TRUE(m_store.SaveSite(L"Home", home));
    // The file path is widened one char to one wchar_t.
    const std::wstring strReason = L"The settings file \"" +
                                   std::wstring(m_registry.File().begin(), m_registry.File().end()) +
                                   L"\" cannot be saved: Permission denied. It was left as it was.";
    const auto uid = m_registry.MakeFolderReadOnly();

    // The lambda returns checks.Failed(), and the test expects an empty string back.
    EXPECT_EQ(RunInChild(
                  [&]
                  {
                      CChildChecks checks;
                      const CSiteStore store;
                      // Starts non-empty so the checks show that successful calls clear it.
                      std::wstring strError = L"x";
                      checks.Check(store.EnumSiteLabels(&strError) == std::vector<std::wstring>{L"Home"},
                                   "the sites are listed");
                      checks.Check(strError.empty(), "listing is no failure");
                      CSiteRecord changed = home;
                      changed.SetHost(L"elsewhere.example.org");
                      checks.Check(!store.SaveSite(L"Home", changed, &strError), "the save is refused");
                      checks.Check(strError == L"The site \"Home\" cannot be saved.\n\n" + strReason,
                                   "the save says why: " + Narrow(strError));
                      checks.Check(!store.DeleteSite(L"home", &strError), "the deletion is refused");
                      // The message quotes the label as the caller passed it, "home", not the
                      // stored spelling.
                      checks.Check(strError == L"The site \"home\" cannot be deleted.\n\n" + strReason,
                                   "the deletion says why: " + Narrow(strError));
                      checks.Check(store.DeleteSite(L"Never there", &strError) && strError.empty(),
                                   "deleting a missing site is no failure");
                      CSiteRecord loaded;
                      // The refused save must have left the old record in place.
                      checks.Check(store.LoadSite(L"Home", loaded, &strError) && loaded == home && strError.empty(),
                                   "the stored site is unchanged");
                      return checks.Failed();
                  },
                  uid),
              "");
}

TEST_F(SiteStoreTest, SitesThatCannotBeReadSayWhy)
{
    ASSERT_TRUE(m_store.SaveSite(L"Home", UnusualRecord(L"Home")));
    // The test expects a world-writable folder to make reads fail with a message naming that
    // folder. The mode is put back to 0700 afterwards.
    ASSERT_EQ(::chmod(m_registry.Folder().c_str(), 0777), 0);
    std::wstring strError;
    EXPECT_TRUE(m_store.EnumSiteLabels(&strError).empty());
    EXPECT_TRUE(strError.starts_with(L"The list of sites cannot be read.\n\nThe settings folder \""))
        << Narrow(strError);
    CSiteRecord record;
    EXPECT_FALSE(m_store.LoadSite(L"Home", record, &strError));
    EXPECT_EQ(record, CSiteRecord());
    EXPECT_TRUE(strError.starts_with(L"The site \"Home\" cannot be read.\n\nThe settings folder \""))
        << Narrow(strError);
    ::chmod(m_registry.Folder().c_str(), 0700);

    // A site that is simply not there is no failure.
    EXPECT_FALSE(m_store.LoadSite(L"Nowhere", record, &strError));
    // A missing site clears the error left by the failed reads above.
    EXPECT_TRUE(strError.empty());
}

} // namespace
