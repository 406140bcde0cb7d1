/*
 * Turns each entry of the control table into a Qt widget on the dialog, in table order.
 * CreateControl picks the widget class and the style flags from the entry's kind.
 * BuildDialogTemplate names each widget by its id, places it through dialog units and applies its
 * enabled and visible state. FindControl finds a widget again by that name. Texts that are set at
 * opening start empty and are filled later.
 */
#include "app/qt/DialogTemplate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <vector>

#include "app/core/ControlTable.h"
#include "app/qt/ReadOnlyBoxMenu.h"
#include "app/qt/TitledFrame.h"

namespace torvik {
namespace {

QString TemplateText(const ControlSpec& spec) {
    // A text the opening sets is left empty, so the template never shows it before the dialog
    // fills it in.
    if (spec.textAtOpening) {
        return QString();
    }
    return QString::fromUtf16(spec.text.data(), static_cast<qsizetype>(spec.text.size()));
}

QWidget* CreateControl(QWidget& dialog, const ControlSpec& spec) {
    switch (spec.kind) {
        case ControlKind::DefaultPushButton: {
            auto* button = new QPushButton(TemplateText(spec), &dialog);
            // setDefault makes this the button that Enter presses in the dialog.
            button->setDefault(true);
            return button;
        }
        case ControlKind::PushButton: {
            auto* button = new QPushButton(TemplateText(spec), &dialog);
            button->setFlat((spec.styles & ControlStyle::Flat) != 0);
            return button;
        }
        case ControlKind::GroupBox:
            // CTitledFrame draws the frame line through the middle of the title, so the frame
            // clears the controls placed inside it.
            return new CTitledFrame(TemplateText(spec), &dialog);
        case ControlKind::StaticText: {
            auto* label = new QLabel(TemplateText(spec), &dialog);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setWordWrap(true);
            return label;
        }
        case ControlKind::ProgressBar: {
            auto* bar = new QProgressBar(&dialog);
            // The bar works in percent, from 0 to 100. It starts empty and shows no text.
            bar->setRange(0, 100);
            bar->setValue(0);
            bar->setTextVisible(false);
            return bar;
        }
        case ControlKind::Picture: {
            auto* picture = new QLabel(&dialog);
            // The pixmap is set later and stretched to fill the control rectangle.
            picture->setScaledContents(true);
            return picture;
        }
        case ControlKind::EditBox: {
            auto* edit = new QPlainTextEdit(&dialog);
            edit->setReadOnly((spec.styles & ControlStyle::ReadOnly) != 0);
            // Automatic horizontal scrolling: long lines run on, they do not wrap.
            if ((spec.styles & ControlStyle::AutoHScroll) != 0) {
                edit->setLineWrapMode(QPlainTextEdit::NoWrap);
            }
            edit->setVerticalScrollBarPolicy((spec.styles & ControlStyle::VScroll) != 0 ? Qt::ScrollBarAlwaysOn
                                                                                        : Qt::ScrollBarAlwaysOff);
            edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            UseReadOnlyBoxMenu(*edit);
            return edit;
        }
        case ControlKind::ComboBox: {
            auto* combo = new QComboBox(&dialog);
            // Without the DropDownList bit the box is editable, so a pick-only list needs that bit
            // in its styles.
            combo->setEditable((spec.styles & ControlStyle::DropDownList) == 0);
            return combo;
        }
        case ControlKind::CheckBox:
            return new QCheckBox(TemplateText(spec), &dialog);
    }
    return nullptr;
}

}  // namespace

void BuildDialogTemplate(QWidget& dialog, DialogBaseUnits units) {
    std::vector<QWidget*> groupBoxes;
    for (const ControlSpec& spec : ControlTable()) {
        QWidget* control = CreateControl(dialog, spec);
        // The id as decimal text is what FindControl matches; for example id 1005 becomes "1005",
        // so each id in the table needs to be unique to be found.
        control->setObjectName(QString::number(spec.id));
        if (spec.kind == ControlKind::ComboBox) {
            // The template's height is the dropped list's; the closed box is as
            // high as its font needs.
            const QRect dropped = DuToPixels(spec.x, spec.y, spec.width, spec.height, units);
            // x, y and width come from dialog units as usual, but the height is the closed box's
            // size hint, not the dropped-list height in the template.
            control->setGeometry(dropped.x(), dropped.y(), dropped.width(), control->sizeHint().height());
        } else {
            control->setGeometry(DuToPixels(spec.x, spec.y, spec.width, spec.height, units));
        }
        control->setEnabled(spec.enabled);
        if (!spec.visible) {
            control->hide();
        }
        if (spec.kind == ControlKind::GroupBox) {
            groupBoxes.push_back(control);
        }
    }
    // Group boxes only frame the controls they surround; some come later in
    // the template than what they frame, so they must not take its clicks.
    for (QWidget* group : groupBoxes) {
        group->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

QWidget* FindControl(const QWidget& dialog, int id) {
    // Only direct children are searched, which covers every template widget, because each is
    // created with the dialog as its parent.
    return dialog.findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

}  // namespace torvik
