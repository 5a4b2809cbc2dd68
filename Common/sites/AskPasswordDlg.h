#pragma once
// Asks for the password of a logon that has none: an address without one, for a user that no stored site with a
// password matches. One line says whose password on which server; the edit hides what is typed. OK hands the
// password back (an empty one is a valid answer: some servers take it); Cancel means no logon.

#include "platform/ProgramKind.h"

#include <QDialog>
#include <QString>

class QLineEdit;

class CAskPasswordDlg : public QDialog
{
    Q_OBJECT

public:
    // strUser and strServer as the user knows them ("ann", "example.org:2121").
    CAskPasswordDlg(const QString& strUser, const QString& strServer, QWidget* pParent = nullptr,
                    EProgramKind kind = ProgramKind());

    // After OK.
    QString Password() const { return m_strPassword; }

public slots:
    void accept() override;

private:
    QString m_strPassword;
    QLineEdit* m_pEdit = nullptr; // owned by the dialog
};
