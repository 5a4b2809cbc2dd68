/*
 * Routes a frame's command to Exit, About or the view, and asks the view for a command's state in
 * the same way.
 */
#include "FrameCommands.h"

#include "CommandIds.h"

#include <QWidget>

bool CFrameCommands::OnCommand(QWidget& frame, ICommandTarget* pView, int nId, const std::function<void()>& fnAbout)
{
    switch (nId)
    {
    case nsIds::kAppExit:
        frame.close();
        return true;
    case nsIds::kAppAbout:
        fnAbout();
        return true;
    default:
        // An id nobody claims returns false, including when there is no view.
        return pView != nullptr && pView->OnCommand(nId);
    }
}

void CFrameCommands::UpdateCommand(ICommandTarget* pView, int nId, CCommandState& state)
{
    switch (nId)
    {
    case nsIds::kAppExit:
    case nsIds::kAppAbout:
        // Exit and About keep the state the caller passed in.
        break;
    default:
        if (pView != nullptr)
            pView->UpdateCommand(nId, state);
        else
            state.fEnabled = false;
        break;
    }
}
