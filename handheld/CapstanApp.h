#pragma once
// Capstan's application: sets up what the program relies on (the engine's messages, the certificate question,
// touch input), makes the document, the main window and the view, shows the window and sends the Connect
// command, so that the site manager opens at once. A new document (the command bar's first button, Ctrl+N)
// resets the same document and makes the view anew; closing the main window logs out of a connected server.

#include "platform/CommandIds.h"
#include "platform/MessageBridge.h"

#include <chrono>
#include <memory>
#include <string>

class CCapstanDoc;
class CCapstanView;
class CMainFrame;

class CCapstanApp
{
public:
    // The QApplication must exist already.
    CCapstanApp();
    ~CCapstanApp();
    CCapstanApp(const CCapstanApp&) = delete;
    CCapstanApp& operator=(const CCapstanApp&) = delete;

    // Before InitInstance. The folder the local pane starts in (tests give a folder of their own; without one,
    // the pane starts where it was when the program last showed a folder, or in the home folder the first time),
    // and how long the keep-alive waits for silence.
    void SetDeviceRoot(std::wstring strRoot) { m_strDeviceRoot = std::move(strRoot); }
    // Where the local pane starts when no folder was given: the folder it last showed, while that is still a
    // folder, otherwise the home folder, otherwise "/".
    static std::wstring StartFolder();
    void SetKeepAliveInterval(std::chrono::milliseconds interval) { m_keepAlive = interval; }

    // The start-up, which ends with the site manager (it returns when that has closed); false when the program
    // cannot run.
    bool InitInstance();

    CCapstanDoc& Document() const { return *m_pDoc; }
    CMainFrame& MainFrame() const { return *m_pFrame; }
    CCapstanView& View() const { return *m_pView; }

private:
    void OnFileNew();

    // Shows what the engine reports: errors in message boxes.
    CMessageBridge m_bridge;
    std::wstring m_strDeviceRoot;
    std::chrono::milliseconds m_keepAlive{nsIds::kKeepAliveMs};
    // The document outlives the frame, whose view works on the document.
    std::unique_ptr<CCapstanDoc> m_pDoc;
    std::unique_ptr<CMainFrame> m_pFrame;
    CCapstanView* m_pView = nullptr; // owned by the frame
};
