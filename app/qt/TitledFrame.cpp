/*
 * Paints the group box by hand. It draws an etched rectangle whose top edge sits half a font
 * height down, then paints a window-coloured patch over that edge and writes the title on it,
 * hiding the line behind the title.
 */
#include "app/qt/TitledFrame.h"

#include <QFontMetrics>
#include <QPainter>

namespace torvik {

CTitledFrame::CTitledFrame(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

QRect CTitledFrame::FrameRect() const {
    // With a font height of 16 pixels the frame starts at y = 8, the middle of the title row.
    const int top = QFontMetrics(font()).height() / 2;
    return QRect(0, top, width(), height() - top);
}

void CTitledFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect frame = FrameRect();
    // Etched: a shadow line with a light line just inside and below it.
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(frame.adjusted(0, 0, -2, -2));
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(frame.adjusted(1, 1, -1, -1));
    if (title().isEmpty()) return;

    const QFontMetrics metrics(font());
    const int indent = metrics.height() / 2;
    // The patch starts one indent in and is half an indent wider than the title, leaving a small
    // gap beside the text.
    const QRect caption(indent, 0, metrics.horizontalAdvance(title()) + indent / 2, metrics.height());
    painter.fillRect(caption, palette().window());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(caption, Qt::AlignCenter | Qt::TextSingleLine, title());
}

}  // namespace torvik
