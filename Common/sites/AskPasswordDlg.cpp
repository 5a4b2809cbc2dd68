/*
 * Builds the password prompt through CDialogBuilder, with a hidden-text edit below a plain-text
 * line naming the user and server. It keeps what was typed only when the dialog is accepted.
 */
#include "AskPasswordDlg.h"

#include "platform/ControlIds.h"
#include "platform/DialogBuilder.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{

namespace ids = nsIds::AskPasswordDlg;

constexpr int kEditMinimumWidth = 240;

} // namespace

CAskPasswordDlg::CAskPasswordDlg(const QString& strUser, const QString& strServer, QWidget* pParent, EProgramKind kind)
    : QDialog(pParent)
{
    CDialogBuilder builder(*this, kind, ids::kTemplate, QStringLiteral("Password"));
    QLabel* pPrompt = builder.Label(QStringLiteral("Password of %1 on %2:").arg(strUser, strServer), ids::kPrompt);
    pPrompt->setWordWrap(true);
    // Names come from an address anybody can write: shown as text, never as markup.
    pPrompt->setTextFormat(Qt::PlainText);
    builder.Body().addWidget(pPrompt);
    m_pEdit = new QLineEdit(this);
    CDialogBuilder::SetControlId(*m_pEdit, ids::kPassword);
    m_pEdit->setEchoMode(QLineEdit::Password);
    m_pEdit->setMinimumWidth(kEditMinimumWidth);
    pPrompt->setBuddy(m_pEdit);
    builder.Body().addWidget(m_pEdit);
    // The handheld layout gets a Cancel button only; on the desktop OK is the default button, so
    // Enter accepts.
    if (builder.IsHandheld())
        builder.AddButtonRow(
            {builder.Button(nsIds::kCancel, QStringLiteral("Cancel"), CDialogBuilder::EButton::Plain)});
    else
        builder.AddButtonRow(
            {builder.Button(nsIds::kOk, QStringLiteral("OK"), CDialogBuilder::EButton::Default),
             builder.Button(nsIds::kCancel, QStringLiteral("Cancel"), CDialogBuilder::EButton::Plain)});
    // Focus starts in the edit, so the user can type the password at once.
    m_pEdit->setFocus();
}

void CAskPasswordDlg::accept()
{
    // The text is copied before QDialog::accept so that Password returns it once exec returns.
    // Cancel leaves it empty, which matches an empty password.
    m_strPassword = m_pEdit->text();
    QDialog::accept();
}
