/*
 * Raises the view's shared busy count while a command runs, optionally holding the connection, and
 * calls back once it returns to zero.
 */
#include "ViewCommand.h"

#include <utility>

CViewCommand::CViewCommand(int& nBusy, CConnectionOwner& owner, bool fHold, std::function<void()> fnAfterLast)
    : m_nBusy(nBusy), m_fnAfterLast(std::move(fnAfterLast))
{
    ++m_nBusy;
    if (fHold) m_hold = owner.Join(CConnectionOwner::EHolder::Command);
}

CViewCommand::~CViewCommand()
{
    m_hold.Release();
    if (--m_nBusy == 0) m_fnAfterLast();
}
