#include "resources/Profile.h"

#include "files/RegularFile.h"
#include "resources/ByteText.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The timer thread writes the tempo while the window's thread may read tips.
std::mutex g_profileMutex;

// How long a write waits for another instance's lock on the file before it
// writes all the same: the file is replaced whole, so the worst a race can do
// is drop the other instance's latest change, never damage the file.
constexpr int kLockWaitMs = 1000;

// A lock file left empty by a writer that died while creating it names no
// owner, so the lock could only be judged stale after half a minute. A
// second old protects a lock another instance is writing right now.
void clearAbandonedLock(const QString& lockPath)
{
    const QFileInfo lock(lockPath);
    if (lock.exists() && lock.isFile() && lock.size() == 0
        && lock.lastModified().msecsTo(QDateTime::currentDateTime()) > 1000)
        QFile::remove(lock.filePath());
}

// The file's bytes; ENOENT when there is none yet.
int readProfileFile(const QString& path, QByteArray& text)
{
    std::vector<std::uint8_t> bytes;
    int error = 0;
    if (readRegularFile(nativeFileName(path), kMaxProfileBytes, bytes, &error) != FileRead::Ok)
        return error != 0 ? error : EIO;
    text = QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    return 0;
}

struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Writes `text` to a new file beside `path` and renames it over `path`; 0,
// or the errno of the step that failed. A new file gets the permissions the
// user's umask gives; a replaced one keeps its own.
int replaceFile(const std::string& path, const QByteArray& text)
{
    static std::atomic<unsigned> serial{0};
    std::string temporary;
    Descriptor file{-1};
    for (int attempt = 0; attempt < 100 && file.fd < 0; ++attempt) {
        temporary = path + '.' + std::to_string(getpid()) + '-' + std::to_string(serial++) + ".tmp";
        file.fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (file.fd < 0 && errno != EEXIST)
            return errno;
    }
    if (file.fd < 0)
        return EEXIST;
    const auto fail = [&temporary](int error) {
        ::unlink(temporary.c_str());
        return error;
    };
    for (qsizetype done = 0; done < text.size();) {
        const ssize_t n = ::write(file.fd, text.constData() + done, static_cast<std::size_t>(text.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(errno);
        done += n;
    }
    struct stat existing{};
    if (::stat(path.c_str(), &existing) == 0 && ::fchmod(file.fd, existing.st_mode & 07777) != 0)
        return fail(errno);
    if (::fsync(file.fd) != 0)
        return fail(errno);
    const int fd = file.fd;
    file.fd = -1;
    if (::close(fd) != 0)
        return fail(errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return fail(errno);
    return 0;
}

} // namespace

QString userProfilePath(const QString& company, const QString& application)
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base)) {
        QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty()) {
            if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_dir != nullptr)
                home = textFromBytes(user->pw_dir);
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
    QByteArray text;
    const int error = readProfileFile(path, text);
    std::lock_guard lock(g_profileMutex);
    path_ = path;
    document_ = error == 0 ? IniDocument::parse(text) : IniDocument();
    unsaved_.clear();
}

QString Profile::fileName() const
{
    std::lock_guard lock(g_profileMutex);
    return path_;
}

std::optional<QString> Profile::lookUp(const QString& section, const QString& key) const
{
    if (const auto unsaved = unsaved_.find({section, key}); unsaved != unsaved_.end())
        return unsaved->second;
    return document_.value(section, key);
}

int Profile::getProfileInt(const QString& section, const QString& key, int defaultValue) const
{
    std::lock_guard lock(g_profileMutex);
    const std::optional<QString> value = lookUp(section, key);
    if (!value)
        return defaultValue;
    bool ok = false;
    const int number = value->trimmed().toInt(&ok, 10);
    return ok ? number : defaultValue;
}

QString Profile::getProfileString(const QString& section, const QString& key, const QString& defaultValue) const
{
    std::lock_guard lock(g_profileMutex);
    return lookUp(section, key).value_or(defaultValue);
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

int Profile::save()
{
    QFileInfo target(path_);
    // A profile kept as a link (a dotfiles folder) stays a link: the file it
    // points to is the one replaced.
    if (target.isSymLink())
        target = QFileInfo(target.symLinkTarget());
    const QString path = target.absoluteFilePath();
    QDir().mkpath(target.absolutePath());

    const QString lockPath = path + QStringLiteral(".lock");
    clearAbandonedLock(lockPath);
    QLockFile fileLock(lockPath);
    fileLock.tryLock(kLockWaitMs);

    QByteArray text;
    const int readError = readProfileFile(path, text);
    if (readError != 0 && readError != ENOENT)
        return readError; // what cannot be read is not overwritten
    IniDocument document = IniDocument::parse(text);
    for (const auto& [name, value] : unsaved_)
        document.setValue(name.first, name.second, value);
    if (const int error = replaceFile(nativeFileName(path), document.serialize()); error != 0)
        return error;
    document_ = std::move(document);
    unsaved_.clear();
    return 0;
}

bool Profile::write(const QString& section, const QString& key, const QString& text)
{
    FailureHandler report;
    QString path, reason;
    {
        std::lock_guard lock(g_profileMutex);
        if (path_.isEmpty())
            return false;
        unsaved_[{section, key}] = text;
        const int error = save();
        if (error == 0)
            return true;
        if (failureReported_ || !failureHandler_)
            return false;
        failureReported_ = true;
        report = failureHandler_;
        path = path_;
        reason = QString::fromLocal8Bit(strerror(error));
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
