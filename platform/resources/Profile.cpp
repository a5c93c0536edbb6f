#include "resources/Profile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace platform {

namespace {

// The timer thread writes the tempo while the window's thread may read tips.
std::mutex g_profileMutex;

QString keyPath(const QString& section, const QString& key)
{
    return section + QLatin1Char('/') + key;
}

// QSettings waits up to half a minute for a lock file whose owner it cannot
// tell; one left empty by a writer that died while creating it is removed.
// A second old protects a lock another instance is writing right now.
void clearAbandonedLock(const QString& profilePath)
{
    const QFileInfo lock(profilePath + QStringLiteral(".lock"));
    if (lock.exists() && lock.isFile() && lock.size() == 0
        && lock.lastModified().msecsTo(QDateTime::currentDateTime()) > 1000)
        QFile::remove(lock.filePath());
}

// Why the profile cannot be written, in the system's words: a trial write of
// a temporary file beside it, removed afterwards.
QString writeFailureReason(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(folder);
    QByteArray trial = QFile::encodeName(folder) + "/.settings-XXXXXX";
    const int fd = mkstemp(trial.data());
    if (fd < 0)
        return QString::fromLocal8Bit(strerror(errno));
    const QByteArray block(64 * 1024, '\n');
    int error = 0;
    if (::write(fd, block.constData(), static_cast<std::size_t>(block.size())) != block.size() || fsync(fd) != 0)
        error = errno;
    ::close(fd);
    ::unlink(trial.constData());
    if (error == 0 && QFileInfo(path).exists() && !QFileInfo(path).isWritable())
        error = EACCES;
    return QString::fromLocal8Bit(strerror(error != 0 ? error : EIO));
}

} // namespace

QString userProfilePath(const QString& company, const QString& application)
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base)) {
        QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty()) {
            if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_dir != nullptr)
                home = QFile::decodeName(user->pw_dir);
        }
        base = home + QStringLiteral("/.config");
    }
    return base + QLatin1Char('/') + company + QLatin1Char('/') + application + QStringLiteral(".ini");
}

Profile::Profile() = default;
Profile::~Profile() = default;

void Profile::setRegistryKey(const QString& company, const QString& application)
{
    openFile(userProfilePath(company, application));
}

void Profile::openFile(const QString& path)
{
    std::lock_guard lock(g_profileMutex);
    settings_ = std::make_unique<QSettings>(path, QSettings::IniFormat);
}

QString Profile::fileName() const
{
    std::lock_guard lock(g_profileMutex);
    return settings_ ? settings_->fileName() : QString();
}

int Profile::getProfileInt(const QString& section, const QString& key, int defaultValue) const
{
    std::lock_guard lock(g_profileMutex);
    if (!settings_)
        return defaultValue;
    const QVariant value = settings_->value(keyPath(section, key));
    if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::Int)
        return defaultValue; // missing, or a list a hand-edited line turned it into
    bool ok = false;
    const int number = value.toString().trimmed().toInt(&ok, 10);
    return ok ? number : defaultValue;
}

QString Profile::getProfileString(const QString& section, const QString& key, const QString& defaultValue) const
{
    std::lock_guard lock(g_profileMutex);
    if (!settings_)
        return defaultValue;
    const QVariant value = settings_->value(keyPath(section, key));
    if (!value.isValid())
        return defaultValue;
    // An unquoted comma in a hand-edited file makes the INI reader split the
    // text into a list; the comma belongs to the text.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

bool Profile::writeProfileInt(const QString& section, const QString& key, int value)
{
    return write(section, key, QString::number(value));
}

bool Profile::writeProfileString(const QString& section, const QString& key, const QString& value)
{
    return write(section, key, value);
}

void Profile::setFailureHandler(FailureHandler handler)
{
    std::lock_guard lock(g_profileMutex);
    failureHandler_ = std::move(handler);
    failureReported_ = false;
}

bool Profile::write(const QString& section, const QString& key, const QString& text)
{
    FailureHandler report;
    QString path, reason;
    {
        std::lock_guard lock(g_profileMutex);
        if (!settings_)
            return false;
        settings_->setValue(keyPath(section, key), text);
        clearAbandonedLock(settings_->fileName());
        // QSettings replaces the file through a temporary file and a rename.
        settings_->sync();
        if (settings_->status() == QSettings::NoError)
            return true;
        if (failureReported_ || !failureHandler_)
            return false;
        failureReported_ = true;
        report = failureHandler_;
        path = settings_->fileName();
        reason = writeFailureReason(path);
    }
    report(path, reason);
    return false;
}

Profile& profile()
{
    static Profile instance;
    return instance;
}

} // namespace platform
