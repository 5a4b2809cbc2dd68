/*
 * Every message box goes through ShowNow on the UI thread. There, a process-wide auto-answer
 * state, guarded by a mutex, can stand in for the box: it records the message and returns the
 * stored answer. MessageBox and MessageBoxWithList first note the calling thread, then hand the
 * work to the UI thread and wait. CMessageBridge registers itself as the engine's report and turns
 * errors into these boxes and reply texts into status pane 0.
 */
#include "MessageBridge.h"

#include "StatusPanes.h"
#include "UiThread.h"
#include "ftp/Text.h"

#include <QApplication>

#include <mutex>
#include <optional>

namespace nsUi
{

namespace
{

struct CAutoAnswerState
{
    std::mutex mutex;
    std::optional<QMessageBox::StandardButton> answer;
    std::vector<CShownMessage> vMessages;
};

CAutoAnswerState& AutoAnswer()
{
    static CAutoAnswerState state;
    return state;
}

QMessageBox::StandardButton ShowNow(const QString& strText, QMessageBox::Icon icon,
                                    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                                    bool fFromUiThread, const std::vector<CListEntry>& vEntries = {})
{
    {
        CAutoAnswerState& state = AutoAnswer();
        std::lock_guard lock(state.mutex);
        // The lock is released before any box is shown, so Messages and the auto-answer's
        // constructor and destructor are not held up while a box is open.
        if (state.answer)
        {
            state.vMessages.push_back({strText, icon, buttons, fFromUiThread, vEntries});
            return *state.answer;
        }
    }
    QWidget* pOwner = nullptr;
    // A box asked for by a worker gets no owner. On the UI thread it is owned by the active modal
    // dialog if there is one, otherwise by the active window.
    if (fFromUiThread)
        pOwner = QApplication::activeModalWidget() != nullptr ? QApplication::activeModalWidget()
                                                              : QApplication::activeWindow();
    if (!vEntries.empty())
    {
        CListMessageBox box(strText, vEntries, icon, pOwner);
        box.exec();
        // A list box has only OK, so the answer is OK however the box was closed.
        return QMessageBox::Ok;
    }
    QMessageBox box(icon, QString::fromLatin1(kAppTitle), strText, buttons, pOwner);
    // NoButton leaves the choice of default button to QMessageBox.
    if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace

QMessageBox::StandardButton MessageBox(const QString& strText, QMessageBox::Icon icon,
                                       QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    QCoreApplication* pApp = QCoreApplication::instance();
    // This also covers a null instance and a QCoreApplication without widgets.
    if (qobject_cast<QApplication*>(pApp) == nullptr) return QMessageBox::NoButton;
    // Taken here, before the hand-over, because inside the lambda the code always runs on the UI
    // thread.
    const bool fFromUiThread = IsUiThread();
    QMessageBox::StandardButton answer = QMessageBox::NoButton;
    RunOnUiThreadAndWait([&] { answer = ShowNow(strText, icon, buttons, defaultButton, fFromUiThread); });
    return answer;
}

void MessageBoxWithList(const QString& strText, const std::vector<CListEntry>& vEntries, QMessageBox::Icon icon)
{
    QCoreApplication* pApp = QCoreApplication::instance();
    if (qobject_cast<QApplication*>(pApp) == nullptr) return;
    const bool fFromUiThread = IsUiThread();
    RunOnUiThreadAndWait([&]
                         { ShowNow(strText, icon, QMessageBox::Ok, QMessageBox::NoButton, fFromUiThread, vEntries); });
}

CMessageBoxAutoAnswer::CMessageBoxAutoAnswer(QMessageBox::StandardButton answer)
{
    CAutoAnswerState& state = AutoAnswer();
    std::lock_guard lock(state.mutex);
    state.answer = answer;
    // Messages recorded before this object was made are not reported.
    state.vMessages.clear();
}

CMessageBoxAutoAnswer::~CMessageBoxAutoAnswer()
{
    CAutoAnswerState& state = AutoAnswer();
    std::lock_guard lock(state.mutex);
    state.answer.reset();
    state.vMessages.clear();
}

std::vector<CShownMessage> CMessageBoxAutoAnswer::Messages() const
{
    CAutoAnswerState& state = AutoAnswer();
    std::lock_guard lock(state.mutex);
    return state.vMessages;
}

} // namespace nsUi

CMessageBridge::CMessageBridge()
{
    nsFTP::SetReport(this);
}

CMessageBridge::~CMessageBridge()
{
    // Only clears the report if it is still this one, so a bridge made later is not uninstalled.
    if (nsFTP::GetReport() == this) nsFTP::SetReport(nullptr);
}

void CMessageBridge::ShowError(const std::wstring& strText)
{
    if (strText.empty()) return;
    // A name in the text whose bytes were not UTF-8 reads as their Latin-1 characters.
    nsUi::MessageBox(QString::fromStdWString(nsFTP::ReadableName(strText)), QMessageBox::Critical, QMessageBox::Ok);
}

void CMessageBridge::ShowReplyText(const std::wstring& strText)
{
    nsUi::SetStatusPaneText(0, QString::fromStdWString(nsFTP::ReadableName(strText)));
}
