#include "TouchInput.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QProxyStyle>
#include <QScroller>
#include <QScrollerProperties>
#include <QStyleHints>
#include <QStyleOption>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace nsTouch
{

namespace
{

// The platform's style, with controls no smaller than a finger.
class CFingerStyle final : public QProxyStyle
{
public:
    QSize sizeFromContents(ContentsType type, const QStyleOption* pOption, const QSize& size,
                           const QWidget* pWidget) const override
    {
        QSize result = QProxyStyle::sizeFromContents(type, pOption, size, pWidget);
        switch (type)
        {
        case CT_PushButton:
        case CT_ComboBox:
        case CT_LineEdit:
            result.setHeight(std::max(result.height(), kFingerSize));
            break;
        case CT_ToolButton:
            result = result.expandedTo(QSize(kFingerSize, kFingerSize));
            break;
        case CT_CheckBox:
        case CT_ItemViewItem:
            result.setHeight(std::max(result.height(), kRowHeight));
            break;
        case CT_MenuItem:
        {
            const auto* pItem = qstyleoption_cast<const QStyleOptionMenuItem*>(pOption);
            if (pItem == nullptr || pItem->menuItemType != QStyleOptionMenuItem::Separator)
                result.setHeight(std::max(result.height(), kRowHeight));
            break;
        }
        default:
            break;
        }
        return result;
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* pOption, const QWidget* pWidget) const override
    {
        const int nValue = QProxyStyle::pixelMetric(metric, pOption, pWidget);
        // The arrow to the tool bar's buttons that do not fit is a button a finger must hit as well.
        if (metric == PM_ToolBarExtensionExtent) return std::max(nValue, kFingerSize);
        if (metric == PM_ScrollBarExtent) return std::max(nValue, kScrollBarWidth);
        // A slider no shorter than a fingertip, however long the list.
        if (metric == PM_ScrollBarSliderMin) return std::max(nValue, kFingerSize);
        return nValue;
    }
};

// The item view whose viewport this is, or null.
QAbstractItemView* ViewOfViewport(QObject* pObject)
{
    auto* pView = qobject_cast<QAbstractItemView*>(pObject->parent());
    return pView != nullptr && pView->viewport() == pObject ? pView : nullptr;
}

// Watches the whole application: every item view gets kinetic scrolling when it is first polished, and the
// left button's presses on a list (a finger reaches a program as the mouse: the touch a widget does not take is
// turned into mouse events) are held back until it is clear what the finger does:
// - it is lifted where it went down: a tap, and the view gets the press and the release, as a click;
// - it moves: a flick, which scrolls the list and never reaches the view, so nothing is selected on the way;
// - it stays down for the platform's press-and-hold time: the view gets the press (the row under the finger),
//   the press ends without a click, and the list's context menu opens there, as a right click would;
// - a second press within the double-click time: the view gets it with its double click, as a double click.
// Every event goes to the viewport it was meant for, at the point Qt gave it, at whatever scale the screen has.
// A press with a modifier key (a mouse adding to the selection) goes through at once.
class CTouchFilter final : public QObject
{
public:
    explicit CTouchFilter(QObject* pParent) : QObject(pParent)
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &CTouchFilter::OnHeld);
    }

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        switch (pEvent->type())
        {
        case QEvent::Polish:
            if (auto* pView = qobject_cast<QAbstractItemView*>(pWatched)) UseKineticScrolling(*pView);
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            if (m_fSending || ViewOfViewport(pWatched) == nullptr) return false;
            return OnMouse(*static_cast<QWidget*>(pWatched), *static_cast<QMouseEvent*>(pEvent));
        default:
            return false;
        }
    }

private:
    enum class EState
    {
        None,      // no finger down that this filter handles
        Pending,   // down, the press held back
        Flicking,  // moved: the scroller has it
        Delivered, // the view has the press (a double click): the rest goes to it as it comes
        Held,      // the context menu came; the rest of this press is nobody's
        Swallowed, // stopped a moving list; the rest of this press is nobody's
    };

    static void UseKineticScrolling(QAbstractItemView& view)
    {
        QWidget* pViewport = view.viewport();
        if (QScroller::hasScroller(pViewport)) return;
        // Kinetic scrolling moves by pixels, not by whole rows.
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        // Fed by this filter rather than by the scroller's own mouse gesture, whose held-back press is sent again
        // to the widget it looks up by global position: at a scale other than 1 that is the wrong widget or the
        // wrong row, and a double click in between is lost.
        QScroller* pScroller = QScroller::scroller(pViewport);
        QScrollerProperties properties = pScroller->scrollerProperties();
        // A list stops at its ends instead of bouncing beyond them.
        properties.setScrollMetric(QScrollerProperties::OvershootDragResistanceFactor, 0.0);
        properties.setScrollMetric(QScrollerProperties::OvershootScrollDistanceFactor, 0.0);
        pScroller->setScrollerProperties(properties);
    }

    bool OnMouse(QWidget& viewport, const QMouseEvent& mouse)
    {
        // Events of another viewport while one is handled: that one's state ends here.
        if (m_eState != EState::None && &viewport != m_pViewport) Reset();
        switch (mouse.type())
        {
        case QEvent::MouseButtonPress:
            return OnPress(viewport, mouse);
        case QEvent::MouseButtonDblClick:
            if (m_eState != EState::Pending) return false;
            // The second press of a double click: the view gets it, then the double click itself.
            m_timer.stop();
            m_eState = EState::Delivered;
            SendHeldPress();
            Send(viewport, mouse);
            return true;
        case QEvent::MouseMove:
            return OnMove(mouse);
        default:
            return OnRelease(viewport, mouse);
        }
    }

    bool OnPress(QWidget& viewport, const QMouseEvent& mouse)
    {
        Reset();
        if (mouse.button() != Qt::LeftButton || (mouse.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        m_pViewport = &viewport;
        // A finger on a list that still glides stops it, and does nothing else.
        QScroller* pScroller = QScroller::hasScroller(&viewport) ? QScroller::scroller(&viewport) : nullptr;
        if (pScroller != nullptr && pScroller->state() == QScroller::Scrolling)
        {
            pScroller->stop();
            m_eState = EState::Swallowed;
            return true;
        }
        m_pPress.reset(mouse.clone());
        m_eState = EState::Pending;
        m_timer.start(QGuiApplication::styleHints()->mousePressAndHoldInterval());
        return true;
    }

    bool OnMove(const QMouseEvent& mouse)
    {
        switch (m_eState)
        {
        case EState::Pending:
        {
            if ((mouse.position() - m_pPress->position()).manhattanLength() <= QApplication::startDragDistance())
                return true;
            m_timer.stop();
            QScroller* pScroller = QScroller::scroller(m_pViewport);
            m_eState = EState::Flicking;
            pScroller->handleInput(QScroller::InputPress, m_pPress->position(), m_pPress->timestamp());
            pScroller->handleInput(QScroller::InputMove, mouse.position(), mouse.timestamp());
            return true;
        }
        case EState::Flicking:
            QScroller::scroller(m_pViewport)->handleInput(QScroller::InputMove, mouse.position(), mouse.timestamp());
            return true;
        case EState::Held:
        case EState::Swallowed:
            return true;
        default:
            return false;
        }
    }

    bool OnRelease(QWidget& viewport, const QMouseEvent& mouse)
    {
        const EState eState = m_eState;
        m_timer.stop();
        m_eState = EState::None;
        switch (eState)
        {
        case EState::Pending:
            // A tap: the press the view has not seen yet, then this release.
            SendHeldPress();
            Send(viewport, mouse);
            m_pPress.reset();
            return true;
        case EState::Flicking:
            QScroller::scroller(&viewport)->handleInput(QScroller::InputRelease, mouse.position(), mouse.timestamp());
            m_pPress.reset();
            return true;
        case EState::Held:
        case EState::Swallowed:
            return true;
        default:
            return false;
        }
    }

    void OnHeld()
    {
        QWidget* pViewport = m_pViewport;
        if (m_eState != EState::Pending || pViewport == nullptr || !pViewport->isVisible()) return;
        m_eState = EState::Held;
        const QPointF ptPress = m_pPress->position();
        const QPointF ptGlobal = m_pPress->globalPosition();
        SendHeldPress();
        // Without a button: the view ends the press, but it is no click (a click on a folder opens it).
        QMouseEvent release(QEvent::MouseButtonRelease, ptPress, ptGlobal, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        Send(*pViewport, release);
        if (m_pViewport == nullptr) return;
        QContextMenuEvent menu(QContextMenuEvent::Mouse, ptPress.toPoint(), ptGlobal.toPoint());
        QApplication::sendEvent(pViewport, &menu);
    }

    void SendHeldPress()
    {
        if (m_pPress && m_pViewport != nullptr) Send(*m_pViewport, *m_pPress);
    }

    // To the viewport itself, past this filter.
    void Send(QWidget& viewport, const QMouseEvent& mouse)
    {
        std::unique_ptr<QMouseEvent> pCopy(mouse.clone());
        m_fSending = true;
        QApplication::sendEvent(&viewport, pCopy.get());
        m_fSending = false;
    }

    void Reset()
    {
        m_timer.stop();
        m_eState = EState::None;
        m_pPress.reset();
    }

    QTimer m_timer;
    QPointer<QWidget> m_pViewport;
    std::unique_ptr<QMouseEvent> m_pPress;
    EState m_eState = EState::None;
    bool m_fSending = false;
};

} // namespace

void InstallTouchSupport()
{
    static bool fInstalled = false;
    if (fInstalled || qApp == nullptr) return;
    fInstalled = true;
    QApplication::setStyle(new CFingerStyle);
    qApp->installEventFilter(new CTouchFilter(qApp));
}

} // namespace nsTouch
