/*
 * Holds the main dialog's controls as one constant table and answers lookups over it. ControlTable
 * hands out the whole table, FindControlSpec scans it for one id, and OpeningTextOrder lists the
 * ids whose texts the opening sets, in its own order. Each entry follows ControlSpec's field
 * order: id, kind, position and size in dialog units, text, text-at-opening, visible, enabled and
 * style bits.
 */
#include "app/core/ControlTable.h"

#include "app/core/ControlIds.h"

namespace torvik {
namespace {

using K = ControlKind;
namespace S = ControlStyle;

// The 23 entries fill the array exactly; an extra entry without a larger count will not compile.
// Ids are distinct, and the picture is listed under IdPicture (-1). OK and Cancel are in the table
// but hidden. All six task buttons start disabled, and the internal-test box and the last three
// buttons start hidden.
constexpr std::array<ControlSpec, 23> kControls{{
    {IdOk, K::DefaultPushButton, 357, 251, 13, 6, u"确定", false, false, true, 0},
    {IdCancel, K::PushButton, 371, 250, 13, 8, u"取消", false, false, true, 0},
    {IdStepsGroup, K::GroupBox, 294, 3, 128, 124, u"升级步骤", true, true, true, 0},
    {IdWarningText, K::StaticText, 305, 20, 106, 20, u" ！升级过程中请勿关闭电脑电源或拔出 USB 连接线 ！", true, true,
     true, S::LeftAligned},
    {IdStepsText, K::StaticText, 305, 50, 105, 66,
     u"第一步：将设备和电脑用 USB 线连接。\n\n"
     u"第二步：点击下面的 “开始在线升级” 按钮进行升级。\n\n"
     u"第三步：等待升级完成。",
     true, true, true, S::LeftAligned},
    {IdAntivirusText, K::StaticText, 161, 10, 109, 26, u"如果升级失败，请关闭防病毒软件然后重新尝试。", true, false,
     true, 0},
    {IdProgressBar, K::ProgressBar, 0, 304, 429, 17, u"", false, true, true, S::Border},
    {IdStartUpdate, K::PushButton, 293, 262, 59, 24, u"开始在线升级", true, true, false, 0},
    {IdStatusLine, K::StaticText, 10, 291, 286, 12, u"", false, true, true, S::LeftAligned},
    {IdPicture, K::Picture, 12, 3, 274, 123, u"", false, true, true, 0},
    {IdVersionInfo, K::EditBox, 18, 146, 263, 106, u"", false, true, true,
     S::MultiLine | S::ReadOnly | S::Border | S::VScroll | S::AutoHScroll | S::AutoVScroll},
    {IdLatestVersionGroup, K::GroupBox, 13, 135, 273, 121, u"最新版本信息", true, true, true, 0},
    {IdRefresh, K::PushButton, 22, 267, 16, 15, u"", false, true, true, S::Flat | S::ShowsIcon},
    {IdVersionList, K::ComboBox, 47, 266, 148, 132, u"", false, true, true, S::DropDownList | S::VScroll},
    {IdSelectVersionGroup, K::GroupBox, 13, 257, 195, 29, u"选择版本", true, true, true, 0},
    {IdDeviceGroup, K::GroupBox, 294, 135, 128, 121, u"设备信息", true, true, true, 0},
    {IdDeviceInfo, K::EditBox, 300, 143, 119, 108, u"", false, true, true,
     S::MultiLine | S::ReadOnly | S::Border | S::VScroll | S::AutoHScroll},
    {IdReadDeviceInfo, K::PushButton, 226, 262, 59, 24, u"读取设备信息", true, true, false, 0},
    {IdGetLog, K::PushButton, 360, 262, 59, 24, u"获取日志", true, true, false, 0},
    {IdInternalTest, K::CheckBox, 18, 269, 47, 10, u"内部测试版", false, false, true, S::AutoCheck},
    {IdFontLibrary, K::PushButton, 293, 289, 39, 14, u"字库", false, false, false, 0},
    {IdDtc, K::PushButton, 336, 289, 39, 14, u"DTC", false, false, false, 0},
    {IdParameters, K::PushButton, 379, 289, 39, 14, u"参数", false, false, false, 0},
}};

// These are exactly the ten entries whose textAtOpening is true. They are listed in the sequence
// the opening sets them, which differs from the table order.
constexpr std::array<int, 10> kOpeningTextOrder{
    IdStepsGroup, IdWarningText,    IdLatestVersionGroup, IdStartUpdate, IdAntivirusText,
    IdStepsText,  IdReadDeviceInfo, IdSelectVersionGroup, IdDeviceGroup, IdGetLog,
};

}  // namespace

// The span views the static array itself, so it stays valid for the whole program.
std::span<const ControlSpec> ControlTable() { return kControls; }

// This is a linear scan over the 23 entries. It returns a pointer into the static table, or null
// for an id not listed.
const ControlSpec* FindControlSpec(int id) {
    for (const ControlSpec& spec : kControls) {
        if (spec.id == id) {
            return &spec;
        }
    }
    return nullptr;
}

std::span<const int> OpeningTextOrder() { return kOpeningTextOrder; }

}  // namespace torvik
