#pragma once
#include <array>
#include <span>
#include <string_view>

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
};

// Every control in template order, which is also the tab order.
std::span<const ControlSpec> ControlTable();

// The controls whose texts the opening sets, in the order it sets them.
std::span<const int> OpeningTextOrder();

// Client area of the dialog in dialog units.
inline constexpr int DialogWidthDu = 429;
inline constexpr int DialogHeightDu = 321;

}  // namespace torvik
