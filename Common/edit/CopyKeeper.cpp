/*
 * Keeps changed server-file copies that were never uploaded, either at exit when the user answers
 * Keep or at the next start through the temporary-folder sweep. WriteOrigin puts a hex-encoded
 * .origin record beside each copy, describing the content last known to match the server and the
 * file's place there. At start, KeepChangedCopiesOf reads that record back and rebuilds a
 * COpenedCopy from it. It then compares the file's present look with the recorded one to tell
 * edited copies apart. Both paths end in Keep, which copies each file with CopyFileNew below a
 * dated folder and tries numbered names when a name is taken.
 */
#include "CopyKeeper.h"

#include "OpenedCopies.h"
#include "OpenedCopy.h"
#include "jobs/work/LocalPath.h"
#include "platform/MessageBridge.h"
#include "platform/ProcessTempFolder.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

QString Q(const std::wstring& str)
{
    return COpenedCopy::Readable(str);
}

// The folder and those above it, made where missing (private to the user: they hold server files).
bool MakeFolders(const std::string& strFolder)
{
    // Checks every prefix that ends before a slash, starting the search at position 1 so that a
    // leading '/' never yields an empty part. For "/a/b" it checks "/a", then "/a/b", because find
    // gives npos and substr then takes the whole string, which also ends the loop.
    for (std::size_t nSlash = 0; nSlash != std::string::npos;)
    {
        nSlash = strFolder.find('/', nSlash + 1);
        const std::string strPart = strFolder.substr(0, nSlash);
        struct stat st
        {
        };
        // A part that exists but is not a folder falls through to mkdir, which then fails and
        // leaves errno for the caller to read.
        if (::stat(strPart.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        if (::mkdir(strPart.c_str(), 0700) != 0) return false;
    }
    return true;
}

bool WriteAll(int fd, const char* pData, std::size_t nLength)
{
    while (nLength > 0)
    {
        // An interrupted write is retried, and a write of 0 bytes counts as failure, so the loop
        // cannot spin without making progress.
        const ssize_t nWritten = ::write(fd, pData, nLength);
        if (nWritten < 0 && errno == EINTR) continue;
        if (nWritten <= 0) return false;
        pData += nWritten;
        nLength -= static_cast<std::size_t>(nWritten);
    }
    return true;
}

// Copies a file into a new one, never over something that is there (EEXIST then); nothing half-written stays.
int CopyFileNew(const std::string& strFrom, const std::string& strTo)
{
    // O_NONBLOCK keeps the open from waiting on a special file such as a FIFO.
    const int fdFrom = ::open(strFrom.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fdFrom < 0) return errno;
    // With O_CREAT|O_EXCL the open fails with EEXIST when anything, even a symbolic link, already
    // has the name; Keep relies on that to move on to numbered names.
    const int fdTo = ::open(strTo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fdTo < 0)
    {
        const int nError = errno;
        ::close(fdFrom);
        return nError;
    }
    int nError = 0;
    char buffer[65536];
    for (;;)
    {
        const ssize_t nRead = ::read(fdFrom, buffer, sizeof buffer);
        if (nRead < 0 && errno == EINTR) continue;
        if (nRead < 0) nError = errno;
        if (nRead <= 0) break;
        if (!WriteAll(fdTo, buffer, static_cast<std::size_t>(nRead)))
        {
            // A write that returned 0 sets no errno, so EIO is reported instead of success.
            nError = errno != 0 ? errno : EIO;
            break;
        }
    }
    // A failing fsync or close counts as a failed copy, so success means the data was accepted by
    // the file system.
    if (nError == 0 && ::fsync(fdTo) != 0) nError = errno;
    if (::close(fdTo) != 0 && nError == 0) nError = errno;
    ::close(fdFrom);
    // The target is removed only after this call created it, so a file that was there before
    // (EEXIST above) is never unlinked.
    if (nError != 0) ::unlink(strTo.c_str());
    return nError;
}

// "name (2).ext": another name for a kept copy whose own is taken.
std::string NumberedName(const std::string& strPath, int nNumber)
{
    // The dot counts as the extension only when it lies after the start of the name. For example,
    // "/k/b.txt" with 2 gives "/k/b (2).txt", "/k/a.d/readme" gives "/k/a.d/readme (2)", and
    // "/k/.bashrc" gives "/k/.bashrc (2)".
    const std::size_t nSlash = strPath.rfind('/');
    const std::size_t nNameStart = nSlash == std::string::npos ? 0 : nSlash + 1;
    std::size_t nDot = strPath.rfind('.');
    if (nDot == std::string::npos || nDot <= nNameStart) nDot = strPath.size();
    return strPath.substr(0, nDot) + " (" + std::to_string(nNumber) + ")" + strPath.substr(nDot);
}

// In each copy's own folder: what the copy held when it was last as the server has it, and where it comes from.
constexpr const char* kOriginName = ".origin";

} // namespace

QString CCopyKeeper::KeepFolderFor(const QDateTime& time)
{
    // The folder name carries the time to the second, using dots because the time separator would
    // otherwise be a colon.
    QString strBase = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (strBase.isEmpty()) strBase = QDir::homePath();
    return QDir(strBase).filePath(
        QStringLiteral("Changed files not uploaded %1").arg(time.toString(QStringLiteral("yyyy-MM-dd hh.mm.ss"))));
}

bool CCopyKeeper::AskAtExit(const std::vector<const COpenedCopy*>& vChanged, QWidget* pParent)
{
    // At most 10 names are listed. With 13 changed copies the box shows 10 lines and "(and 3
    // more)".
    constexpr std::size_t kNamesShown = 10;
    QStringList vLines;
    for (std::size_t n = 0; n < vChanged.size() && n < kNamesShown; ++n)
        vLines.append(vChanged[n]->Where());
    if (vChanged.size() > kNamesShown)
        vLines.append(QStringLiteral("(and %1 more)").arg(vChanged.size() - kNamesShown));
    // Computed once, so the folder named in the question is the one Keep fills.
    const QString strFolder = KeepFolderFor(QDateTime::currentDateTime());
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(nsUi::kAppTitle),
                    QStringLiteral("These files were changed after they were opened, and the changes were not "
                                   "uploaded:\n\n%1\n\nKeep puts the changed files in\n%2\n\nDiscard lets them go "
                                   "with the program's temporary files.")
                        .arg(vLines.join(QLatin1Char('\n')), strFolder),
                    QMessageBox::NoButton, pParent);
    box.setObjectName(QString::fromLatin1(COpenedCopies::kExitQuestionName));
    QPushButton* pKeep = box.addButton(QStringLiteral("Keep"), QMessageBox::AcceptRole);
    pKeep->setObjectName(QString::fromLatin1(COpenedCopies::kKeepName));
    QPushButton* pDiscard = box.addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    pDiscard->setObjectName(QString::fromLatin1(COpenedCopies::kDiscardName));
    QPushButton* pCancel = box.addButton(QMessageBox::Cancel);
    pCancel->setObjectName(QString::fromLatin1(COpenedCopies::kCancelName));
    box.setDefaultButton(pKeep);
    box.setEscapeButton(pCancel);
    // Discard ends the program without copying anything. Cancel, Escape or closing the box gives a
    // button other than Keep, so the program stays open.
    box.exec();
    if (box.clickedButton() == pDiscard) return true;
    if (box.clickedButton() != pKeep) return false;
    QStringList vFailed;
    // When a copy cannot be kept, the failures are listed and false keeps the program open, since
    // leaving would delete the temporary copies.
    if (Keep(vChanged, strFolder, vFailed)) return true;
    nsUi::MessageBox(QStringLiteral("These changed files could not be kept in\n%1\n\n%2\n\nThe program stays open: "
                                    "their copies are still where they were opened.")
                         .arg(strFolder, vFailed.join(QLatin1Char('\n'))),
                     QMessageBox::Warning);
    return false;
}

bool CCopyKeeper::Keep(const std::vector<const COpenedCopy*>& vCopies, const QString& strFolder, QStringList& vFailed)
{
    // The folder goes to the local file-name encoding first and then to a wide string, so the join
    // below works on the same bytes that the file calls will use.
    const std::string strBase = QFile::encodeName(strFolder).toStdString();
    const std::wstring strBaseWide = WideFromLocalBytes(strBase);
    for (const COpenedCopy* pCopy : vCopies)
    {
        // Below the folder as on the server: "<site>/<server path>"; a path that cannot be one below it (parts
        // such as "..") keeps only the file's name.
        std::wstring strTargetWide;
        std::wstring strRelative = pCopy->KeepName() + pCopy->ServerPath();
        // The fallback joins only the copy's name directly below the folder. When both joins are
        // refused, the copy is listed as failed, with no reason given.
        if (!JoinLocalPathBelow(strBaseWide, strRelative, strTargetWide) &&
            !JoinLocalPathBelow(strBaseWide, pCopy->strName, strTargetWide))
        {
            vFailed.append(Q(pCopy->ServerPath()));
            continue;
        }
        const std::string strTarget = LocalBytesFromWide(strTargetWide);
        // errno is read right after MakeFolders, before any other call can change it.
        int nError = MakeFolders(COpenedCopy::FolderOf(strTarget)) ? 0 : errno;
        if (nError == 0) nError = CopyFileNew(pCopy->strLocal, strTarget);
        // Tries "name (2)" up to "name (99)". If all of those exist, the last EEXIST is reported
        // as the failure.
        for (int nNumber = 2; nError == EEXIST && nNumber < 100; ++nNumber)
            nError = CopyFileNew(pCopy->strLocal, NumberedName(strTarget, nNumber));
        if (nError != 0)
            vFailed.append(
                QStringLiteral("%1: %2").arg(Q(pCopy->ServerPath()), QString::fromLocal8Bit(strerror(nError))));
    }
    // True only when every copy was written somewhere below the folder.
    return vFailed.isEmpty();
}

void CCopyKeeper::WriteOrigin(const COpenedCopy& copy)
{
    // One line per field; the names are the copy's own bytes, in hex, so any name survives.
    const CFileLook& look = copy.synced;
    // With no server content known there is nothing to record, and any earlier record stays as it
    // was.
    if (!look.fExists) return;
    const std::string strFolder = COpenedCopy::FolderOf(copy.strLocal);
    // The name is whatever follows the folder and its slash, kept as raw bytes so the hex encoding
    // round-trips any byte sequence.
    const QByteArray fileName = QByteArray::fromStdString(copy.strLocal.substr(strFolder.size() + 1));
    QByteArray text;
    text += "file " + fileName.toHex() + "\n";
    // "-" marks that no hash was taken; the reader then compares size, times, device and inode
    // only.
    text += "sha256 " + (look.hash.isEmpty() ? QByteArray("-") : look.hash.toHex()) + "\n";
    text += "stat " + QByteArray::number(static_cast<qlonglong>(look.nSize)) + " " +
            QByteArray::number(static_cast<qlonglong>(look.nModifiedSec)) + " " +
            QByteArray::number(static_cast<qlonglong>(look.nModifiedNsec)) + " " +
            QByteArray::number(static_cast<qulonglong>(look.nDevice)) + " " +
            QByteArray::number(static_cast<qulonglong>(look.nInode)) + "\n";
    text += "host " + Q(copy.strHost).toUtf8().toHex() + "\n";
    text += "server " + Q(copy.strServer).toUtf8().toHex() + "\n";
    text += "site " + Q(copy.strSite).toUtf8().toHex() + "\n";
    text += "folder " + Q(copy.strServerFolder).toUtf8().toHex() + "\n";
    text += "name " + Q(copy.strName).toUtf8().toHex() + "\n";
    // Written beside, then renamed: a crash while writing leaves the earlier record.
    const std::string strOrigin = strFolder + "/" + kOriginName;
    const std::string strNew = strOrigin + ".new";
    // O_TRUNC discards any .new file left over from an earlier interrupted write.
    const int fd = ::open(strNew.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // A single write is made, and a short write counts as failure. In that case, or when the
    // rename fails, the partial .new file is removed and the previous .origin stays.
    const bool fWritten = ::write(fd, text.constData(), static_cast<size_t>(text.size())) == text.size();
    ::close(fd);
    if (!fWritten || ::rename(strNew.c_str(), strOrigin.c_str()) != 0) ::unlink(strNew.c_str());
}

bool CCopyKeeper::KeepChangedCopiesOf(const std::string& strFolder, const QString& strKeepFolder, QStringList& vKept)
{
    const std::unique_ptr<DIR, int (*)(DIR*)> pDir(::opendir(strFolder.c_str()), &::closedir);
    // A folder that cannot be opened holds nothing to keep, so the sweep is told it may go on.
    if (!pDir) return true;
    std::vector<std::unique_ptr<COpenedCopy>> vOwned;
    while (const dirent* pEntry = ::readdir(pDir.get()))
    {
        // Only entries named "opened-…" are copy folders; anything else in the temporary folder is
        // ignored.
        if (std::strncmp(pEntry->d_name, "opened-", 7) != 0) continue;
        const std::string strCopyFolder = strFolder + "/" + pEntry->d_name;
        QFile origin(QFile::decodeName(QByteArray::fromStdString(strCopyFolder + "/" + kOriginName)));
        // Bounded: a record is a few hundred bytes.
        if (!origin.open(QIODevice::ReadOnly)) continue;
        std::map<QByteArray, QList<QByteArray>> mapFields;
        // At most 64 KiB is read. Each line is "key value…", lines with fewer than two parts (such
        // as the empty one after the last newline) are skipped, and a repeated key keeps its last
        // line.
        for (const QByteArray& line : origin.read(64 * 1024).split('\n'))
        {
            QList<QByteArray> vParts = line.split(' ');
            if (vParts.size() < 2) continue;
            const QByteArray key = vParts.takeFirst();
            mapFields[key] = vParts;
        }
        // Gives an empty array when the key or the index is missing, so a "stat" line with only
        // three values yields 0 for device and inode after toULongLong.
        const auto Field = [&](const char* pszKey, qsizetype nIndex = 0) -> QByteArray
        {
            const auto it = mapFields.find(QByteArray(pszKey));
            return it == mapFields.end() || it->second.size() <= nIndex ? QByteArray() : it->second[nIndex];
        };
        const QByteArray fileName = QByteArray::fromHex(Field("file"));
        // A name with a slash could point outside the copy's folder, and an empty one names no
        // file; either way the folder is skipped.
        if (fileName.isEmpty() || fileName.contains('/')) continue;
        CFileLook recorded;
        recorded.fExists = true;
        if (Field("sha256") != "-") recorded.hash = QByteArray::fromHex(Field("sha256"));
        recorded.nSize = Field("stat", 0).toLongLong();
        recorded.nModifiedSec = Field("stat", 1).toLongLong();
        recorded.nModifiedNsec = Field("stat", 2).toLong();
        recorded.nDevice = Field("stat", 3).toULongLong();
        recorded.nInode = Field("stat", 4).toULongLong();
        auto pCopy = std::make_unique<COpenedCopy>();
        pCopy->strLocal = strCopyFolder + "/" + fileName.toStdString();
        // The hash is asked for only when the record has one to compare against.
        const CFileLook now = CFileLook::Of(pCopy->strLocal, !recorded.hash.isEmpty());
        // A copy that is gone or still matches the record has nothing worth keeping.
        if (!now.fExists || now.SameContent(recorded)) continue;
        pCopy->strHost = QString::fromUtf8(QByteArray::fromHex(Field("host"))).toStdWString();
        pCopy->strServer = QString::fromUtf8(QByteArray::fromHex(Field("server"))).toStdWString();
        pCopy->strSite = QString::fromUtf8(QByteArray::fromHex(Field("site"))).toStdWString();
        pCopy->strServerFolder = QString::fromUtf8(QByteArray::fromHex(Field("folder"))).toStdWString();
        pCopy->strName = QString::fromUtf8(QByteArray::fromHex(Field("name"))).toStdWString();
        // Records without a name field fall back to the file's own name.
        if (pCopy->strName.empty()) pCopy->strName = WideFromLocalBytes(fileName.toStdString());
        vOwned.push_back(std::move(pCopy));
    }
    if (vOwned.empty()) return true;
    std::vector<const COpenedCopy*> vCopies;
    for (const auto& pCopy : vOwned)
        vCopies.push_back(pCopy.get());
    QStringList vFailed;
    const bool fKept = Keep(vCopies, strKeepFolder, vFailed);
    // Every changed copy found is listed, including those Keep could not write; the caller's
    // message then says not all were kept.
    for (const COpenedCopy* pCopy : vCopies)
        vKept.append(pCopy->Where());
    return fKept;
}

void CCopyKeeper::SweepTempFoldersKeepingChanges()
{
    const QString strKeepFolder = KeepFolderFor(QDateTime::currentDateTime());
    QStringList vKept;
    bool fAllKept = true;
    // The callback's result tells the sweep whether this folder may be removed. fAllKept remembers
    // whether any folder had to stay, so the message can say so.
    nsShell::SweepTempFolders(
        [&](const std::string& strFolder)
        {
            const bool fKept = KeepChangedCopiesOf(strFolder, strKeepFolder, vKept);
            fAllKept = fAllKept && fKept;
            return fKept;
        });
    // With no changed copies found, the sweep runs silently.
    if (vKept.isEmpty()) return;
    const QString strWhere =
        fAllKept ? QStringLiteral("They were kept in\n%1").arg(strKeepFolder)
                 : QStringLiteral("Not all of them could be kept in\n%1\n\nThose stay in the program's temporary "
                                  "folder until the next start.")
                       .arg(strKeepFolder);
    nsUi::MessageBox(QStringLiteral("These files were changed after they were opened, in a session that ended "
                                    "before the changes were uploaded:\n\n%1\n\n%2")
                         .arg(vKept.join(QLatin1Char('\n')), strWhere),
                     fAllKept ? QMessageBox::Information : QMessageBox::Warning);
}
