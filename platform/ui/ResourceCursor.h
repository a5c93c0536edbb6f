#pragma once

// A cursor of the current resource module, drawn for the screen a widget is on.

#include <QCursor>

class QWidget;

namespace platform {

// Cursor `id` at the scale of `widget`'s screen; `fallback` where the module
// has none.
QCursor resourceCursor(unsigned id, const QWidget& widget, Qt::CursorShape fallback);

} // namespace platform
