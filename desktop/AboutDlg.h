#pragma once
// The About box: the program icon, the product text and OK.

#include <QDialog>
#include <QIcon>

class CStaticEx;

class CAboutDlg : public QDialog
{
    Q_OBJECT

public:
    static constexpr const char* kTitle = "About Ravelin FTP Client";
    static constexpr const char* kProductText = "Ravelin FTP Client v2.4";

    explicit CAboutDlg(QWidget* pParent = nullptr);
    ~CAboutDlg() override;

private:
    QIcon m_icon;                 // shown by m_pIcon, which only borrows it
    CStaticEx* m_pIcon = nullptr; // owned by the dialog
};
