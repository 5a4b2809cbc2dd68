#pragma once
// Menus made from tables of items, as both programs' frames build theirs.

#include "CommandActions.h"

#include <initializer_list>

class QMenu;

// One item of a menu table: a command with its text and mark, or a separator.
struct CMenuItem
{
    static constexpr int kSeparator = 0;

    int nId; // kSeparator: a separator
    const char* pszText;
    CCommandActions::EMark mark;
};

// Fills pMenu with the items' actions (made on first use) and has it update them before it opens; returns pMenu.
QMenu* AddMenu(CCommandActions& actions, QMenu* pMenu, std::initializer_list<CMenuItem> items);
