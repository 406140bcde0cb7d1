/*
 * Replaces a plain text edit's context menu with one that is built fresh on each right-click. The
 * menu holds copy and select-all actions wired to the edit, each enabled from the edit's current
 * selection and content.
 */
#include "app/qt/ReadOnlyBoxMenu.h"

#include <QMenu>
#include <QPlainTextEdit>

namespace torvik {
namespace {

QMenu* CreateReadOnlyBoxMenu(QPlainTextEdit& edit) {
    auto* menu = new QMenu(&edit);
    QAction* copy = menu->addAction(QStringLiteral("复制"), &edit, &QPlainTextEdit::copy);
    copy->setEnabled(edit.textCursor().hasSelection());
    QAction* selectAll = menu->addAction(QStringLiteral("全选"), &edit, &QPlainTextEdit::selectAll);
    selectAll->setEnabled(!edit.document()->isEmpty());
    return menu;
}

}  // namespace

void UseReadOnlyBoxMenu(QPlainTextEdit& edit) {
    edit.setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(&edit, &QWidget::customContextMenuRequested, &edit, [&edit](const QPoint& position) {
        QMenu* menu = CreateReadOnlyBoxMenu(edit);
        // The edit owns the menu, and the menu is deleted when closed, so a new menu on each click
        // does not pile up.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(edit.viewport()->mapToGlobal(position));
    });
}

}  // namespace torvik
