#pragma once
// Bollard's pictures, drawn by art/DrawArtwork.cpp when the program is built and compiled into it.

#include <QIcon>
#include <QImage>

namespace nsArtwork
{

// The program icon in every size that was drawn.
QIcon ProgramIcon();
// The toolbar's pictures: twelve 32 x 32 squares on the transparent colour, and the same at twice the size.
QImage ToolBarStrip();
QImage ToolBarStrip2x();

} // namespace nsArtwork
