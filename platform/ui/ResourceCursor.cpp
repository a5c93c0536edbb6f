#include "ui/ResourceCursor.h"

#include "resources/ResourceModule.h"

#include <QPixmap>
#include <QWidget>

namespace platform {

QCursor resourceCursor(unsigned id, const QWidget& widget, Qt::CursorShape fallback)
{
    const std::optional<CursorResource> cursor =
        resourceModule().cursor(id, threadLocale(), pictureScale(widget.devicePixelRatioF()));
    if (!cursor)
        return QCursor(fallback);
    // The hot spot is in units, as the pixmap's device pixel ratio makes the
    // toolkit measure it.
    return QCursor(QPixmap::fromImage(cursor->image), cursor->hotSpot.x(), cursor->hotSpot.y());
}

} // namespace platform
