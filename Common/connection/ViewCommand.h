#pragma once
// One command of a view under way, for as long as it runs. While any runs the view counts as busy (its counter
// is above 0), and when the last one ends the view is told, to look at what the commands left behind (a
// connection lost meanwhile, the state of its commands).

#include "ConnectionOwner.h"

#include <functional>

class CViewCommand
{
public:
    // fHold: the command may use the connection, so the keep-alive stays off it meanwhile, also while a message
    // box or dialog of the command waits for the user half-way through an exchange with the server. Nothing is
    // held when the command comes from an event loop inside another holder's exchange: its own server calls are
    // then refused one by one.
    CViewCommand(int& nBusy, CConnectionOwner& owner, bool fHold, std::function<void()> fnAfterLast);
    ~CViewCommand();
    CViewCommand(const CViewCommand&) = delete;
    CViewCommand& operator=(const CViewCommand&) = delete;

private:
    int& m_nBusy;
    const std::function<void()> m_fnAfterLast;
    CConnectionOwner::CHold m_hold;
};
