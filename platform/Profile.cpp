#include "Profile.h"

#include <QSettings>
#include <QStringList>

#include <mutex>

namespace platform {

namespace {

// The timer thread writes the tempo while the window's thread may read tips.
std::mutex g_profileMutex;

QString keyPath(const QString& section, const QString& key)
{
    return section + QLatin1Char('/') + key;
}

} // namespace

Profile::Profile() = default;
Profile::~Profile() = default;

void Profile::setRegistryKey(const QString& company, const QString& application)
{
    std::lock_guard lock(g_profileMutex);
    settings_ = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, company, application);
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

bool Profile::write(const QString& section, const QString& key, const QString& text)
{
    std::lock_guard lock(g_profileMutex);
    if (!settings_)
        return false;
    settings_->setValue(keyPath(section, key), text);
    // QSettings replaces the file through a temporary file and a rename.
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}

Profile& profile()
{
    static Profile instance;
    return instance;
}

} // namespace platform
