#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <QString>

#include "zelkora/core/job_callbacks.h"
#include "zelkora/core/reason.h"

namespace zelkora::crypto {
class ByteSource;
class Hash;
} // namespace zelkora::crypto

namespace zelkora::core {

// A file that cannot be opened or read; what() says why in English.
class FileReadError : public ReasonError {
  public:
    using ReasonError::ReasonError;
};

// Digests of one file under several hashes, from one read of the file.
//
// Every hash sees the same pieces in the same order: 16384 bytes each, then
// one shorter piece, which is empty when the size is a multiple of 16384
// (an empty source gives just that empty piece). A source of up to
// kInlineBytes (as far as its size is known) is hashed on the calling thread;
// a larger one is spread over worker threads, one hash on one thread at a
// time, while the calling thread reads ahead into a ring of buffers, so the
// digests do not depend on the number of threads.
//
// The job drives hash objects it does not own and must be their only user
// while it runs. Callbacks are called on the thread that calls run().
class FileHashJob {
  public:
    static constexpr std::size_t kPieceBytes = 16384;
    static constexpr std::uint64_t kInlineBytes = 1024 * 1024;

    // The hashes to feed (distinct objects), in the order of the results.
    explicit FileHashJob(std::vector<crypto::Hash*> hashes) : hashes_(std::move(hashes)) {}

    // Worker threads to use: 0 (the default) means one per available core;
    // never more than there are hashes.
    void setThreads(unsigned threads) { threads_ = threads; }

    // Calls init() on every hash, feeds them the source to its end, finalizes
    // them and returns their digest texts. size is only for progress (bytes
    // expected; 0 when unknown). What the source throws passes on, and the
    // hashes are left initialized; crypto::CancelledError when cancelled.
    std::vector<std::string> run(crypto::ByteSource& source, std::uint64_t size = 0,
                                 const JobCallbacks& callbacks = {});

    // The same for the file at path; FileReadError when it cannot be opened
    // (also a folder, a named pipe, a socket or a device: those are refused
    // without waiting on them) or read.
    std::vector<std::string> runFile(const QString& path, const JobCallbacks& callbacks = {});

  private:
    std::vector<std::string> hash(crypto::ByteSource& source, std::uint64_t size, bool small,
                                  const JobCallbacks& callbacks);
    std::vector<std::string> finalDigests();

    std::vector<crypto::Hash*> hashes_;
    unsigned threads_ = 0;
};

} // namespace zelkora::core
