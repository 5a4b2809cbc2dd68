#pragma once
// The way into a server: the stored sites by label, sorted, with Connect (the bold default button, also Enter
// and a double click), New, Edit and Delete. New, Edit and Delete change the store at once. The dialog ends
// with OK only through a successful Connect, which also opens the site's start folder and leaves the title
// "<label> (<host>:<port>)" for the caller; every other way out (Cancel, Escape, the close box, the handheld's
// caption OK) ends it with Cancel.
//
// A site that cannot be saved keeps its properties dialog open with the store's reason, so nothing the user
// typed is lost; an edit saves the new values before it removes the old label, so a failed save leaves the
// stored site as it was.

#include "SiteStore.h"
#include "platform/ProgramKind.h"

#include <QDialog>
#include <QString>

#include <optional>
#include <string>

class ISiteConnection;
class QListWidget;

class CSiteManager : public QDialog
{
    Q_OBJECT

public:
    // pConnection is borrowed; without one, Connect does nothing.
    explicit CSiteManager(ISiteConnection* pConnection, QWidget* pParent = nullptr, EProgramKind kind = ProgramKind());

    // Set by a successful Connect.
    const QString& Title() const { return m_strTitle; }

    // Empties the list, adds the label of every stored site in sorted order and selects the site connected to
    // last, or the first.
    void FillSiteList();

public slots:
    // The OK command is no connect: it closes the dialog as Cancel does.
    void accept() override;

private:
    void OnConnect();
    void OnNew();
    void OnEdit();
    void OnDelete();

    // The label of the selected entry, if any.
    std::optional<std::wstring> SelectedLabel() const;
    // Inserts the label where a sorted list box puts it (letter case aside) and returns its row.
    int AddLabel(const QString& strLabel);
    void SelectRow(int nRow);
    void ShowError(const std::wstring& strError);

    ISiteConnection* m_pConnection;
    const EProgramKind m_kind;
    CSiteStore m_store;
    QString m_strTitle;
    QListWidget* m_pSiteList = nullptr; // owned by the dialog
};
