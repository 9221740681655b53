#pragma once

// The pieces of the file selection page that do not need the window: the
// listing of the input folder, the sizes of the ticked files, the rule that
// enables the two action buttons and the trailing delimiter of folder boxes.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "zelkora/core/job_callbacks.h"
#include "zelkora/core/reason.h"

namespace zelkora::core {

// File names are the bytes the system gives. A QString stands for them only when
// it encodes back to the same bytes: a name that is not valid UTF-8 decodes
// lossily (to U+FFFD) and would then name another file, its look-alike.

// The path that the bytes of a command-line word name; nothing when the bytes
// cannot be represented exactly (such a name must be refused, never guessed).
std::optional<QString> pathFromBytes(std::string_view bytes);

// The reason given for such a name.
inline constexpr const char* kUnrepresentableName =
    "the name is not valid UTF-8; it is refused so that no other file is taken for it";

// The entries of folder (any kind) whose names cannot be represented, as the
// system's bytes. Always empty where names are UTF-16 (Windows).
std::vector<QByteArray> unrepresentableEntries(const QString& folder);

// Keeps of names (a listing of folder) those that are the exact name of an
// entry, each once: the lossy forms of unrepresentable entries go (unless a
// look-alike has that very name; it stays, once).
void dropUnrepresentable(const QString& folder, QStringList& names);

// The names (no path) of every entry of folder that is not a folder, hidden
// and system files included, sorted by name without regard to case. Sub-folders
// are not entered. A folder that cannot be listed gives an empty list. Names
// that cannot be represented are left out.
QStringList listFolderFiles(const QString& folder);

// The size of the file at path, taken from the opened file (so a file that
// cannot be opened for reading counts as missing). Never blocks on a named
// pipe or a device; those count 0 bytes.
std::optional<std::uint64_t> openedFileSize(const QString& path);

// Why the entry at path cannot be read as a file's bytes: a named pipe, a
// socket or a device (links followed) would wait on outside input or never
// end. Empty for a regular file, a folder and a missing entry. Looks at the
// entry only: nothing is opened.
Reason notARegularFileReason(const QString& path);

struct ActionButtons {
    bool encode = false;
    bool decode = false;
};

// Both boxes filled: decrypting is possible, encrypting only when the two
// texts are identical (case and all). Otherwise neither.
ActionButtons actionButtons(QStringView password, QStringView confirmation);

// The text of a folder box: ends in the platform's path delimiter (an empty
// text becomes a lone delimiter). Both delimiters count on Windows.
QString withTrailingDelimiter(const QString& folder);
bool endsWithDelimiter(QStringView folder);

// The sizes of the named files of one folder, for ticking them all.
struct FilesSizeResult {
    std::vector<std::optional<std::uint64_t>> sizes; // per name; empty: cannot be opened (missing or in use)
    std::uint64_t total = 0;                         // of the files that could be opened, 64-bit
};

class FilesSizeJob {
  public:
    FilesSizeJob(QString folder, QStringList names) : folder_(std::move(folder)), names_(std::move(names)) {}
    // Runs on any thread; crypto::CancelledError when cancelled (progress is not reported).
    FilesSizeResult run(const JobCallbacks& callbacks = {}) const;

  private:
    QString folder_;
    QStringList names_;
};

} // namespace zelkora::core
