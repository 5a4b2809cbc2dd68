#pragma once
// Bounded waits for widget tests: the UI thread keeps serving events (blocking calls from workers, timers,
// queued texts) until a condition holds or the time-out passes.

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace nsTest
{

// Runs a local event loop until fnDone() is true or timeout has passed; returns fnDone().
inline bool SpinUntil(const std::function<bool()>& fnDone,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
{
    if (fnDone()) return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop,
                     [&]
                     {
                         if (fnDone()) loop.quit();
                     });
    poll.start(1);
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    loop.exec();
    return fnDone();
}

inline constexpr const char* kModalWatcherName = "nsTest.ModalWatcher";

// Calls fnHandle with the first modal widget that opens within the time-out (for example a message box shown
// by exec()); fnHandle must close it. The watcher stops itself after one widget or at the time-out, and at the end
// of the test at the latest (StopModalWatchers), so that it never takes a later test's window.
inline void HandleNextModal(const std::function<void(QWidget&)>& fnHandle,
                            std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
{
    auto* pTimer = new QTimer(qApp);
    pTimer->setObjectName(QString::fromLatin1(kModalWatcherName));
    auto nTicks = std::make_shared<long long>(timeout.count() / 10);
    QObject::connect(pTimer, &QTimer::timeout, pTimer,
                     [pTimer, nTicks, fnHandle]
                     {
                         if (QWidget* pModal = QApplication::activeModalWidget())
                         {
                             pTimer->stop();
                             pTimer->deleteLater();
                             fnHandle(*pModal);
                         }
                         else if (--*nTicks <= 0)
                         {
                             pTimer->stop();
                             pTimer->deleteLater();
                         }
                     });
    pTimer->start(10);
}

// Ends the watchers that are still waiting; the test main calls it after each test.
inline void StopModalWatchers()
{
    if (qApp == nullptr) return;
    for (QTimer* pTimer :
         qApp->findChildren<QTimer*>(QString::fromLatin1(kModalWatcherName), Qt::FindDirectChildrenOnly))
    {
        pTimer->stop();
        pTimer->deleteLater();
    }
}

// HandleNextModal for a dialog: fnHandle gets it as one, and a dialog still open after fnHandle is rejected, so a
// handler that stops half-way (a failed ASSERT) never leaves the test waiting on it.
inline void HandleNextDialog(const std::function<void(QDialog&)>& fnHandle,
                             std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
{
    HandleNextModal(
        [fnHandle](QWidget& modal)
        {
            auto* pDialog = qobject_cast<QDialog*>(&modal);
            if (pDialog == nullptr)
            {
                ADD_FAILURE() << "the modal window is no dialog";
                modal.close();
                return;
            }
            fnHandle(*pDialog);
            if (pDialog->isVisible()) pDialog->reject();
        },
        timeout);
}

} // namespace nsTest
