// Capstan, the handheld program.

#include "Artwork.h"
#include "CapstanApp.h"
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

    CCapstanApp capstan;
    if (!capstan.InitInstance()) return 1;
    return QApplication::exec();
}
