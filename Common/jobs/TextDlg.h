#pragma once
// The one-line prompt for new folder names, renames and paths. It opens with the given text and, on OK, hands
// back whatever the edit holds; an empty text is a valid answer, and each caller decides what it means. A short
// line above the edit may say what to type; the edit opens with its whole text selected, or the part the caller
// chose.

#include "platform/ProgramKind.h"

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;

class CTextDlg : public QDialog
{
    Q_OBJECT

public:
    CTextDlg(const QString& strTitle, const QString& strText, QWidget* pParent = nullptr,
             EProgramKind kind = ProgramKind());

    // The edited text after OK; the text given to the constructor otherwise.
    QString Text() const { return m_strText; }

    // The line above the edit; empty hides it. Before the dialog is shown.
    void SetPrompt(const QString& strPrompt);
    // The grey text an empty edit shows: what to type, by example.
    void SetPlaceholder(const QString& strPlaceholder);
    // The part of the text selected when the dialog opens (instead of all of it). Before the dialog is shown.
    void SetInitialSelection(int nStart, int nLength);
    // Where a file's name ends before its extension: the length of "report" in "report.txt"; the whole length
    // when there is no extension or the name only starts with a dot (".profile").
    static int NameLengthWithoutExtension(const QString& strName);

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* pEvent) override;

private:
    QString m_strText;
    bool m_fInitialised = false;
    int m_nSelectStart = 0;
    int m_nSelectLength = -1;     // -1: all
    QLabel* m_pPrompt = nullptr;  // owned by the dialog
    QLineEdit* m_pEdit = nullptr; // owned by the dialog
};
