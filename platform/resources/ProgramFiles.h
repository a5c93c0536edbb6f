#pragma once

// The files that come with the program (its manual, its default tick
// sounds, its language module) live in the program's own folder: the real
// folder of its executable, wherever a link to it was started from.

#include <QString>

namespace platform {

QString programFolder();

// `name` in `startupDir` when it is there (a copy of the user's own comes
// first), else in the program's folder when it is there; else in
// `startupDir`, so that what is reported missing is where the user looked.
QString findProgramFile(const QString& startupDir, const QString& name);

} // namespace platform
