#pragma once

// Folders as a batch sees them: the regular files under a folder (what a
// folder given for a batch stands for), and the folders a batch writes its
// results into when they do not exist yet (a missing output folder, and the
// folders of a tree mirrored under it).

#include <QSet>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace zelkora::core {

struct FolderWalk {
    // The regular files under the folder, as paths relative to it ("sub/name"),
    // in byte order of those paths.
    std::vector<QString> files;
    // Folders that could not be listed, relative paths as bytes ("" for the folder itself).
    std::vector<std::string> unreadable;
    // Entries whose names cannot be represented (not valid UTF-8), relative paths as
    // bytes: they are left out, never taken for a look-alike.
    std::vector<std::string> unrepresentable;
};

// Walks folder at any depth. Symbolic links (and junctions) are not followed,
// to files or folders alike, so a link loop ends nothing and repeats nothing;
// named pipes, sockets and devices are left out. A sub-folder that is skip
// (the same folder by device and inode, whatever its path) is not entered:
// a batch's own output folder inside the tree it reads.
FolderWalk walkFolder(const QString& folder, const QString& skip = {});

// The folders a batch's results go to, made before the batch runs. A plain
// output folder is made as "mkdir -p" makes it. A mirrored folder is made
// private to its owner while the batch writes into it, and finish() then
// gives it the permissions of the folder it mirrors, less the umask (as the
// results get their sources' permissions): so a read-only source folder
// still takes its results, and no folder ends up more open than its source.
// Folders that exist already are used as they are and never changed.
class OutputFolders {
  public:
    OutputFolders() = default;
    ~OutputFolders() = default;
    OutputFolders(const OutputFolders&) = delete;
    OutputFolders& operator=(const OutputFolders&) = delete;

    // Makes folder and its missing parents; empty, or why it could not be made.
    QString make(const QString& folder);
    // Makes targetRoot/rel (and whatever of targetRoot and the folders between is
    // missing), each folder mirroring the one at the same place under sourceRoot.
    // The parent of targetRoot must exist. Empty, or why a folder could not be made.
    QString mirror(const QString& sourceRoot, const QString& targetRoot, const QString& rel);
    // Gives every mirrored folder made its final permissions.
    void finish();

  private:
    QString ensure(const QString& target, const QString& source);

    struct Made {
        QString path;
        std::uint32_t mode = 0;
    };
    std::vector<Made> made_;
    QSet<QString> present_; // folders known to exist (made or found)
};

} // namespace zelkora::core
