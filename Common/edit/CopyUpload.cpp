/*
 * Uploads a changed local copy back to the server it was opened from, after asking the user.
 * AskAndUpload runs inside the host's RunCommand. It checks that the connection is to the copy's
 * server, then looks at the server's folder through LookAtServer to learn whether the file there
 * changed, vanished or could not be checked. It asks unless Always was chosen for this copy and
 * the server is unchanged, then hands the single file to an upload dialog through Upload. After a
 * successful upload the copy's synced look and .origin record are renewed, and the server's size
 * and time are read again for the next comparison. m_setAlways holds the keys of copies answered
 * Always, for the life of this object.
 */
#include "CopyUpload.h"

#include "CopyKeeper.h"
#include "OpenedCopies.h"
#include "OpenedCopiesHost.h"
#include "OpenedCopy.h"
#include "connection/ListingRecord.h"
#include "connection/ServerConnection.h"
#include "ftp/TextHelpers.h"
#include "jobs/UploadDlg.h"
#include "jobs/work/JobKind.h"
#include "jobs/work/TransferList.h"
#include "jobs/work/TransferRate.h"
#include "platform/MessageBridge.h"
#include "platform/TimeText.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <memory>
#include <vector>

namespace
{

QString Q(const std::wstring& str)
{
    return COpenedCopy::Readable(str);
}

QString TimeText(std::uint64_t nTicks)
{
    FILETIME ft;
    ft.nTicks = nTicks;
    return Q(FormatLocalTimeText(ft));
}

// "1.50 KB (1536 bytes), 05.03.2024 14:07", without the time when it is not known.
QString StateText(std::int64_t nSize, std::uint64_t nModified)
{
    const QString strSize = Q(ByteSizeAndCountText(nSize));
    return nModified == 0 ? strSize : QStringLiteral("%1, %2").arg(strSize, TimeText(nModified));
}

} // namespace

CCopyUpload::CCopyUpload(CServerConnection& connection, IOpenedCopiesHost& host, QWidget& view, EProgramKind kind)
    : m_connection(connection), m_host(host), m_view(view), m_kind(kind)
{
}

QWidget* CCopyUpload::DialogParent() const
{
    return m_view.window();
}

CCopyUpload::EServerState CCopyUpload::LookAtServer(const COpenedCopy& copy, std::int64_t& nSize,
                                                    std::uint64_t& nModified)
{
    nsFTP::TFileStatusSequence vEntries;
    // A failed listing leaves nSize and nModified untouched and reports Unknown.
    if (!m_connection.ListFolder(copy.strServerFolder, vEntries)) return EServerState::Unknown;
    for (const auto& pStatus : vEntries)
    {
        const CListingRecord record = CServerConnection::MakeRecord(pStatus);
        // Folders are skipped, so a folder that now has the file's name makes the result Gone. The
        // first plain entry with the same display name decides the result.
        if (record.m_nDirectory != 0 || !(record.m_strDisplayName == copy.strName)) continue;
        nSize = record.m_nSize;
        nModified = record.m_ftModified.nTicks;
        // The time is compared only when one was known at opening. For example, same size with a
        // known time that differs gives Changed; same size with a time of 0 gives Same.
        const bool fChanged =
            nSize != copy.nServerSize || (copy.nServerModified != 0 && nModified != copy.nServerModified);
        return fChanged ? EServerState::Changed : EServerState::Same;
    }
    return EServerState::Gone;
}

void CCopyUpload::AskAndUpload(COpenedCopy& copy)
{
    m_host.RunCommand(
        [&]
        {
            const QString strName = Q(copy.strName);
            const QString strServerPath = Q(copy.ServerPath());
            // An upload goes only to the server the copy came from. Any other or missing
            // connection gets a message instead.
            if (!m_connection.IsConnected() || COpenedCopy::ServerKeyOf(m_connection) != copy.strServerKey)
            {
                nsUi::MessageBox(QStringLiteral("%1 has changed, but it was not uploaded: there is no connection to "
                                                "%2, where it came from.\n\nConnect to that server and save the file "
                                                "again to upload it to %3.")
                                     .arg(strName, copy.SiteText(), strServerPath),
                                 QMessageBox::Information);
                copy.seen = CFileLook::Of(copy.strLocal, false);
                return;
            }
            std::int64_t nNowSize = 0;
            std::uint64_t nNowModified = 0;
            const EServerState eServer = LookAtServer(copy, nNowSize, nNowModified);
            const bool fAlways = m_setAlways.count(copy.AlwaysKey()) != 0;
            // "Always" spares the question for the user's own saves, not the news that someone else changed the
            // server's file meanwhile.
            if (!fAlways || eServer != EServerState::Same)
            {
                QString strText = QStringLiteral("%1 has changed. Upload it to %2?").arg(strName, strServerPath);
                switch (eServer)
                {
                case EServerState::Same:
                    break;
                case EServerState::Changed:
                    strText +=
                        QStringLiteral("\n\nThe file on the server has changed since it was opened:\nthen %1\nnow "
                                       "%2\nUploading replaces the server's version.")
                            .arg(StateText(copy.nServerSize, copy.nServerModified), StateText(nNowSize, nNowModified));
                    break;
                case EServerState::Gone:
                    strText += QStringLiteral("\n\nThe file is no longer on the server. Uploading puts it back.");
                    break;
                case EServerState::Unknown:
                    strText += QStringLiteral("\n\nWhether the file on the server has changed since it was opened "
                                              "could not be checked.");
                    break;
                }
                // Any state other than Same shows a warning icon, because answering Yes may
                // overwrite or recreate the server's file.
                QMessageBox box(eServer == EServerState::Same ? QMessageBox::Question : QMessageBox::Warning,
                                QString::fromLatin1(nsUi::kAppTitle), strText, QMessageBox::NoButton, DialogParent());
                box.setObjectName(QString::fromLatin1(COpenedCopies::kQuestionName));
                QPushButton* pYes = box.addButton(QMessageBox::Yes);
                pYes->setObjectName(QString::fromLatin1(COpenedCopies::kYesName));
                QPushButton* pNo = box.addButton(QMessageBox::No);
                pNo->setObjectName(QString::fromLatin1(COpenedCopies::kNoName));
                // On a phone the three buttons share a row 360 pixels wide: the long one takes two lines.
                QString strAlways = QString::fromLatin1(COpenedCopies::kAlwaysText);
                if (m_kind == EProgramKind::Handheld)
                    strAlways.replace(QStringLiteral(" file "), QStringLiteral(" file\n"));
                // Always has the Yes role: choosing it also uploads now, besides adding the copy's
                // key to m_setAlways.
                QPushButton* pAlways = box.addButton(strAlways, QMessageBox::YesRole);
                pAlways->setObjectName(QString::fromLatin1(COpenedCopies::kAlwaysName));
                // Overwriting someone else's change takes a deliberate choice.
                box.setDefaultButton(eServer == EServerState::Same ? pYes : pNo);
                box.setEscapeButton(pNo);
                // The user is in the editor: the window asks for attention where the desktop does not raise it.
                QApplication::alert(DialogParent());
                box.exec();
                // Saves while the question was open are what it answered.
                copy.seen = CFileLook::Of(copy.strLocal, false);
                // Whatever the answer, the folder on screen shows what the server has now.
                if (eServer == EServerState::Changed || eServer == EServerState::Gone)
                    m_host.FolderChanged(copy.strServerFolder);
                // Only Yes and Always go on to the upload. No, Escape or closing the box end the
                // command without uploading.
                if (box.clickedButton() == pAlways)
                    m_setAlways.insert(copy.AlwaysKey());
                else if (box.clickedButton() != pYes)
                    return;
            }
            // The look, with its hash, is taken before uploading. A save made during the upload
            // therefore leaves the copy differing from synced.
            const CFileLook uploaded = CFileLook::Of(copy.strLocal, true);
            if (!Upload(copy)) return;
            copy.synced = uploaded;
            CCopyKeeper::WriteOrigin(copy);
            // The server's file as the upload left it, for the next save's comparison.
            copy.nServerSize = uploaded.nSize;
            // The server time is reset to unknown and taken from a fresh listing only when the
            // size there matches what was sent. If the listing fails, the next save compares sizes
            // only.
            copy.nServerModified = 0;
            if (LookAtServer(copy, nNowSize, nNowModified) != EServerState::Unknown && nNowSize == uploaded.nSize)
                copy.nServerModified = nNowModified;
            // Refreshes the shown folder so it lists the uploaded file's new size and time.
            m_host.FolderChanged(copy.strServerFolder);
        });
}

bool CCopyUpload::Upload(const COpenedCopy& copy)
{
    const CFileLook look = CFileLook::Of(copy.strLocal, false);
    // A copy deleted since the save is not uploaded, and false is returned without a message.
    if (!look.fExists) return false;
    auto pList = NewTransferList(&m_connection);
    const timespec tsModified{static_cast<time_t>(look.nModifiedSec), look.nModifiedNsec};
    // Add returns null when the file was left out of the list. The reason from GetLeftOut is shown
    // when there is one.
    if (pList->Add(false, copy.strName, copy.strLocalWide, static_cast<std::uint64_t>(look.nSize),
                   FileTimeTicksFromTimespec(tsModified)) == nullptr)
    {
        const std::wstring strText = LeftOutMessage(pList->GetLeftOut());
        if (!strText.empty()) nsUi::MessageBox(Q(strText));
        return false;
    }
    bool fFolderThere = false;
    CUploadDlg dlg(&m_connection, std::move(pList), copy.strServerFolder, JOB_UPLOAD, DialogParent(), m_kind);
    // The user has just said to replace the server's file: the job does not ask again, and starts from the
    // beginning (an edited file that is longer than the server's is no continuation of it).
    dlg.SetReplaceHook(CUploadDlg::FReplaceHook(
        [&fFolderThere](const CUploadDlg::CReplaceTexts& texts)
        {
            // A file is replaced without asking; a folder with that name cancels the job and is
            // reported below.
            fFolderThere = texts.fFolder;
            return texts.fFolder ? EReplaceAnswer::Cancel : EReplaceAnswer::Replace;
        }));
    dlg.exec();
    if (fFolderThere)
    {
        nsUi::MessageBox(QStringLiteral("%1 was not uploaded: %2 is a folder on the server now.")
                             .arg(Q(copy.strName), Q(copy.ServerPath())),
                         QMessageBox::Warning);
        return false;
    }
    const std::vector<CItemResult> vResults = dlg.Results();
    // Success means exactly one result for the single file, and that result is Done.
    return vResults.size() == 1 && vResults[0].eResult == EItemResult::Done;
}
