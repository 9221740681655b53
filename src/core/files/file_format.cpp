#include "zelkora/core/files/file_format.h"

#include <QRandomGenerator>
#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "zelkora/core/files/sealed_format.h"
#include "zelkora/core/secret.h"
#include "zelkora/crypto/block_cipher.h"
#include "zelkora/crypto/errors.h"

namespace zelkora::core {

namespace {

// Salt and IV from draw, or from the operating system's secure random source.
// A header that would read as near the sealed magic is drawn again from the
// random source, so that every new classic file is recognised as classic.
void drawHeader(std::uint8_t* header, std::size_t size, const HeaderDraw& draw)
{
    if (draw) {
        std::memset(header, 0, size);
        draw(header, size);
        if (!nearSealedMagic(header, size))
            return;
    }
    QRandomGenerator* rng = QRandomGenerator::system();
    do {
        for (std::size_t i = 0; i < size; ++i)
            header[i] = static_cast<std::uint8_t>(rng->generate() & 0xFF);
    } while (nearSealedMagic(header, size));
}

// A read buffer, wiped when done: kIoBufferBytes, or less for a small body (always
// a whole number of chunks, so reads never split a chunk).
struct IoBuffer {
    explicit IoBuffer(std::uint64_t sizeHint)
        : bytes(sizeHint == 0 || sizeHint >= kIoBufferBytes
                    ? kIoBufferBytes
                    : static_cast<std::size_t>(sizeHint / kChunkBytes + 1) * kChunkBytes)
    {
    }
    ~IoBuffer() { wipeMemory(bytes.data(), bytes.size()); }
    std::vector<std::uint8_t> bytes;
};

// The chunk transform of one I/O buffer: one cipher call per 8192 bytes, with
// the cancellation check and the progress step of the chunk loop around each.
void transformChunks(crypto::Cipher& cipher, bool encrypting, std::uint8_t* data, std::size_t n,
                     std::uint64_t& position, crypto::StreamProgress* progress)
{
    for (std::size_t offset = 0; offset < n; offset += kChunkBytes) {
        if (progress && !progress->beforeChunk())
            throw crypto::CancelledError();
        const std::size_t len = std::min(kChunkBytes, n - offset);
        if (encrypting)
            cipher.encrypt(data + offset, data + offset, len);
        else
            cipher.decrypt(data + offset, data + offset, len);
        if (progress)
            progress->setPosition(++position);
    }
}

// CBC decryption of one buffer on several cores. Each ciphertext block needs
// only the block before it, so a buffer is cut into pieces of a few chunks and
// the calling thread and its helpers (each with its own cipher keyed like
// `first`) take the next piece from a shared counter until none is left: a
// core slowed by the read-ahead or write-behind threads simply takes fewer
// pieces. The ciphertext block before every piece is copied out before any
// piece is decrypted in place. Pieces start at chunk boundaries, so every
// 8192-byte cipher call is the one the single-threaded loop would make; the
// chaining value after the last piece goes back to `first` for the next
// buffer. The helpers live as long as the object and sleep between buffers.
// Only the calling thread checks for cancellation and reports progress: the
// helpers' chunks are counted once the buffer is done.
class SplitCbc {
  public:
    static constexpr std::size_t kPieceChunks = 4;

    SplitCbc(crypto::BlockCipher& first, std::vector<std::unique_ptr<crypto::Cipher>>& helpers)
        : first_(first), block_(first.blockBytes())
    {
        threads_.reserve(helpers.size());
        try {
            for (auto& helper : helpers) {
                auto& cipher = dynamic_cast<crypto::BlockCipher&>(*helper);
                threads_.emplace_back([this, &cipher] { helperLoop(cipher); });
            }
        } catch (...) {
            stop();
            throw;
        }
    }
    SplitCbc(const SplitCbc&) = delete;
    SplitCbc& operator=(const SplitCbc&) = delete;
    ~SplitCbc() { stop(); }

    void decrypt(std::uint8_t* data, std::size_t n, std::uint64_t& position, crypto::StreamProgress* progress)
    {
        const std::size_t pieceBytes = kPieceChunks * kChunkBytes;
        const std::size_t pieces = (n + pieceBytes - 1) / pieceBytes;
        if (pieces < 2 || threads_.empty()) {
            transformChunks(first_, false, data, n, position, progress);
            return;
        }
        ivs_.resize(pieces * block_);
        first_.getIV(ivs_.data());
        for (std::size_t k = 1; k < pieces; ++k)
            std::memcpy(ivs_.data() + k * block_, data + k * pieceBytes - block_, block_);
        {
            std::lock_guard lock(mutex_);
            data_ = data;
            size_ = n;
            pieces_ = pieces;
            next_.store(0);
            busy_ = threads_.size();
            ++generation_;
        }
        wake_.notify_all();

        const std::uint64_t start = position;
        try {
            takePieces(first_, position, progress);
        } catch (...) {
            next_.store(pieces);
            waitForHelpers();
            throw;
        }
        waitForHelpers();
        if (helperError_)
            std::rethrow_exception(std::exchange(helperError_, nullptr));
        const std::uint64_t chunks = (n + kChunkBytes - 1) / kChunkBytes;
        while (position - start < chunks) {
            if (progress && !progress->beforeChunk())
                throw crypto::CancelledError();
            ++position;
            if (progress)
                progress->setPosition(position);
        }
        first_.setIV(chain_);
    }

  private:
    // Decrypts pieces until none is left. The one that decrypts the last piece
    // keeps the chaining value it ends on.
    void takePieces(crypto::BlockCipher& cipher, std::uint64_t& position, crypto::StreamProgress* progress)
    {
        const std::size_t pieceBytes = kPieceChunks * kChunkBytes;
        for (;;) {
            const std::size_t k = next_.fetch_add(1);
            if (k >= pieces_)
                return;
            const std::size_t offset = k * pieceBytes;
            cipher.setIV(ivs_.data() + k * block_);
            transformChunks(cipher, false, data_ + offset, std::min(pieceBytes, size_ - offset), position, progress);
            if (k == pieces_ - 1)
                cipher.getIV(chain_);
        }
    }
    void helperLoop(crypto::BlockCipher& cipher)
    {
        std::uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return closing_ || generation_ != seen; });
                if (closing_)
                    return;
                seen = generation_;
            }
            try {
                std::uint64_t unused = 0;
                takePieces(cipher, unused, nullptr);
            } catch (...) {
                next_.store(pieces_);
                std::lock_guard lock(mutex_);
                if (!helperError_)
                    helperError_ = std::current_exception();
            }
            {
                std::lock_guard lock(mutex_);
                --busy_;
            }
            idle_.notify_one();
        }
    }
    void stop()
    {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_)
            t.join();
    }
    void waitForHelpers()
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return busy_ == 0; });
    }

    crypto::BlockCipher& first_;
    const std::size_t block_;
    std::vector<std::thread> threads_;
    std::vector<std::uint8_t> ivs_;
    std::uint8_t chain_[16] = {};
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t pieces_ = 0;
    std::atomic<std::size_t> next_{0};
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::uint64_t generation_ = 0;
    std::size_t busy_ = 0;
    bool closing_ = false;
    std::exception_ptr helperError_;
};

// Reading ahead and writing behind on two helper threads, so that the disk and
// the cipher work at the same time. Buffers circulate: free -> read -> transformed
// (on the caller's thread) -> written -> free. The first failure of either side
// stops everything and is rethrown on the caller's thread.
class OverlappedIo {
  public:
    static constexpr std::size_t kSlots = 4;

    OverlappedIo(crypto::ByteSource& in, crypto::ByteSink& out) : in_(in), out_(out)
    {
        for (std::size_t i = 0; i < kSlots; ++i) {
            buffers_[i].resize(kIoBufferBytes);
            free_.push_back(i);
        }
        reader_ = std::thread([this] { readLoop(); });
        writer_ = std::thread([this] { writeLoop(); });
    }
    OverlappedIo(const OverlappedIo&) = delete;
    OverlappedIo& operator=(const OverlappedIo&) = delete;
    ~OverlappedIo()
    {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
        reader_.join();
        writer_.join();
        for (auto& b : buffers_)
            wipeMemory(b.data(), b.size());
    }

    // The next buffer read; a size below kIoBufferBytes marks the end.
    std::size_t takeFilled()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !filled_.empty() || stopped_; });
        throwIfStopped();
        const std::size_t slot = filled_.front();
        filled_.pop_front();
        return slot;
    }
    std::uint8_t* data(std::size_t slot) { return buffers_[slot].data(); }
    std::size_t size(std::size_t slot) const { return sizes_[slot]; }

    void giveTransformed(std::size_t slot)
    {
        {
            std::lock_guard lock(mutex_);
            throwIfStopped();
            toWrite_.push_back(slot);
        }
        changed_.notify_all();
    }

    // Waits until everything given was written.
    void finish()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return writerDone_ || stopped_; });
        throwIfStopped();
    }

  private:
    void throwIfStopped()
    {
        if (stopped_)
            std::rethrow_exception(error_ ? error_ : std::make_exception_ptr(crypto::CancelledError()));
    }
    void fail()
    {
        {
            std::lock_guard lock(mutex_);
            if (!error_)
                error_ = std::current_exception();
            stopped_ = true;
        }
        changed_.notify_all();
    }
    void readLoop()
    {
        for (;;) {
            std::size_t slot;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return !free_.empty() || stopped_; });
                if (stopped_)
                    return;
                slot = free_.front();
                free_.pop_front();
            }
            std::size_t n = 0;
            try {
                n = readFull(in_, buffers_[slot].data(), kIoBufferBytes);
            } catch (...) {
                fail();
                return;
            }
            {
                std::lock_guard lock(mutex_);
                sizes_[slot] = n;
                filled_.push_back(slot);
            }
            changed_.notify_all();
            if (n < kIoBufferBytes)
                return;
        }
    }
    void writeLoop()
    {
        for (;;) {
            std::size_t slot;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return !toWrite_.empty() || stopped_; });
                if (stopped_)
                    return;
                slot = toWrite_.front();
                toWrite_.pop_front();
            }
            const std::size_t n = sizes_[slot];
            try {
                if (n > 0)
                    out_.write(buffers_[slot].data(), n);
            } catch (...) {
                fail();
                return;
            }
            {
                std::lock_guard lock(mutex_);
                free_.push_back(slot);
                writerDone_ = n < kIoBufferBytes;
            }
            changed_.notify_all();
            if (n < kIoBufferBytes)
                return;
        }
    }

    crypto::ByteSource& in_;
    crypto::ByteSink& out_;
    std::array<std::vector<std::uint8_t>, kSlots> buffers_;
    std::array<std::size_t, kSlots> sizes_{};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::size_t> free_, filled_, toWrite_;
    bool stopped_ = false;
    bool writerDone_ = false;
    std::exception_ptr error_;
    std::thread reader_, writer_;
};

// The chunk loop of the format over large reads and writes: the cipher sees one
// call per 8192 bytes of the body, counted from its start, and one for the
// remainder; reads are refilled so short reads never move those boundaries.
// Large bodies overlap reading and writing with the cipher.
// With `split` (CBC decryption on several cores) each buffer is shared between its threads.
std::uint64_t transformBody(crypto::Cipher& cipher, bool encrypting, crypto::ByteSource& in, crypto::ByteSink& out,
                            std::uint64_t sizeHint, crypto::StreamProgress* progress, SplitCbc* split = nullptr)
{
    std::uint64_t position = 0;
    std::uint64_t total = 0;
    if (progress) {
        progress->setPosition(0);
        progress->setMax(sizeHint / kChunkBytes);
    }
    auto transform = [&](std::uint8_t* data, std::size_t n) {
        if (split)
            split->decrypt(data, n, position, progress);
        else
            transformChunks(cipher, encrypting, data, n, position, progress);
    };
    if (sizeHint > 2 * kIoBufferBytes) {
        OverlappedIo io(in, out);
        for (;;) {
            const std::size_t slot = io.takeFilled();
            const std::size_t n = io.size(slot);
            transform(io.data(slot), n);
            io.giveTransformed(slot);
            total += n;
            if (n < kIoBufferBytes)
                break;
        }
        io.finish();
        return total;
    }
    IoBuffer buffer(sizeHint);
    std::uint8_t* data = buffer.bytes.data();
    const std::size_t capacity = buffer.bytes.size();
    for (;;) {
        const std::size_t n = readFull(in, data, capacity);
        transform(data, n);
        if (n > 0)
            out.write(data, n);
        total += n;
        if (n < capacity)
            return total;
    }
}

} // namespace

std::size_t ivBytes(const crypto::CipherInfo& cipher)
{
    return static_cast<std::size_t>(cipher.blockSize) / 8;
}
std::size_t headerBytes(const crypto::CipherInfo& cipher)
{
    return kSaltBytes + ivBytes(cipher);
}

std::uint32_t keyBits(const crypto::CipherInfo& cipher, const crypto::HashInfo& hash)
{
    return static_cast<std::uint32_t>(std::min(cipher.maxKeySize, hash.hashSize));
}

std::unique_ptr<crypto::Cipher> keyedCipher(const Algorithms& algorithms, const std::uint8_t* salt,
                                            std::u16string_view password, const std::uint8_t* iv)
{
    std::unique_ptr<crypto::Hash> hash = algorithms.hash->create();
    std::unique_ptr<crypto::Cipher> cipher = algorithms.cipher->create();
    if (!hash || !cipher)
        throw JobError(ReasonCode::NoImplementationChosen);
    std::vector<std::uint8_t> digest(hash->digestBytes());
    try {
        hash->init();
        hash->update(salt, kSaltBytes);
        hash->updateStr(password);
        hash->finalize(digest.data());
        cipher->init(digest.data(), keyBits(*algorithms.cipher, *algorithms.hash),
                     cipher->isBlockCipher() ? iv : nullptr);
    } catch (...) {
        wipeMemory(digest.data(), digest.size());
        throw;
    }
    wipeMemory(digest.data(), digest.size());
    if (auto* block = dynamic_cast<crypto::BlockCipher*>(cipher.get()))
        block->setCipherMode(crypto::CipherMode::CBC);
    return cipher;
}

std::uint64_t encryptToFormat(const Algorithms& algorithms, std::u16string_view password, crypto::ByteSource& in,
                              crypto::ByteSink& out, std::uint64_t bodySizeHint, crypto::StreamProgress* progress,
                              const HeaderDraw& draw)
{
    std::uint8_t header[kSaltBytes + 16];
    const std::size_t headerSize = headerBytes(*algorithms.cipher);
    drawHeader(header, headerSize, draw);
    auto cipher = keyedCipher(algorithms, header, password, header + kSaltBytes);
    out.write(header, headerSize);
    const std::uint64_t total = transformBody(*cipher, true, in, out, bodySizeHint, progress);
    cipher->burn();
    return total;
}

std::uint64_t decryptFromFormat(const Algorithms& algorithms, std::u16string_view password, crypto::ByteSource& in,
                                crypto::ByteSink& out, std::uint64_t bodySizeHint, crypto::StreamProgress* progress,
                                unsigned cbcThreads)
{
    std::uint8_t header[kSaltBytes + 16];
    const std::size_t headerSize = headerBytes(*algorithms.cipher);
    if (readFull(in, header, headerSize) < headerSize)
        throw JobError(ReasonCode::TooShortForHeader,
                       {QString::number(headerSize),
                        QString::fromUtf8(algorithms.cipher->algorithm.data(),
                                          static_cast<qsizetype>(algorithms.cipher->algorithm.size()))});
    auto cipher = keyedCipher(algorithms, header, password, header + kSaltBytes);
    auto* block = dynamic_cast<crypto::BlockCipher*>(cipher.get());
    const unsigned threads = cbcThreads != 0 ? cbcThreads : std::thread::hardware_concurrency();
    if (block && threads >= 2 && bodySizeHint >= kSplitCbcMinBytes) {
        // One thread per core up to eight, each with its own keyed cipher.
        std::vector<std::unique_ptr<crypto::Cipher>> helpers;
        auto burnAll = [&] {
            for (auto& helper : helpers)
                helper->burn();
            cipher->burn();
        };
        std::uint64_t total = 0;
        try {
            for (unsigned i = 1; i < std::min(threads, 8u); ++i)
                helpers.push_back(keyedCipher(algorithms, header, password, header + kSaltBytes));
            SplitCbc split(*block, helpers);
            total = transformBody(*cipher, false, in, out, bodySizeHint, progress, &split);
        } catch (...) {
            burnAll();
            throw;
        }
        burnAll();
        return total;
    }
    const std::uint64_t total = transformBody(*cipher, false, in, out, bodySizeHint, progress);
    cipher->burn();
    return total;
}

} // namespace zelkora::core
