#pragma once
// Bollard's application: sets up what the program relies on, makes the document, the main window and the view,
// restores the window's layout, shows the window and posts the Connect command, so that the site manager opens
// as soon as the event loop runs; given an ftp:// address, it posts the opening of that address instead. Closing the
// main window saves the layout and logs out of a connected server.

#include "platform/CommandIds.h"
#include "platform/MessageBridge.h"

#include <QString>

#include <chrono>
#include <memory>

class CBollardDoc;
class CBollardView;
class CMainFrame;

class CBollardApp
{
public:
    // The QApplication must exist already.
    CBollardApp();
    ~CBollardApp();
    CBollardApp(const CBollardApp&) = delete;
    CBollardApp& operator=(const CBollardApp&) = delete;

    // For tests: how long the view's keep-alive waits for silence (before InitInstance).
    void SetKeepAliveInterval(std::chrono::milliseconds interval) { m_keepAlive = interval; }

    // An ftp:// address to open at start (the command line's) instead of the site manager; before InitInstance.
    void SetStartAddress(const QString& strAddress) { m_strStartAddress = strAddress; }

    // The start-up; false when the program cannot run.
    bool InitInstance();

    CBollardDoc& Document() const { return *m_pDoc; }
    CMainFrame& MainFrame() const { return *m_pFrame; }
    CBollardView& View() const { return *m_pView; }

private:
    // Shows what the engine reports: errors in message boxes, replies in the status line.
    CMessageBridge m_bridge;
    std::chrono::milliseconds m_keepAlive{nsIds::kKeepAliveMs};
    QString m_strStartAddress;
    // The document outlives the frame, whose view works on the document's connection.
    std::unique_ptr<CBollardDoc> m_pDoc;
    std::unique_ptr<CMainFrame> m_pFrame;
    CBollardView* m_pView = nullptr; // owned by the frame
};
