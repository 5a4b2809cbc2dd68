#pragma once
// Capstan's pictures, compiled into it: the program icon (drawn by art/DrawIcon.cpp at build time) and the
// command bar's pictures, which are the family's toolbar pictograms (drawn by the desktop program's build).

#include <QIcon>

namespace nsArtwork
{

// The toolbar pictograms, in the order of the family's strip.
enum class EPicture
{
    Connect = 0,
    Disconnect = 1,
    Copy = 2,
    Paste = 3,
    NewFolder = 4,
    Rename = 5,
    Delete = 6,
    Properties = 7,
    Chmod = 8,
    Find = 9,
    About = 11,
};

// The program icon in every size that was drawn.
QIcon ProgramIcon();
// One pictogram, at its normal and its double size; null when the strips are missing.
QIcon Picture(EPicture picture);

} // namespace nsArtwork
