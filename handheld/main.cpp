// Capstan, the handheld program.

#include "Artwork.h"
#include "CapstanApp.h"
#include "edit/OpenedCopies.h"
#include "platform/ProgramKind.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Capstan"));
    // Ties the windows to capstan.desktop, whose icon the desktop then shows for them.
    QGuiApplication::setDesktopFileName(QStringLiteral("capstan"));
    QApplication::setWindowIcon(nsArtwork::ProgramIcon());
    SetProgramKind(EProgramKind::Handheld);
    // Temporary copies that a crashed or killed run left behind (changed ones kept for the user first); this
    // run's own go when it ends.
    COpenedCopies::SweepTempFoldersKeepingChanges();

    CCapstanApp capstan;
    if (!capstan.InitInstance()) return 1;
    return QApplication::exec();
}
