#pragma once
// The views' keep-alive: the connection's probe (CServerConnection::KeepAlive) after an interval without socket
// traffic. Socket activity only records a moment (CActivityHook); this timer, when it fires, asks how long ago
// that was. At or past the interval it probes and waits a full interval again; otherwise it waits out the rest.
// Lives on the UI thread, as the probe runs there.

#include "platform/CommandIds.h"

#include <QObject>
#include <QTimer>

#include <chrono>

class CActivityHook;
class CServerConnection;

class CKeepAliveTimer : public QObject
{
    Q_OBJECT

public:
    using Interval = std::chrono::milliseconds;

    CKeepAliveTimer(CServerConnection& connection, const CActivityHook& hook,
                    Interval interval = Interval(nsIds::kKeepAliveMs), QObject* pParent = nullptr);

    // Waits a full interval before the first look.
    void Start();
    void Stop();
    bool IsActive() const { return m_timer.isActive(); }
    Interval GetInterval() const { return m_interval; }

private:
    void OnTimeout();

    CServerConnection& m_connection;
    const CActivityHook& m_hook;
    Interval m_interval;
    QTimer m_timer;
};
