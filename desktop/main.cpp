// Bollard, the desktop program.

#include "Artwork.h"
#include "BollardApp.h"
#include "edit/OpenedCopies.h"
#include "links/FtpLink.h"
#include "platform/ProgramKind.h"
#include "sites/CertificateDlg.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Bollard"));
    // Ties the windows to bollard.desktop, whose icon the desktop then shows for them.
    QGuiApplication::setDesktopFileName(QStringLiteral("bollard"));
    QApplication::setWindowIcon(nsArtwork::ProgramIcon());
    SetProgramKind(EProgramKind::Desktop);
    // Temporary copies that a crashed or killed run left behind (changed ones kept for the user first); this
    // run's own go when it ends.
    COpenedCopies::SweepTempFoldersKeepingChanges();
    // Without it, a certificate that does not verify is refused with a message instead of asked about.
    InstallCertificateQuestion();

    CBollardApp bollard;
    // An ftp:// address: a link clicked in a browser or a mail program (the desktop entry's %u), or one typed after
    // the program's name. The first argument that is no option; Qt has taken its own options out already.
    const QStringList vArguments = QApplication::arguments();
    for (qsizetype n = 1; n < vArguments.size(); ++n)
    {
        if (vArguments[n].startsWith(QLatin1Char('-'))) continue;
        bollard.SetStartAddress(vArguments[n]);
        // Taken: its password leaves the command line that ps and /proc show. Qt has only moved argv's pointers,
        // so argv[n] is still this argument and the bytes that the kernel shows.
        CFtpLink::MaskPasswordInPlace(argv[n]);
        break;
    }
    if (!bollard.InitInstance()) return 1;
    return QApplication::exec();
}
