/*
 * Builds the dialog's two fonts from the control table's specs. FontOf puts the spec's face at the
 * head of a family list, so the toolkit uses the first installed face in it, then applies the
 * spec's point size and weight.
 */
#include "app/qt/DialogFonts.h"

#include <QString>
#include <QStringList>

namespace torvik {
namespace {

QFont FontOf(const FontSpec& spec, QStringList fallbacks, QFont::StyleHint hint) {
    fallbacks.prepend(QString::fromUtf16(spec.face.data(), static_cast<qsizetype>(spec.face.size())));
    QFont font;
    font.setFamilies(fallbacks);
    font.setStyleHint(hint);
    font.setPointSize(spec.pointSize);
    // The spec's weight is passed on as a QFont::Weight, so it is read on Qt's weight scale.
    font.setWeight(static_cast<QFont::Weight>(spec.weight));
    return font;
}

}  // namespace

QFont DialogFont() {
    return FontOf(DialogFontSpec,
                  {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                   QStringLiteral("Droid Sans Fallback")},
                  QFont::SansSerif);
}

QFont VersionListFont() {
    return FontOf(VersionListFontSpec, {QStringLiteral("Liberation Serif"), QStringLiteral("DejaVu Serif")},
                  QFont::Serif);
}

}  // namespace torvik
