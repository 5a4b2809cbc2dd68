#pragma once
// Asks for a password the logon cannot take from where the site keeps it (the keyring stayed locked, or lost the
// entry): a line that says for whom and why, a password edit, OK and Cancel. The answer serves one logon and is
// stored nowhere.

#include "platform/ProgramKind.h"

#include <QDialog>
#include <QString>

class QLineEdit;

class CPasswordDlg : public QDialog
{
    Q_OBJECT

public:
    CPasswordDlg(const QString& strPrompt, QWidget* pParent = nullptr, EProgramKind kind = ProgramKind());

    // What the edit held at OK; empty otherwise.
    QString Password() const { return m_strPassword; }

public slots:
    void accept() override;

private:
    QString m_strPassword;
    QLineEdit* m_pEdit = nullptr; // owned by the dialog
};
