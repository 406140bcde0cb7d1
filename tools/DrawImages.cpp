// Draws the dialog's images into a folder:
//   torvik_draw_images <folder>
// writes icon128.png (128 x 128), refresh131.png (24 x 24) and
// header129.png (480 x 215). The committed images in app/qt/resources come from
// this program; run it again after changing a drawing.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <cstdio>

namespace {

// The interface seen from the front: an OBD plug on top, the body with its
// status light, and the USB lead below. Drawn into a 128 x 128 box.
void DrawInterface(QPainter& p) {
    // OBD plug: a trapezoid with two rows of gold pins.
    QPainterPath plug;
    // The top edge runs 38 to 90 and the bottom 44 to 84, both centred on x 64, so the plug
    // narrows toward the body.
    plug.moveTo(38, 16);
    plug.lineTo(90, 16);
    plug.lineTo(84, 42);
    plug.lineTo(44, 42);
    plug.closeSubpath();
    QLinearGradient plugFill(0, 16, 0, 42);
    plugFill.setColorAt(0, QColor(0x45, 0x5A, 0x64));
    plugFill.setColorAt(1, QColor(0x26, 0x32, 0x38));
    p.setPen(QPen(QColor(0x10, 0x18, 0x1C), 1.5));
    p.setBrush(plugFill);
    p.drawPath(plug);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0xC1, 0x07));
    // Upper pins step 7 from 44.5 and the last ends at 83.5; lower pins step 6 from 47 and end at
    // 81; each row is centred on 64, and the lower row is narrower, as the trapezoid is.
    for (int i = 0; i < 6; ++i) {
        p.drawRoundedRect(QRectF(44.5 + i * 7.0, 21, 4, 6), 1, 1);
        p.drawRoundedRect(QRectF(47.0 + i * 6.0, 31, 4, 6), 1, 1);
    }

    // Body.
    QLinearGradient bodyFill(0, 40, 0, 92);
    bodyFill.setColorAt(0, QColor(0xFA, 0xFA, 0xFA));
    bodyFill.setColorAt(1, QColor(0xB0, 0xBE, 0xC5));
    p.setPen(QPen(QColor(0x26, 0x32, 0x38), 2));
    p.setBrush(bodyFill);
    // Drawn after the plug, so its top at y 40 covers the plug's lower two pixels and no gap shows
    // between them.
    p.drawRoundedRect(QRectF(30, 40, 68, 52), 12, 12);

    // Label strip with a "T" and the status light.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x0D, 0x47, 0xA1));
    p.drawRoundedRect(QRectF(38, 50, 52, 22), 5, 5);
    QFont letter(QStringLiteral("DejaVu Sans"));
    letter.setPixelSize(17);
    letter.setBold(true);
    p.setFont(letter);
    p.setPen(Qt::white);
    p.drawText(QRectF(40, 50, 30, 22), Qt::AlignCenter, QStringLiteral("T"));
    QRadialGradient light(QPointF(78, 59), 6);
    light.setColorAt(0, QColor(0xB9, 0xF6, 0xCA));
    light.setColorAt(1, QColor(0x00, 0xC8, 0x53));
    p.setPen(Qt::NoPen);
    p.setBrush(light);
    p.drawEllipse(QPointF(78, 61), 5, 5);

    // USB lead and plug.
    p.setPen(QPen(QColor(0x26, 0x32, 0x38), 6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(64, 92), QPointF(64, 100));
    QLinearGradient metal(52, 0, 76, 0);
    metal.setColorAt(0, QColor(0x90, 0xA4, 0xAE));
    metal.setColorAt(0.5, QColor(0xEC, 0xEF, 0xF1));
    metal.setColorAt(1, QColor(0x90, 0xA4, 0xAE));
    p.setPen(QPen(QColor(0x37, 0x47, 0x4F), 1.5));
    p.setBrush(metal);
    p.drawRoundedRect(QRectF(52, 100, 24, 18), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x37, 0x47, 0x4F));
    // The two openings, 57 to 62 and 66 to 71, each sit 5 pixels in from the plug's sides.
    p.drawRect(QRectF(57, 105, 5, 4));
    p.drawRect(QRectF(66, 105, 5, 4));
}

QImage DrawIcon128() {
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts uninitialised, so the transparent fill keeps the 4-pixel margin and the
    // rounded corners clear.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient back(0, 0, 128, 128);
    back.setColorAt(0, QColor(0x42, 0xA5, 0xF5));
    back.setColorAt(1, QColor(0x0D, 0x47, 0xA1));
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    p.drawRoundedRect(QRectF(4, 4, 120, 120), 26, 26);
    // DrawInterface works in this same 128 x 128 space, so no transform is needed.
    DrawInterface(p);
    return image;
}

QImage DrawRefresh24() {
    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor blue(0x15, 0x65, 0xC0);
    // A circle open at the top right, its head pointing clockwise.
    p.setPen(QPen(blue, 2.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree: the arc starts at 60 degrees and sweeps 290
    // anticlockwise to 350, leaving a 70-degree gap at the top right.
    p.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 290 * 16);
    QPainterPath head;
    // The head's base crosses the circle's top near (12, 4), and its tip at x 18.5 points right,
    // which is clockwise at that spot.
    head.moveTo(12.5, 0.8);
    head.lineTo(18.5, 4.4);
    head.lineTo(12.3, 8.4);
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    p.drawPath(head);
    return image;
}

QImage DrawHeader() {
    // No fill is needed: the gradient below covers every pixel of the opaque image.
    QImage image(480, 215, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient back(0, 0, 480, 215);
    back.setColorAt(0, QColor(0x0D, 0x47, 0xA1));
    back.setColorAt(0.6, QColor(0x15, 0x65, 0xC0));
    back.setColorAt(1, QColor(0x00, 0x83, 0x8F));
    p.fillRect(image.rect(), back);

    // Faint circuit traces behind everything.
    p.setPen(QPen(QColor(255, 255, 255, 28), 2));
    // Seven traces sit at y 20 to 188, 28 apart, and each steps down 24 over 30 pixels; the last
    // ends at y 212, inside the 215 height.
    for (int i = 0; i < 7; ++i) {
        const double y = 20 + i * 28;
        p.drawLine(QPointF(190, y), QPointF(300 + i * 12, y));
        p.drawLine(QPointF(300 + i * 12, y), QPointF(330 + i * 12, y + 24));
        p.drawLine(QPointF(330 + i * 12, y + 24), QPointF(480, y + 24));
        p.setBrush(QColor(255, 255, 255, 40));
        p.drawEllipse(QPointF(190, y), 3, 3);
    }

    // The interface on a soft light disc.
    QRadialGradient glow(QPointF(100, 108), 95);
    // Alpha falls to zero exactly at the disc's radius of 95, so the disc has no visible edge.
    glow.setColorAt(0, QColor(255, 255, 255, 90));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(QPointF(100, 108), 95, 95);
    // Save and restore keep the transform and DrawInterface's pen, brush and font from reaching
    // the text drawn after.
    p.save();
    // Puts the box centre (64, 64), scaled by 1.35, on the glow centre: 100 - 86.4 gives x 13.6,
    // and 108 - 86.4 gives y 21.6.
    p.translate(100 - 64 * 1.35, 108 - 64 * 1.35);
    p.scale(1.35, 1.35);
    DrawInterface(p);
    p.restore();

    // Name and purpose.
    QFont name(QStringLiteral("DejaVu Sans"));
    name.setPixelSize(46);
    name.setBold(true);
    p.setFont(name);
    p.setPen(Qt::white);
    p.drawText(QRectF(200, 40, 270, 60), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Torvik"));
    QFont title(QStringLiteral("WenQuanYi Micro Hei"));
    title.setPixelSize(26);
    p.setFont(title);
    p.drawText(QRectF(202, 100, 270, 36), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("在线升级工具"));
    QFont line(QStringLiteral("WenQuanYi Micro Hei"));
    line.setPixelSize(14);
    p.setFont(line);
    p.setPen(QColor(0xBB, 0xDE, 0xFB));
    p.drawText(QRectF(203, 142, 270, 24), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("USB 汽车诊断接口 · 固件升级"));
    p.setPen(QPen(QColor(0x4F, 0xC3, 0xF7), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(204, 176), QPointF(290, 176));
    return image;
}

bool Save(const QImage& image, const QString& folder, const char* name) {
    const QString path = folder + QLatin1Char('/') + QLatin1String(name);
    // Reports the failing path and returns false, which main turns into exit code 1.
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    // Set before QGuiApplication is built, so the program runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // The && stops at the first failed save, so later images are neither drawn nor written.
    const bool ok = Save(DrawIcon128(), folder, "icon128.png") && Save(DrawRefresh24(), folder, "refresh131.png") &&
                    Save(DrawHeader(), folder, "header129.png");
    return ok ? 0 : 1;
}
