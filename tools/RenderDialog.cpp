// Renders the main dialog, as it looks after the catalogue and a device
// readout, to a PNG:
//   torvik_render_dialog [--list-open] <file.png>
// With --list-open the version list is dropped down; the picture then reaches
// below the window as far as the list does.
// The tasks are stand-ins that fill the controls with sample content; the
// dialog, its layout and its fonts are the real ones.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/ControlIds.h"
#include "app/TorvikUpdateToolDlg.h"
#include "platform/Clock.h"
#include "tools/SampleTasks.h"

namespace {

// The dialog with its version list dropped down, the list drawn where it
// hangs below its field.
QPixmap GrabWithListOpen(torvik::CTorvikUpdateToolDlg& dialog) {
    auto* list = qobject_cast<QComboBox*>(dialog.Control(torvik::IdVersionList));
    if (list == nullptr) return QPixmap();
    // Room below the field on the offscreen platform's small screen.
    const QRect screen = list->screen()->availableGeometry();
    dialog.move(dialog.x(), screen.center().y() - list->geometry().bottom());
    list->showPopup();
    QWidget* popup = list->view()->window();
    const QPoint popupAt = popup->geometry().topLeft() - dialog.geometry().topLeft();
    const QPixmap window = dialog.grab();
    const QPixmap dropped = popup->grab();
    QPixmap picture(window.width(), std::max(window.height(), popupAt.y() + dropped.height()));
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.drawPixmap(0, 0, window);
    painter.drawPixmap(popupAt, dropped);
    painter.end();
    list->hidePopup();
    return picture;
}

}  // namespace

int main(int argc, char** argv) {
    const bool listOpen = argc == 3 && QString::fromLocal8Bit(argv[1]) == QStringLiteral("--list-open");
    if (argc != 2 && !listOpen) {
        std::fprintf(stderr, "usage: %s [--list-open] <file.png>\n", argv[0]);
        return 2;
    }
    const char* file = argv[argc - 1];
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    torvik::VirtualClock clock;
    torvik::CTorvikUpdateToolDlg dialog(
        clock, [](torvik::IDialogControls& controls) { return std::make_unique<torvik::SampleTasks>(controls); });
    dialog.show();
    if (!dialog.WaitForIdle(10000)) {
        return 1;
    }
    dialog.OnClickedReadDeviceInfo();
    if (!dialog.WaitForIdle(10000)) {
        return 1;
    }
    const QPixmap picture = listOpen ? GrabWithListOpen(dialog) : dialog.grab();
    if (picture.isNull() || !picture.save(QString::fromLocal8Bit(file), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", file);
        return 1;
    }
    return 0;
}
