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
#include <vector>

#include <gtest/gtest.h>

namespace nsKeyringTest
{

// What secret-tool (libsecret-tools), another program, says of the site's entry: the command is "lookup" or
// "search"; the entry is found by the attributes QtKeychain gives it, the service as "server" and the key as
// "user". None when the tool fails (no such entry).
inline std::optional<std::string> RunSecretTool(const QStringList& vCommand, const std::wstring& strLabel)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               vCommand + QStringList{QStringLiteral("server"), QString::fromLatin1(CPasswordStore::kService),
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
    return (tool.readAllStandardOutput() + tool.readAllStandardError()).toStdString();
}

// The entry's password as the Secret Service holds it; none when there is none.
inline std::optional<std::string> LookUpInKeyring(const std::wstring& strLabel)
{
    return RunSecretTool({QStringLiteral("lookup")}, strLabel);
}

// The labels of the site's entries, as the keyring's own windows show them.
inline std::vector<std::string> LabelsInKeyring(const std::wstring& strLabel)
{
    std::vector<std::string> vLabels;
    const auto strOutput = RunSecretTool({QStringLiteral("search"), QStringLiteral("--all")}, strLabel);
    if (!strOutput) return vLabels;
    const std::string kPrefix = "label = ";
    for (std::size_t nStart = 0; nStart < strOutput->size();)
    {
        std::size_t nEnd = strOutput->find('\n', nStart);
        if (nEnd == std::string::npos) nEnd = strOutput->size();
        const std::string strLine = strOutput->substr(nStart, nEnd - nStart);
        if (strLine.rfind(kPrefix, 0) == 0) vLabels.push_back(strLine.substr(kPrefix.size()));
        nStart = nEnd + 1;
    }
    return vLabels;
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
