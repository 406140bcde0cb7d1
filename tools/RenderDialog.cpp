// Renders the main dialog, as it looks after the catalogue and a device
// readout, to a PNG:
//   torvik_render_dialog [--list-open] <file.png>
// With --list-open the version list is dropped down; the picture then reaches
// below the window as far as the list does.
// What the demo shows, in one process: the sample repository served by the
// reference server on loopback, the demo's simulated unit and the tool's own
// tasks, on a virtual clock so the device's pauses take no time.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/core/ControlIds.h"
#include "app/qt/TorvikUpdateToolDlg.h"
#include "platform/Beep.h"
#include "platform/Clock.h"
#include "platform/ProgramDirectory.h"
#include "simulator/DemoUnit.h"
#include "simulator/SimulatedInterface.h"
#include "tests/support/TestFiles.h"
#include "update_client/ServerSettings.h"
#include "update_server/FirmwareRepository.h"
#include "update_server/SampleRepository.h"
#include "update_server/UpdateServer.h"
#include "workflows/UpdateWorkflows.h"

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
    // The tool's code page, as the demo's tool has it: the sample is written in it.
    std::setlocale(LC_ALL, "");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);

    // The demo's repository, written afresh and removed at the end.
    const torvik::test::CTempDir temp;
    const std::filesystem::path& dir = temp.path();
    std::string error;
    std::optional<torvik::FirmwareRepository> repository;
    if (torvik::CreateSampleRepository(dir / "repository"))
        repository = torvik::FirmwareRepository::Load(dir / "repository", &error);
    if (!repository) {
        std::fprintf(stderr, "no sample repository: %s\n", error.c_str());
        return 1;
    }
    torvik::UpdateServerOptions options;
    options.address = "127.0.0.1";
    options.port = 0;
    torvik::CUpdateServer server(std::make_shared<const torvik::FirmwareRepository>(std::move(*repository)), options);
    if (!server.Listening()) {
        std::fprintf(stderr, "%s\n", server.Error().c_str());
        return 1;
    }
    torvik::ServerSettings settings;
    settings.address = options.address;
    settings.port = server.Port();
    // The trace goes with the repository, not beside the program.
    torvik::OverrideProgramDirectory((dir / "").string());

    torvik::CVirtualClock clock;
    torvik::CSimulatedInterface device(clock);
    torvik::SetUpDemoUnit(device);
    torvik::CRecordingBeep beep;
    torvik::CTorvikUpdateToolDlg dialog(clock, [&](torvik::IDialogControls& controls) {
        return std::make_unique<torvik::CUpdateWorkflows>(controls, device, clock, beep, settings);
    });
    dialog.show();
    if (!dialog.WaitForIdle(60000)) {
        return 1;
    }
    dialog.OnClickedReadDeviceInfo();
    if (!dialog.WaitForIdle(60000)) {
        return 1;
    }
    const QPixmap picture = listOpen ? GrabWithListOpen(dialog) : dialog.grab();
    if (picture.isNull() || !picture.save(QString::fromLocal8Bit(file), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", file);
        return 1;
    }
    return 0;
}
