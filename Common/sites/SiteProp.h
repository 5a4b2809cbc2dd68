#pragma once
// The values of one site: label, host, port, passive mode, login, password, anonymous logon, time-out, start
// folder and keep-alive, and the settings kept beside the record: encryption, the character set of names and the
// certificate the user chose to always trust (shown, and forgotten on request). The caller sets the fields (or a
// whole record and its settings) before the dialog runs and reads them after OK; the reserved fields of the
// record and the settings the dialog has no control for are carried through unseen.
//
// OK takes the values only when they can be stored: a port that is no integer, a time-out that is no positive
// integer and a text longer than the record holds each keep the dialog open with a message and the focus on
// the field. A commit step given by the caller (saving the site) runs last; when it fails, its reason is shown
// and the dialog stays open with everything the user typed.

#include "SiteRecord.h"
#include "SiteSettings.h"
#include "platform/ProgramKind.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CSiteProp : public QDialog
{
    Q_OBJECT

public:
    // Stores the accepted values; false, with strError for the user, keeps the dialog open.
    using FCommit = std::function<bool(const CSiteRecord& site, const CSiteSettings& settings, std::wstring& strError)>;

    // The fields start as a new site's.
    explicit CSiteProp(QWidget* pParent = nullptr, EProgramKind kind = ProgramKind());

    QString m_strLabel;
    QString m_strHost;
    std::int32_t m_nPort = 21; // stored as entered; the connection uses its low 16 bits
    bool m_fPassive = true;
    QString m_strLogin;
    QString m_strPassword;
    bool m_fAnonymous = false;
    std::uint32_t m_nTimeout = 10;
    QString m_strFtpDirectory;
    bool m_fKeepAlive = true;
    // A new site's settings unless the caller gives the stored ones.
    CSiteSettings m_settings;
    // Never shown.
    std::int32_t m_nReserved1 = 0;
    std::int32_t m_nReserved2 = 1;
    std::int32_t m_nReserved3 = 0;
    QString m_strReservedText;
    std::int32_t m_nReserved4 = 0;

    // Every field from the record (texts up to their terminator). The record is also what OK writes the fields
    // into, so whatever the fields do not cover stays as it was.
    void FromRecord(const CSiteRecord& site);
    // Writes every field into the record. False when a text does not fit (or holds a character a record cannot),
    // with the reason and the control id of the field.
    bool ToRecord(CSiteRecord& site, std::wstring* pstrError = nullptr, int* pnControl = nullptr) const;
    // After OK: the record with the accepted values.
    const CSiteRecord& Site() const { return m_site; }

    void SetCommit(FCommit fnCommit) { m_fnCommit = std::move(fnCommit); }

    // The note under the password where no keyring takes passwords (hidden until asked for).
    static constexpr const char* kSettingsFileNote = "The password will be stored in the settings file.";
    void ShowSettingsFileNote(bool fShow);

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* pEvent) override;

private:
    // fSave: controls into fields, false (after a message, with the focus on the field) when a number is not
    // one; otherwise fields into controls.
    bool UpdateData(bool fSave);
    // A message box, then the focus and the selection on the control.
    void Refuse(const QString& strText, int nControl);
    void ShowTrustedCertificate();

    const EProgramKind m_kind;
    CSiteRecord m_site;
    FCommit m_fnCommit;
    bool m_fInitialised = false;

    QLineEdit* m_pLabel = nullptr; // controls owned by the dialog
    QLineEdit* m_pHost = nullptr;
    QLineEdit* m_pPort = nullptr;
    QCheckBox* m_pPassive = nullptr;
    QLineEdit* m_pLogin = nullptr;
    QLineEdit* m_pPassword = nullptr;
    QCheckBox* m_pAnonymous = nullptr;
    QLineEdit* m_pTimeout = nullptr;
    QLineEdit* m_pFtpDirectory = nullptr;
    QCheckBox* m_pKeepAlive = nullptr;
    QComboBox* m_pEncryption = nullptr;
    QComboBox* m_pCharset = nullptr;
    QLineEdit* m_pTrustedCertificate = nullptr;
    QPushButton* m_pForgetCertificate = nullptr;
    QLabel* m_pPasswordNote = nullptr;
    // The fingerprint as the controls show it: Forget empties it, OK keeps it.
    std::wstring m_strShownFingerprint;
};
