#include "SiteProp.h"

#include "platform/ControlIds.h"
#include "platform/DialogBuilder.h"
#include "platform/MessageBridge.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <initializer_list>
#include <limits>
#include <optional>
#include <utility>

namespace
{

namespace ids = nsIds::SiteProp;

// Room for a host name or a folder path without scrolling. The small screen's edits start narrower and take
// whatever width the screen leaves them: the form must fit a phone 360 pixels wide.
constexpr int kEditWidth = 220;
constexpr int kHandheldEditWidth = 80;
constexpr int kNumberWidth = 90;
constexpr int kHandheldNumberWidth = 70;

// A whole number as a number edit takes it: blanks around it, a sign, then decimal digits; nothing else, and
// nothing beyond what the type holds.
std::optional<std::int64_t> ParseNumber(const QString& strText, bool fSigned, std::int64_t nMin, std::int64_t nMax)
{
    const QString str = strText.trimmed();
    qsizetype i = 0;
    bool fNegative = false;
    if (i < str.size() && (str[i] == u'+' || (fSigned && str[i] == u'-')))
    {
        fNegative = str[i] == u'-';
        ++i;
    }
    if (i == str.size()) return std::nullopt;
    std::int64_t nValue = 0;
    for (; i < str.size(); ++i)
    {
        const char16_t ch = str[i].unicode();
        if (ch < u'0' || ch > u'9') return std::nullopt;
        nValue = nValue * 10 + (ch - u'0');
        if (nValue > nMax + 1) return std::nullopt; // the digits are beyond any range of interest
    }
    if (fNegative) nValue = -nValue;
    if (nValue < nMin || nValue > nMax) return std::nullopt;
    return nValue;
}

std::wstring W(const QString& str)
{
    return str.toStdWString();
}

QString Q(const std::wstring& str)
{
    return QString::fromStdWString(str);
}

} // namespace

CSiteProp::CSiteProp(QWidget* pParent, EProgramKind kind) : QDialog(pParent), m_kind(kind)
{
    CDialogBuilder builder(*this, kind, ids::kTemplate, QStringLiteral("Site Properties"));
    QVBoxLayout& body = builder.Body();
    const bool fHandheld = builder.IsHandheld();

    auto edit = [&](int nId)
    {
        auto* pEdit = new QLineEdit(this);
        CDialogBuilder::SetControlId(*pEdit, nId);
        pEdit->setMinimumWidth(fHandheld ? kHandheldEditWidth : kEditWidth);
        // The form's width comes from the controls' natural widths; a phone's edits take what is left beside the
        // labels and boxes instead.
        if (fHandheld) pEdit->setSizePolicy(QSizePolicy::Ignored, pEdit->sizePolicy().verticalPolicy());
        return pEdit;
    };
    // Numbers are short; their edits stay narrow beside the long texts.
    auto numberEdit = [&](int nId)
    {
        auto* pEdit = new QLineEdit(this);
        CDialogBuilder::SetControlId(*pEdit, nId);
        pEdit->setFixedWidth(fHandheld ? kHandheldNumberWidth : kNumberWidth);
        return pEdit;
    };
    m_pLabel = edit(ids::kLabel);
    m_pHost = edit(ids::kHost);
    m_pPort = numberEdit(ids::kPort);
    m_pLogin = edit(ids::kLogin);
    m_pPassword = edit(ids::kPassword);
    m_pPassword->setEchoMode(QLineEdit::Password);
    m_pTimeout = numberEdit(ids::kTimeout);
    m_pFtpDirectory = edit(ids::kFtpDirectory);
    m_pPassive = builder.CheckBox(fHandheld ? QStringLiteral("Passive Mode") : QStringLiteral("Use Passive Mode"),
                                  ids::kPassive);
    m_pAnonymous = builder.CheckBox(QStringLiteral("Anonymous"), ids::kAnonymous);
    m_pKeepAlive = builder.CheckBox(fHandheld ? QStringLiteral("Keep Alive") : QStringLiteral("Keep Connection Alive"),
                                    ids::kKeepAlive);

    // The choices carry their value, so the order on screen is free.
    auto combo = [&](int nId, auto texts)
    {
        auto* pCombo = new QComboBox(this);
        CDialogBuilder::SetControlId(*pCombo, nId);
        for (const auto& [eValue, pszText] : texts)
            pCombo->addItem(QString::fromWCharArray(pszText), static_cast<int>(eValue));
        // The longest choice would widen the small screen's form beyond its edge.
        if (fHandheld)
        {
            pCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            pCombo->setMinimumContentsLength(12);
        }
        return pCombo;
    };
    using nsFTP::ECharset;
    using nsFTP::EEncryption;
    m_pEncryption =
        combo(ids::kEncryption, std::initializer_list<std::pair<EEncryption, const wchar_t*>>{
                                    {EEncryption::IfAvailable, CSiteSettings::EncryptionText(EEncryption::IfAvailable)},
                                    {EEncryption::Required, CSiteSettings::EncryptionText(EEncryption::Required)},
                                    {EEncryption::Plain, CSiteSettings::EncryptionText(EEncryption::Plain)}});
    m_pCharset = combo(ids::kCharset, std::initializer_list<std::pair<ECharset, const wchar_t*>>{
                                          {ECharset::Auto, CSiteSettings::CharsetText(ECharset::Auto)},
                                          {ECharset::Utf8, CSiteSettings::CharsetText(ECharset::Utf8)},
                                          {ECharset::Latin1, CSiteSettings::CharsetText(ECharset::Latin1)}});
    m_pTrustedCertificate = new QLineEdit(this);
    CDialogBuilder::SetControlId(*m_pTrustedCertificate, ids::kTrustedCertificate);
    m_pTrustedCertificate->setReadOnly(true);
    if (fHandheld)
    {
        m_pTrustedCertificate->setMinimumWidth(kHandheldEditWidth);
        m_pTrustedCertificate->setSizePolicy(QSizePolicy::Ignored,
                                             m_pTrustedCertificate->sizePolicy().verticalPolicy());
    }
    else
    {
        m_pTrustedCertificate->setMinimumWidth(kEditWidth);
    }
    m_pPasswordNote = builder.Label(QString::fromLatin1(kSettingsFileNote), ids::kPasswordNote);
    m_pPasswordNote->setWordWrap(fHandheld); // a phone's form is narrower than the sentence
    m_pPasswordNote->hide();
    m_pForgetCertificate =
        builder.Button(ids::kForgetCertificate, QStringLiteral("Forget"), CDialogBuilder::EButton::Plain);
    m_pForgetCertificate->setAutoDefault(false);
    connect(m_pForgetCertificate, &QPushButton::clicked, this,
            [this]
            {
                m_strShownFingerprint.clear();
                ShowTrustedCertificate();
            });

    // A label and its control on the grid's next row; the control spans the rest of the row unless a third
    // control follows it.
    auto addRow = [&](QGridLayout& grid, const QString& strLabel, QWidget& value, QWidget* pThird = nullptr)
    {
        const int nRow = grid.rowCount();
        grid.addWidget(builder.Label(strLabel), nRow, 0);
        if (pThird == nullptr)
        {
            grid.addWidget(&value, nRow, 1, 1, 2);
            return;
        }
        grid.addWidget(&value, nRow, 1);
        grid.addWidget(pThird, nRow, 2);
    };

    if (fHandheld)
    {
        // The small screen's form: one grid, the boxes beside the fields they qualify, Cancel at the top right
        // (OK is in the caption strip).
        auto* pGrid = new QGridLayout;
        pGrid->setColumnStretch(1, 1);
        QPushButton* pCancel = builder.Button(nsIds::kCancel, QStringLiteral("Cancel"), CDialogBuilder::EButton::Plain);
        addRow(*pGrid, QStringLiteral("Site Label:"), *m_pLabel, pCancel);
        addRow(*pGrid, QStringLiteral("Host:"), *m_pHost);
        addRow(*pGrid, QStringLiteral("Port:"), *m_pPort, m_pPassive);
        addRow(*pGrid, QStringLiteral("Login:"), *m_pLogin);
        addRow(*pGrid, QStringLiteral("Password:"), *m_pPassword, m_pAnonymous);
        pGrid->addWidget(m_pPasswordNote, pGrid->rowCount(), 0, 1, 3);
        addRow(*pGrid, QStringLiteral("Timeout (sec):"), *m_pTimeout, m_pKeepAlive);
        addRow(*pGrid, QStringLiteral("FTP Directory:"), *m_pFtpDirectory);
        // Its choices are sentences: beside its label a phone's width would cut them, so the box has a row of
        // its own under the label.
        pGrid->addWidget(builder.Label(QStringLiteral("Security:")), pGrid->rowCount(), 0, 1, 3);
        pGrid->addWidget(m_pEncryption, pGrid->rowCount(), 0, 1, 3);
        addRow(*pGrid, QStringLiteral("Charset:"), *m_pCharset);
        addRow(*pGrid, QStringLiteral("Certificate:"), *m_pTrustedCertificate, m_pForgetCertificate);
        body.addLayout(pGrid);
    }
    else
    {
        auto* pTop = new QGridLayout;
        pTop->setColumnStretch(1, 1);
        addRow(*pTop, QStringLiteral("Site Label:"), *m_pLabel);
        body.addLayout(pTop);

        auto* pHostGroup = new QGroupBox(QStringLiteral("FTP Host Address"), this);
        auto* pHostGrid = new QGridLayout(pHostGroup);
        pHostGrid->setColumnStretch(2, 1);
        addRow(*pHostGrid, QStringLiteral("Host:"), *m_pHost);
        addRow(*pHostGrid, QStringLiteral("Port:"), *m_pPort, m_pPassive);
        body.addWidget(pHostGroup);

        auto* pLoginGroup = new QGroupBox(QStringLiteral("Login Information"), this);
        auto* pLoginGrid = new QGridLayout(pLoginGroup);
        pLoginGrid->setColumnStretch(1, 1);
        addRow(*pLoginGrid, QStringLiteral("Login:"), *m_pLogin);
        addRow(*pLoginGrid, QStringLiteral("Password:"), *m_pPassword);
        pLoginGrid->addWidget(m_pPasswordNote, pLoginGrid->rowCount(), 1, 1, 2);
        pLoginGrid->addWidget(m_pAnonymous, pLoginGrid->rowCount(), 1, 1, 2);
        body.addWidget(pLoginGroup);

        auto* pSecurityGroup = new QGroupBox(QStringLiteral("Security and Names"), this);
        auto* pSecurityGrid = new QGridLayout(pSecurityGroup);
        pSecurityGrid->setColumnStretch(1, 1);
        addRow(*pSecurityGrid, QStringLiteral("Encryption:"), *m_pEncryption);
        addRow(*pSecurityGrid, QStringLiteral("Trusted Certificate:"), *m_pTrustedCertificate, m_pForgetCertificate);
        addRow(*pSecurityGrid, QStringLiteral("Character Set:"), *m_pCharset);
        body.addWidget(pSecurityGroup);

        auto* pBottom = new QGridLayout;
        pBottom->setColumnStretch(2, 1);
        addRow(*pBottom, QStringLiteral("Timeout (sec):"), *m_pTimeout);
        addRow(*pBottom, QStringLiteral("FTP Directory:"), *m_pFtpDirectory);
        pBottom->addWidget(m_pKeepAlive, pBottom->rowCount(), 0, 1, 3);
        body.addLayout(pBottom);

        builder.AddButtonRow(
            {builder.Button(nsIds::kOk, QStringLiteral("OK"), CDialogBuilder::EButton::Default),
             builder.Button(nsIds::kCancel, QStringLiteral("Cancel"), CDialogBuilder::EButton::Plain)});
    }
}

void CSiteProp::FromRecord(const CSiteRecord& site)
{
    m_site = site;
    m_strLabel = Q(site.GetLabel());
    m_strHost = Q(site.GetHost());
    m_nPort = site.GetPort();
    m_fPassive = site.GetPassive();
    m_strLogin = Q(site.GetLogin());
    m_strPassword = Q(site.GetPassword());
    m_fAnonymous = site.GetAnonymous();
    m_nTimeout = site.GetTimeout();
    m_strFtpDirectory = Q(site.GetFtpDirectory());
    m_fKeepAlive = site.GetKeepAlive();
    m_nReserved1 = site.GetReserved1();
    m_nReserved2 = site.GetReserved2();
    m_nReserved3 = site.GetReserved3();
    m_strReservedText = Q(site.GetReservedText());
    m_nReserved4 = site.GetReserved4();
}

bool CSiteProp::ToRecord(CSiteRecord& site, std::wstring* pstrError, int* pnControl) const
{
    const struct
    {
        CSiteRecord::EText eText;
        const QString& strValue;
        int nControl;
    } texts[] = {
        {CSiteRecord::EText::Label, m_strLabel, ids::kLabel},
        {CSiteRecord::EText::Host, m_strHost, ids::kHost},
        {CSiteRecord::EText::Login, m_strLogin, ids::kLogin},
        {CSiteRecord::EText::Password, m_strPassword, ids::kPassword},
        {CSiteRecord::EText::FtpDirectory, m_strFtpDirectory, ids::kFtpDirectory},
        {CSiteRecord::EText::ReservedText, m_strReservedText, nsIds::kStatic},
    };
    for (const auto& text : texts)
    {
        if (!site.SetText(text.eText, W(text.strValue), pstrError))
        {
            if (pnControl) *pnControl = text.nControl;
            return false;
        }
    }
    site.SetPort(m_nPort);
    site.SetPassive(m_fPassive);
    site.SetAnonymous(m_fAnonymous);
    site.SetTimeout(m_nTimeout);
    site.SetKeepAlive(m_fKeepAlive);
    site.SetReserved1(m_nReserved1);
    site.SetReserved2(m_nReserved2);
    site.SetReserved3(m_nReserved3);
    site.SetReserved4(m_nReserved4);
    return true;
}

void CSiteProp::ShowSettingsFileNote(bool fShow)
{
    m_pPasswordNote->setVisible(fShow);
}

void CSiteProp::showEvent(QShowEvent* pEvent)
{
    if (!m_fInitialised)
    {
        m_fInitialised = true;
        UpdateData(false);
        m_pLabel->setFocus();
        // All selected, to be typed over, but from its end back to its start, so that a label longer than the
        // box shows its start (a site's name), not its end.
        const auto nLength = static_cast<int>(m_pLabel->text().size());
        m_pLabel->setSelection(nLength, -nLength);
    }
    QDialog::showEvent(pEvent);
}

bool CSiteProp::UpdateData(bool fSave)
{
    if (!fSave)
    {
        m_pLabel->setText(m_strLabel);
        m_pHost->setText(m_strHost);
        m_pPort->setText(QString::number(m_nPort));
        m_pPassive->setChecked(m_fPassive);
        m_pLogin->setText(m_strLogin);
        m_pPassword->setText(m_strPassword);
        m_pAnonymous->setChecked(m_fAnonymous);
        m_pTimeout->setText(QString::number(m_nTimeout));
        m_pFtpDirectory->setText(m_strFtpDirectory);
        m_pKeepAlive->setChecked(m_fKeepAlive);
        m_pEncryption->setCurrentIndex(m_pEncryption->findData(static_cast<int>(m_settings.m_eEncryption)));
        m_pCharset->setCurrentIndex(m_pCharset->findData(static_cast<int>(m_settings.m_eCharset)));
        m_strShownFingerprint = m_settings.m_strTrustedFingerprint;
        ShowTrustedCertificate();
        return true;
    }
    // In the order of the controls; the first number that is not one stops the exchange.
    m_strLabel = m_pLabel->text();
    m_strHost = m_pHost->text();
    const auto nPort = ParseNumber(m_pPort->text(), true, std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::int32_t>::max());
    if (!nPort)
    {
        Refuse(QStringLiteral("Please enter an integer."), ids::kPort);
        return false;
    }
    m_nPort = static_cast<std::int32_t>(*nPort);
    m_fPassive = m_pPassive->isChecked();
    m_strLogin = m_pLogin->text();
    m_strPassword = m_pPassword->text();
    m_fAnonymous = m_pAnonymous->isChecked();
    const auto nTimeout = ParseNumber(m_pTimeout->text(), false, 0, std::numeric_limits<std::uint32_t>::max());
    if (!nTimeout)
    {
        Refuse(QStringLiteral("Please enter a positive integer."), ids::kTimeout);
        return false;
    }
    m_nTimeout = static_cast<std::uint32_t>(*nTimeout);
    m_strFtpDirectory = m_pFtpDirectory->text();
    m_fKeepAlive = m_pKeepAlive->isChecked();
    m_settings.m_eEncryption = static_cast<nsFTP::EEncryption>(m_pEncryption->currentData().toInt());
    // Plain FTP chosen on purpose: a later "if available" starts afresh, falling back where TLS is not offered.
    if (m_settings.m_eEncryption == nsFTP::EEncryption::Plain) m_settings.m_fSpokeTls = false;
    m_settings.m_eCharset = static_cast<nsFTP::ECharset>(m_pCharset->currentData().toInt());
    m_settings.m_strTrustedFingerprint = m_strShownFingerprint;
    return true;
}

void CSiteProp::ShowTrustedCertificate()
{
    m_pTrustedCertificate->setText(m_strShownFingerprint.empty() ? QStringLiteral("None") : Q(m_strShownFingerprint));
    m_pTrustedCertificate->setCursorPosition(0);
    m_pForgetCertificate->setEnabled(!m_strShownFingerprint.empty());
}

void CSiteProp::Refuse(const QString& strText, int nControl)
{
    nsUi::MessageBox(strText, QMessageBox::Warning);
    if (auto* pEdit = findChild<QLineEdit*>(QString::number(nControl)))
    {
        pEdit->setFocus();
        pEdit->selectAll();
    }
}

void CSiteProp::accept()
{
    if (!UpdateData(true)) return;
    // A text the record cannot hold is refused rather than cut: a password cut short would only fail later, at
    // the server, for no visible reason.
    CSiteRecord site = m_site;
    std::wstring strError;
    int nControl = nsIds::kStatic;
    if (!ToRecord(site, &strError, &nControl))
    {
        Refuse(Q(strError), nControl);
        return;
    }
    if (m_fnCommit && !m_fnCommit(site, m_settings, strError))
    {
        // No text: the user chose to go back, having been told why.
        if (!strError.empty()) nsUi::MessageBox(Q(strError), QMessageBox::Critical);
        return;
    }
    m_site = site;
    QDialog::accept();
}
