#pragma once
// The filter bar under the toolbar: a text, a kind and a type filter for the remote list, and "Hide". Every
// change of a filter sends the refresh command, which shows the kept listing again without asking the server;
// "Hide" sends its own command, which the frame answers by hiding the bar.

#include <QToolBar>

class QComboBox;
class QLineEdit;
class QPushButton;

class CDialogBarEx : public QToolBar
{
    Q_OBJECT

public:
    explicit CDialogBarEx(QWidget* pParent = nullptr);

    // The controls, owned by the bar. The server connection reads the first three (its filter controls).
    QLineEdit* FilterEdit() const { return m_pFilterEdit; }
    QComboBox* KindCombo() const { return m_pKindCombo; }
    QComboBox* TypeCombo() const { return m_pTypeCombo; }
    QPushButton* HideButton() const { return m_pHide; }

signals:
    // A command id for the frame to route: the refresh command or the hide command.
    void Command(int nId);

private:
    QLineEdit* m_pFilterEdit = nullptr;
    QComboBox* m_pKindCombo = nullptr;
    QComboBox* m_pTypeCombo = nullptr;
    QPushButton* m_pHide = nullptr;
};
