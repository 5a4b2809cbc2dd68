#pragma once
// Keeping copies that were changed and not uploaded, which would otherwise go with the process's temporary folder:
// at exit, when the user answers Keep, and at the next start after a run that ended without asking (a crash, a
// kill). Beside each copy a small record says what the server last had and where the file came from, so that a
// later start can tell a changed copy from one as the server has it.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class QWidget;
struct COpenedCopy;

class CCopyKeeper
{
public:
    // Where Keep puts the copies: a new folder below the user's download folder (the home folder without one).
    static QString KeepFolderFor(const QDateTime& time);
    // The question at exit about the changed copies vChanged (not empty): false when the program is not to end
    // (Cancel, or a copy that could not be kept).
    static bool AskAtExit(const std::vector<const COpenedCopy*>& vChanged, QWidget* pParent);
    // Copies each below strFolder as "<site>/<server path>", never over a file that is there; vFailed lists what
    // could not be kept, with why.
    static bool Keep(const std::vector<const COpenedCopy*>& vCopies, const QString& strFolder, QStringList& vFailed);
    // Records, beside the copy, the content the server was last known to have and where the file is on the server.
    static void WriteOrigin(const COpenedCopy& copy);
    // For the sweep at start of a temporary folder that a run which ended without its exit question left behind:
    // the copies in it that were changed after their last download or upload are kept in strKeepFolder as Keep
    // keeps them, and "<server path> on <site>" is added to vKept for each. False when one could not be kept: the
    // folder is then to stay for a later start.
    static bool KeepChangedCopiesOf(const std::string& strFolder, const QString& strKeepFolder, QStringList& vKept);
    // The sweep of temporary folders at start, keeping changed copies as KeepChangedCopiesOf does and telling the
    // user where they went.
    static void SweepTempFoldersKeepingChanges();
};
