#pragma once

// A check of a binary resource file (Qt's rcc format) before Qt reads it:
// Qt follows the offsets in its tree without checking them, so a damaged
// tree could make it read outside the file.

#include <QByteArray>

namespace platform {

// True when every node reachable from the root, its name and its data lie
// inside `image`, and every directory's children come after it (no loops).
bool isIntactResourceTree(const QByteArray& image);

} // namespace platform
