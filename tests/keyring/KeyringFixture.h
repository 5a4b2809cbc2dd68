#pragma once
// What the keyring's tests share: a fresh registry and an empty, unlocked keyring for each test, and ways to look
// at both from outside the program: the record's raw bytes, and the keyring through secret-tool.

#include "KeyringDaemon.h"

#include "platform/Registry.h"
#include "sites/PasswordStore.h"
#include "sites/SiteStore.h"

#include "helpers/TempRegistry.h"

#include <QProcess>

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace nsKeyringTest
{

// The entry as the Secret Service holds it, read by another program (libsecret-tools); none when there is none.
inline std::optional<std::string> LookUpInKeyring(const std::wstring& strLabel)
{
    QProcess tool;
    // The attributes QtKeychain gives its entries: the service as "server", the key as "user".
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("lookup"), QStringLiteral("server"), QString::fromLatin1(CPasswordStore::kService),
                QStringLiteral("user"), QString::fromStdWString(strLabel)});
    if (!tool.waitForStarted(5000))
    {
        ADD_FAILURE() << "secret-tool did not start (Debian: libsecret-tools)";
        return std::nullopt;
    }
    tool.closeWriteChannel();
    if (!tool.waitForFinished(10'000))
    {
        tool.kill();
        tool.waitForFinished(2000);
        ADD_FAILURE() << "secret-tool did not end";
        return std::nullopt;
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) return std::nullopt;
    return tool.readAllStandardOutput().toStdString();
}

// The site's record as the registry holds it, unscrambled; none when there is no such value.
inline std::optional<CSiteRecord> StoredRecord(const std::wstring& strLabel)
{
    const auto value = CRegistry::QueryValue(CSiteStore::kSitesKey, strLabel);
    if (!value || value->vData.size() != CSiteRecord::kSize) return std::nullopt;
    CSiteRecord record;
    std::copy(value->vData.begin(), value->vData.end(), record.Bytes().begin());
    CSiteStore::Scramble(record.Bytes(), CSiteStore::kScrambleKey);
    return record;
}

// Every byte of the record's password field is zero: no password, and no tail of an old one.
inline bool PasswordFieldIsEmpty(const CSiteRecord& record)
{
    for (std::size_t n = 0; n < CSiteRecord::kTextUnits * 2; ++n)
        if (record.Bytes()[CSiteRecord::kOffsetPassword + n] != 0) return false;
    return true;
}

class KeyringFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CPasswordStore::SetWaits(CPasswordStore::kShowDelay, CPasswordStore::kTimeLimit);
        ASSERT_TRUE(Daemon().Reset());
        ASSERT_TRUE(Daemon().Ensure(CKeyringDaemon::EState::Unlocked));
    }
    void TearDown() override
    {
        // A frozen daemon would hold up the next test's first call.
        Daemon().Thaw();
        CPasswordStore::SetWaits(CPasswordStore::kShowDelay, CPasswordStore::kTimeLimit);
    }

    static CKeyringDaemon& Daemon() { return CKeyringDaemon::Instance(); }

    CTempRegistry m_registry;
    CSiteStore m_store;
};

} // namespace nsKeyringTest
