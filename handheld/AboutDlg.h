#pragma once
// Capstan's About box: the program icon, the product text and the copyright line, confirmed with the caption
// strip's OK or Enter. It follows its size: turned from portrait to landscape, or squeezed by a small screen,
// it lays its controls out again and wraps the texts.

#include <QDialog>
#include <QIcon>

class CStaticEx;

class CAboutDlg : public QDialog
{
    Q_OBJECT

public:
    static constexpr const char* kTitle = "About Ravelin FTP Client";
    static constexpr const char* kProductText = "Ravelin FTP Client v2.4";
    static constexpr const char* kCopyrightText = "Copyright \u00A9 2024 the Ravelin FTP Client authors";

    explicit CAboutDlg(QWidget* pParent = nullptr);
    ~CAboutDlg() override;

private:
    QIcon m_icon;                 // shown by m_pIcon, which only borrows it
    CStaticEx* m_pIcon = nullptr; // owned by the dialog
};
