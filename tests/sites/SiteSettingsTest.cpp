// The settings kept beside each site: their text, their defaults, and how the store keeps them with the site
// while the record itself stays untouched.

#include "sites/SiteStore.h"

#include "helpers/TempRegistry.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

using nsFTP::ECharset;
using nsFTP::EEncryption;

namespace
{

// Three encryptions, three charsets and two list flags give 18 combinations. The fingerprint, TLS
// and keyring fields flip with the list flag, so each field is seen both set and unset, and every
// ToText/FromText round trip must compare equal.
TEST(SiteSettings, TextRoundTripsAndToleratesWhatItDoesNotKnow)
{
    CSiteSettings settings;
    EXPECT_EQ(settings.m_eEncryption, EEncryption::IfAvailable);
    // StoredBefore is what a site without stored settings loads as, and it differs from a fresh
    // object, which asks for encryption if available.
    EXPECT_EQ(CSiteSettings::StoredBefore().m_eEncryption, EEncryption::Plain);
    for (EEncryption e : {EEncryption::IfAvailable, EEncryption::Required, EEncryption::Plain})
        for (ECharset c : {ECharset::Auto, ECharset::Utf8, ECharset::Latin1})
            for (bool fList : {false, true})
            {
                settings.m_eEncryption = e;
                settings.m_eCharset = c;
                settings.m_fListWithList = fList;
                settings.m_strTrustedFingerprint = fList ? L"01:AB:FF" : L"";
                settings.m_fSpokeTls = !fList;
                settings.m_fPasswordInKeyring = fList;
                EXPECT_EQ(CSiteSettings::FromText(settings.ToText()), settings);
            }
    // An unknown key and an unknown Encryption word are skipped line by line, while "latin-1"
    // still parses, so a partly understood text still gives a result.
    const auto parsed = CSiteSettings::FromText(L"Charset=latin-1\nFuture Setting=42\nEncryption=sideways\n");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->m_eCharset, ECharset::Latin1);
    EXPECT_EQ(parsed->m_eEncryption, EEncryption::IfAvailable) << "an unknown value leaves the default";
    // Text with no Key=Value line at all gives no result rather than defaults.
    EXPECT_FALSE(CSiteSettings::FromText(L"nothing here"));
    // The one flag that says where the password is: a word the text does not know leaves it off, so the record's
    // field is read as before.
    EXPECT_TRUE(CSiteSettings::FromText(L"Password In Keyring=yes\n")->m_fPasswordInKeyring);
    EXPECT_FALSE(CSiteSettings::FromText(L"Charset=auto\nPassword In Keyring=maybe\n")->m_fPasswordInKeyring);
    EXPECT_STREQ(CSiteSettings::EncryptionText(EEncryption::Plain), L"Only use plain FTP (insecure)");
}

// m_registry is declared before m_store, so the temporary registry exists before the store is
// built and outlives it.
class SiteSettingsStore : public ::testing::Test
{
protected:
    CTempRegistry m_registry;
    CSiteStore m_store;
};

// Saving settings must neither rewrite the scrambled site value nor add any value under the sites
// key.
TEST_F(SiteSettingsStore, KeptBesideTheRecordWhichStaysByteForByte)
{
    CSiteRecord record;
    record.SetLabel(L"Home");
    record.SetHost(L"[::1]:2121");
    ASSERT_TRUE(m_store.SaveSite(L"Home", record));
    const auto before = CRegistry::QueryValue(CSiteStore::kSitesKey, L"Home");
    ASSERT_TRUE(before);

    // Before any settings are saved, loading gives StoredBefore, not a default-constructed
    // CSiteSettings.
    EXPECT_EQ(m_store.LoadSettings(L"Home"), CSiteSettings::StoredBefore());
    CSiteSettings settings;
    settings.m_eCharset = ECharset::Utf8;
    ASSERT_TRUE(m_store.SaveSettings(L"Home", settings));
    // The fingerprint is saved under "HOME" and read under "home", so names match regardless of
    // case, and it merges with the earlier settings instead of replacing them.
    ASSERT_TRUE(m_store.SaveTrustedFingerprint(L"HOME", L"AA:BB"));
    settings.m_strTrustedFingerprint = L"AA:BB";
    EXPECT_EQ(m_store.LoadSettings(L"home"), settings);
    EXPECT_EQ(CRegistry::QueryValue(CSiteStore::kSitesKey, L"Home")->vData, before->vData);
    EXPECT_EQ(CRegistry::EnumValueNames(CSiteStore::kSitesKey), std::vector<std::wstring>{L"Home"});
}

TEST_F(SiteSettingsStore, RenamedReCasedAndDeletedWithTheSite)
{
    CSiteSettings settings;
    settings.m_eEncryption = EEncryption::Required;
    ASSERT_TRUE(m_store.SaveSettings(L"Home", settings));
    // Reads the raw value names under the settings key, so each check sees exactly how the
    // settings are stored.
    auto Names = [] { return CRegistry::EnumValueNames(CSiteStore::kSettingsKey); };

    // A rename that only changes case must still change the stored name.
    ASSERT_TRUE(m_store.RenameSettings(L"Home", L"HOME"));
    EXPECT_EQ(Names(), std::vector<std::wstring>{L"HOME"});
    ASSERT_TRUE(m_store.RenameSettings(L"HOME", L"Cottage"));
    EXPECT_EQ(Names(), std::vector<std::wstring>{L"Cottage"});
    EXPECT_EQ(m_store.LoadSettings(L"Cottage"), settings);
    // A site stored before has nothing to move.
    EXPECT_TRUE(m_store.RenameSettings(L"Old", L"Older"));
    EXPECT_EQ(Names(), std::vector<std::wstring>{L"Cottage"});

    CSiteRecord record;
    record.SetLabel(L"Cottage");
    ASSERT_TRUE(m_store.SaveSite(L"Cottage", record));
    // Deleting the site by a different-case label also removes its settings value.
    ASSERT_TRUE(m_store.DeleteSite(L"cottage"));
    EXPECT_TRUE(Names().empty());
    EXPECT_TRUE(m_store.EnumSiteLabels().empty());
}

} // namespace
