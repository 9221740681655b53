#include "zelkora/core/settings/data_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#ifndef ZELKORA_RELATIVE_DATADIR
#define ZELKORA_RELATIVE_DATADIR "../share/zelkora"
#endif

namespace zelkora::core {

namespace {

const QString kSettingsFile = QStringLiteral("zlk.ini");

QString clean(const QString& path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}

// A folder the user running the program owns and may write to: an unpacked copy
// in the home folder, on a stick, in a build tree.
bool usersOwnFolder(const QString& dir)
{
    const QFileInfo fi(dir);
    if (!fi.isDir() || !fi.isWritable())
        return false;
#ifdef Q_OS_UNIX
    return fi.ownerId() == ::geteuid();
#elif defined(Q_OS_WIN)
    // The folder's access list, not the read-only attribute that isWritable() reads,
    // says whether we may write there (Program Files is closed to users): try it.
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".zelkora-probe-XXXXXX")));
    return probe.open();
#else
    return true;
#endif
}

// An existing settings file this user may write to.
bool writableFile(const QFileInfo& file)
{
#ifdef Q_OS_WIN
    // As above: opening it for writing (which changes nothing) is the one sure test.
    QFile f(file.filePath());
    return file.isFile() && f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly);
#else
    return file.isFile() && file.isWritable();
#endif
}

} // namespace

DataPaths::DataPaths(QString appDir, QString installedData)
    : appDir_(clean(appDir)), installedData_(std::move(installedData))
{
}

QString DataPaths::defaultInstalledData()
{
    return QStringLiteral(ZELKORA_RELATIVE_DATADIR);
}

bool DataPaths::installed() const
{
    return !installedData_.isEmpty() && QFileInfo(QDir(appDir_).filePath(installedData_)).isDir();
}

QStringList DataPaths::dataFolders() const
{
    const QString name = QString::fromLatin1(kFolderName);
    QStringList candidates;
    const bool isInstalled = installed();
    if (!isInstalled)
        candidates << appDir_;
    const QStringList system = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    const QString user = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!user.isEmpty())
        candidates << QDir(user).filePath(name);
    if (isInstalled)
        candidates << QDir(appDir_).filePath(installedData_);
    for (const QString& dir : system)
        candidates << QDir(dir).filePath(name);

    QStringList folders;
    for (const QString& c : candidates) {
        const QString path = clean(c);
        if (QFileInfo(path).isDir() && !folders.contains(path))
            folders << path;
    }
    return folders;
}

QString DataPaths::findFile(const QString& name) const
{
    for (const QString& dir : dataFolders()) {
        const QString path = QDir(dir).filePath(name);
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

QStringList DataPaths::findFolders(const QString& name) const
{
    QStringList found;
    for (const QString& dir : dataFolders()) {
        const QString path = QDir(dir).filePath(name);
        if (QFileInfo(path).isDir())
            found << path;
    }
    return found;
}

QString DataPaths::userConfigFolder()
{
#ifdef Q_OS_WIN
    // %APPDATA%\Zelkora: the user's roaming profile, as Windows programs keep settings.
    const QString roaming = qEnvironmentVariable("APPDATA");
    if (!roaming.isEmpty())
        return QDir(QDir::fromNativeSeparators(roaming)).filePath(QStringLiteral("Zelkora"));
#endif
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(base.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : base)
        .filePath(QString::fromLatin1(kFolderName));
}

QString DataPaths::settingsPath() const
{
    const QString beside = QDir(appDir_).filePath(kSettingsFile);
    if (!installed()) {
        const QFileInfo existing(beside);
        if (writableFile(existing) || usersOwnFolder(appDir_))
            return beside;
    }
    const QString folder = userConfigFolder();
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(kSettingsFile);
    // Earlier versions kept the file one folder deeper (organisation/application).
    const QString earlier = QDir(folder).filePath(QString::fromLatin1(kFolderName) + QLatin1Char('/') + kSettingsFile);
    if (!QFileInfo::exists(path) && QFileInfo(earlier).isFile())
        QFile::copy(earlier, path);
    return path;
}

} // namespace zelkora::core
