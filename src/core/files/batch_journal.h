#pragma once

// The journal of an in-place batch. A result that takes its source's name
// cannot be told from a source by a classic file's bytes, so a run killed
// half-way would have its finished files processed again by the same command
// run once more (decrypting plaintext into noise). Before a group's results take
// their names, each of their folders gets a line per result in the run's own
// journal ".zelkora-<16 hex>.journal", made durable with the group's files;
// the journal goes when the batch ends. A later run reads every journal in
// the folders it works in and refuses, in the same direction, a file that is
// still exactly the result a journal names (same inode, size and modification
// time). A live run holds its journal locked; the journal of a run that ended
// without removing it is removed once no file is left as it named it.

#include <QHash>
#include <QString>
#include <cstdint>
#include <map>
#include <vector>

#include "zelkora/core/files/staged_file.h"

namespace zelkora::core {

class BatchJournal {
  public:
    explicit BatchJournal(bool encrypting) : encrypting_(encrypting) {}
    // The batch ended: its journals go.
    ~BatchJournal();
    BatchJournal(const BatchJournal&) = delete;
    BatchJournal& operator=(const BatchJournal&) = delete;

    // Reads the journals other runs keep in folder.
    void readFolder(const QString& folder);
    // Why the file at path, open as opened, is not to be processed in place again; empty when it may be.
    Reason refusal(const QString& path, const FileIdentity& opened) const;
    // Notes that the finished temporary result is about to take the name path.
    void add(const QString& path, const FileIdentity& result);
    // Writes the lines added since the last call to their folders' journals
    // (creating them and syncing their folders the first time); with sync each
    // journal is also made durable here (otherwise the caller syncs its file
    // system before any result is renamed). Returns the folders that failed with
    // their errno.
    std::map<QString, int> write(bool sync);

  private:
    struct Entry {
        bool encrypting = false;
        std::uint64_t inode = 0;
        std::uint64_t size = 0;
        std::int64_t mtimeSec = 0;
        std::int64_t mtimeNsec = 0;
        bool matches(const FileIdentity& id) const
        {
            return id.exists && id.inode == inode && id.size == size && id.mtimeSec == mtimeSec &&
                   id.mtimeNsec == mtimeNsec;
        }
    };
    struct Own {
        int fd = -1;
        QString path;
        QByteArray pending;
    };

    bool encrypting_;
    QHash<QString, std::vector<Entry>> recorded_; // by the path a result took
    std::map<QString, Own> own_;                  // by folder
};

} // namespace zelkora::core
