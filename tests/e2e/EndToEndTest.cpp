// The tool as the user meets it: the main dialog with its real widgets, the
// workflows behind its buttons, the simulated interface and the reference
// update server serving the sample repository on a loopback port.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <filesystem>
#include <memory>

#include "app/qt/TorvikUpdateToolDlg.h"
#include "platform/Beep.h"
#include "platform/Clock.h"
#include "platform/Codepage.h"
#include "platform/ProgramDirectory.h"
#include "simulator/SimulatedInterface.h"
#include "tests/support/TestFiles.h"
#include "update_server/FirmwareRepository.h"
#include "update_server/SampleRepository.h"
#include "update_server/UpdateServer.h"
#include "workflows/UpdateWorkflows.h"

namespace torvik::test {
namespace {

namespace fs = std::filesystem;
// Every wait for the dialog to go idle is allowed up to four minutes.
constexpr int kTaskTimeoutMs = 240000;

// Concatenates the records in order, so they can be compared with the bytes of a single program
// run.
Bytes Joined(const std::vector<Bytes>& records) {
    Bytes all;
    for (const auto& record : records) all.insert(all.end(), record.begin(), record.end());
    return all;
}

// The sample repository, written once for the whole run.
class CSampleRepository : public ::testing::Environment {
public:
    static const fs::path& Directory() {
        // Built once, on the first call. The directory name carries the process id so that
        // separate runs do not share it, and any leftover directory is removed before the
        // repository is written.
        static const fs::path directory = [] {
            fs::path dir = fs::temp_directory_path() / ("torvik-e2e-repo-" + std::to_string(::getpid()));
            fs::remove_all(dir);
            EXPECT_TRUE(CreateSampleRepository(dir));
            return dir;
        }();
        return directory;
    }
    // Each call reads the directory anew. A load error is reported as a test failure, with the
    // loader's message.
    static std::shared_ptr<const FirmwareRepository> Load() {
        std::string error;
        auto repository = FirmwareRepository::Load(Directory(), &error);
        EXPECT_TRUE(repository.has_value()) << error;
        return std::make_shared<const FirmwareRepository>(std::move(*repository));
    }
    // Runs once after all tests and removes the repository.
    void TearDown() override { fs::remove_all(Directory()); }
};
// Registers the environment during static initialisation, before main runs the tests; gtest takes
// ownership of the object.
const auto* const kRepositoryEnvironment = ::testing::AddGlobalTestEnvironment(new CSampleRepository);

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        device.SetSerial("TV00042017");
        device.SetFirmwareVersion("V1.07");
        device.SetHardwareVersion("HW-B2");
        repository = CSampleRepository::Load();
        UpdateServerOptions options;
        options.address = "127.0.0.1";
        // Port 0 lets the server pick a free port. The port is read back into settings so the
        // dialog talks to this server.
        options.port = 0;
        server = std::make_unique<CUpdateServer>(repository, options);
        ASSERT_TRUE(server->Listening()) << server->Error();
        settings.address = "127.0.0.1";
        settings.port = server->Port();
    }

    // Waits for any running task before destroying the dialog, so no workflow outlives the widgets
    // it reports to.
    void TearDown() override {
        if (dialog) {
            EXPECT_TRUE(dialog->WaitForIdle(kTaskTimeoutMs));
            dialog.reset();
        }
    }

    // Shows the dialog, which starts the catalogue, and waits for it.
    void Open() {
        // The factory receives the dialog's own controls. The workflows hold the fixture's device,
        // clock, beep and settings, so changes made to them in a test take effect.
        dialog = std::make_unique<CTorvikUpdateToolDlg>(clock, [this](IDialogControls& controls) {
            return std::make_unique<CUpdateWorkflows>(controls, device, clock, beep, settings, FirmwareTrust{});
        });
        dialog->show();
        ASSERT_TRUE(dialog->WaitForIdle(kTaskTimeoutMs));
    }

    // The enabled check comes first because clicking a disabled button does nothing, and the wait
    // that follows would then pass without any work done.
    void Click(int id) {
        auto* button = Get<QAbstractButton>(id);
        ASSERT_TRUE(button->isEnabled()) << "button " << id;
        button->click();
        ASSERT_TRUE(dialog->WaitForIdle(kTaskTimeoutMs));
    }

    template <typename Widget>
    Widget* Get(int id) {
        // qobject_cast gives null when the control is not of the asked type, and the expectation
        // names the offending id.
        auto* widget = qobject_cast<Widget*>(dialog->Control(id));
        EXPECT_NE(widget, nullptr) << "control " << id;
        return widget;
    }

    QString Status() { return Get<QLabel>(IdStatusLine)->text(); }
    // Box text with its line ends as "\n", whatever the widget keeps.
    QString Box(int id) { return Get<QPlainTextEdit>(id)->toPlainText().remove(QChar('\r')); }
    QStringList Versions() {
        QStringList items;
        auto* list = Get<QComboBox>(IdVersionList);
        for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
        return items;
    }
    static QStringList Names(const std::vector<std::string>& names) {
        QStringList out;
        for (const auto& name : names) out << QString::fromStdString(name);
        return out;
    }

    CVirtualClock clock;
    CSimulatedInterface device{clock};
    CRecordingBeep beep;
    std::shared_ptr<const FirmwareRepository> repository;
    std::unique_ptr<CUpdateServer> server;
    ServerSettings settings;
    std::unique_ptr<CTorvikUpdateToolDlg> dialog;
};

TEST_F(EndToEnd, OpeningShowsTheCatalogue) {
    Open();
    const std::string info(repository->info.begin(), repository->info.end());
    // The catalogue text goes through AnsiToWide, as in the tool. Carriage returns are dropped on
    // both sides so only the line content is compared.
    EXPECT_EQ(Box(IdVersionInfo), QString::fromStdU16String(AnsiToWide(info)).remove(QChar('\r')));
    EXPECT_EQ(Versions(), Names(repository->versions));
    EXPECT_EQ(Get<QComboBox>(IdVersionList)->currentIndex(), 0);
    EXPECT_TRUE(Get<QComboBox>(IdVersionList)->isEnabled());
    EXPECT_TRUE(Get<QAbstractButton>(IdStartUpdate)->isEnabled());
    EXPECT_EQ(Status(), QString());

    // The internal-test box asks for the internal list on the next refresh.
    Get<QCheckBox>(IdInternalTest)->setChecked(true);
    Click(IdRefresh);
    EXPECT_EQ(Versions(), Names(repository->internalVersions));
    EXPECT_EQ(Get<QComboBox>(IdVersionList)->currentIndex(), 0);
}

TEST_F(EndToEnd, UnreachableServerLeavesAnEmptyDisabledList) {
    settings.port = 1;  // nothing listens there
    // The server is destroyed as well, so the connection to port 1 fails. Only the list and the
    // start button are disabled; the other actions stay available.
    server.reset();
    Open();
    EXPECT_EQ(Get<QComboBox>(IdVersionList)->count(), 0);
    EXPECT_FALSE(Get<QComboBox>(IdVersionList)->isEnabled());
    EXPECT_FALSE(Get<QAbstractButton>(IdStartUpdate)->isEnabled());
    EXPECT_TRUE(Get<QAbstractButton>(IdRefresh)->isEnabled());
    EXPECT_TRUE(Get<QAbstractButton>(IdReadDeviceInfo)->isEnabled());
    EXPECT_TRUE(Get<QAbstractButton>(IdGetLog)->isEnabled());
    EXPECT_EQ(Status(), QString());
}

TEST_F(EndToEnd, DeviceInformationWithAndWithoutHardwareVersion) {
    Open();
    Click(IdReadDeviceInfo);
    EXPECT_EQ(Box(IdDeviceInfo), QString::fromUtf8("序列号：\nTV00042017\n\n固件版本：\nV1.07\n\n硬件版本：\nHW-B2"));
    EXPECT_EQ(Status(), QString::fromUtf8("获取设备信息成功"));
    EXPECT_EQ(Get<QProgressBar>(IdProgressBar)->value(), 0);

    // Without a hardware version, the label is still shown, followed by an empty line.
    device.SetHardwareVersion(std::nullopt);
    Click(IdReadDeviceInfo);
    EXPECT_EQ(Box(IdDeviceInfo), QString::fromUtf8("序列号：\nTV00042017\n\n固件版本：\nV1.07\n\n硬件版本：\n"));
}

TEST_F(EndToEnd, FullUpdateWritesTheChosenVersion) {
    Open();
    // V2.10 asks the tool to record the version after part two.
    auto* list = Get<QComboBox>(IdVersionList);
    const int index = list->findText("V2.10");
    ASSERT_GE(index, 0);
    list->setCurrentIndex(index);
    const FirmwareVersion* chosen = repository->Find("V2.10");
    ASSERT_NE(chosen, nullptr);
    ASSERT_TRUE(chosen->ToolWritesVersion());

    Click(IdStartUpdate);

    EXPECT_TRUE(Status().startsWith(QString::fromUtf8("更新成功. ("))) << Status().toStdString();
    EXPECT_EQ(Get<QProgressBar>(IdProgressBar)->value(), 0);
    // Three runs are expected in order: part one to area 2, then part two and the parameter
    // records, both to area 1.
    const auto runs = device.ProgramRuns();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].area, 2u);
    EXPECT_TRUE(runs[0].bytes == chosen->partOne) << "part one differs";
    EXPECT_EQ(runs[1].area, 1u);
    EXPECT_TRUE(runs[1].bytes == Joined(chosen->partTwoRecords)) << "part two differs";
    EXPECT_EQ(runs[2].area, 1u);
    EXPECT_TRUE(runs[2].bytes == Joined(chosen->parameterRecords)) << "parameter part differs";
    for (const auto& run : runs) EXPECT_TRUE(run.completed);

    // Two info records are expected: first the version text that V2.10 asks the tool to write,
    // then the parameter block.
    const auto info = device.InfoRecords();
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0].selector, 133);
    EXPECT_EQ(info[0].tag, 3);
    EXPECT_EQ(info[0].data, (Bytes{'V', '2', '.', '1', '0'}));
    EXPECT_EQ(info[1].selector, 129);
    EXPECT_EQ(info[1].tag, 2);
    EXPECT_EQ(info[1].data, chosen->parameterBlock);
    EXPECT_EQ(beep.Beeps().size(), 4u);
    // The interface is closed once the update ends.
    EXPECT_FALSE(device.IsOpen());

    // Reading the device again shows the version that the update wrote.
    Click(IdReadDeviceInfo);
    EXPECT_TRUE(Box(IdDeviceInfo).contains(QString::fromUtf8("固件版本：\nV2.10\n")))
        << Box(IdDeviceInfo).toStdString();
}

TEST_F(EndToEnd, UpdateWithoutInterfaceReportsItsFailure) {
    Open();
    // Unplugged before the click: the update fails without programming anything, the start button
    // comes back enabled and no beep sounds.
    device.Unplug();
    Click(IdStartUpdate);
    EXPECT_TRUE(Status().startsWith(QString::fromUtf8("更新失败. ("))) << Status().toStdString();
    EXPECT_EQ(Get<QProgressBar>(IdProgressBar)->value(), 0);
    EXPECT_TRUE(device.ProgramRuns().empty());
    EXPECT_TRUE(Get<QAbstractButton>(IdStartUpdate)->isEnabled());
    EXPECT_TRUE(beep.Beeps().empty());
}

TEST_F(EndToEnd, LogIsSavedBesideTheProgram) {
    const test::CTempDir directory;
    // Points the tool's program directory at a fresh temporary directory; the path ends in a
    // slash.
    OverrideProgramDirectory(directory.path().string() + "/");
    std::vector<std::uint8_t> log(700);
    // Fills the log with a byte pattern that varies from one byte to the next. For example, i = 20
    // gives 261, which wraps to 5.
    for (std::size_t i = 0; i < log.size(); ++i) log[i] = static_cast<std::uint8_t>(i * 13 + 1);
    device.SetLog(log, 128);

    Open();
    Click(IdGetLog);
    EXPECT_EQ(Status(), QString::fromUtf8("获取日志成功."));
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(directory.path())) {
        // Exactly one file ending in "_log.bin" must appear, holding the log byte for byte.
        if (entry.path().filename().string().ends_with("_log.bin")) files.push_back(entry.path());
    }
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(test::ReadFileBytes(files[0]), log);

    // Clears the override set above.
    OverrideProgramDirectory("");
}

}  // namespace
}  // namespace torvik::test
