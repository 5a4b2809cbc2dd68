/*
 * Builds the dialog that asks for a logon password: a word-wrapped prompt above a masked edit,
 * then the buttons. accept() copies the edit's text before closing, so Password() holds what was
 * typed only after OK.
 */
#include "PasswordDlg.h"

#include "platform/ControlIds.h"
#include "platform/DialogBuilder.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{

namespace ids = nsIds::PasswordDlg;

constexpr int kEditMinimumWidth = 220;

} // namespace

CPasswordDlg::CPasswordDlg(const QString& strPrompt, QWidget* pParent, EProgramKind kind) : QDialog(pParent)
{
    CDialogBuilder builder(*this, kind, ids::kTemplate, QStringLiteral("Password"));
    QLabel* pPrompt = builder.Label(strPrompt, ids::kPrompt);
    pPrompt->setWordWrap(true);
    // Names may come from an address anybody can write: shown as text, never as markup.
    pPrompt->setTextFormat(Qt::PlainText);
    builder.Body().addWidget(pPrompt);
    m_pEdit = new QLineEdit(this);
    CDialogBuilder::SetControlId(*m_pEdit, ids::kPassword);
    m_pEdit->setEchoMode(QLineEdit::Password);
    m_pEdit->setMinimumWidth(kEditMinimumWidth);
    pPrompt->setBuddy(m_pEdit);
    builder.Body().addWidget(m_pEdit);
    // The handheld row has Cancel alone, with no OK button; the desktop row has OK as the default
    // button beside Cancel.
    if (builder.IsHandheld())
        builder.AddButtonRow(
            {builder.Button(nsIds::kCancel, QStringLiteral("Cancel"), CDialogBuilder::EButton::Plain)});
    else
        builder.AddButtonRow(
            {builder.Button(nsIds::kOk, QStringLiteral("OK"), CDialogBuilder::EButton::Default),
             builder.Button(nsIds::kCancel, QStringLiteral("Cancel"), CDialogBuilder::EButton::Plain)});
    m_pEdit->setFocus();
}

void CPasswordDlg::accept()
{
    // Copied before QDialog::accept() closes the dialog, so that a rejected dialog leaves
    // m_strPassword empty.
    m_strPassword = m_pEdit->text();
    QDialog::accept();
}
