/*
 * Builds a fixed toolbar of command actions with text under icons and keeps every button the same
 * size. SetButtonTexts and SetImages change the buttons' contents, then call UniformButtonSize,
 * which sets the largest size hint as every button's minimum and records the even and narrow row
 * widths. FitButtons, called on resize and after measuring, switches the buttons between the even
 * size and their own width whenever the width crosses the even row's.
 */
#include "ToolBarEx.h"

#include "platform/CommandActions.h"

#include <QAction>
#include <QEvent>
#include <QIcon>
#include <QLayout>
#include <QPixmap>
#include <QResizeEvent>
#include <QToolButton>

CToolBarEx::CToolBarEx(const QString& strTitle, QWidget* pParent) : QToolBar(strTitle, pParent)
{
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(kImageExtent, kImageExtent));
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
}

bool CToolBarEx::LoadButtons(CCommandActions& actions, std::span<const int> vButtons)
{
    for (const int nId : vButtons)
    {
        // Every id is checked first, so a missing one leaves the toolbar unchanged.
        if (nId != kSeparator && actions.Action(nId) == nullptr) return false;
    }
    for (const int nId : vButtons)
    {
        if (nId == kSeparator)
            addSeparator();
        else
            addAction(actions.Action(nId));
    }
    return true;
}

void CToolBarEx::SetButtonTexts(const std::function<QString(int nId)>& fnPrompt)
{
    const QList<QAction*> vActions = actions();
    for (qsizetype i = vActions.size() - 1; i >= 0; --i)
    {
        QAction* pAction = vActions[i];
        if (pAction->isSeparator()) continue;
        // A prompt may carry a longer text before its last line; the label is the last line. The menus show the
        // action's text, the toolbar its icon text.
        const QString strLabel = fnPrompt(pAction->data().toInt()).section(QLatin1Char('\n'), -1);
        if (!strLabel.isEmpty()) pAction->setIconText(strLabel);
    }
    UniformButtonSize();
}

bool CToolBarEx::SetImages(const QImage& strip, const QImage& strip2x)
{
    const QList<QImage> vImages = SplitImageStrip(strip, kImageExtent);
    if (vImages.isEmpty()) return false;
    // The high-density strip is optional; buttons past its last picture get only the normal one.
    const QList<QImage> vImages2x = strip2x.isNull() ? QList<QImage>() : SplitImageStrip(strip2x, 2 * kImageExtent);
    qsizetype nImage = 0;
    for (QAction* pAction : actions())
    {
        if (pAction->isSeparator()) continue;
        // Buttons beyond the strip's pictures keep the icons they had.
        if (nImage >= vImages.size()) break;
        QIcon icon(QPixmap::fromImage(vImages[nImage]));
        // The disabled look is left to the icon, which greys the picture, as the desktop does everywhere.
        if (nImage < vImages2x.size()) icon.addPixmap(QPixmap::fromImage(vImages2x[nImage]));
        pAction->setIcon(icon);
        ++nImage;
    }
    UniformButtonSize();
    return true;
}

QList<QImage> CToolBarEx::SplitImageStrip(const QImage& strip, int nWidth)
{
    QList<QImage> vImages;
    if (strip.isNull() || nWidth <= 0) return vImages;
    // The transparent colour is read before conversion, from the top-left pixel.
    const QRgb transparent = strip.pixel(0, 0);
    QImage argb = strip.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
    {
        auto* pLine = reinterpret_cast<QRgb*>(argb.scanLine(y));
        for (int x = 0; x < argb.width(); ++x)
        {
            // Only the colour bits are compared, not alpha; matching pixels become fully
            // transparent.
            if ((pLine[x] & RGB_MASK) == (transparent & RGB_MASK)) pLine[x] = 0;
        }
    }
    // Integer division drops a partial last picture: a strip 100 wide cut at 32 gives 3 pictures
    // and the last 4 columns are lost.
    for (int n = 0; n < argb.width() / nWidth; ++n)
        vImages.append(argb.copy(n * nWidth, 0, nWidth, argb.height()));
    return vImages;
}

void CToolBarEx::changeEvent(QEvent* pEvent)
{
    QToolBar::changeEvent(pEvent);
    // Labels grow and shrink with the desktop's font.
    if (pEvent->type() == QEvent::FontChange || pEvent->type() == QEvent::StyleChange) UniformButtonSize();
}

void CToolBarEx::resizeEvent(QResizeEvent* pEvent)
{
    QToolBar::resizeEvent(pEvent);
    FitButtons(pEvent->size().width());
}

void CToolBarEx::UniformButtonSize()
{
    QList<QToolButton*> vButtons;
    QSize size;
    int nNarrowing = 0; // what the row loses when each button is as wide as its label
    for (QAction* pAction : actions())
    {
        auto* pButton = qobject_cast<QToolButton*>(widgetForAction(pAction));
        if (pButton == nullptr) continue;
        pButton->setMinimumSize(0, 0);
        size = size.expandedTo(pButton->sizeHint());
        vButtons.append(pButton);
    }
    for (QToolButton* pButton : vButtons)
    {
        // For example, a largest width of 80 and a button of 50 add 30.
        nNarrowing += size.width() - pButton->sizeHint().width();
        pButton->setMinimumSize(size);
    }
    m_sizeButton = size;
    m_fNarrow = false;
    // Invalidated so that sizeHint counts the new minimums: the even width is the toolbar's hint
    // with all buttons at the largest size, and the narrow width is that less the summed
    // differences.
    if (layout() != nullptr) layout()->invalidate();
    m_nEvenRowWidth = sizeHint().width();
    m_nNarrowRowWidth = m_nEvenRowWidth - nNarrowing;
    // A hidden toolbar waits for its resize event.
    if (isVisible()) FitButtons(width());
}

void CToolBarEx::FitButtons(int nWidth)
{
    // Nothing to fit before the first measurement.
    if (m_sizeButton.isEmpty()) return;
    // With an even width of 700, a bar 650 wide goes narrow and one 700 wide stays even; only a
    // change of mode touches the buttons.
    const bool fNarrow = nWidth < m_nEvenRowWidth;
    if (fNarrow != m_fNarrow) SetNarrow(fNarrow);
}

void CToolBarEx::SetNarrow(bool fNarrow)
{
    m_fNarrow = fNarrow;
    for (QAction* pAction : actions())
    {
        if (auto* pButton = qobject_cast<QToolButton*>(widgetForAction(pAction)))
            pButton->setMinimumSize(fNarrow ? QSize(0, m_sizeButton.height()) : m_sizeButton);
    }
}
