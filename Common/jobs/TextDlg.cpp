/*
 * Builds a one-line text prompt and hands back the edited text. The constructor lays out a hidden
 * prompt label, an edit filled with the starting text, and the buttons. SetPrompt and
 * SetInitialSelection only take effect before the first show. That first showEvent applies the
 * stored selection and focuses the edit, and accept copies the edit into m_strText.
 */
#include "TextDlg.h"

#include "platform/ControlIds.h"
#include "platform/DialogBuilder.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{

namespace ids = nsIds::TextDlg;

// Wide enough for a typical path without scrolling.
constexpr int kEditMinimumWidth = 280;

} // namespace

// The prompt label stays hidden until SetPrompt gives it text. As the edit's buddy, its mnemonic
// moves focus to the edit. A handheld program gets only a Cancel button.
CTextDlg::CTextDlg(const QString& strTitle, const QString& strText, QWidget* pParent, EProgramKind kind)
    : QDialog(pParent), m_strText(strText)
{
    CDialogBuilder builder(*this, kind, ids::kTemplate, strTitle);
    m_pPrompt = builder.Label(QString(), ids::kPrompt);
    m_pPrompt->setWordWrap(true);
    m_pPrompt->hide();
    builder.Body().addWidget(m_pPrompt);
    m_pEdit = new QLineEdit(this);
    m_pPrompt->setBuddy(m_pEdit);
    CDialogBuilder::SetControlId(*m_pEdit, ids::kEdit.For(kind));
    m_pEdit->setMinimumWidth(kEditMinimumWidth);
    m_pEdit->setText(m_strText);
    builder.Body().addWidget(m_pEdit);

    // Braced lists run left to right, so the buttons are created, and tabbed through, in reading order.
    if (builder.IsHandheld())
        builder.AddButtonRow(
            {builder.Button(nsIds::kCancel, QStringLiteral("Cancel"), CDialogBuilder::EButton::Plain)});
    else
        builder.AddButtonRow(
            {builder.Button(nsIds::kOk, QStringLiteral("OK"), CDialogBuilder::EButton::Default),
             builder.Button(nsIds::kCancel, QStringLiteral("Cancel"), CDialogBuilder::EButton::Plain)});
}

void CTextDlg::SetPrompt(const QString& strPrompt)
{
    m_pPrompt->setText(strPrompt);
    m_pPrompt->setVisible(!strPrompt.isEmpty());
}

void CTextDlg::SetPlaceholder(const QString& strPlaceholder)
{
    m_pEdit->setPlaceholderText(strPlaceholder);
}

// Only stored here; the first showEvent applies them. A negative length selects the whole text.
void CTextDlg::SetInitialSelection(int nStart, int nLength)
{
    m_nSelectStart = nStart;
    m_nSelectLength = nLength;
}

// "report.txt" has its last dot at 6, giving 6; "a.b.c" gives 3; ".profile" has its dot at 0, and
// no dot gives -1, so both fall back to the full length.
int CTextDlg::NameLengthWithoutExtension(const QString& strName)
{
    const qsizetype nDot = strName.lastIndexOf(QLatin1Char('.'));
    return static_cast<int>(nDot > 0 ? nDot : strName.size());
}

void CTextDlg::accept()
{
    // Only accept copies the edit, so a rejected dialog keeps the constructor's text.
    m_strText = m_pEdit->text();
    QDialog::accept();
}

void CTextDlg::showEvent(QShowEvent* pEvent)
{
    // The flag makes a later re-show keep the user's selection and focus.
    if (!m_fInitialised)
    {
        m_fInitialised = true;
        // Opens ready to be typed over, as a dialog's first edit does; a rename keeps the extension.
        if (m_nSelectLength < 0)
            m_pEdit->selectAll();
        else
            m_pEdit->setSelection(m_nSelectStart, m_nSelectLength);
        m_pEdit->setFocus();
    }
    QDialog::showEvent(pEvent);
}
