/*
 * Builds the shared dialogs in code for both programs. The constructor names the dialog by its
 * template id, sets its title and gives it a fixed-size vertical body, and on the handheld it adds
 * a caption strip with an OK button. The factory methods create labels, check boxes, buttons and
 * lines parented to the dialog, each with its control id as objectName, and the Add methods place
 * them in the body or in a grid. On the handheld, a filter owned by the dialog keeps the strip's
 * title in step with the window title and turns a plain Enter into a press of the default button,
 * or into accept.
 */
#include "DialogBuilder.h"

#include <QCheckBox>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSizePolicy>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{

// Watches a handheld dialog: Enter presses its default button or, without one, confirms it, and the caption strip
// follows the window title, which some dialogs set only when they open. Key presses reach the dialog when the focused
// control does not use them (edits, check boxes and non-default buttons all pass Enter on).
class CHandheldCaption : public QObject
{
public:
    // The dialog is the QObject parent, so the filter is deleted with the dialog and needs no
    // other owner.
    CHandheldCaption(QDialog& dlg, QLabel& title) : QObject(&dlg), m_dlg(dlg), m_title(title)
    {
        dlg.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        if (pWatched != &m_dlg) return false;
        if (pEvent->type() == QEvent::WindowTitleChange)
        {
            m_title.setText(m_dlg.windowTitle());
        }
        else if (pEvent->type() == QEvent::KeyPress)
        {
            const auto* pKey = static_cast<QKeyEvent*>(pEvent);
            const bool fEnter = pKey->key() == Qt::Key_Return || pKey->key() == Qt::Key_Enter;
            // The keypad flag is masked so that the keypad's Enter counts like Return; Shift+Enter
            // or Ctrl+Enter are not consumed.
            const Qt::KeyboardModifiers modifiers = pKey->modifiers() & ~Qt::KeypadModifier;
            if (fEnter && modifiers == Qt::NoModifier)
            {
                // As on the desktop, Enter presses the dialog's default button (the site manager's Connect);
                // a dialog without one is confirmed.
                if (QPushButton* pDefault = DefaultButton())
                {
                    // A disabled default button still consumes Enter, so Enter cannot get past a
                    // button the dialog has turned off.
                    if (pDefault->isEnabled()) pDefault->click();
                }
                else
                {
                    m_dlg.accept();
                }
                // Consuming the key keeps QDialog's own Enter handling from acting a second time.
                return true;
            }
        }
        return false;
    }

private:
    QPushButton* DefaultButton() const
    {
        for (QPushButton* pButton : m_dlg.findChildren<QPushButton*>())
        {
            // Hidden default buttons are skipped, and the first visible one in findChildren order
            // wins.
            if (pButton->isDefault() && pButton->isVisible()) return pButton;
        }
        return nullptr;
    }

    QDialog& m_dlg;
    QLabel& m_title;
};

} // namespace

CDialogBuilder::CDialogBuilder(QDialog& dlg, EProgramKind kind, nsIds::CIdPair templateId, const QString& strTitle)
    : m_dlg(dlg), m_kind(kind), m_pBody(new QVBoxLayout(&dlg))
{
    SetControlId(dlg, templateId.For(kind));
    dlg.setWindowTitle(strTitle);
    // The dialog takes its layout's size hint and cannot be resized, as a fixed template would be.
    m_pBody->setSizeConstraint(QLayout::SetFixedSize);
    if (IsHandheld()) AddCaptionStrip();
}

void CDialogBuilder::SetControlId(QObject& object, int nId)
{
    // Controls with kStatic get no objectName, so tools find only the controls that have real ids.
    if (nId != nsIds::kStatic) object.setObjectName(QString::number(nId));
}

QLabel* CDialogBuilder::Label(const QString& strText, int nId) const
{
    auto* pLabel = new QLabel(strText, &m_dlg);
    SetControlId(*pLabel, nId);
    return pLabel;
}

QCheckBox* CDialogBuilder::CheckBox(const QString& strText, int nId) const
{
    auto* pBox = new QCheckBox(strText, &m_dlg);
    SetControlId(*pBox, nId);
    return pBox;
}

QPushButton* CDialogBuilder::Button(int nId, const QString& strText, EButton kind) const
{
    auto* pButton = new QPushButton(strText, &m_dlg);
    SetControlId(*pButton, nId);
    if (kind == EButton::Default)
    {
        pButton->setDefault(true);
        QFont font = pButton->font();
        font.setBold(true);
        pButton->setFont(font);
    }
    else
    {
        // On the handheld, a focused button does not take Enter for itself, so the key reaches the
        // filter and presses the dialog's default button instead.
        pButton->setAutoDefault(!IsHandheld());
    }
    // Ids 1 and 2 wire themselves to accept and reject, so OK and Cancel need no further
    // connection.
    if (nId == nsIds::kOk) QObject::connect(pButton, &QPushButton::clicked, &m_dlg, &QDialog::accept);
    if (nId == nsIds::kCancel) QObject::connect(pButton, &QPushButton::clicked, &m_dlg, &QDialog::reject);
    return pButton;
}

QFrame* CDialogBuilder::EtchedLine() const
{
    auto* pLine = new QFrame(&m_dlg);
    pLine->setFrameShape(QFrame::HLine);
    pLine->setFrameShadow(QFrame::Sunken);
    return pLine;
}

QFrame* CDialogBuilder::AddEtchedLine() const
{
    QFrame* pLine = EtchedLine();
    m_pBody->addWidget(pLine);
    return pLine;
}

void CDialogBuilder::AddButtonRow(std::initializer_list<QPushButton*> buttons) const
{
    auto* pRow = new QHBoxLayout;
    // The leading stretch pushes the buttons to the right, where they keep the order given.
    pRow->addStretch(1);
    for (QPushButton* pButton : buttons)
        pRow->addWidget(pButton);
    m_pBody->addLayout(pRow);
}

QLabel* CDialogBuilder::AddRow(QGridLayout& grid, const QString& strLabel, int nLabelId, QWidget& value) const
{
    // Each call appends a new row after the rows the grid already holds, with the label in column
    // 0 and the value in column 1.
    const int nRow = grid.rowCount();
    QLabel* pLabel = Label(strLabel, nLabelId);
    grid.addWidget(pLabel, nRow, 0, Qt::AlignLeft | Qt::AlignTop);
    grid.addWidget(&value, nRow, 1);
    return pLabel;
}

void CDialogBuilder::AddCaptionStrip()
{
    auto* pStrip = new QToolBar(&m_dlg);
    pStrip->setMovable(false);
    pStrip->setFloatable(false);

    // The title is copied now; a title set later reaches the strip through the WindowTitleChange
    // event.
    auto* pTitle = new QLabel(m_dlg.windowTitle(), pStrip);
    QFont font = pTitle->font();
    font.setBold(true);
    pTitle->setFont(font);
    pStrip->addWidget(pTitle);

    auto* pSpacer = new QWidget(pStrip);
    pSpacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    pStrip->addWidget(pSpacer);

    auto* pOk = new QToolButton(pStrip);
    pOk->setObjectName(kCaptionOkName);
    pOk->setText(QStringLiteral("OK"));
    pOk->setToolButtonStyle(Qt::ToolButtonTextOnly);
    QObject::connect(pOk, &QToolButton::clicked, &m_dlg, &QDialog::accept);
    pStrip->addWidget(pOk);

    // As the layout's menu bar, the strip sits above every body row across the dialog's full
    // width.
    m_pBody->setMenuBar(pStrip);
    new CHandheldCaption(m_dlg, *pTitle);
}
