#include "PasswordStore.h"

#include "platform/ControlIds.h"
#include "platform/DialogBuilder.h"
#include "platform/InputBlocker.h"
#include "platform/UiThread.h"

#include <qt6keychain/keychain.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDialog>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <memory>

#include <dlfcn.h>
#include <sys/stat.h>

namespace
{

std::chrono::milliseconds g_showDelay = CPasswordStore::kShowDelay;
std::chrono::milliseconds g_timeLimit = CPasswordStore::kTimeLimit;

// How a job ended, filled by its finished signal; shared with the signal's handler, which may come after the
// wait has given up.
struct COutcome
{
    bool fEnded = false;
    QKeychain::Error eError = QKeychain::OtherError;
    QString strError;
    QString strText;
};

// "Please wait" while the keyring has not answered; Cancel, Escape and the close box end the wait.
class CWaitDlg : public QDialog
{
public:
    CWaitDlg(QWidget* pOwner, const std::function<void()>& fnCancel) : QDialog(pOwner), m_fnCancel(fnCancel)
    {
        setObjectName(QString::fromLatin1(CPasswordStore::kDialogName));
        setWindowTitle(QStringLiteral("Please wait"));
        setWindowModality(Qt::ApplicationModal);
        auto* pBody = new QVBoxLayout(this);
        pBody->setSizeConstraint(QLayout::SetFixedSize);
        auto* pText = new QLabel(QStringLiteral("Waiting for the keyring..."), this);
        pText->setMinimumWidth(pText->fontMetrics().averageCharWidth() * 40);
        pBody->addWidget(pText);
        auto* pBar = new QProgressBar(this);
        pBar->setRange(0, 0); // under way, no telling how far
        pBar->setTextVisible(false);
        pBody->addWidget(pBar);
        auto* pCancel = new QPushButton(QStringLiteral("Cancel"), this);
        CDialogBuilder::SetControlId(*pCancel, nsIds::kCancel);
        pCancel->setAutoDefault(false);
        connect(pCancel, &QPushButton::clicked, this, &CWaitDlg::reject);
        auto* pButtons = new QHBoxLayout;
        pButtons->addStretch(1);
        pButtons->addWidget(pCancel);
        pBody->addLayout(pButtons);
    }

    void reject() override { m_fnCancel(); }

private:
    std::function<void()> m_fnCancel;
};

QWidget* DefaultOwner()
{
    if (QWidget* pModal = QApplication::activeModalWidget()) return pModal;
    return QApplication::activeWindow();
}

// libsecret keeps its session with the secret service for the life of the process. When the service has gone and
// come back (KeePassXC closed and opened again, the keyring daemon restarted), every later call fails with "The
// session does not exist" until that session is dropped; QtKeychain offers no way to do it.
void ForgetSecretServiceSession()
{
    void* pLibrary = ::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (pLibrary == nullptr) return; // never loaded: nothing held
    using FDisconnect = void (*)();
    if (auto fnDisconnect = reinterpret_cast<FDisconnect>(::dlsym(pLibrary, "secret_service_disconnect")))
        fnDisconnect();
    ::dlclose(pLibrary);
}

CPasswordStore::CAnswer Answer(CPasswordStore::EResult eResult, const QString& strReason = QString())
{
    CPasswordStore::CAnswer answer;
    answer.eResult = eResult;
    answer.strReason = strReason.toStdWString();
    return answer;
}

// Starts the job and waits for its end in a local event loop (see the header).
CPasswordStore::CAnswer Wait(QKeychain::Job* pJob)
{
    auto pOutcome = std::make_shared<COutcome>();
    QEventLoop loop;
    QPointer<QEventLoop> pLoop(&loop);
    QObject::connect(pJob, &QKeychain::Job::finished, pJob,
                     [pOutcome, pLoop](QKeychain::Job* pEnded)
                     {
                         pOutcome->fEnded = true;
                         pOutcome->eError = pEnded->error();
                         pOutcome->strError = pEnded->errorString();
                         if (auto* pRead = qobject_cast<QKeychain::ReadPasswordJob*>(pEnded))
                             pOutcome->strText = pRead->textData();
                         if (pLoop) pLoop->quit();
                     });
    // Deletes itself once it has ended, whether anyone still waits or not.
    pJob->setAutoDelete(true);

    const CInputBlocker blocker;
    bool fCancelled = false;
    bool fTimedOut = false;
    // Owned here; the pointer only guards against an owner window that took it along when it went.
    QPointer<CWaitDlg> pDialog;
    QTimer timerShow;
    timerShow.setSingleShot(true);
    QObject::connect(&timerShow, &QTimer::timeout, &timerShow,
                     [&]
                     {
                         pDialog = new CWaitDlg(DefaultOwner(),
                                                [&]
                                                {
                                                    fCancelled = true;
                                                    loop.quit();
                                                });
                         pDialog->show();
                     });
    QTimer timerLimit;
    timerLimit.setSingleShot(true);
    QObject::connect(&timerLimit, &QTimer::timeout, &timerLimit,
                     [&]
                     {
                         fTimedOut = true;
                         loop.quit();
                     });
    timerShow.start(g_showDelay);
    timerLimit.start(g_timeLimit);
    pJob->start();
    // Should the loop not run (the program is leaving), the wait ends unanswered.
    if (!pOutcome->fEnded) loop.exec();
    timerShow.stop();
    timerLimit.stop();
    delete pDialog.data();

    if (!pOutcome->fEnded)
    {
        if (fCancelled) return Answer(CPasswordStore::EResult::NoAnswer, QStringLiteral("The wait was cancelled."));
        if (fTimedOut) return Answer(CPasswordStore::EResult::NoAnswer, QStringLiteral("The keyring did not answer."));
        return Answer(CPasswordStore::EResult::NoAnswer, QStringLiteral("The program is closing."));
    }
    using EResult = CPasswordStore::EResult;
    switch (pOutcome->eError)
    {
    case QKeychain::NoError:
    {
        CPasswordStore::CAnswer answer = Answer(EResult::Done);
        answer.strPassword = pOutcome->strText.toStdWString();
        return answer;
    }
    case QKeychain::EntryNotFound:
        return Answer(EResult::NotFound, pOutcome->strError);
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return Answer(EResult::Refused, pOutcome->strError);
    case QKeychain::NoBackendAvailable:
        return Answer(EResult::NoService, pOutcome->strError);
    default:
        return Answer(EResult::Failed, pOutcome->strError);
    }
}

// QtKeychain names every entry after its service alone, so a keyring's own window (GNOME Passwords, KeePassXC)
// shows rows that all read the same. The entry just written is found by the attributes that QtKeychain looks it up
// by ("server" the service, "user" the key), which stay as they are, and only its label changes. Best effort: a
// keyring that will not is no reason to fail a password that is stored.
constexpr int kRelabelLimitMs = 5000;

QDBusMessage CallSecretService(const QDBusMessage& call)
{
    QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(call, kRelabelLimitMs));
    const CInputBlocker blocker;
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    if (!watcher.isFinished()) loop.exec();
    return watcher.isFinished() ? watcher.reply() : QDBusMessage();
}

void LabelEntry(const QString& strKey)
{
    const QString kSecrets = QStringLiteral("org.freedesktop.secrets");
    QDBusMessage search =
        QDBusMessage::createMethodCall(kSecrets, QStringLiteral("/org/freedesktop/secrets"),
                                       QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    static const bool fRegistered = []
    {
        qDBusRegisterMetaType<QMap<QString, QString>>();
        qDBusRegisterMetaType<QList<QDBusObjectPath>>();
        return true;
    }();
    static_cast<void>(fRegistered);
    QMap<QString, QString> attributes;
    attributes.insert(QStringLiteral("server"), QString::fromLatin1(CPasswordStore::kService));
    attributes.insert(QStringLiteral("user"), strKey);
    search << QVariant::fromValue(attributes);
    const QDBusMessage found = CallSecretService(search);
    // The unlocked items, then the locked ones; a locked one cannot be relabelled.
    if (found.type() != QDBusMessage::ReplyMessage || found.arguments().isEmpty()) return;
    const auto vItems = qdbus_cast<QList<QDBusObjectPath>>(found.arguments().constFirst());
    for (const QDBusObjectPath& item : vItems)
    {
        QDBusMessage set = QDBusMessage::createMethodCall(
            kSecrets, item.path(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
        set << QStringLiteral("org.freedesktop.Secret.Item") << QStringLiteral("Label")
            << QVariant::fromValue(QDBusVariant(CPasswordStore::EntryLabel(strKey)));
        CallSecretService(set);
    }
}

QKeychain::Job* MakeProbe()
{
    // A service of its own: no label's entry can answer, so no keyring asks to be unlocked for it.
    auto* pJob =
        new QKeychain::ReadPasswordJob(QString::fromLatin1(CPasswordStore::kService) + QStringLiteral(" (probe)"));
    pJob->setKey(QStringLiteral("probe"));
    return pJob;
}

CPasswordStore::CAnswer Start(QKeychain::Job* pJob)
{
    // Never a plain-text file behind the user's back: without a keyring, the caller decides.
    pJob->setInsecureFallback(false);
    return Wait(pJob);
}

// Where no session bus is given, the bus library would start one of its own through the X display (autolaunch),
// and that bus and its launcher outlive the program: without a bus given there is no keyring to use.
bool SessionBusGiven()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    // The per-user bus of a systemd session, which the bus library finds by itself.
    const QByteArray strRuntime = qgetenv("XDG_RUNTIME_DIR");
    struct stat info
    {
    };
    return !strRuntime.isEmpty() && ::stat((strRuntime + "/bus").constData(), &info) == 0 && S_ISSOCK(info.st_mode);
}

bool Answers(const CPasswordStore::CAnswer& answer)
{
    return answer.eResult == CPasswordStore::EResult::Done || answer.eResult == CPasswordStore::EResult::NotFound;
}

// One job, and once more on a fresh session when the first try failed for no reason the keyring gave. What still
// fails for no such reason fails for want of a keyring when not even the probe gets an answer.
CPasswordStore::CAnswer Run(const std::function<QKeychain::Job*()>& fnMakeJob)
{
    if (QCoreApplication::instance() == nullptr || !nsUi::IsUiThread())
        return Answer(CPasswordStore::EResult::NoService,
                      QStringLiteral("The keyring is only used from the program's window."));
    if (!SessionBusGiven())
        return Answer(CPasswordStore::EResult::NoService,
                      QStringLiteral("There is no session bus, so there is no keyring to use."));
    CPasswordStore::CAnswer answer = Start(fnMakeJob());
    if (answer.eResult != CPasswordStore::EResult::Failed) return answer;
    ForgetSecretServiceSession();
    answer = Start(fnMakeJob());
    if (answer.eResult == CPasswordStore::EResult::Failed && !Answers(Start(MakeProbe())))
        answer.eResult = CPasswordStore::EResult::NoService;
    return answer;
}

QString Q(const std::wstring& str)
{
    return QString::fromStdWString(str);
}

} // namespace

bool CPasswordStore::IsAvailable()
{
    return Answers(Run(MakeProbe));
}

CPasswordStore::CAnswer CPasswordStore::Read(const std::wstring& strLabel)
{
    return Run(
        [&]
        {
            auto* pJob = new QKeychain::ReadPasswordJob(QString::fromLatin1(kService));
            pJob->setKey(Q(strLabel));
            return pJob;
        });
}

CPasswordStore::CAnswer CPasswordStore::Write(const std::wstring& strLabel, const std::wstring& strPassword)
{
    const CAnswer answer = Run(
        [&]
        {
            auto* pJob = new QKeychain::WritePasswordJob(QString::fromLatin1(kService));
            pJob->setKey(Q(strLabel));
            pJob->setTextData(Q(strPassword));
            return pJob;
        });
    if (answer.eResult == EResult::Done) LabelEntry(Q(strLabel));
    return answer;
}

QString CPasswordStore::EntryLabel(const QString& strSiteLabel)
{
    return QString::fromLatin1(kService) + QStringLiteral(": ") + strSiteLabel;
}

CPasswordStore::CAnswer CPasswordStore::Remove(const std::wstring& strLabel)
{
    const CAnswer read = Read(strLabel);
    if (read.eResult == EResult::NoService || read.eResult == EResult::NoAnswer) return read;
    CAnswer answer = Run(
        [&]
        {
            auto* pJob = new QKeychain::DeletePasswordJob(QString::fromLatin1(kService));
            pJob->setKey(Q(strLabel));
            return pJob;
        });
    if (answer.eResult == EResult::NotFound) answer = Answer(EResult::Done);
    return answer;
}

void CPasswordStore::SetWaits(std::chrono::milliseconds showDelay, std::chrono::milliseconds timeLimit)
{
    g_showDelay = showDelay;
    g_timeLimit = timeLimit;
}
