#include "KeepAliveTimer.h"

#include "ServerConnection.h"
#include "platform/ActivityHook.h"

CKeepAliveTimer::CKeepAliveTimer(CServerConnection& connection, const CActivityHook& hook, Interval interval,
                                 QObject* pParent)
    : QObject(pParent), m_connection(connection), m_hook(hook), m_interval(std::max(interval, Interval(1)))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CKeepAliveTimer::OnTimeout);
}

void CKeepAliveTimer::Start()
{
    m_timer.start(m_interval);
}

void CKeepAliveTimer::Stop()
{
    m_timer.stop();
}

void CKeepAliveTimer::OnTimeout()
{
    const auto since = m_hook.SinceLastActivity();
    if (since < m_interval)
    {
        // Traffic came meanwhile; a timer that fires a little early lands here too.
        m_timer.start(std::chrono::ceil<Interval>(m_interval - since));
        return;
    }
    // Does nothing when the site asks for no keep-alive, nothing is connected or a worker holds the connection;
    // the probe's own traffic counts as activity.
    m_connection.KeepAlive();
    m_timer.start(m_interval);
}
