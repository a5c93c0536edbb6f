/*
 * Picks an absolute path for a file, trying the start-up folder before the executable's.
 */
#include "resources/ProgramFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace platform {

QString programFolder()
{
    return QCoreApplication::applicationDirPath();
}

QString findProgramFile(const QString& startupDir, const QString& name)
{
    // An absolute `name` comes back as it is, whatever folder it is asked of.
    const QString inStartup = QDir(startupDir).absoluteFilePath(name);
    if (QFileInfo::exists(inStartup))
        return inStartup;
    const QString inProgram = QDir(programFolder()).absoluteFilePath(name);
    return QFileInfo::exists(inProgram) ? inProgram : inStartup;
}

} // namespace platform
