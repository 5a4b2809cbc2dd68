#pragma once
// The question about a server certificate that did not verify: who it names and who signed it, how long it is
// valid, its SHA-256 fingerprint and why it failed; the user refuses it, accepts it for this connection, or
// always trusts it for this site (the connection stores the fingerprint with the site's settings). Refuse is the
// default and what Escape and the close box mean: nobody trusts a certificate by pressing Enter.
//
// The programs install the question once at start with InstallCertificateQuestion(); without it the engine
// refuses such certificates with a message.

#include "ftp/CertificateQuestion.h"
#include "platform/ProgramKind.h"

#include <QDialog>

class CCertificateDlg : public QDialog
{
    Q_OBJECT

public:
    // Buttons, by object name.
    static constexpr const char* kRefuseName = "Refuse";
    static constexpr const char* kAcceptOnceName = "AcceptOnce";
    static constexpr const char* kAlwaysTrustName = "AlwaysTrust";

    explicit CCertificateDlg(const nsSocket::CCertificateInfo& certificate, QWidget* pParent = nullptr,
                             EProgramKind kind = ProgramKind());

    // Refuse until a button says otherwise.
    nsFTP::ECertificateAnswer Answer() const { return m_eAnswer; }

private:
    void Finish(nsFTP::ECertificateAnswer eAnswer);

    nsFTP::ECertificateAnswer m_eAnswer = nsFTP::ECertificateAnswer::Refuse;
};

// Asks with CCertificateDlg on the UI thread, from whichever thread logs on; installs itself while it lives.
class CCertificateQuestionUi : public nsFTP::ICertificateQuestion
{
public:
    CCertificateQuestionUi();
    ~CCertificateQuestionUi() override;
    CCertificateQuestionUi(const CCertificateQuestionUi&) = delete;
    CCertificateQuestionUi& operator=(const CCertificateQuestionUi&) = delete;

    nsFTP::ECertificateAnswer AskAboutCertificate(const nsSocket::CCertificateInfo& certificate) override;
};

// For the programs' start, after the QApplication exists: installs the dialog as the engine's certificate
// question for the rest of the process. Calling it again does nothing.
void InstallCertificateQuestion();
