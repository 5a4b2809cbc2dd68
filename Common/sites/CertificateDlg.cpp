/*
 * Shows a server certificate that does not verify and offers three answers: refuse it, accept it
 * once, or always trust it for the site. CCertificateQuestionUi registers itself with the engine
 * through SetCertificateQuestion. When the engine asks, it runs a CCertificateDlg inside
 * RunOnUiThreadAndWait and returns the answer the dialog stored. Each button's answer goes through
 * Finish, which rejects the dialog for Refuse and accepts it for the other two.
 * InstallCertificateQuestion creates one function-local static instance that stays registered
 * until the process ends.
 */
#include "CertificateDlg.h"

#include "platform/MessageBridge.h"
#include "platform/UiThread.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace
{

QString Q(const std::wstring& str)
{
    return QString::fromStdWString(str);
}

} // namespace

CCertificateDlg::CCertificateDlg(const nsSocket::CCertificateInfo& certificate, QWidget* pParent, EProgramKind kind)
    : QDialog(pParent)
{
    setWindowTitle(QStringLiteral("Server Certificate"));
    const bool fHandheld = kind == EProgramKind::Handheld;
    auto* pBody = new QVBoxLayout(this);

    // Every value label is plain text that wraps and can be selected, so host and certificate
    // fields show exactly as the certificate gives them and can be copied.
    auto label = [this](const QString& strText)
    {
        auto* pLabel = new QLabel(strText, this);
        pLabel->setWordWrap(true);
        pLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        pLabel->setTextFormat(Qt::PlainText);
        return pLabel;
    };
    // An empty problem text is replaced by a general reason, so the sentence is never left
    // unfinished.
    const QString strProblem =
        certificate.m_strProblem.empty() ? QStringLiteral("it does not verify") : Q(certificate.m_strProblem);
    QLabel* pIntro = label(QStringLiteral("The certificate of %1 cannot be trusted: %2. Someone may be intercepting "
                                          "the connection; go on only if you know this certificate.")
                               .arg(Q(certificate.m_strHost), strProblem));
    if (!fHandheld)
    {
        auto* pTop = new QHBoxLayout;
        auto* pIcon = new QLabel(this);
        pIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
        pTop->addWidget(pIcon, 0, Qt::AlignTop);
        pTop->addWidget(pIntro, 1);
        pBody->addLayout(pTop);
    }
    else
        pBody->addWidget(pIntro);

    auto* pGrid = new QGridLayout;
    pGrid->setColumnStretch(1, 1);
    // The rows appear in this order, one name and value per grid row; the value column takes all
    // extra width.
    const std::pair<const char*, QString> rows[] = {
        {"Subject:", Q(certificate.m_strSubject)},
        {"Issuer:", Q(certificate.m_strIssuer)},
        {"Valid from:", Q(certificate.m_strValidFrom)},
        {"Valid until:", Q(certificate.m_strValidUntil)},
        {"SHA-256 fingerprint:", Q(certificate.m_strFingerprint)},
    };
    for (const auto& [pszName, strValue] : rows)
    {
        const int nRow = pGrid->rowCount();
        pGrid->addWidget(new QLabel(QString::fromLatin1(pszName), this), nRow, 0, Qt::AlignTop);
        QLabel* pValue = label(strValue);
        // A fingerprint has no blanks to wrap at; its pairs of digits may break after any colon.
        if (strValue.contains(u':') && !strValue.contains(u' '))
            pValue->setText(QString(strValue).replace(u':', QStringLiteral(":\u200b")));
        pGrid->addWidget(pValue, nRow, 1);
    }
    pBody->addLayout(pGrid);

    // Each button carries its answer in its click handler and takes its object name from the
    // class's constants.
    auto button = [this](const char* pszName, const QString& strText, nsFTP::ECertificateAnswer eAnswer)
    {
        auto* pButton = new QPushButton(strText, this);
        pButton->setObjectName(QString::fromLatin1(pszName));
        connect(pButton, &QPushButton::clicked, this, [this, eAnswer] { Finish(eAnswer); });
        return pButton;
    };
    QPushButton* pRefuse = button(kRefuseName, QStringLiteral("Refuse"), nsFTP::ECertificateAnswer::Refuse);
    QPushButton* pOnce = button(kAcceptOnceName, QStringLiteral("Accept Once"), nsFTP::ECertificateAnswer::AcceptOnce);
    // The small screen breaks the long text in two, so that the button fits a phone's width.
    QPushButton* pAlways = button(kAlwaysTrustName,
                                  fHandheld ? QStringLiteral("Always trust this certificate\nfor this site")
                                            : QStringLiteral("Always trust this certificate for this site"),
                                  nsFTP::ECertificateAnswer::AlwaysTrust);
    // Refuse is the default and focused button, so pressing Enter refuses rather than trusts.
    pRefuse->setDefault(true);
    pRefuse->setFocus();
    // The small screen stacks the buttons: the long one alone is as wide as the screen.
    QBoxLayout* pButtons = fHandheld ? static_cast<QBoxLayout*>(new QVBoxLayout) : new QHBoxLayout;
    if (!fHandheld) pButtons->addStretch(1);
    pButtons->addWidget(pAlways);
    pButtons->addWidget(pOnce);
    pButtons->addWidget(pRefuse);
    pBody->addLayout(pButtons);
    if (!fHandheld) setMinimumWidth(520);
}

void CCertificateDlg::Finish(nsFTP::ECertificateAnswer eAnswer)
{
    // The answer is stored before the dialog closes, so Answer returns it after exec returns.
    m_eAnswer = eAnswer;
    if (eAnswer == nsFTP::ECertificateAnswer::Refuse)
        reject();
    else
        accept();
}

CCertificateQuestionUi::CCertificateQuestionUi()
{
    nsFTP::SetCertificateQuestion(this);
}

CCertificateQuestionUi::~CCertificateQuestionUi()
{
    // The question is removed only while it is still the registered one, so another registered
    // question is left in place.
    if (nsFTP::GetCertificateQuestion() == this) nsFTP::SetCertificateQuestion(nullptr);
}

nsFTP::ECertificateAnswer CCertificateQuestionUi::AskAboutCertificate(const nsSocket::CCertificateInfo& certificate)
{
    // Refuse remains the answer when there is no application to show a dialog.
    auto eAnswer = nsFTP::ECertificateAnswer::Refuse;
    // Without an application there is nobody to ask.
    if (QCoreApplication::instance() == nullptr) return eAnswer;
    // The dialog is built and run inside this lambda on the UI thread. eAnswer is captured by
    // reference and read after this call returns.
    nsUi::RunOnUiThreadAndWait(
        [&]
        {
            // The parent is whichever window is active at that moment, which may be none.
            CCertificateDlg dlg(certificate, QApplication::activeWindow());
            dlg.exec();
            eAnswer = dlg.Answer();
        });
    return eAnswer;
}

// A function-local static is built on the first call only, so later calls register nothing new.
void InstallCertificateQuestion()
{
    // Lives until the process ends, as the engine may ask at any logon.
    static CCertificateQuestionUi question;
}
