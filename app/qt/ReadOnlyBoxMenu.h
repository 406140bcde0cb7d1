#pragma once

class QPlainTextEdit;

namespace torvik {

// Gives a read-only edit box a right-click menu of its own, "复制" and "全选",
// instead of the toolkit's, whose entries are English unless a translation is
// installed.
void UseReadOnlyBoxMenu(QPlainTextEdit& edit);

}  // namespace torvik
