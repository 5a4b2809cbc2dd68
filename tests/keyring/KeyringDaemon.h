#pragma once
// A real gnome-keyring-daemon (its Secret Service only) on the private session bus that the keyring's tests run
// on (KeyringMain.cpp), with its keyring file under the private home folder. One per test process, started and
// stopped by the tests: unlocked with a password given on its standard input, locked (started again without it,
// on the keyring file the unlocked one made), stopped, or frozen with SIGSTOP. Every step is bounded in time.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace nsKeyringTest
{

class CKeyringDaemon
{
public:
    enum class EState
    {
        Stopped,
        Unlocked,
        Locked,
    };

    static constexpr const char* kService = "org.freedesktop.secrets";
    static constexpr const char* kLoginCollection = "/org/freedesktop/secrets/collection/login";

    // The one the test main made, after the application and before the tests.
    static CKeyringDaemon& Instance() { return *Current(); }

    CKeyringDaemon() { Current() = this; }
    ~CKeyringDaemon()
    {
        Stop();
        Current() = nullptr;
    }
    CKeyringDaemon(const CKeyringDaemon&) = delete;
    CKeyringDaemon& operator=(const CKeyringDaemon&) = delete;

    EState State() const { return m_eState; }

    // Brings the keyring into the state; false (with a test failure saying why) when it cannot.
    bool Ensure(EState eState)
    {
        if (m_fFrozen) Thaw();
        if (eState == m_eState) return true;
        Stop();
        switch (eState)
        {
        case EState::Stopped:
            return true;
        case EState::Unlocked:
            return Start(true);
        case EState::Locked:
            // Only a keyring file can be locked: an unlocked start makes it.
            if (!m_fFileMade && !(Start(true) && Stop())) return false;
            return Start(false);
        }
        return false;
    }

    // Stops the daemon and removes its keyring file: the next start begins with an empty keyring.
    bool Reset()
    {
        const bool fStopped = Stop();
        const std::string strData = qEnvironmentVariable("XDG_DATA_HOME").toStdString();
        if (strData.empty() || !qEnvironmentVariableIsSet("RAVELIN_KEYRING_TEST_HOME"))
        {
            ADD_FAILURE() << "not in the tests' private home: no keyring file is removed";
            return false;
        }
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(strData) / "keyrings", ec);
        m_fFileMade = false;
        return fStopped;
    }

    // The daemon stops answering until Thaw (or Ensure).
    void Freeze()
    {
        if (m_process.state() != QProcess::Running) return;
        ::kill(static_cast<pid_t>(m_process.processId()), SIGSTOP);
        m_fFrozen = true;
    }
    void Thaw()
    {
        if (m_process.state() == QProcess::Running) ::kill(static_cast<pid_t>(m_process.processId()), SIGCONT);
        m_fFrozen = false;
    }

    bool Stop()
    {
        if (m_fFrozen) Thaw();
        if (m_process.state() != QProcess::NotRunning)
        {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
            {
                m_process.kill();
                m_process.waitForFinished(2000);
            }
        }
        m_eState = EState::Stopped;
        return WaitFor([] { return !IsRegistered(); }, "the secret service to leave the bus");
    }

private:
    static constexpr const char* kPassword = "keyring password of the tests";

    static CKeyringDaemon*& Current()
    {
        static CKeyringDaemon* pCurrent = nullptr;
        return pCurrent;
    }

    static bool IsRegistered()
    {
        const QDBusReply<bool> reply =
            QDBusConnection::sessionBus().interface()->isServiceRegistered(QString::fromLatin1(kService));
        return reply.isValid() && reply.value();
    }

    // The login keyring exists and is locked or not, as asked. A plain message: an interface object would introspect
    // the daemon, and Qt keeps what it learns for good.
    static bool LoginLocked(bool fLocked)
    {
        QDBusMessage call =
            QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kLoginCollection),
                                           QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        call << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
        return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool() == fLocked;
    }

    static bool WaitFor(const std::function<bool()>& fnDone, const char* pszWhat)
    {
        QElapsedTimer timer;
        timer.start();
        while (!fnDone())
        {
            if (timer.elapsed() > 10'000)
            {
                ADD_FAILURE() << "timed out waiting for " << pszWhat;
                return false;
            }
            QThread::msleep(20);
        }
        return true;
    }

    bool Start(bool fUnlock)
    {
        QStringList vArguments{QStringLiteral("--foreground"), QStringLiteral("--components=secrets")};
        if (fUnlock) vArguments.append(QStringLiteral("--unlock"));
        m_process.setProgram(QStringLiteral("gnome-keyring-daemon"));
        m_process.setArguments(vArguments);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        if (!qEnvironmentVariableIsSet("RAVELIN_KEYRING_DEBUG")) m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start();
        if (!m_process.waitForStarted(5000))
        {
            ADD_FAILURE() << "gnome-keyring-daemon did not start (Debian: gnome-keyring): "
                          << m_process.errorString().toStdString();
            return false;
        }
        // --unlock reads the password up to the end of its input.
        // No event loop runs here to write it out: written before the channel closes.
        if (fUnlock)
        {
            m_process.write(kPassword);
            m_process.waitForBytesWritten(5000);
        }
        m_process.closeWriteChannel();
        if (!WaitFor(IsRegistered, "the secret service on the bus") ||
            !WaitFor([fUnlock] { return LoginLocked(!fUnlock); }, "the login keyring"))
            return false;
        m_fFileMade = true;
        m_eState = fUnlock ? EState::Unlocked : EState::Locked;
        return true;
    }

    QProcess m_process;
    EState m_eState = EState::Stopped;
    bool m_fFileMade = false;
    bool m_fFrozen = false;
};

} // namespace nsKeyringTest
