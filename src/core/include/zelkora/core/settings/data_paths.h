#pragma once

#include <QString>
#include <QStringList>

namespace zelkora::core {

// Where the program finds its read-only data (the "Skins" folder, "langs.ini")
// and where it keeps its settings file "zlk.ini".
//
// An unpacked copy (a folder with the program and, maybe, its data beside it)
// keeps everything beside the program: that folder is looked in first and holds
// zlk.ini when the file already is there or the folder is the user's own.
// An installed program (bin/ with share/zelkora next to it) never writes into its
// bin folder, also when run as root: zlk.ini lives in the user's configuration
// folder (~/.config/zelkora). Data is then looked for in the user's data folder
// (~/.local/share/zelkora), the installation's own share/zelkora and the system's
// data folders ($XDG_DATA_DIRS/zelkora), in that order.
class DataPaths {
  public:
    static constexpr const char* kFolderName = "zelkora";

    // appDir: the program file's folder. installedData: the installation's data
    // folder relative to appDir; its presence marks an installed program.
    explicit DataPaths(QString appDir, QString installedData = defaultInstalledData());

    // "../share/zelkora" for the layout this program was built for.
    static QString defaultInstalledData();

    bool installed() const;
    // Existing data folders, in lookup order, without repeats.
    QStringList dataFolders() const;
    // The first data folder's file `name`, or an empty string.
    QString findFile(const QString& name) const;
    // Every data folder's subfolder `name` that exists, in lookup order.
    QStringList findFolders(const QString& name) const;

    // The settings file, per the rules above. The configuration folder is created
    // when it is chosen; settings of earlier versions
    // (~/.config/zelkora/zelkora/zlk.ini) are copied there once.
    QString settingsPath() const;
    // ~/.config/zelkora (from $XDG_CONFIG_HOME when set).
    static QString userConfigFolder();

  private:
    QString appDir_;
    QString installedData_;
};

} // namespace zelkora::core
