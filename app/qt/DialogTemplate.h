#pragma once
#include <QWidget>

#include "app/qt/DialogUnits.h"

namespace torvik {

// Creates every control of the main dialog's template as a child of `dialog`,
// in template (and tab) order, placed through the given base units. Each
// widget's objectName is its id as text. Texts the opening sets stay empty.
void BuildDialogTemplate(QWidget& dialog, DialogBaseUnits units);

// The child of `dialog` with control id `id`, or null.
QWidget* FindControl(const QWidget& dialog, int id);

}  // namespace torvik
