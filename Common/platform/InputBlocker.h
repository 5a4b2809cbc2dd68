#pragma once
// While one lives, the user's input to the windows that were open when it was made is dropped, and so are
// attempts to close them; windows that open meanwhile (a busy dialog, a message box, a question) are served. For
// a local event loop that waits on the UI thread: the windows repaint and timers run, but no command of the
// user's can start half-way through the wait.

#include <QObject>
#include <QSet>

class QWidget;

class CInputBlocker : public QObject
{
public:
    CInputBlocker();
    ~CInputBlocker() override;
    CInputBlocker(const CInputBlocker&) = delete;
    CInputBlocker& operator=(const CInputBlocker&) = delete;

    bool IsBlocked(const QWidget* pWindow) const { return m_setBlocked.contains(pWindow); }

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;

private:
    QSet<const QWidget*> m_setBlocked;
};
