#pragma once
// The main window's toolbar: a large picture with a text label under it on every button, and every button as
// wide and as high as the largest, so that the row reads evenly. Where the row of even buttons would not fit (a
// narrow screen, a large scale), each button takes only the width of its own label, so that every command stays
// on the bar instead of going behind its overflow button. The pictures come from a strip of equal squares whose
// first pixel gives the colour that is drawn transparent.

#include <QImage>
#include <QList>
#include <QString>
#include <QToolBar>

#include <functional>
#include <span>

class CCommandActions;

class CToolBarEx : public QToolBar
{
    Q_OBJECT

public:
    static constexpr int kImageExtent = 32;
    // In a button list: a separator.
    static constexpr int kSeparator = 0;

    explicit CToolBarEx(const QString& strTitle, QWidget* pParent = nullptr);

    // Adds the actions for the ids in order. False when an id has no action (nothing is added then).
    bool LoadButtons(CCommandActions& actions, std::span<const int> vButtons);
    // Labels every button with the last line of its command's prompt (an empty prompt leaves the button as it
    // is), then gives all buttons the size of the largest.
    void SetButtonTexts(const std::function<QString(int nId)>& fnPrompt);
    // One picture per button that is not a separator, in order. strip2x, when given, holds the same pictures at
    // twice the size for high-density screens. False when the strip holds no picture.
    bool SetImages(const QImage& strip, const QImage& strip2x = QImage());

    // The width that shows every button: as even buttons, or each as wide as its label.
    int EvenRowWidth() const { return m_nEvenRowWidth; }
    int NarrowRowWidth() const { return m_nNarrowRowWidth; }
    // Whether the buttons are as wide as their labels now.
    bool IsNarrow() const { return m_fNarrow; }

    // Cuts a strip into pictures nWidth wide and as high as the strip, with every pixel of the strip's first
    // colour made transparent (PNG rows are stored top down, so that is the top-left pixel).
    static QList<QImage> SplitImageStrip(const QImage& strip, int nWidth);

protected:
    void changeEvent(QEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    void UniformButtonSize();
    // Even buttons when they fit in nWidth, narrow ones otherwise.
    void FitButtons(int nWidth);
    void SetNarrow(bool fNarrow);

    QSize m_sizeButton; // the largest button's
    int m_nEvenRowWidth = 0;
    int m_nNarrowRowWidth = 0;
    bool m_fNarrow = false;
};
