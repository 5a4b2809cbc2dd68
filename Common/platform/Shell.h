#pragma once
// Stand-ins for the desktop shell services the program uses: icons for files and folders, the "open" verb, the
// private temporary folder and the file-name extension.

#include <QIcon>
#include <QString>

#include <functional>
#include <string>
#include <string_view>

namespace nsShell
{

enum class EIconSize
{
    Large, // 32 x 32
    Small, // 16 x 16
};

// The icon of a file that exists, by its real path (the file's own type and, for folders, the folder icon).
QIcon IconForPath(const QString& strPath, EIconSize size = EIconSize::Large);

// The icon of a file or folder known only by its name: chosen by extension and folder flag, never touching the
// disk. Cached by (folder flag, extension, size), so a long listing asks the theme once per kind of file.
// fLink: with a link mark.
QIcon IconForName(const QString& strName, bool fFolder, EIconSize size = EIconSize::Large, bool fLink = false);

// Opens the file in the program the desktop associates with it; false when that could not be started.
bool OpenWithDefaultProgram(const QString& strPath);
// The same for a local file named by the bytes of its path, which need not be UTF-8 (a name from a server that
// is not): the desktop gets a file address that carries those bytes, which a QString path cannot. A hook gets
// the path as the program's codec reads it (nsFTP::WideFromUtf8), which keeps the bytes too.
bool OpenWithDefaultProgram(const std::string& strPathBytes);
// Whether the desktop associates a program with the file's type (or a type it is a kind of), as the desktop's
// MIME associations say (mimeapps.list, mimeinfo.cache below the XDG folders). While an open hook is set (tests),
// the hook stands for the desktop and has a program for everything, unless a program hook says otherwise.
bool HasDefaultProgram(const QString& strPath);
// The file's type as users read it: "CSV document (text/csv)".
QString FileTypeText(const QString& strPath);
// Opens a web address in the desktop's browser; false when that could not be started.
bool OpenAddress(const QString& strAddress);
// For tests: while a hook is set, OpenWithDefaultProgram and OpenAddress hand it the path or address instead of
// the desktop and return its answer; an empty hook gives the desktop back. UI thread only.
using FOpenHook = std::function<bool(const QString& strPath)>;
void SetOpenHook(FOpenHook fnHook);
// For tests: while set, HasDefaultProgram asks it instead of the desktop's associations.
void SetProgramHook(FOpenHook fnHook);

// A folder only this user can use (mode 0700) below $XDG_RUNTIME_DIR or the system's temporary folder, created
// on first use. Other users cannot plant files there. Empty when it cannot be created.
QString PrivateTempFolder();
// The same folder below strBase (created when missing). An existing one is used only when it is a real folder
// (not a symbolic link) owned by this user with mode exactly 0700; otherwise the answer is empty.
QString PrivateTempFolderBelow(const QString& strBase);

// The extension of a path: from the last "." of its last component, or empty ("a.tar.gz" gives ".gz",
// ".profile" gives ".profile", "dir.d/file" gives "").
QString PathFindExtension(const QString& strPath);
// The same, as a view into the path.
std::wstring_view PathFindExtension(std::wstring_view strPath);

// For tests: how many IconForName calls missed the cache and asked the theme since the last clear.
int IconCacheMisses();
void ClearIconCache();

} // namespace nsShell
