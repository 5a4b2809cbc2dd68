#pragma once
// Asks for a password the logon has no other way to get: an address without one, or a keyring that stayed
// locked or lost the entry. A line says for whom and why, a password edit hides what is typed, OK and Cancel. The
// answer serves one logon and is stored nowhere; an empty one is a valid answer (some servers take it).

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
