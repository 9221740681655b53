#pragma once

#include <cstdint>
#include <string>

#include <QString>

#include "zelkora/core/codepage.h"
#include "zelkora/core/job_callbacks.h"

namespace zelkora::crypto {
class Hash;
}

namespace zelkora::core {

// Hashes a string, optionally many times over: repetition 1 hashes the text,
// every further repetition hashes the digest text (uppercase hexadecimal) of
// the previous digest. With utf16 the hash sees the UTF-16LE code units of what
// it hashes (text and digest texts alike), otherwise one byte per character in
// the chosen 8-bit code page.
//
// The job drives a hash object it does not own (init/update/finalize per
// repetition) and must be the only user of that object while it runs. It can
// run on any thread; the callbacks are called on that thread.
class StringHashJob {
  public:
    struct Input {
        QString text;
        std::int64_t count = 1; // repetitions; 0 or less gives an empty result
        bool utf16 = false;
        CodePage codePage = defaultCodePage();
    };

    StringHashJob(crypto::Hash& hash, Input input) : hash_(hash), input_(std::move(input)) {}

    // Runs every repetition and returns the digest text of the last one.
    // Progress counts repetitions (total = count). Throws crypto::CancelledError
    // when cancelled; errors of the hash pass on.
    std::string run(const JobCallbacks& callbacks = {});

  private:
    crypto::Hash& hash_;
    Input input_;
};

} // namespace zelkora::core
