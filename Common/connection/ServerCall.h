#pragma once
// Runs a server call off the UI thread, so that no server, however slow or hostile, can freeze the window.
//
// The engine blocks; the window must not. Run() starts the call on a worker thread, with the connection held (the
// keep-alive stays off it) and the engine's waits bound to a cancel signal, and waits in a local event loop: the
// window repaints, timers run, and what the worker asks of the UI thread (message boxes, the certificate
// question, status texts) is served. Meanwhile the user's input to the windows that were open when the call
// began is dropped, and so are attempts to close them, so that no command of theirs can reach the connection
// half-way. A call that takes longer than kShowDelay shows a small modal dialog, "Please wait", with a busy bar
// and Cancel; Cancel (or Escape, or the close box) sets the cancel signal, which ends the engine's wait at once
// (see nsFTP::CFTPClient::SetCancelSignal for where that leaves the connection), and the dialog closes when the
// call has returned.
//
// Use, on the UI thread, for every exchange with the server that a view, a dialog or the site manager starts:
//
//     std::wstring strFolder;
//     if (CServerCall::Run(connection, QStringLiteral("Reading the folder..."),
//                          [&] { strFolder = ...engine calls... }) == CServerCall::EOutcome::Cancelled)
//         return; // the user's choice: nothing to tell
//
// The call runs on another thread: it must touch only the engine and data of its own (no widgets, nothing the
// UI thread paints from); take the results over after Run() has returned. CServerConnection's operations do
// this themselves, so a view that calls them needs nothing more. On any other thread (a job's worker, the
// search thread) and without a QApplication, Run() simply calls the function. A Run() made while another runs
// on the UI thread does not call it and returns Cancelled: one call at a time uses the connection. Nor does one
// start while another holder has the connection (CConnectionOwner: a job, a search, a probe, a request).

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

class CServerConnection;
class QWidget;

namespace nsFTP
{
class CFTPClient;
}

class CServerCall
{
public:
    enum class EOutcome
    {
        Completed, // the call ran to its end (whatever the server said)
        Cancelled, // the user cancelled it (or it could not start, see above)
    };

    // A call that takes longer than this shows the busy dialog.
    static constexpr std::chrono::milliseconds kShowDelay{500};
    // The dialog's object name, for tests.
    static constexpr const char* kDialogName = "ServerCallBusy";

    // The busy dialog's line that counts what the call has read so far, for tests.
    static constexpr const char* kCountName = "ServerCallCount";

    // strWhat says what is going on ("Reading the folder..."); pOwner owns the busy dialog (default: the active
    // modal window, else the active window). pEntries, when given, is what the call has read so far (a listing's
    // entries, counted by the call as they come): the dialog shows it and the rate, so that a slow server is
    // seen to be working.
    static EOutcome Run(CServerConnection& connection, const QString& strWhat, const std::function<void()>& fnCall,
                        QWidget* pOwner = nullptr, const std::atomic<std::uint64_t>* pEntries = nullptr);
    // The same for a caller that already holds the connection (or has none): only the engine's cancel is bound.
    static EOutcome Run(nsFTP::CFTPClient& engine, const QString& strWhat, const std::function<void()>& fnCall,
                        QWidget* pOwner = nullptr, const std::atomic<std::uint64_t>* pEntries = nullptr);

    // True while a call runs on the UI thread.
    static bool IsRunning();
    // For tests and benchmarks: the delay before the dialog (kShowDelay unless set).
    static void SetShowDelay(std::chrono::milliseconds delay);
};
