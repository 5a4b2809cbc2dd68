#pragma once
// Lists of local files that the desktop's file managers hand over by drag-and-drop or the clipboard, and the
// formats Bollard offers its own remote files in. A file list is "text/uri-list" of file URLs, or the GNOME
// form "x-special/gnome-copied-files" ("copy" or "cut" on the first line, then one URL a line).

#include <QByteArray>
#include <QList>

class QMimeData;

namespace nsDropped
{

inline constexpr const char* kUriList = "text/uri-list";
inline constexpr const char* kGnomeCopiedFiles = "x-special/gnome-copied-files";
// Data that carries this came from Bollard itself: its own remote files, never a list of local ones.
inline constexpr const char* kPrivateMarker = "Bollard_CFM";
// The virtual-file formats of the Windows shell, offered under their names for receivers that know them.
inline constexpr const char* kFileContents = "FileContents";
inline constexpr const char* kFileGroupDescriptorW = "FileGroupDescriptorW";

// Whether the data is a list of local files, and not Bollard's own. Looks at the formats before the content,
// so that data of our own is never rendered just to be looked at.
bool HoldsLocalFiles(const QMimeData* pData);
// Whether the clipboard holds such a list now.
bool ClipboardHoldsLocalFiles();
// The local paths of the list as the file system names them (bytes, whatever their encoding), whole and in
// order; URLs that are not local files are passed over. Empty for data of our own.
QList<QByteArray> LocalPaths(const QMimeData& data);

} // namespace nsDropped
