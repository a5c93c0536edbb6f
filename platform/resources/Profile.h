#pragma once

// The per-user application profile: sections of named integer and text
// values, kept in an INI file under the user's configuration folder
// ($XDG_CONFIG_HOME/<company>/<application>.ini).
//
// The file is the user's too: a write changes the one line of its value and
// keeps comments, blank lines and lines the program does not know, and text
// is kept byte for byte (a file name that is not UTF-8 comes back unchanged).
// Every write goes to disk at once through a temporary file that replaces the
// old one, so an interrupted write never leaves a damaged file, and it takes
// in what another instance wrote meanwhile. Reading never waits for a lock.
//
// A file that cannot be read (a folder, no permission, larger than any
// profile can be) reads as defaults and is never replaced. A write that fails
// keeps the value in memory for the rest of the run, and the first failure of
// a run is handed to the failure handler with the file's path and the reason.

#include "resources/IniDocument.h"

#include <QString>

#include <functional>
#include <map>
#include <utility>

namespace platform {

// A profile larger than this is not read (nor rewritten): no hand-kept
// profile comes near it.
constexpr qsizetype kMaxProfileBytes = 1024 * 1024;

class Profile {
public:
    Profile();
    ~Profile();
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;

    // Chooses the profile of `company` / `application` in the user's
    // configuration folder. Before this call every read gives its default and
    // every write fails.
    void setRegistryKey(const QString& company, const QString& application);
    // Uses the profile file at `path` (tests, tools).
    void openFile(const QString& path);
    QString fileName() const;

    // The stored integer; the default when the value is missing or is not a
    // 32-bit integer.
    int getProfileInt(const QString& section, const QString& key, int defaultValue) const;
    // The stored text; the default when the value is missing.
    QString getProfileString(const QString& section, const QString& key, const QString& defaultValue) const;
    // True when the value reached the disk.
    bool writeProfileInt(const QString& section, const QString& key, int value);
    bool writeProfileString(const QString& section, const QString& key, const QString& value);

    // Called, on the writing thread and without the profile's lock, at the
    // first write of a run that does not reach the disk.
    using FailureHandler = std::function<void(const QString& path, const QString& reason)>;
    void setFailureHandler(FailureHandler handler);

private:
    bool write(const QString& section, const QString& key, const QString& text);
    std::optional<QString> lookUp(const QString& section, const QString& key) const;
    // Reads the file again, applies the unsaved values and replaces the file;
    // 0, or the errno of what failed.
    int save();

    QString path_;
    IniDocument document_;
    // Values written during the run that have not reached the disk yet.
    std::map<std::pair<QString, QString>, QString> unsaved_;
    FailureHandler failureHandler_;
    bool failureReported_ = false;
};

// The profile file of `company` / `application` under the user's
// configuration folder: $XDG_CONFIG_HOME, else ~/.config, with the home folder
// from the password database when HOME is not set.
QString userProfilePath(const QString& company, const QString& application);

// The program's profile.
Profile& profile();

} // namespace platform
