#pragma once
// The main window's toolbar: a large picture with a text label under it on every button, and every button as
// wide and as high as the largest, so that the row reads evenly. The pictures come from a strip of equal squares
// whose first pixel gives the colour that is drawn transparent.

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

    // Cuts a strip into pictures nWidth wide and as high as the strip, with every pixel of the strip's first
    // colour made transparent (PNG rows are stored top down, so that is the top-left pixel).
    static QList<QImage> SplitImageStrip(const QImage& strip, int nWidth);

protected:
    void changeEvent(QEvent* pEvent) override;

private:
    void UniformButtonSize();
};
