// Bollard, the desktop program: for now the main window with its bars and layout.

#include "Artwork.h"
#include "MainFrame.h"
#include "platform/ProgramKind.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Bollard"));
    // Ties the windows to bollard.desktop, whose icon the desktop then shows for them.
    QGuiApplication::setDesktopFileName(QStringLiteral("bollard"));
    QApplication::setWindowIcon(nsArtwork::ProgramIcon());
    SetProgramKind(EProgramKind::Desktop);

    CMainFrame frame;
    frame.SetDocumentTitle(QStringLiteral("Disconnected"));
    frame.RestoreLayout();
    frame.show();
    return QApplication::exec();
}
