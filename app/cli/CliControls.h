#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/CliOutput.h"
#include "workflows/DialogControls.h"

namespace torvik::cli {

// The dialog's controls as the command line has them, for one interface: the
// workflows report through it exactly as through the dialog, and it turns
// each change into an event of `device` (empty: the catalogue, no interface).
// A status event goes out when the text changes, a progress event when the
// percentage rises or falls back to 0 (a failure's run-back gives one event).
class CCliControls final : public IDialogControls {
public:
    CCliControls(ICliOutput& output, std::string device);

    void SetControlsEnabled(bool enable) override;
    void ShowStatus(const std::u16string& text) override;
    void ShowFailure(const std::u16string& text) override;
    void SetProgress(int position) override;
    int Progress() override;
    void SetVersionInfoText(const std::u16string& text) override;
    void SetDeviceInfoText(const std::u16string& text) override;
    void ClearVersions() override;
    void AppendVersion(const std::u16string& text) override;
    void SelectVersion(int index) override;
    int VersionCount() override;
    std::u16string VersionText() override;
    bool InternalTestChecked() override;

    // The command's side.
    void SetInternalTest(bool checked);
    // The list as the catalogue left it, and `selected` chosen in it.
    void SetVersions(std::vector<std::u16string> versions, int selected);
    std::vector<std::u16string> Versions() const;
    std::u16string VersionInfo() const;
    std::u16string DeviceInfo() const;
    std::u16string Status() const;
    // The number of the last numbered failure text shown, if any.
    std::optional<int> Failure() const;
    const std::string& Device() const { return device_; }

private:
    void Emit(nlohmann::json event);

    ICliOutput& output_;
    const std::string device_;
    mutable std::mutex mutex_;
    std::u16string status_;
    std::string stage_;
    int progress_ = 0;
    int reported_ = 0;
    std::optional<int> failure_;
    std::u16string versionInfo_;
    std::u16string deviceInfo_;
    std::vector<std::u16string> versions_;
    int selected_ = -1;
    bool internalTest_ = false;
};

}  // namespace torvik::cli
