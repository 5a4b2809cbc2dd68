#pragma once
// What each program's main frame does with the commands it has no rule of its own for: Exit closes the window,
// About shows the program's About box, and every other id goes to the view, greyed while there is none.

#include "CommandTarget.h"

#include <functional>

class QWidget;

class CFrameCommands
{
public:
    // fnAbout shows the program's own About box.
    static bool OnCommand(QWidget& frame, ICommandTarget* pView, int nId, const std::function<void()>& fnAbout);
    // The same with the program's About dialog class, made modal on the frame.
    template <class TAboutDlg> static bool OnCommand(QWidget& frame, ICommandTarget* pView, int nId)
    {
        return OnCommand(frame, pView, nId,
                         [&frame]
                         {
                             TAboutDlg dlg(&frame);
                             dlg.exec();
                         });
    }
    static void UpdateCommand(ICommandTarget* pView, int nId, CCommandState& state);
};
