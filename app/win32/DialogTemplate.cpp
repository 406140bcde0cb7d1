/*
 * Serialises the control table into an extended in-memory dialog template: a DLGTEMPLATEEX header
 * followed by one DLGITEMTEMPLATEEX per control. CTemplateWriter appends little-endian words and
 * dwords, zero-terminated UTF-16 strings and 0xFFFF-prefixed ordinals to one growing buffer.
 * ClassOf turns a ControlSpec's kind and style bits into a window class and Win32 styles, and
 * WriteControl adds the child, visibility and enabled bits and emits the item. BuildDialogTemplate
 * writes the header and then the items in table order; the header's item count and the loop both
 * come from ControlTable(), so they agree.
 */
#include "app/win32/DialogTemplate.h"

#include <windows.h>
#include <commctrl.h>

#include <string_view>

#include "app/core/ControlIds.h"
#include "app/core/ControlTable.h"

namespace torvik {
namespace {

// Predefined window classes are named in a template by their atoms.
constexpr std::uint16_t ButtonAtom = 0x0080;
constexpr std::uint16_t EditAtom = 0x0081;
constexpr std::uint16_t StaticAtom = 0x0082;
constexpr std::uint16_t ComboBoxAtom = 0x0085;

class CTemplateWriter {
public:
    // Low byte first, as the template layout needs: 0x1234 is stored as 34 12.
    void Word(std::uint16_t value) {
        bytes_.push_back(static_cast<std::uint8_t>(value & 0xFF));
        bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    // Low word first, so 0x00010002 becomes the bytes 02 00 01 00.
    void Dword(std::uint32_t value) {
        Word(static_cast<std::uint16_t>(value & 0xFFFF));
        Word(static_cast<std::uint16_t>(value >> 16));
    }
    // Each UTF-16 unit is stored as one word, followed by a zero word; an empty view writes only
    // that terminator.
    void Text(std::u16string_view text) {
        for (const char16_t c : text) {
            Word(static_cast<std::uint16_t>(c));
        }
        Word(0);
    }
    // The 0xFFFF marker tells the template reader that the next word is a class atom or resource
    // id rather than the first character of a string.
    void Ordinal(std::uint16_t value) {
        Word(0xFFFF);
        Word(value);
    }
    // Every item of an extended template must start on a DWORD boundary; the padding is counted
    // from the buffer's first byte, which is the template's start.
    void AlignToDword() {
        while (bytes_.size() % 4 != 0) {
            bytes_.push_back(0);
        }
    }
    void Byte(std::uint8_t value) { bytes_.push_back(value); }
    // Moves the buffer out, so it is called once, after everything has been written.
    std::vector<std::uint8_t> Take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

// True when any bit of `style` is set in the spec's style flags.
bool Has(const ControlSpec& spec, unsigned style) { return (spec.styles & style) != 0; }

// Predefined classes are named by atom; the progress bar has no atom, so its class is written by
// name instead.
struct ControlClass {
    std::uint16_t atom;  // 0: named by `name`
    std::u16string_view name;
    DWORD style;
};

// Optional styles are ORed in only when the spec carries the matching flag; a PushButton with Flat
// and no ShowsIcon gets BS_PUSHBUTTON | WS_TABSTOP | BS_FLAT.
ControlClass ClassOf(const ControlSpec& spec) {
    namespace S = ControlStyle;
    switch (spec.kind) {
        case ControlKind::DefaultPushButton:
            return {ButtonAtom, {}, BS_DEFPUSHBUTTON | WS_TABSTOP};
        case ControlKind::PushButton:
            return {ButtonAtom,
                    {},
                    static_cast<DWORD>(BS_PUSHBUTTON | WS_TABSTOP | (Has(spec, S::Flat) ? BS_FLAT : 0) |
                                       (Has(spec, S::ShowsIcon) ? BS_ICON : 0))};
        case ControlKind::GroupBox:
            return {ButtonAtom, {}, BS_GROUPBOX};
        case ControlKind::CheckBox:
            return {ButtonAtom,
                    {},
                    static_cast<DWORD>(WS_TABSTOP | (Has(spec, S::AutoCheck) ? BS_AUTOCHECKBOX : BS_CHECKBOX))};
        case ControlKind::StaticText:
            return {StaticAtom, {}, SS_LEFT};
        case ControlKind::Picture:
            // Keeps the template's size; the bitmap is drawn at its own size,
            // centred (and cut where the control is smaller), never stretched.
            return {StaticAtom, {}, SS_BITMAP | SS_CENTERIMAGE | SS_REALSIZECONTROL};
        case ControlKind::ProgressBar:
            return {0, u"msctls_progress32", static_cast<DWORD>(Has(spec, S::Border) ? WS_BORDER : 0)};
        case ControlKind::EditBox:
            return {EditAtom,
                    {},
                    static_cast<DWORD>(
                        WS_TABSTOP | (Has(spec, S::MultiLine) ? ES_MULTILINE : 0) |
                        (Has(spec, S::ReadOnly) ? ES_READONLY : 0) | (Has(spec, S::Border) ? WS_BORDER : 0) |
                        (Has(spec, S::VScroll) ? WS_VSCROLL : 0) | (Has(spec, S::AutoHScroll) ? ES_AUTOHSCROLL : 0) |
                        (Has(spec, S::AutoVScroll) ? ES_AUTOVSCROLL : 0))};
        // Without DropDownList the combo gets CBS_DROPDOWN, whose edit field can be typed into.
        case ControlKind::ComboBox:
            return {ComboBoxAtom,
                    {},
                    static_cast<DWORD>(WS_TABSTOP | (Has(spec, S::DropDownList) ? CBS_DROPDOWNLIST : CBS_DROPDOWN) |
                                       (Has(spec, S::VScroll) ? WS_VSCROLL : 0))};
    }
    // A kind that the switch does not list becomes a plain static with no class style.
    return {StaticAtom, {}, 0};
}

void WriteControl(CTemplateWriter& out, const ControlSpec& spec) {
    const ControlClass cls = ClassOf(spec);
    DWORD style = WS_CHILD | cls.style;
    if (spec.visible) {
        style |= WS_VISIBLE;
    }
    if (!spec.enabled) {
        style |= WS_DISABLED;
    }
    // The header or the previous item can end on a word boundary, so padding is needed before each
    // item.
    out.AlignToDword();
    out.Dword(0);  // help id
    out.Dword(0);  // extended style
    out.Dword(style);
    // Position and size are in dialog units and are cut to 16 bits.
    out.Word(static_cast<std::uint16_t>(spec.x));
    out.Word(static_cast<std::uint16_t>(spec.y));
    out.Word(static_cast<std::uint16_t>(spec.width));
    out.Word(static_cast<std::uint16_t>(spec.height));
    out.Dword(static_cast<std::uint32_t>(spec.id));  // -1 for the picture: IDC_STATIC
    if (cls.atom != 0) {
        out.Ordinal(cls.atom);
    } else {
        out.Text(cls.name);
    }
    // The picture's text field is the bitmap resource ordinal, which SS_BITMAP loads as its image.
    if (spec.kind == ControlKind::Picture) {
        out.Ordinal(static_cast<std::uint16_t>(IdHeaderBitmap));
    } else {
        // A spec marked textAtOpening gets an empty template text instead of its table text.
        out.Text(spec.textAtOpening ? std::u16string_view() : spec.text);
    }
    // A zero size word means the item has no creation data, which ends it.
    out.Word(0);  // no creation data
}

}  // namespace

std::vector<std::uint8_t> BuildDialogTemplate() {
    CTemplateWriter out;
    // Version 1 followed by the 0xFFFF signature marks the extended form of the template.
    out.Word(1);  // extended template, version 1
    out.Word(0xFFFF);
    out.Dword(0);                // help id
    out.Dword(WS_EX_APPWINDOW);  // shown on the taskbar
    out.Dword(DS_SHELLFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    out.Word(static_cast<std::uint16_t>(ControlTable().size()));
    // x and y are 0; DS_CENTER positions the dialog when it is shown.
    out.Word(0);
    out.Word(0);
    out.Word(static_cast<std::uint16_t>(DialogWidthDu));
    out.Word(static_cast<std::uint16_t>(DialogHeightDu));
    out.Word(0);  // no menu
    out.Word(0);  // the standard dialog class
    out.Text(TemplateCaption);
    // DS_SHELLFONT requires these font fields, in this order: point size, weight, italic,
    // character set, face.
    out.Word(static_cast<std::uint16_t>(DialogFontSpec.pointSize));
    out.Word(static_cast<std::uint16_t>(DialogFontSpec.weight));
    out.Byte(0);  // not italic
    out.Byte(DEFAULT_CHARSET);
    out.Text(DialogFontSpec.face);
    for (const ControlSpec& spec : ControlTable()) {
        WriteControl(out, spec);
    }
    return out.Take();
}

}  // namespace torvik
