#pragma once
// The question a transfer asks before it replaces an existing file or folder: the entry's name and icon and the
// size and time of both sides. OK replaces (a folder: merges, and a line says so), Cancel (also Escape and the
// close box) cancels the whole job. Skip leaves the entry and goes on with the rest; Rename keeps both, the new one
// under a free name. Where an earlier transfer of this very file stopped part way, a note says so and Resume
// completes it from there. "Apply to all" gives the rest of the job's questions the same answer. The free
// functions below build the texts the way transfers show them.

#include "platform/ProgramKind.h"

#include <QDialog>
#include <QIcon>
#include <QString>

#include <cstdint>
#include <string>

class CStaticEx;
class QCheckBox;

class CAskReplaceDlg : public QDialog
{
    Q_OBJECT

public:
    // What exec() returns for Resume, Skip and Rename (OK gives Accepted, Cancel Rejected).
    static constexpr int kResumed = 2;
    static constexpr int kSkipped = 3;
    static constexpr int kRenamed = 4;

    // strServer and strLocal come from ReplaceServerText and ReplaceLocalText; their "\r\n" starts a new line.
    // strResume (from ResumeText): the note on an earlier, partial transfer; with it, the dialog offers Resume.
    CAskReplaceDlg(QWidget* pOwner, bool fFolder, const QString& strName, const QString& strServer,
                   const QString& strLocal, EProgramKind kind = ProgramKind(), const QString& strResume = {});
    ~CAskReplaceDlg() override;

    // "Apply to all" was checked when the dialog ended.
    bool ApplyToAll() const;

private:
    QCheckBox* m_pApplyToAll = nullptr;
    QIcon m_icon; // shown by m_pIcon, which only borrows it
    CStaticEx* m_pIcon = nullptr;
};

// "<size text> (<bytes> bytes)\r\n<time text>" for the server side. The byte count is the full 64-bit size.
std::wstring ReplaceServerText(std::int64_t nSize, const std::wstring& strTime);
// The same for the local side; a download's local side has no blank before the parenthesis.
std::wstring ReplaceLocalText(std::int64_t nSize, const std::wstring& strTime, bool fDownload);

// The local side of a download when it is a symbolic link: where it points, and the link's own time.
std::wstring ReplaceLinkText(const std::wstring& strLinkTarget, const std::wstring& strTime);
// The note on an earlier transfer that stopped part way: nHave bytes are at the destination already, in the
// download's partial file or in the server's shorter file.
std::wstring ResumeText(std::int64_t nHave, bool fDownload);

// The time texts of both sides come from FormatLocalTimeText (platform/TimeText.h).
