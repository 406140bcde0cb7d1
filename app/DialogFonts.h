#pragma once
#include <QFont>

namespace torvik {

// The dialog's font: "MS Shell Dlg" 9 pt, falling back to a face that has the
// Chinese glyphs of every text the dialog shows.
QFont DialogFont();

// The version list's font: "Times New Roman" 14 pt bold, or the nearest serif
// face installed.
QFont VersionListFont();

// Height of one item in the version list's drop-down, in pixels.
inline constexpr int VersionItemHeight = 25;

}  // namespace torvik
