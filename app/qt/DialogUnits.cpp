#include "app/qt/DialogUnits.h"

#include <QFontMetrics>
#include <QString>

namespace torvik {

DialogBaseUnits BaseUnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    // The width of the 52 Latin letters halved and rounded, as dialog templates
    // measure a font; a CJK face's averageCharWidth() is far too wide for it.
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return DialogBaseUnits{(letters / 26 + 1) / 2, metrics.height()};
}

int DuToPixelsX(int du, DialogBaseUnits units) { return (du * units.averageCharWidth + 2) / 4; }

int DuToPixelsY(int du, DialogBaseUnits units) { return (du * units.charHeight + 4) / 8; }

QRect DuToPixels(int x, int y, int width, int height, DialogBaseUnits units) {
    return QRect(DuToPixelsX(x, units), DuToPixelsY(y, units), DuToPixelsX(width, units), DuToPixelsY(height, units));
}

}  // namespace torvik
