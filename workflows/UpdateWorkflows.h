#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "device/DeviceLink.h"
#include "platform/Beep.h"
#include "platform/Clock.h"
#include "server/ServerRequest.h"
#include "server/ServerSettings.h"
#include "workflows/DialogControls.h"
#include "workflows/PartTwoLayout.h"
#include "workflows/TaskSet.h"
#include "workflows/UpdateIdentity.h"

namespace torvik {

class IDeviceDriver;

// The procedures behind the dialog's buttons. Each task runs on the worker
// thread the dialog started for it; every workflow creates its own device
// link and server request and releases both before it returns.
class CUpdateWorkflows final : public ITaskSet {
public:
    CUpdateWorkflows(IDialogControls& controls, IDeviceDriver& driver, IClock& clock, IBeep& beep,
                     ServerSettings settings = {});

    // Tasks.
    void DeviceInfoTask() override;
    void CatalogueTask() override;
    void UpdateTask(bool updateFontLibrary, bool updateParameters) override;
    void LogTask() override;

    // Workflows.
    bool ReadDeviceInfo();
    bool FetchVersionInfo();
    bool FetchVersionList();
    bool RunUpdate(std::uint32_t startTick, std::int32_t progressFrom, std::int32_t progressTo, bool prepareDevice);
    bool UpdatePartOne(CServerRequest& request, CDeviceLink& link, const UpdateIdentity& identity,
                       std::uint32_t startTick, std::uint32_t& refreshTick);
    void RetrieveDeviceLog();

    // Update mode: part two and the parameter part. Set by UpdateTask from the
    // button that started it, read by RunUpdate.
    std::uint8_t m_updateFontLibrary = 0;
    std::uint8_t m_updateParameters = 0;

private:
    // A failed step of RunUpdate gives its message (possibly empty); success
    // gives nothing.
    using StepFailure = std::optional<std::u16string>;

    StepFailure OpenAndIdentify(CDeviceLink& link, bool prepareDevice, UpdateIdentity& identity);
    StepFailure FetchPartTwo(CServerRequest& request, const UpdateIdentity& identity);
    StepFailure ReadLayout(const CServerRequest& request, PartTwoLayout& layout, ParameterBlock& parameters);
    StepFailure WritePartTwo(CDeviceLink& link, const CServerRequest& request, const PartTwoLayout& layout,
                             const UpdateIdentity& identity, std::uint32_t startTick, std::uint32_t& refreshTick,
                             std::int32_t progressFrom, std::int32_t progressTo);
    StepFailure WriteParameterPart(CDeviceLink& link, const CServerRequest& request, const PartTwoLayout& layout,
                                   const ParameterBlock& parameters);

    void BeepTwice();

    IDialogControls& controls_;
    IDeviceDriver& driver_;
    IClock& clock_;
    IBeep& beep_;
    ServerSettings settings_;
};

}  // namespace torvik
