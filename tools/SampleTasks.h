#pragma once
#include "workflows/DialogControls.h"
#include "workflows/TaskSet.h"

namespace torvik {

// Tasks that fill the dialog with sample content, as after the catalogue and
// a device readout, for pictures of the dialog. No device, no server.
class SampleTasks final : public ITaskSet {
public:
    explicit SampleTasks(IDialogControls& controls) : controls_(controls) {}

    void CatalogueTask() override {
        controls_.SetControlsEnabled(false);
        controls_.ShowStatus(u"正在获取版本信息...");
        controls_.SetVersionInfoText(
            u"最新版本：V2.11\r\n发布日期：2026-11-30\r\n\r\n"
            u"1. 新增 2025 款车型的诊断支持\r\n"
            u"2. 加快故障码读取速度\r\n"
            u"3. 修正部分车型数据流显示问题");
        controls_.ClearVersions();
        for (const char16_t* version : {u"V2.11", u"V2.10", u"V2.05", u"V2.01"}) {
            controls_.AppendVersion(version);
        }
        controls_.SelectVersion(0);
        controls_.SetControlsEnabled(true);
        controls_.ShowStatus(u"");
    }

    void DeviceInfoTask() override {
        controls_.SetControlsEnabled(false);
        controls_.ShowStatus(u"正在获取设备信息...");
        controls_.SetDeviceInfoText(u"序列号：\r\nTV20240001\r\n\r\n固件版本：\r\nV2.01\r\n\r\n硬件版本：\r\nHW-A3");
        controls_.SetProgress(0);
        controls_.ShowStatus(u"获取设备信息成功");
        controls_.SetControlsEnabled(true);
    }

    void UpdateTask(bool, bool) override {}
    void LogTask() override {}

private:
    IDialogControls& controls_;
};

}  // namespace torvik
