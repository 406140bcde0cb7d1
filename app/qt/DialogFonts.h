#pragma once
#include <QFont>

#include "app/core/ControlTable.h"

namespace torvik {

// The dialog's font of the control table, falling back to a face that has the
// Chinese glyphs of every text the dialog shows.
QFont DialogFont();

// The version list's font of the control table, or the nearest serif face
// installed.
QFont VersionListFont();

}  // namespace torvik
