#include "InputBlocker.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

CInputBlocker::CInputBlocker()
{
    for (QWidget* pWindow : QApplication::topLevelWidgets())
        if (pWindow->isVisible()) m_setBlocked.insert(pWindow);
    qApp->installEventFilter(this);
}

CInputBlocker::~CInputBlocker()
{
    qApp->removeEventFilter(this);
}

bool CInputBlocker::eventFilter(QObject* pObject, QEvent* pEvent)
{
    switch (pEvent->type())
    {
    case QEvent::Shortcut:
        // Menu commands and their keys arrive at their actions this way; none may run now.
        if (!pObject->isWidgetType()) return true;
        break;
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::Close:
        break;
    default:
        return false;
    }
    if (!pObject->isWidgetType() || !IsBlocked(static_cast<QWidget*>(pObject)->window())) return false;
    // An override taken by the widget lets no shortcut fire; an ignored close keeps the window open.
    if (pEvent->type() == QEvent::ShortcutOverride)
        pEvent->accept();
    else
        pEvent->ignore();
    return true;
}
