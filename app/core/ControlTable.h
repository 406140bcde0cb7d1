#pragma once
#include <array>
#include <span>
#include <string_view>

#include "config/Version.h"

namespace torvik {

enum class ControlKind {
    DefaultPushButton,
    PushButton,
    GroupBox,
    StaticText,
    ProgressBar,
    Picture,
    EditBox,
    ComboBox,
    CheckBox,
};

// What a control looks like and does beyond its kind. Each front-end turns
// these into its own window styles or widget settings.
namespace ControlStyle {
inline constexpr unsigned Border = 1u << 0;
inline constexpr unsigned MultiLine = 1u << 1;
inline constexpr unsigned ReadOnly = 1u << 2;
inline constexpr unsigned VScroll = 1u << 3;
inline constexpr unsigned AutoHScroll = 1u << 4;  // text runs on to the right instead of wrapping
inline constexpr unsigned AutoVScroll = 1u << 5;
inline constexpr unsigned Flat = 1u << 6;
inline constexpr unsigned ShowsIcon = 1u << 7;
inline constexpr unsigned DropDownList = 1u << 8;  // a list without an edit field
inline constexpr unsigned LeftAligned = 1u << 9;
inline constexpr unsigned AutoCheck = 1u << 10;  // a check box that toggles itself
}  // namespace ControlStyle

// One control of the main dialog as its template lays it out. Positions and
// sizes are dialog units; for the combo box the height is the dropped height.
struct ControlSpec {
    int id;
    ControlKind kind;
    int x;
    int y;
    int width;
    int height;
    std::u16string_view text;  // what the control shows once the dialog is open
    bool textAtOpening;        // false: the template already carries the text
    bool visible;
    bool enabled;
    unsigned styles;  // ControlStyle bits
};

// Every control in template order, which is also the tab order.
std::span<const ControlSpec> ControlTable();

// The control with id `id`, or null.
const ControlSpec* FindControlSpec(int id);

// The controls whose texts the opening sets, in the order it sets them.
std::span<const int> OpeningTextOrder();

// Client area of the dialog in dialog units.
inline constexpr int DialogWidthDu = 429;
inline constexpr int DialogHeightDu = 321;

// The caption the template carries until the opening sets the title.
inline constexpr std::u16string_view TemplateCaption = u"TorvikUpdateTool";

// The window title the opening sets: the tool's name and version, then five blanks.
inline constexpr std::u16string_view WindowTitle = u"Torvik 在线升级工具 V" TORVIK_VERSION_TEXT u"     ";

// Asked before the dialog closes while firmware is being written.
inline constexpr std::u16string_view CloseQuestionCaption = u"Torvik 在线升级工具";
inline constexpr std::u16string_view CloseQuestion =
    u"正在向设备写入固件。现在关闭会中断升级，设备可能因此无法使用。\n\n确定要关闭吗？";

struct FontSpec {
    std::u16string_view face;
    int pointSize;
    int weight;  // 400 normal, 700 bold
};

// The dialog's font, and the version list's own.
inline constexpr FontSpec DialogFontSpec{u"MS Shell Dlg", 9, 400};
inline constexpr FontSpec VersionListFontSpec{u"Times New Roman", 14, 700};

// Height of one item in the version list's drop-down, in pixels.
inline constexpr int VersionItemHeight = 25;

// Pixel sizes of the pictures.
inline constexpr int AppIconSize = 128;
inline constexpr int RefreshIconSize = 24;
inline constexpr int HeaderBitmapWidth = 480;
inline constexpr int HeaderBitmapHeight = 215;

}  // namespace torvik
