#pragma once
// How the engine tells the user things. The program installs one report object for the whole process; the
// engine never shows anything itself. Tests install a recorder.

#include <string>

namespace nsFTP
{

class IReport
{
public:
    virtual ~IReport() = default;
    // An error for the user: an exception text or a server reply. Never called with an empty text.
    virtual void ShowError(const std::wstring& strText) = 0;
    // A server reply for the status line (desktop pane 0). Called for every reply read with reporting on.
    virtual void ShowReplyText(const std::wstring& strText) = 0;
    // The engine's own word for the status line (whether the connection is encrypted, say); it goes where reply
    // texts go unless the program shows it otherwise.
    virtual void ShowStatusText(const std::wstring& strText) { ShowReplyText(strText); }
};

// Installs the process-wide report object (not owned; null removes it). Safe to call from any thread.
void SetReport(IReport* pReport);
IReport* GetReport();

// While one lives, what the engine reports on this thread goes to the given object (not owned) instead of the
// process-wide one: for a worker that decides itself what the user hears of its many small failures (the search
// skips the folders it cannot list). Made and destroyed on one thread, innermost first; other threads are not
// affected.
class CThreadReport
{
public:
    explicit CThreadReport(IReport& report);
    ~CThreadReport();
    CThreadReport(const CThreadReport&) = delete;
    CThreadReport& operator=(const CThreadReport&) = delete;

private:
    IReport* m_pPrevious;
};

// Shows an error through the installed report object; an empty text shows nothing.
void ReportError(const std::wstring& strText);
// Sends a reply text to the status line through the installed report object.
void ReportReplyText(const std::wstring& strText);
// Sends the engine's own status text through the installed report object.
void ReportStatusText(const std::wstring& strText);

} // namespace nsFTP
