#pragma once
// Where remote files go that a file manager asked for as local files (a drag out, a paste): one folder per
// running program, only this user's, removed when the program ends. A program that crashed leaves its folder
// behind; the next start removes it. Nothing else knows where the folder lies, so that moving it elsewhere (a
// shared per-process temporary folder, say) changes this file only.

#include <QString>

namespace nsStaging
{

// This program's folder, made on first use; empty when it cannot be made (no private temporary folder).
QString Folder();
// Removes this program's folder with everything in it. At exit.
void Remove();
// Removes the folders that programs which have ended left behind. At start.
void SweepOrphans();

// The same below strBase, for tests (Folder() uses the private temporary folder).
QString FolderBelow(const QString& strBase);
void SweepOrphansBelow(const QString& strBase);

} // namespace nsStaging
