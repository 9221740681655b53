#include "zelkora/core/files/sealed_format.h"

#include <QRandomGenerator>
#include <QString>
#include <algorithm>
#include <argon2.h>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <optional>
#include <thread>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "zelkora/core/files/io.h"
#include "zelkora/core/secret.h"
#include "zelkora/crypto/block_cipher.h"
#include "zelkora/crypto/errors.h"
#include "zelkora/crypto/hmac.h"

namespace zelkora::core {

namespace {

// Mode 1 is CTR: in version 1 under one key for the whole body, in version 2
// under a key per segment. Mode 2 (version 1 only) is RC4 with a key per chunk.
constexpr std::uint8_t kModeCtr = 1;
constexpr std::uint8_t kModeRc4Chunks = 2;
constexpr std::uint8_t kKdfArgon2id13 = 1;
constexpr std::string_view kInfoCipherKey = "Zelkora sealed v1 cipher key";
constexpr std::string_view kInfoMacKey = "Zelkora sealed v1 mac key";
constexpr std::string_view kInfoRc4Chunk = "Zelkora sealed v1 rc4 chunk";
constexpr std::string_view kInfoCipherKeyV2 = "Zelkora sealed v2 cipher key";
constexpr std::string_view kInfoMacKeyV2 = "Zelkora sealed v2 mac key";
constexpr std::string_view kInfoSegmentV2 = "Zelkora sealed v2 segment";
// Version 2's context: the version, cipher id, mode and key-derivation bytes
// and the key length, everything a reader acts on, fed into every key's info.
constexpr std::size_t kContextBytes = 6;
// Progress counts 8192-byte steps, like the classic format's.
constexpr std::uint64_t kProgressStepBytes = crypto::Cipher::kStreamChunk;
constexpr std::uint64_t kStepsPerChunk = kSealedChunkBytes / kProgressStepBytes;

std::mutex fixedSaltsMutex;
std::string fixedBatchSalt;
std::string fixedFileSalt;
std::atomic<int> writeVersion{kSealedVersion};

void drawRandom(std::uint8_t* out, std::size_t size, const std::string& fixed)
{
    if (!fixed.empty()) {
        std::memset(out, 0, size);
        std::memcpy(out, fixed.data(), std::min(size, fixed.size()));
        return;
    }
    QRandomGenerator* rng = QRandomGenerator::system();
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<std::uint8_t>(rng->generate() & 0xFF);
}

void drawBatchSalt(std::uint8_t* out)
{
    std::lock_guard lock(fixedSaltsMutex);
    drawRandom(out, kBatchSaltBytes, fixedBatchSalt);
}

void drawFileSalt(std::uint8_t* out)
{
    std::lock_guard lock(fixedSaltsMutex);
    drawRandom(out, kFileSaltBytes, fixedFileSalt);
}

void put32be(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

std::uint32_t get32be(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void put64be(std::uint8_t* p, std::uint64_t v)
{
    for (int i = 7; i >= 0; --i, v >>= 8)
        p[i] = static_cast<std::uint8_t>(v);
}

std::span<const std::uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string toUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Version 2 hashes the password in Unicode NFC: a composed and a decomposed
// letter are one password.
std::string toUtf8Nfc(std::u16string_view text)
{
    QString q = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    QString nfc = q.normalized(QString::NormalizationForm_C);
    const std::string out = toUtf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(nfc.constData()), static_cast<std::size_t>(nfc.size())));
    wipeMemory(q.data(), static_cast<std::size_t>(q.size()) * sizeof(QChar));
    wipeMemory(nfc.data(), static_cast<std::size_t>(nfc.size()) * sizeof(QChar));
    return out;
}

// RFC 9106, 3.1: at least 8 KiB per lane; anything below is no file this program wrote.
bool wellFormed(const KdfParams& p)
{
    return p.lanes >= 1 && p.passes >= 1 && p.memoryKiB >= 8 * p.lanes;
}

bool affordable(const KdfParams& p)
{
    return p.lanes <= kMaxKdfLanes && p.memoryKiB <= kMaxKdfMemoryKiB &&
           std::uint64_t{p.memoryKiB} * p.passes <= kMaxKdfMemoryPasses;
}

bool withinLimits(const KdfParams& p)
{
    return wellFormed(p) && affordable(p);
}

QString mib(std::uint64_t kib)
{
    return kib % 1024 == 0 ? QStringLiteral("%1 MiB").arg(kib / 1024) : QStringLiteral("%1 KiB").arg(kib);
}

[[noreturn]] void refuseCost(const KdfParams& p)
{
    throw SealedRefusal(Reason(ReasonCode::SealedKdfTooCostly,
                               {mib(p.memoryKiB), QString::number(p.passes), QString::number(p.lanes),
                                mib(kMaxKdfMemoryKiB), mib(kMaxKdfMemoryPasses), QString::number(kMaxKdfLanes)}));
}

const crypto::CipherInfo* cipherWithId(int id)
{
    for (const auto& c : crypto::catalogue::ciphers())
        if (c.id == id)
            return &c;
    return nullptr;
}

// The keys of one file.
class FileKeys {
  public:
    FileKeys(const crypto::CipherInfo& cipher, const std::uint8_t* master, const std::uint8_t* header,
             std::size_t headerBytes)
        : cipherInfo_(cipher), version_(header[8]), headerBytes_(headerBytes), keyBytes_(sealedKeyBits(cipher) / 8)
    {
        std::memcpy(header_, header, headerBytes);
        std::uint8_t prk[32];
        crypto::hkdfExtract(std::span<const std::uint8_t>(header + 40, kFileSaltBytes),
                            std::span<const std::uint8_t>(master, kMasterKeyBytes), prk);
        const std::span<const std::uint8_t> prkBytes(prk, 32);
        if (version_ == 1) {
            crypto::hkdfExpand(prkBytes, bytesOf(kInfoCipherKey), std::span<std::uint8_t>(cipherKey_, keyBytes_));
            crypto::hkdfExpand(prkBytes, bytesOf(kInfoMacKey), macKey_);
        } else {
            // The cipher key of version 2 keys the segments: 32 bytes whatever the cipher.
            crypto::hkdfExpand(prkBytes, withContext(kInfoCipherKeyV2), cipherKey_);
            crypto::hkdfExpand(prkBytes, withContext(kInfoMacKeyV2), macKey_);
        }
        wipeMemory(prk, sizeof prk);
    }
    FileKeys(const FileKeys&) = delete;
    FileKeys& operator=(const FileKeys&) = delete;
    ~FileKeys()
    {
        wipeMemory(cipherKey_, sizeof cipherKey_);
        wipeMemory(macKey_, sizeof macKey_);
    }

  private:
    friend class Lane;
    // label || version, cipher id, mode, key derivation (header bytes 8 to 11) || key length (bytes 72, 73).
    std::vector<std::uint8_t> withContext(std::string_view label) const
    {
        std::vector<std::uint8_t> info(label.begin(), label.end());
        info.insert(info.end(), header_ + 8, header_ + 12);
        info.insert(info.end(), header_ + 72, header_ + 74);
        static_assert(kContextBytes == 6);
        return info;
    }

    const crypto::CipherInfo& cipherInfo_;
    int version_;
    std::size_t headerBytes_;
    std::size_t keyBytes_;
    std::uint8_t header_[kSealedMaxHeaderBytes] = {};
    std::uint8_t cipherKey_[32] = {};
    std::uint8_t macKey_[32] = {};
};

// The cipher and MAC state of one thread working on a file's chunks. A
// chunk's transform and tag depend on its index alone, so chunks may be
// handled in any order and on any lane.
class Lane {
  public:
    explicit Lane(const FileKeys& keys) : keys_(keys)
    {
        mac_.setKey(keys.macKey_);
        cipher_ = keys.cipherInfo_.create();
        if (!cipher_)
            throw JobError(ReasonCode::NoImplementation,
                           {QString::fromUtf8(keys.cipherInfo_.algorithm.data(),
                                              static_cast<qsizetype>(keys.cipherInfo_.algorithm.size()))});
        if (keys.cipherInfo_.blockSize == 0)
            rc4Room_.resize(kRc4DropBytes + kSealedChunkBytes);
        else if (keys.version_ == 1)
            keyBlockCipher(keys.cipherKey_);
    }
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;
    ~Lane()
    {
        cipher_->burn();
        wipeMemory(rc4Room_.data(), rc4Room_.size());
    }

    void headerTag(std::uint8_t* tag)
    {
        mac_.update(keys_.header_, keys_.headerBytes_);
        mac_.finalize(tag);
    }

    void chunkTag(std::uint64_t index, bool last, const std::uint8_t* data, std::size_t size, std::uint8_t* tag)
    {
        std::uint8_t position[9];
        put64be(position, index);
        position[8] = last ? 1 : 0;
        mac_.update(keys_.header_, keys_.headerBytes_);
        mac_.update(position, sizeof position);
        mac_.update(data, size);
        mac_.finalize(tag);
    }

    // The tags of chunks index and index + 1, both `size` bytes, the first not
    // the last of its file: one pass of the two side by side.
    void chunkTagPair(std::uint64_t index, bool secondLast, const std::uint8_t* first, const std::uint8_t* second,
                      std::size_t size, std::uint8_t* firstTag, std::uint8_t* secondTag)
    {
        std::uint8_t positions[2][9];
        put64be(positions[0], index);
        positions[0][8] = 0;
        put64be(positions[1], index + 1);
        positions[1][8] = secondLast ? 1 : 0;
        const std::span<const std::uint8_t> header(keys_.header_, keys_.headerBytes_);
        const std::span<const std::uint8_t> a[] = {header, positions[0], {first, size}};
        const std::span<const std::uint8_t> b[] = {header, positions[1], {second, size}};
        mac_.tagPair(a, b, firstTag, secondTag);
    }

    // Chunk `index` in place.
    void transform(std::uint64_t index, std::uint8_t* data, std::size_t size)
    {
        const int blockBits = keys_.cipherInfo_.blockSize;
        if (blockBits > 0) {
            if (keys_.version_ != 1 && index / kSealedSegmentChunks != segment_) {
                // Version 2: segment s = i / 16 has the key HKDF-Expand(cipher key, label || s, key length).
                segment_ = index / kSealedSegmentChunks;
                std::uint8_t info[kInfoSegmentV2.size() + 8];
                std::memcpy(info, kInfoSegmentV2.data(), kInfoSegmentV2.size());
                put64be(info + kInfoSegmentV2.size(), segment_);
                std::uint8_t segmentKey[32];
                crypto::hkdfExpand(std::span<const std::uint8_t>(keys_.cipherKey_, 32), info,
                                   std::span<std::uint8_t>(segmentKey, keys_.keyBytes_));
                keyBlockCipher(segmentKey);
                wipeMemory(segmentKey, sizeof segmentKey);
            }
            // CTR over the whole body: chunk i starts at counter i * 65536 / block bytes.
            const std::size_t n = static_cast<std::size_t>(blockBits) / 8;
            std::uint8_t counter[16] = {};
            put64be(counter + n - 8, index * (kSealedChunkBytes / n));
            auto& block = static_cast<crypto::BlockCipher&>(*cipher_);
            block.setIV(counter);
            block.encrypt(data, data, size);
            return;
        }
        std::uint8_t info[kInfoRc4Chunk.size() + 8];
        std::memcpy(info, kInfoRc4Chunk.data(), kInfoRc4Chunk.size());
        put64be(info + kInfoRc4Chunk.size(), index);
        std::uint8_t chunkKey[32];
        crypto::hkdfExpand(std::span<const std::uint8_t>(keys_.cipherKey_, keys_.keyBytes_), info, chunkKey);
        cipher_->init(chunkKey, 256);
        wipeMemory(chunkKey, sizeof chunkKey);
        // One call from a fresh key is standard RC4: drop the first 1536 bytes of its stream.
        std::uint8_t* room = rc4Room_.data();
        std::memset(room, 0, kRc4DropBytes);
        std::memcpy(room + kRc4DropBytes, data, size);
        cipher_->encrypt(room, room, kRc4DropBytes + size);
        std::memcpy(data, room + kRc4DropBytes, size);
    }

  private:
    void keyBlockCipher(const std::uint8_t* key)
    {
        const std::uint8_t zeroCounter[16] = {};
        cipher_->init(key, sealedKeyBits(keys_.cipherInfo_), zeroCounter);
        dynamic_cast<crypto::BlockCipher&>(*cipher_).setCipherMode(crypto::CipherMode::CTR);
    }

    const FileKeys& keys_;
    crypto::HmacSha256 mac_;
    std::unique_ptr<crypto::Cipher> cipher_;
    std::vector<std::uint8_t> rc4Room_;
    std::uint64_t segment_ = ~std::uint64_t{0}; // version 2: the segment the cipher is keyed for
};

// Chunks are handled in groups: one read, one write and one hand-over to the
// helper thread per group.
constexpr std::size_t kGroupChunks = 16;

// A group of records (chunk, then its tag), wiped when done. Its chunks are
// shared out between the threads through `next`.
struct Group {
    explicit Group(std::size_t chunks) : capacity(chunks) {}
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;
    ~Group() { wipeMemory(bytes.data(), bytes.size()); }
    // Room is taken when first needed: a small file needs one group only.
    void begin(std::uint64_t index)
    {
        bytes.resize(capacity * kSealedRecordBytes);
        count = 0;
        firstIndex = index;
        endsFile = false;
        cut = false;
    }
    std::uint8_t* record(std::size_t j) { return bytes.data() + j * kSealedRecordBytes; }
    // Records are contiguous: every chunk before the last of a file is full.
    std::size_t recordBytes() const
    {
        return count * kSealedTagBytes + std::accumulate(sizes, sizes + count, std::size_t{0});
    }
    bool lastOfFile(std::size_t j) const { return endsFile && j + 1 == count; }
    // Hands out the group's chunks, each once, to whichever thread asks, two
    // at a time (their tags are computed side by side): job(j, n) takes
    // chunks j to j + n - 1, n being 2, or 1 for an odd one at the end.
    template <class Job> void share(Job job)
    {
        for (std::size_t j = next.fetch_add(2); j < count; j = next.fetch_add(2))
            job(j, std::min<std::size_t>(2, count - j));
    }
    // The tags of chunks j to j + n - 1 into tags: two of equal size side by side.
    void tagChunks(Lane& lane, std::size_t j, std::size_t n, std::uint8_t (*tags)[kSealedTagBytes])
    {
        if (n == 2 && sizes[j] == sizes[j + 1]) {
            lane.chunkTagPair(firstIndex + j, lastOfFile(j + 1), record(j), record(j + 1), sizes[j], tags[0], tags[1]);
            return;
        }
        for (std::size_t i = 0; i < n; ++i)
            lane.chunkTag(firstIndex + j + i, lastOfFile(j + i), record(j + i), sizes[j + i], tags[i]);
    }

    std::vector<std::uint8_t> bytes;
    std::size_t capacity;
    std::size_t sizes[kGroupChunks] = {};
    bool good[kGroupChunks] = {};
    std::size_t count = 0;
    std::uint64_t firstIndex = 0;
    bool endsFile = false;
    bool cut = false; // decryption: a record too short to hold a tag
    std::atomic<std::size_t> next{0};
};

// One helper thread running one task at a time, beside the caller's thread.
// wait() rethrows what a task threw.
class Helper {
  public:
    Helper() : thread_([this] { loop(); }) {}
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;
    ~Helper()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    void start(std::function<void()> task)
    {
        {
            std::lock_guard lock(mutex_);
            task_ = std::move(task);
        }
        changed_.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !task_ && !running_; });
        if (error_)
            std::rethrow_exception(std::exchange(error_, nullptr));
    }

  private:
    void loop()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return task_ || stop_; });
                if (!task_)
                    return;
                task = std::move(task_);
                task_ = nullptr;
                running_ = true;
            }
            std::exception_ptr error;
            try {
                task();
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard lock(mutex_);
                running_ = false;
                if (error && !error_)
                    error_ = error;
            }
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> task_;
    bool running_ = false;
    bool stop_ = false;
    std::exception_ptr error_;
    std::thread thread_;
};

// Chunks a group holds: a small file needs room for its own chunks only (a
// full group is a megabyte to clear and to wipe, per file). A file that
// turns out longer than its hint takes more, smaller groups.
std::size_t groupChunksFor(std::uint64_t sizeHint)
{
    if (sizeHint == 0 || sizeHint >= kGroupChunks * kSealedChunkBytes)
        return kGroupChunks;
    return static_cast<std::size_t>(sizeHint / kSealedChunkBytes) + 1;
}

// Small files stay on the caller's thread.
bool worthAHelper(std::uint64_t sizeHint)
{
    return sizeHint == 0 || sizeHint > kGroupChunks * kSealedChunkBytes;
}

// The caller's thread reads and writes groups; the chunks of a group are
// worked on by the helper (when there is one) from the moment the group is
// read, and by the caller's thread once its I/O for the group is done.
class Workers {
  public:
    Workers(const FileKeys& keys, std::uint64_t sizeHint) : main_(keys)
    {
        if (worthAHelper(sizeHint)) {
            helperLane_.emplace(keys);
            helper_.emplace();
        }
    }
    Lane& mainLane() { return main_; }
    // Starts `job(lane, j)` on the chunks of g on the helper.
    template <class Job> void start(Group& g, Job job)
    {
        g.next = 0;
        if (helper_)
            helper_->start(
                [this, &g, job] { g.share([&](std::size_t j, std::size_t n) { job(*helperLane_, j, n); }); });
    }
    // The caller's share, then waits until every chunk of g is done.
    template <class Job> void finish(Group& g, Job job)
    {
        g.share([&](std::size_t j, std::size_t n) { job(main_, j, n); });
        if (helper_)
            helper_->wait();
    }

  private:
    Lane main_;
    std::optional<Lane> helperLane_;
    std::optional<Helper> helper_; // declared last: stopped before the lanes go
};

void step(crypto::StreamProgress* progress, std::uint64_t& position)
{
    if (progress) {
        position += kStepsPerChunk;
        progress->setPosition(position);
    }
}

void beforeChunk(crypto::StreamProgress* progress)
{
    if (progress && !progress->beforeChunk())
        throw crypto::CancelledError();
}

#ifdef __linux__
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Argon2id's memory in 2 MiB pages where the kernel offers them (madvise):
// a few hundred page faults instead of tens of thousands, a third of the time
// of a derivation. The block is aligned to 2 MiB so all of it can be huge.
// libargon2 wipes the memory before it hands it back.
int allocateArgonMemory(std::uint8_t** memory, std::size_t bytes)
{
    const std::size_t mapped = bytes + kHugePage;
    void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return ARGON2_MEMORY_ALLOCATION_ERROR;
    auto* start = static_cast<std::uint8_t*>(p);
    const std::size_t head = (kHugePage - reinterpret_cast<std::uintptr_t>(start) % kHugePage) % kHugePage;
    if (head > 0)
        munmap(start, head);
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t used = (bytes + page - 1) / page * page;
    if (const std::size_t tail = mapped - head - used; tail > 0 && tail < mapped)
        munmap(start + head + used, tail);
    madvise(start + head, bytes, MADV_HUGEPAGE);
    *memory = start + head;
    return ARGON2_OK;
}

void freeArgonMemory(std::uint8_t* memory, std::size_t bytes)
{
    munmap(memory, bytes);
}
#endif

} // namespace

std::size_t PrefixedSource::read(void* buffer, std::size_t size)
{
    if (!prefix_.empty()) {
        const std::size_t n = std::min(size, prefix_.size());
        std::memcpy(buffer, prefix_.data(), n);
        prefix_ = prefix_.subspan(n);
        return n;
    }
    return in_.read(buffer, size);
}

bool startsWithSealedMagic(const void* data, std::size_t size)
{
    return size >= kSealedMagic.size() && std::memcmp(data, kSealedMagic.data(), kSealedMagic.size()) == 0;
}

bool nearSealedMagic(const void* data, std::size_t size)
{
    if (size < kSealedMagic.size())
        return false;
    const auto* p = static_cast<const std::uint8_t*>(data);
    int bits = 0;
    int bytes = 0;
    for (std::size_t i = 0; i < kSealedMagic.size(); ++i) {
        const unsigned diff = p[i] ^ kSealedMagic[i];
        bits += std::popcount(diff);
        bytes += diff != 0 ? 1 : 0;
    }
    return bits <= 4 || bytes <= 2;
}

Reason sealedWriteRefusal(const crypto::CipherInfo& cipher)
{
    const QString name = QString::fromUtf8(cipher.algorithm.data(), static_cast<qsizetype>(cipher.algorithm.size()));
    if (cipher.blockSize == 0)
        return {ReasonCode::SealedBiasedKeystream, {name}};
    // DES's 64 key bits hold 8 parity bits.
    if (cipher.maxKeySize <= 64)
        return {ReasonCode::SealedShortKey,
                {name, cipher.slug == "des" ? QStringLiteral("56") : QString::number(cipher.maxKeySize)}};
    return {};
}

void argon2id(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt, const KdfParams& params,
              std::span<std::uint8_t> out, std::span<const std::uint8_t> secret,
              std::span<const std::uint8_t> associatedData)
{
    argon2_context context{};
    // libargon2 takes non-const pointers but does not write through them without the clear flags.
    context.out = out.data();
    context.outlen = static_cast<std::uint32_t>(out.size());
    context.pwd = const_cast<std::uint8_t*>(password.data());
    context.pwdlen = static_cast<std::uint32_t>(password.size());
    context.salt = const_cast<std::uint8_t*>(salt.data());
    context.saltlen = static_cast<std::uint32_t>(salt.size());
    context.secret = const_cast<std::uint8_t*>(secret.data());
    context.secretlen = static_cast<std::uint32_t>(secret.size());
    context.ad = const_cast<std::uint8_t*>(associatedData.data());
    context.adlen = static_cast<std::uint32_t>(associatedData.size());
    context.t_cost = params.passes;
    context.m_cost = params.memoryKiB;
    context.lanes = params.lanes;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    context.threads = std::min(params.lanes, cores);
    context.version = ARGON2_VERSION_13;
    context.flags = ARGON2_DEFAULT_FLAGS;
#ifdef __linux__
    context.allocate_cbk = allocateArgonMemory;
    context.free_cbk = freeArgonMemory;
#endif
    const int rc = argon2_ctx(&context, Argon2_id);
    if (rc == ARGON2_MEMORY_ALLOCATION_ERROR)
        throw JobError(ReasonCode::SealedKdfOutOfMemory, {QString::number(params.memoryKiB / 1024)});
    if (rc != ARGON2_OK)
        throw JobError(ReasonCode::SealedKdfFailed, {QString::fromUtf8(argon2_error_message(rc))});
}

SealedKeyring::SealedKeyring(std::u16string_view password, KdfParams params)
    : password_(toUtf8(password)), passwordNfc_(toUtf8Nfc(password)), params_(params)
{
    if (!withinLimits(params_))
        throw JobError(ReasonCode::SealedKdfSettings);
}

SealedKeyring::~SealedKeyring()
{
    wipeMemory(password_.data(), password_.capacity());
    wipeMemory(passwordNfc_.data(), passwordNfc_.capacity());
    for (Entry& e : cache_)
        wipeMemory(e.key.data(), e.key.size());
}

const std::uint8_t* SealedKeyring::encryptionMaster(std::array<std::uint8_t, kBatchSaltBytes>& batchSalt)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!haveBatchSalt_) {
        drawBatchSalt(batchSalt_.data());
        haveBatchSalt_ = true;
    }
    batchSalt = batchSalt_;
    return masterForLocked(batchSalt_.data(), params_, writeVersion.load());
}

const std::uint8_t* SealedKeyring::masterFor(const std::uint8_t* batchSalt, const KdfParams& params, int version)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return masterForLocked(batchSalt, params, version);
}

const std::uint8_t* SealedKeyring::masterForLocked(const std::uint8_t* batchSalt, const KdfParams& params, int version)
{
    for (const Entry& e : cache_)
        if (e.params == params && e.version == version && std::memcmp(e.salt.data(), batchSalt, kBatchSaltBytes) == 0)
            return e.key.data();
    if (!wellFormed(params))
        throw SealedError();
    if (!affordable(params))
        refuseCost(params);
    Entry entry{};
    std::memcpy(entry.salt.data(), batchSalt, kBatchSaltBytes);
    entry.params = params;
    entry.version = version;
    argon2id(bytesOf(version == 1 ? password_ : passwordNfc_), entry.salt, params, entry.key);
    ++derivations_;
    cache_.push_back(entry);
    wipeMemory(entry.key.data(), entry.key.size());
    return cache_.back().key.data();
}

std::uint32_t sealedKeyBits(const crypto::CipherInfo& cipher)
{
    return static_cast<std::uint32_t>(std::min(cipher.maxKeySize, 256));
}

std::size_t sealedHeaderBytes(std::uint8_t version)
{
    return version == 1 ? kSealedHeaderBytesV1 : version == 2 ? kSealedHeaderBytesV2 : 0;
}

SealedHeader parseSealedHeader(const std::uint8_t* h, std::size_t size)
{
    // The checks go from what a reader needs first to what it needs last, so
    // that a newer file is named as such whatever else its header holds.
    if (size < 9 || !startsWithSealedMagic(h, size) || h[8] == 0)
        throw SealedError();
    if (h[8] > kSealedVersion)
        throw SealedRefusal(Reason(ReasonCode::SealedNewerVersion, {QString::number(h[8])}));
    SealedHeader header;
    header.version = h[8];
    header.headerBytes = sealedHeaderBytes(h[8]);
    if (size < header.headerBytes)
        throw SealedError();
    header.cipher = cipherWithId(h[9]);
    if (!header.cipher)
        throw SealedRefusal(Reason(ReasonCode::SealedUnknownCipher, {QString::number(h[9])}));
    const bool v1 = header.version == 1;
    if (!v1 && !sealedWriteRefusal(*header.cipher).isEmpty())
        throw SealedError(); // no version 2 file names these ciphers
    if (h[10] != (header.cipher->blockSize > 0 ? kModeCtr : kModeRc4Chunks) || h[11] != kKdfArgon2id13)
        throw SealedError();
    if (!v1 && (std::uint32_t{h[72]} << 8 | h[73]) != sealedKeyBits(*header.cipher))
        throw SealedError();
    header.kdf = KdfParams{get32be(h + 12), get32be(h + 16), get32be(h + 20)};
    if (!wellFormed(header.kdf))
        throw SealedError();
    if (!affordable(header.kdf))
        refuseCost(header.kdf);
    std::memcpy(header.batchSalt.data(), h + 24, kBatchSaltBytes);
    std::memcpy(header.fileSalt.data(), h + 40, kFileSaltBytes);
    return header;
}

namespace {

// The header and its tag; prefix holds bytes already taken from in.
SealedHeader readPreamble(crypto::ByteSource& in, std::uint8_t* preamble)
{
    const std::size_t first = readFull(in, preamble, 9);
    if (first < 9 || !startsWithSealedMagic(preamble, first))
        throw SealedError();
    const std::size_t headerBytes = sealedHeaderBytes(preamble[8]);
    if (headerBytes == 0)
        return parseSealedHeader(preamble, first); // throws: unknown version
    const std::size_t rest = headerBytes + kSealedTagBytes - first;
    if (readFull(in, preamble + first, rest) < rest)
        throw SealedError();
    return parseSealedHeader(preamble, headerBytes);
}

} // namespace

SealedFileFacts inspectSealed(crypto::ByteSource& in, std::uint64_t fileSize)
{
    std::uint8_t preamble[kSealedMaxHeaderBytes + kSealedTagBytes];
    SealedFileFacts facts;
    facts.header = readPreamble(in, preamble);
    // Every record but the last is full; the last holds at least its tag.
    const std::uint64_t preambleBytes = facts.header.headerBytes + kSealedTagBytes;
    const std::uint64_t body = fileSize - preambleBytes;
    if (fileSize < preambleBytes || body % kSealedRecordBytes < kSealedTagBytes)
        throw SealedError();
    facts.plaintextBytes = body - (body / kSealedRecordBytes + 1) * kSealedTagBytes;
    return facts;
}

std::uint64_t encryptSealed(const crypto::CipherInfo& cipher, SealedKeyring& keys, crypto::ByteSource& in,
                            crypto::ByteSink& out, std::uint64_t sizeHint, crypto::StreamProgress* progress)
{
    if (cipher.id < 0 || cipher.id > 255)
        throw JobError(ReasonCode::SealedCipherNotNameable);
    const auto version = static_cast<std::uint8_t>(writeVersion.load());
    if (Reason why = sealedWriteRefusal(cipher); version != 1 && !why.isEmpty())
        throw JobError(std::move(why));
    const std::size_t headerBytes = sealedHeaderBytes(version);
    std::uint8_t preamble[kSealedMaxHeaderBytes + kSealedTagBytes] = {};
    std::uint8_t* h = preamble;
    std::memcpy(h, kSealedMagic.data(), kSealedMagic.size());
    h[8] = version;
    h[9] = static_cast<std::uint8_t>(cipher.id);
    h[10] = cipher.blockSize > 0 ? kModeCtr : kModeRc4Chunks;
    h[11] = kKdfArgon2id13;
    put32be(h + 12, keys.params().memoryKiB);
    put32be(h + 16, keys.params().passes);
    put32be(h + 20, keys.params().lanes);
    std::array<std::uint8_t, kBatchSaltBytes> batchSalt{};
    const std::uint8_t* master = keys.encryptionMaster(batchSalt);
    std::memcpy(h + 24, batchSalt.data(), kBatchSaltBytes);
    drawFileSalt(h + 40);
    if (version != 1) {
        h[72] = static_cast<std::uint8_t>(sealedKeyBits(cipher) >> 8);
        h[73] = static_cast<std::uint8_t>(sealedKeyBits(cipher));
    }

    FileKeys fileKeys(cipher, master, h, headerBytes);
    // The groups outlive the workers: a helper may still be busy with one when an error unwinds.
    const std::size_t chunks = groupChunksFor(sizeHint);
    Group groups[2]{Group(chunks), Group(chunks)};
    Workers workers(fileKeys, sizeHint);
    workers.mainLane().headerTag(preamble + headerBytes);
    if (progress) {
        progress->setPosition(0);
        progress->setMax(sizeHint / kProgressStepBytes);
    }
    out.write(preamble, headerBytes + kSealedTagBytes);

    std::uint64_t index = 0;
    std::uint64_t total = 0;
    std::uint64_t position = 0;
    auto read = [&](Group& g) {
        g.begin(index);
        while (g.count < g.capacity && !g.endsFile) {
            beforeChunk(progress);
            const std::size_t n = readFull(in, g.record(g.count), kSealedChunkBytes);
            // Every chunk but the last is full; the last is shorter (empty when the
            // source is a whole number of chunks), so a reader knows it without a length field.
            g.endsFile = n < kSealedChunkBytes;
            g.sizes[g.count++] = n;
            total += n;
        }
        index += g.count;
    };
    Group* current = &groups[0];
    Group* next = &groups[1];
    auto sealer = [](Group& g) {
        return [&g](Lane& lane, std::size_t j, std::size_t n) {
            for (std::size_t i = j; i < j + n; ++i)
                lane.transform(g.firstIndex + i, g.record(i), g.sizes[i]);
            std::uint8_t tags[2][kSealedTagBytes];
            g.tagChunks(lane, j, n, tags);
            for (std::size_t i = 0; i < n; ++i)
                std::memcpy(g.record(j + i) + g.sizes[j + i], tags[i], kSealedTagBytes);
        };
    };
    read(*current);
    workers.start(*current, sealer(*current));
    workers.finish(*current, sealer(*current));
    for (;;) {
        const bool more = !current->endsFile;
        if (more) {
            read(*next);
            workers.start(*next, sealer(*next));
        }
        out.write(current->record(0), current->recordBytes());
        for (std::size_t j = 0; j < current->count; ++j)
            step(progress, position);
        if (!more)
            return total;
        workers.finish(*next, sealer(*next));
        std::swap(current, next);
    }
}

std::uint64_t decryptSealed(SealedKeyring& keys, crypto::ByteSource& rawIn, crypto::ByteSink& out,
                            std::uint64_t sizeHint, crypto::StreamProgress* progress,
                            std::span<const std::uint8_t> prefix, SealedHeader* headerOut)
{
    PrefixedSource in(prefix, rawIn);
    std::uint8_t preamble[kSealedMaxHeaderBytes + kSealedTagBytes];
    const SealedHeader header = readPreamble(in, preamble);
    if (headerOut)
        *headerOut = header;
    const std::uint8_t* master = keys.masterFor(header.batchSalt.data(), header.kdf, header.version);
    FileKeys fileKeys(*header.cipher, master, preamble, header.headerBytes);
    // The groups outlive the workers: a helper may still be busy with one when an error unwinds.
    const std::size_t chunks = groupChunksFor(sizeHint);
    Group groups[2]{Group(chunks), Group(chunks)};
    Workers workers(fileKeys, sizeHint);
    std::uint8_t tag[kSealedTagBytes];
    workers.mainLane().headerTag(tag);
    if (!crypto::equalTags(tag, preamble + header.headerBytes, kSealedTagBytes))
        throw SealedError();
    if (progress) {
        progress->setPosition(0);
        progress->setMax(sizeHint / kProgressStepBytes);
    }

    // Each chunk is decrypted in place once its tag matched; only chunks whose
    // tags matched, and all chunks before them, are written.
    std::uint64_t index = 0;
    std::uint64_t total = 0;
    std::uint64_t position = 0;
    auto read = [&](Group& g) {
        g.begin(index);
        while (g.count < g.capacity && !g.endsFile) {
            beforeChunk(progress);
            const std::size_t n = readFull(in, g.record(g.count), kSealedRecordBytes);
            if (n < kSealedTagBytes) {
                g.cut = true;
                break;
            }
            g.sizes[g.count++] = n - kSealedTagBytes;
            g.endsFile = n < kSealedRecordBytes;
        }
        index += g.count;
    };
    auto opener = [](Group& g) {
        return [&g](Lane& lane, std::size_t j, std::size_t n) {
            std::uint8_t expected[2][kSealedTagBytes];
            g.tagChunks(lane, j, n, expected);
            for (std::size_t i = j; i < j + n; ++i) {
                std::uint8_t* chunk = g.record(i);
                g.good[i] = crypto::equalTags(expected[i - j], chunk + g.sizes[i], kSealedTagBytes);
                if (g.good[i])
                    lane.transform(g.firstIndex + i, chunk, g.sizes[i]);
            }
        };
    };
    auto allGood = [](const Group& g) { return !g.cut && std::all_of(g.good, g.good + g.count, std::identity{}); };
    Group* current = &groups[0];
    Group* next = &groups[1];
    read(*current);
    workers.start(*current, opener(*current));
    workers.finish(*current, opener(*current));
    for (;;) {
        const bool more = !current->endsFile && allGood(*current);
        if (more) {
            read(*next);
            workers.start(*next, opener(*next));
        }
        for (std::size_t j = 0; j < current->count && current->good[j]; ++j) {
            if (current->sizes[j] > 0)
                out.write(current->record(j), current->sizes[j]);
            total += current->sizes[j];
            step(progress, position);
        }
        if (!allGood(*current))
            throw SealedError();
        if (current->endsFile)
            return total;
        workers.finish(*next, opener(*next));
        std::swap(current, next);
    }
}

namespace testing {
void setFixedSealedSalts(std::string batchSalt, std::string fileSalt)
{
    std::lock_guard lock(fixedSaltsMutex);
    fixedBatchSalt = std::move(batchSalt);
    fixedFileSalt = std::move(fileSalt);
}

void setSealedWriteVersion(int version)
{
    writeVersion = version;
}
} // namespace testing

} // namespace zelkora::core
