#pragma once
// One message about many items, with their list under it: what a job could not do is read at a glance (the
// count, in the text) and in full (the list scrolls: each item's name, and what was said of it below the name).
// The list is text the user can select and copy, to hand on to whoever runs the server. OK ends it.

#include "ProgramKind.h"

#include <QDialog>
#include <QMessageBox>
#include <QString>

#include <vector>

class QTextEdit;

namespace nsUi
{

// One item of the list: its name, and what was said about it (one text a line). Either may be empty.
struct CListEntry
{
    QString strName;
    QString strText;

    bool operator==(const CListEntry&) const = default;
};

} // namespace nsUi

class CListMessageBox : public QDialog
{
    Q_OBJECT

public:
    CListMessageBox(const QString& strText, const std::vector<nsUi::CListEntry>& vEntries, QMessageBox::Icon icon,
                    QWidget* pOwner = nullptr, EProgramKind kind = ProgramKind());

    // The list as plain text, as the user copies it: each name on a line, the lines said of it indented below.
    QString ListText() const;

private:
    QTextEdit* m_pList = nullptr; // owned by the dialog
};
