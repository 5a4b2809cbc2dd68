// The password store against a real keyring: what it answers when the keyring is unlocked, locked or gone, that a
// keyring that does not answer keeps the window alive and ends in Cancel or at the time limit, and that a keyring
// started again is used again.

#include "KeyringFixture.h"

#include "platform/ControlIds.h"

#include "helpers/DialogDriver.h"
#include "helpers/EventLoopWait.h"

#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

namespace
{

using nsKeyringTest::CKeyringDaemon;
using nsKeyringTest::LookUpInKeyring;
using EResult = CPasswordStore::EResult;
using namespace std::chrono_literals;

class PasswordStore : public nsKeyringTest::KeyringFixture
{
};

TEST_F(PasswordStore, AnswersForEachStateOfTheKeyring)
{
    ASSERT_EQ(CPasswordStore::Write(L"Home", L"secret").eResult, EResult::Done);
    const struct
    {
        const char* pszName;
        CKeyringDaemon::EState eState;
        bool fAvailable;
        EResult eRead;
        EResult eWrite;
    } kCases[] = {
        {"unlocked", CKeyringDaemon::EState::Unlocked, true, EResult::Done, EResult::Done},
        // The unlock it asks for is refused here: a read cannot tell that from no entry.
        {"locked", CKeyringDaemon::EState::Locked, true, EResult::NotFound, EResult::Refused},
        {"no secret service", CKeyringDaemon::EState::Stopped, false, EResult::NoService, EResult::NoService},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        ASSERT_TRUE(Daemon().Ensure(c.eState));
        EXPECT_EQ(CPasswordStore::IsAvailable(), c.fAvailable);
        const CPasswordStore::CAnswer read = CPasswordStore::Read(L"Home");
        EXPECT_EQ(read.eResult, c.eRead) << QString::fromStdWString(read.strReason).toStdString();
        if (read.eResult == EResult::Done)
        {
            EXPECT_EQ(read.strPassword, L"secret");
        }
        const CPasswordStore::CAnswer write = CPasswordStore::Write(L"Other", L"x");
        EXPECT_EQ(write.eResult, c.eWrite);
        if (write.eResult != EResult::Done)
        {
            EXPECT_FALSE(write.strReason.empty()) << "the user is told why";
        }
    }
    ASSERT_TRUE(Daemon().Ensure(CKeyringDaemon::EState::Unlocked));
    EXPECT_EQ(CPasswordStore::Read(L"Nobody").eResult, EResult::NotFound);
    EXPECT_EQ(CPasswordStore::Remove(L"Other").eResult, EResult::Done);
    EXPECT_EQ(CPasswordStore::Remove(L"Other").eResult, EResult::Done) << "already gone: no error";
    EXPECT_EQ(LookUpInKeyring(L"Home"), "secret");
    // The empty label is a site's label like any other.
    ASSERT_EQ(CPasswordStore::Write(L"", L"empty label").eResult, EResult::Done);
    EXPECT_EQ(CPasswordStore::Read(L"").strPassword, L"empty label");
    EXPECT_EQ(CPasswordStore::Read(L"Home").strPassword, L"secret");
}

// Sets an environment variable (or unsets it, for null) for the life of the object.
class CEnvironmentValue
{
public:
    CEnvironmentValue(const char* pszName, const char* pszValue) : m_strName(pszName)
    {
        if (const char* pszOld = std::getenv(pszName)) m_strOld = pszOld;
        if (pszValue == nullptr)
            ::unsetenv(pszName);
        else
            ::setenv(pszName, pszValue, 1);
    }
    ~CEnvironmentValue()
    {
        if (m_strOld)
            ::setenv(m_strName.c_str(), m_strOld->c_str(), 1);
        else
            ::unsetenv(m_strName.c_str());
    }
    CEnvironmentValue(const CEnvironmentValue&) = delete;
    CEnvironmentValue& operator=(const CEnvironmentValue&) = delete;

private:
    std::string m_strName;
    std::optional<std::string> m_strOld;
};

// A program started without a session bus must not start one of its own (autolaunch leaves a bus and its launcher
// running after the program): no bus given is no keyring, even where the keyring's library still holds a
// connection from before.
TEST_F(PasswordStore, WithoutASessionBusGivenThereIsNoKeyring)
{
    ASSERT_TRUE(Daemon().Ensure(CKeyringDaemon::EState::Unlocked));
    ASSERT_EQ(CPasswordStore::Write(L"Home", L"secret").eResult, EResult::Done);
    const QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    {
        const CEnvironmentValue noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
        const CEnvironmentValue noUserBus("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData());
        EXPECT_FALSE(CPasswordStore::IsAvailable());
        const CPasswordStore::CAnswer read = CPasswordStore::Read(L"Home");
        EXPECT_EQ(read.eResult, EResult::NoService);
        EXPECT_FALSE(read.strReason.empty()) << "the user is told why";
        EXPECT_EQ(CPasswordStore::Write(L"Home", L"other").eResult, EResult::NoService);
    }
    // With the bus given again, the keyring is used again, and kept what it had.
    EXPECT_EQ(CPasswordStore::Read(L"Home").strPassword, L"secret");
}

TEST_F(PasswordStore, AKeyringStartedAgainIsUsedAgain)
{
    ASSERT_EQ(CPasswordStore::Write(L"Home", L"secret").eResult, EResult::Done);
    // The same keyring file, a new daemon: what a user sees when KeePassXC or the keyring is closed and opened
    // again while the program runs.
    ASSERT_TRUE(Daemon().Stop());
    ASSERT_TRUE(Daemon().Ensure(CKeyringDaemon::EState::Unlocked));
    const CPasswordStore::CAnswer read = CPasswordStore::Read(L"Home");
    EXPECT_EQ(read.eResult, EResult::Done) << QString::fromStdWString(read.strReason).toStdString();
    EXPECT_EQ(read.strPassword, L"secret");
    EXPECT_EQ(CPasswordStore::Write(L"Home", L"changed").eResult, EResult::Done);
    EXPECT_EQ(LookUpInKeyring(L"Home"), "changed");
}

TEST_F(PasswordStore, AKeyringThatDoesNotAnswerNeitherFreezesTheWindowNorHoldsIt)
{
    ASSERT_EQ(CPasswordStore::Write(L"Home", L"secret").eResult, EResult::Done);
    Daemon().Freeze();

    // The busy dialog comes up; the window's timers run meanwhile; Cancel ends the wait.
    CPasswordStore::SetWaits(50ms, 60s);
    int nTicks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++nTicks; });
    ticker.start(5);
    QString strDialog;
    int nTicksAtDialog = -1;
    nsTest::HandleNextDialog(
        [&](QDialog& dlg)
        {
            strDialog = dlg.objectName();
            nTicksAtDialog = nTicks;
            nsDialogDriver::Click(dlg, nsIds::kCancel);
        });
    const CPasswordStore::CAnswer cancelled = CPasswordStore::Read(L"Home");
    EXPECT_EQ(cancelled.eResult, EResult::NoAnswer);
    EXPECT_EQ(strDialog, CPasswordStore::kDialogName);
    EXPECT_GT(nTicksAtDialog, 0) << "the event loop ran while the keyring was silent";

    // Nobody at the dialog: the time limit ends the wait.
    CPasswordStore::SetWaits(60s, 300ms);
    EXPECT_EQ(CPasswordStore::Write(L"Home", L"late").eResult, EResult::NoAnswer);

    // Thawed, it answers again; the answers nobody waited for any more change nothing but what they did.
    Daemon().Thaw();
    CPasswordStore::SetWaits(CPasswordStore::kShowDelay, CPasswordStore::kTimeLimit);
    const CPasswordStore::CAnswer read = CPasswordStore::Read(L"Home");
    EXPECT_EQ(read.eResult, EResult::Done);
    EXPECT_EQ(read.strPassword, L"late") << "the write that was given up on still reached the keyring";
}

} // namespace
