#pragma once
#include <QFont>
#include <QRect>

namespace torvik {

// Dialog base units of a font: the average width of the Latin letters and the
// character height, in pixels.
struct DialogBaseUnits {
    int averageCharWidth;
    int charHeight;
};

DialogBaseUnits BaseUnitsOf(const QFont& font);

// Dialog units to pixels: x * average width / 4, y * height / 8, rounded.
int DuToPixelsX(int du, DialogBaseUnits units);
int DuToPixelsY(int du, DialogBaseUnits units);
QRect DuToPixels(int x, int y, int width, int height, DialogBaseUnits units);

}  // namespace torvik
