// The question about a certificate that did not verify, on real widgets: what it shows, what each way out
// answers, and the installed question asking on the UI thread for a worker that logs on.

#include "sites/CertificateDlg.h"

#include "helpers/EventLoopWait.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace
{

using nsFTP::ECertificateAnswer;

nsSocket::CCertificateInfo SelfSigned()
{
    nsSocket::CCertificateInfo info;
    info.m_strSubject = L"CN=ftp.example.org,O=Example";
    info.m_strIssuer = L"CN=ftp.example.org,O=Example";
    info.m_strValidFrom = L"2026-01-01 00:00:00 UTC";
    info.m_strValidUntil = L"2027-01-01 00:00:00 UTC";
    info.m_strFingerprint = L"0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9:0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:"
                            L"D7:E8:F9";
    info.m_strHost = L"ftp.example.org";
    info.m_strProblem = L"self-signed certificate";
    return info;
}

// Every label's text as the user reads it (the fingerprint's break points are invisible).
QString ShownText(const QWidget& dlg)
{
    QString str;
    for (const QLabel* pLabel : dlg.findChildren<QLabel*>())
        str += pLabel->text().remove(QChar(0x200b)) + u'\n';
    return str;
}

TEST(CertificateDlg, ShowsTheCertificateAndEachWayOutGivesItsAnswer)
{
    const nsSocket::CCertificateInfo info = SelfSigned();
    const struct
    {
        const char* pszButton; // null: Escape
        ECertificateAnswer eAnswer;
    } kCases[] = {
        {CCertificateDlg::kRefuseName, ECertificateAnswer::Refuse},
        {CCertificateDlg::kAcceptOnceName, ECertificateAnswer::AcceptOnce},
        {CCertificateDlg::kAlwaysTrustName, ECertificateAnswer::AlwaysTrust},
        {nullptr, ECertificateAnswer::Refuse},
    };
    for (const EProgramKind kind : {EProgramKind::Desktop, EProgramKind::Handheld})
        for (const auto& c : kCases)
        {
            SCOPED_TRACE(c.pszButton ? c.pszButton : "Escape");
            CCertificateDlg dlg(info, nullptr, kind);
            dlg.show();
            const QString strShown = ShownText(dlg);
            for (const std::wstring& strPart : {info.m_strSubject, info.m_strValidFrom, info.m_strValidUntil,
                                                info.m_strFingerprint, info.m_strHost, info.m_strProblem})
                EXPECT_TRUE(strShown.contains(QString::fromStdWString(strPart))) << strShown.toStdString();
            for (const char* pszName : {"Subject:", "Issuer:", "Valid from:", "Valid until:", "SHA-256 fingerprint:"})
                EXPECT_TRUE(strShown.contains(QString::fromLatin1(pszName))) << pszName;
            auto* pAlways = dlg.findChild<QPushButton*>(CCertificateDlg::kAlwaysTrustName);
            ASSERT_NE(pAlways, nullptr);
            EXPECT_EQ(pAlways->text().replace(u'\n', u' '), "Always trust this certificate for this site");
            // Enter must never trust: the default button refuses.
            EXPECT_TRUE(dlg.findChild<QPushButton*>(CCertificateDlg::kRefuseName)->isDefault());
            if (c.pszButton != nullptr)
                dlg.findChild<QAbstractButton*>(c.pszButton)->click();
            else
                dlg.reject(); // Escape and the close box
            EXPECT_FALSE(dlg.isVisible());
            EXPECT_EQ(dlg.Answer(), c.eAnswer);
        }
}

// A worker (the logon of a transfer job, say) asks; the dialog opens on the UI thread and the worker gets the
// answer. Without an installed question the engine refuses by itself.
TEST(CertificateDlg, InstalledQuestionAsksOnTheUiThreadForAWorker)
{
    InstallCertificateQuestion();
    nsFTP::ICertificateQuestion* pQuestion = nsFTP::GetCertificateQuestion();
    ASSERT_NE(pQuestion, nullptr);
    InstallCertificateQuestion();
    EXPECT_EQ(nsFTP::GetCertificateQuestion(), pQuestion) << "installing twice changes nothing";

    for (const char* pszButton : {CCertificateDlg::kAlwaysTrustName, CCertificateDlg::kRefuseName})
    {
        SCOPED_TRACE(pszButton);
        bool fOnUiThread = false;
        nsTest::HandleNextDialog(
            [&](QDialog& dlg)
            {
                fOnUiThread = QThread::currentThread() == qApp->thread();
                EXPECT_NE(qobject_cast<CCertificateDlg*>(&dlg), nullptr);
                if (auto* pButton = dlg.findChild<QAbstractButton*>(pszButton)) pButton->click();
            });
        std::atomic<bool> fDone = false;
        std::optional<ECertificateAnswer> eAnswer;
        std::thread worker(
            [&]
            {
                eAnswer = pQuestion->AskAboutCertificate(SelfSigned());
                fDone = true;
            });
        EXPECT_TRUE(nsTest::SpinUntil([&] { return fDone.load(); }, std::chrono::seconds(20)));
        worker.join();
        EXPECT_TRUE(fOnUiThread);
        ASSERT_TRUE(eAnswer.has_value());
        EXPECT_EQ(*eAnswer, pszButton == CCertificateDlg::kRefuseName ? ECertificateAnswer::Refuse
                                                                      : ECertificateAnswer::AlwaysTrust);
    }
}

} // namespace
