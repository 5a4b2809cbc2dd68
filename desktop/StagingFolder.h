#pragma once
// Where remote files go that a file manager asked for as local files (a drag out, a paste): a folder of its own
// inside the process's temporary folder (nsShell::ProcessTempFolder), so that it goes when the program ends and
// the start-up sweep takes the folders of runs that crashed. Nothing else knows where the folder lies.

#include <QString>

namespace nsStaging
{

// This program's folder, made on first use (again after Remove()); empty when it cannot be made (no private
// temporary folder).
QString Folder();
// Removes this program's folder with everything in it, before the process's own folder goes at exit.
void Remove();

} // namespace nsStaging
