#pragma once
// Capstan on a phone: fingers instead of a mouse. Every list of the program, its dialogs' included, scrolls when
// a finger flicks it (kinetic scrolling); a finger held still on a list opens the context menu that the right
// button opens with a mouse; and buttons, combo boxes, edits, menu items and list rows are large enough to be hit
// with a finger. Installed once at start, for the whole process.

namespace nsTouch
{

// The least height (and, for tool buttons, width) of a control a finger must hit, in device-independent
// pixels; list rows and menu items are a little lower, so that more of them fit.
inline constexpr int kFingerSize = 40;
inline constexpr int kRowHeight = 36;
// Scroll bars a finger can take hold of, a little narrower than a button, since they take room from every list.
inline constexpr int kScrollBarWidth = 28;

// The application's style with finger-sized controls, and the touch handling of every list. Needs the
// QApplication; calling it again does nothing.
void InstallTouchSupport();

} // namespace nsTouch
