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
        return nValue;
    }
};

// The item view whose viewport this is, or null.
QAbstractItemView* ViewOfViewport(QObject* pObject)
{
    auto* pView = qobject_cast<QAbstractItemView*>(pObject->parent());
    return pView != nullptr && pView->viewport() == pObject ? pView : nullptr;
}

// Watches the whole application: every item view gets kinetic scrolling when it is first polished, and a press
// held still on a list for the platform's press-and-hold time becomes a context menu request there, as a right
// click would. The press is ended in the view first, as a tap would end it, so that the view does not go on
// selecting under the menu; the finger's own release that follows is kept from it.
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
    static void UseKineticScrolling(QAbstractItemView& view)
    {
        QWidget* pViewport = view.viewport();
        if (QScroller::hasScroller(pViewport)) return;
        // Kinetic scrolling moves by pixels, not by whole rows.
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        // A finger reaches the list as the mouse (the touch it does not take is turned into mouse events); taking
        // over the left button's drag makes a flick scroll where it would otherwise select rows on its way. A tap
        // still selects and a double tap still opens, a moment later.
        QScroller::grabGesture(pViewport, QScroller::LeftMouseButtonGesture);
        QScroller* pScroller = QScroller::scroller(pViewport);
        QScrollerProperties properties = pScroller->scrollerProperties();
        // A list stops at its ends instead of bouncing beyond them.
        properties.setScrollMetric(QScrollerProperties::OvershootDragResistanceFactor, 0.0);
        properties.setScrollMetric(QScrollerProperties::OvershootScrollDistanceFactor, 0.0);
        pScroller->setScrollerProperties(properties);
    }

    bool OnMouse(QWidget& viewport, const QMouseEvent& mouse)
    {
        switch (mouse.type())
        {
        case QEvent::MouseButtonPress:
            m_fHeld = false;
            m_timer.stop();
            if (mouse.button() != Qt::LeftButton) return false;
            m_pViewport = &viewport;
            m_ptPress = mouse.position();
            m_ptGlobal = mouse.globalPosition();
            m_timer.start(QGuiApplication::styleHints()->mousePressAndHoldInterval());
            return false;
        case QEvent::MouseMove:
            // A finger that moves scrolls or selects; it is no long press.
            if (m_timer.isActive() &&
                (mouse.position() - m_ptPress).manhattanLength() > QApplication::startDragDistance())
                m_timer.stop();
            return m_fHeld && &viewport == m_pViewport;
        default:
            m_timer.stop();
            if (!m_fHeld || &viewport != m_pViewport) return false;
            m_fHeld = false;
            return true;
        }
    }

    void OnHeld()
    {
        QWidget* pViewport = m_pViewport;
        if (pViewport == nullptr || !pViewport->isVisible()) return;
        m_fHeld = true;
        m_fSending = true;
        QMouseEvent release(QEvent::MouseButtonRelease, m_ptPress, m_ptGlobal, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(pViewport, &release);
        m_fSending = false;
        QContextMenuEvent menu(QContextMenuEvent::Mouse, m_ptPress.toPoint(), m_ptGlobal.toPoint());
        QApplication::sendEvent(pViewport, &menu);
    }

    QTimer m_timer;
    QPointer<QWidget> m_pViewport;
    QPointF m_ptPress;
    QPointF m_ptGlobal;
    bool m_fHeld = false;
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
