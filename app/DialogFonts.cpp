/*
 * Builds the dialog's two fonts as lists of font families tried in order, with a style hint, so a
 * machine without the first face still gets a close match of the same size and weight.
 */
#include "app/DialogFonts.h"

#include <QStringList>

namespace torvik {

QFont DialogFont() {
    QFont font;
    font.setFamilies({QStringLiteral("MS Shell Dlg"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Droid Sans Fallback")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(9);
    return font;
}

QFont VersionListFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"),
                      QStringLiteral("DejaVu Serif")});
    font.setStyleHint(QFont::Serif);
    font.setPointSize(14);
    font.setWeight(QFont::Bold);  // weight 700
    return font;
}

}  // namespace torvik
