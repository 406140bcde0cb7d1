#pragma once
#include <vector>

namespace torvik::test {

// What kind of control the user sees, whatever the toolkit calls it.
enum class SeenKind { Button, GroupBox, Label, ProgressBar, Picture, EditBox, ComboBox, CheckBox };

struct ExpectedControl {
    int id;
    SeenKind kind;
    int x, y, width, height;  // dialog units; the combo box's height is the dropped list's
    const char16_t* text;     // null: not fixed once a task has run
    bool visible;
};

// The main dialog as the user is meant to see it, kept apart from the code's
// table, so a slip on either side shows. Both front-ends are checked against
// it, so they cannot drift apart either.
inline const std::vector<ExpectedControl>& ExpectedDialogLayout() {
    using K = SeenKind;
    static const std::vector<ExpectedControl> layout = {
        {1, K::Button, 357, 251, 13, 6, u"确定", false},
        {2, K::Button, 371, 250, 13, 8, u"取消", false},
        {1007, K::GroupBox, 294, 3, 128, 124, u"升级步骤", true},
        {1008, K::Label, 305, 20, 106, 20, u" ！升级过程中请勿关闭电脑电源或拔出 USB 连接线 ！", true},
        {1011, K::Label, 305, 50, 105, 66,
         u"第一步：将设备和电脑用 USB 线连接。\n\n第二步：点击下面的 “开始在线升级” 按钮进行升级。"
         u"\n\n第三步：等待升级完成。",
         true},
        {1010, K::Label, 161, 10, 109, 26, u"如果升级失败，请关闭防病毒软件然后重新尝试。", false},
        {1000, K::ProgressBar, 0, 304, 429, 17, u"", true},
        {1001, K::Button, 293, 262, 59, 24, u"开始在线升级", true},
        {1002, K::Label, 10, 291, 286, 12, nullptr, true},  // the tasks write it
        {-1, K::Picture, 12, 3, 274, 123, u"", true},
        {1003, K::EditBox, 18, 146, 263, 106, u"", true},
        {1009, K::GroupBox, 13, 135, 273, 121, u"最新版本信息", true},
        {1012, K::Button, 22, 267, 16, 15, u"", true},
        {1013, K::ComboBox, 47, 266, 148, 132, u"", true},
        {1014, K::GroupBox, 13, 257, 195, 29, u"选择版本", true},
        {1015, K::GroupBox, 294, 135, 128, 121, u"设备信息", true},
        {1016, K::EditBox, 300, 143, 119, 108, u"", true},
        {1005, K::Button, 226, 262, 59, 24, u"读取设备信息", true},
        {1006, K::Button, 360, 262, 59, 24, u"获取日志", true},
        {1017, K::CheckBox, 18, 269, 47, 10, u"内部测试版", false},
        {1018, K::Button, 293, 289, 39, 14, u"字库", false},
        {1019, K::Button, 336, 289, 39, 14, u"DTC", false},
        {1020, K::Button, 379, 289, 39, 14, u"参数", false},
    };
    return layout;
}

}  // namespace torvik::test
