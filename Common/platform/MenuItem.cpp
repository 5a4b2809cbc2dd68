/*
 * Turns a table of menu items into actions and separators on one menu.
 */
#include "MenuItem.h"

#include <QMenu>

QMenu* AddMenu(CCommandActions& actions, QMenu* pMenu, std::initializer_list<CMenuItem> items)
{
    for (const CMenuItem& item : items)
    {
        if (item.nId == CMenuItem::kSeparator)
            pMenu->addSeparator();
        else
            pMenu->addAction(actions.Add(item.nId, QString::fromLatin1(item.pszText), {}, item.mark));
    }
    // Called once, after all the items are added, so the watch covers every action.
    actions.WatchMenu(*pMenu);
    return pMenu;
}
