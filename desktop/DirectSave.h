#pragma once
// The Direct Save protocol of X11 file managers (XDS, "XdndDirectSave0"), for a drag of one file out of the list.
//
// The source names the file in a property of the window its drag speaks for and offers the type; a file manager
// that speaks the protocol (Thunar) writes the file:// URI it wants into that property at the drop and asks for
// the type. The answer is one byte: "S" (we save it there), "F" (we cannot: the receiver falls back) or "E" (an
// error, which we have told the user). We answer at once and download afterwards under our own progress dialog,
// so that no receiver waits (and gives up) on a long download, and nothing is staged.
//
// One file only: the protocol names one file, so a drag of several rows or of a folder is staged as before, and
// so is every drag where Qt does not run on X11 (Wayland).

#include <QByteArray>
#include <QString>

#include <cstdint>

struct xcb_connection_t;

namespace nsDirectSave
{

inline constexpr const char* kFormat = "XdndDirectSave0";
inline constexpr char kSaved = 'S';
inline constexpr char kFallBack = 'F';
inline constexpr char kError = 'E';

// What a receiver's URI allows.
enum class ETarget
{
    Local,    // a file in an existing local folder: its path
    NotLocal, // another host, another scheme: the receiver must fall back
    Invalid,  // no plain file name, a folder that is not there, a path that climbs: the user is told
};

// Checks the URI a receiver wrote. Only a file:// URI of this host (no host, "localhost" or this host's name)
// whose decoded path is absolute, has no "." or ".." step, and whose last step is a plain name in a folder that
// exists. strPath gets the local path of the file; strWhy what is wrong with an invalid one.
ETarget TargetPath(QByteArray uri, QByteArray& path, QString& strWhy);

// Whether the drag runs through Qt's X11 platform (XDS needs X11 window properties).
bool Available();
// The window Qt's running drag speaks for (the owner of the XdndSelection), or 0.
std::uint32_t DragWindow();

// The property on a window of a connection: Qt's own connection unless one is given (tests).
bool Propose(std::uint32_t nWindow, const QByteArray& name, xcb_connection_t* pConnection = nullptr);
// The receiver's URI, or empty when there is none.
QByteArray ReadTarget(std::uint32_t nWindow, xcb_connection_t* pConnection = nullptr);
void Withdraw(std::uint32_t nWindow, xcb_connection_t* pConnection = nullptr);

} // namespace nsDirectSave
