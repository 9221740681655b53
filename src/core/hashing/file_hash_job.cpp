#include "zelkora/core/hashing/file_hash_job.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "zelkora/core/files/file_selection.h"
#include "zelkora/core/hashing/digest_text.h"
#include "zelkora/crypto/errors.h"
#include "zelkora/crypto/hash.h"
#include "zelkora/crypto/stream.h"

namespace zelkora::core {
namespace {

// The ring the reader fills and the hashes drain. Large slots keep the
// hand-overs rare; enough of them let fast hashes run ahead of slow ones so
// that no worker waits while another hash still has work.
constexpr std::size_t kSlotBytes = 16 * FileHashJob::kPieceBytes; // 256 KiB
constexpr std::size_t kSlots = 32;
constexpr auto kPollInterval = std::chrono::milliseconds(40);

static_assert(kSlotBytes % FileHashJob::kPieceBytes == 0);

struct Slot {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t bytes = 0;
    bool last = false;       // holds the end of the source
    std::size_t pending = 0; // hashes that have still to consume it
};

// One hash and how far it has got.
struct Lane {
    crypto::Hash* hash = nullptr;
    std::uint64_t next = 0;  // sequence number of the next slot to consume
    std::uint64_t bytes = 0; // bytes consumed
    bool busy = false;       // a worker is feeding it
    bool done = false;
};

// Feeds one slot as pieces: whole 16384-byte pieces, then, in the last slot,
// the short (possibly empty) final piece.
void feed(crypto::Hash& hash, const Slot& slot)
{
    std::size_t offset = 0;
    while (slot.bytes - offset >= FileHashJob::kPieceBytes) {
        hash.update(slot.data.get() + offset, FileHashJob::kPieceBytes);
        offset += FileHashJob::kPieceBytes;
    }
    if (slot.last)
        hash.update(slot.data.get() + offset, slot.bytes - offset);
}

class Pipeline {
  public:
    Pipeline(const std::vector<crypto::Hash*>& hashes, unsigned threads) : slots_(kSlots)
    {
        for (crypto::Hash* h : hashes)
            lanes_.push_back(Lane{h});
        for (Slot& s : slots_)
            s.data = std::make_unique_for_overwrite<std::uint8_t[]>(kSlotBytes); // pages only touched when used
        for (unsigned i = 0; i < threads; ++i)
            workers_.emplace_back([this] { work(); });
    }

    ~Pipeline()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        workCv_.notify_all();
        for (std::thread& t : workers_)
            t.join();
    }

    void read(crypto::ByteSource& source, std::uint64_t size, const JobCallbacks& callbacks)
    {
        Poller poll{callbacks, size, [this] { return consumed(); }};
        for (bool last = false; !last;) {
            Slot& slot = freeSlot(poll);
            last = fill(source, slot);
            publish(slot, last);
            poll(false);
        }
        waitForLanes(poll);
        if (callbacks.progress)
            callbacks.progress(consumed(), size);
    }

  private:
    // Cancelling and progress, asked at most every kPollInterval.
    struct Poller {
        const JobCallbacks& callbacks;
        std::uint64_t size;
        std::function<std::uint64_t()> consumed;
        std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();

        void operator()(bool force)
        {
            const auto now = std::chrono::steady_clock::now();
            if (!force && now - last < kPollInterval)
                return;
            last = now;
            if (callbacks.cancelled && callbacks.cancelled())
                throw crypto::CancelledError();
            if (callbacks.progress)
                callbacks.progress(consumed(), size);
        }
    };

    // The next slot of the ring, once every hash has consumed it.
    Slot& freeSlot(Poller& poll)
    {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                Slot& slot = slots_[produced_ % kSlots];
                spaceCv_.wait_for(lock, kPollInterval, [&] { return slot.pending == 0 || stop_; });
                rethrowWorkerError();
                if (slot.pending == 0)
                    return slot;
            }
            poll(false);
        }
    }

    // Fills a slot from the source; true when the source has ended.
    static bool fill(crypto::ByteSource& source, Slot& slot)
    {
        std::size_t filled = 0;
        bool last = false;
        while (filled < kSlotBytes) {
            const std::size_t r = source.read(slot.data.get() + filled, kSlotBytes - filled);
            if (r == 0) {
                last = true;
                break;
            }
            filled += r;
        }
        slot.bytes = filled;
        return last;
    }

    // Hands a filled slot to the hashes.
    void publish(Slot& slot, bool last)
    {
        {
            std::lock_guard lock(mutex_);
            slot.last = last;
            slot.pending = lanes_.size();
            ++produced_;
        }
        workCv_.notify_all();
    }

    // Waits until every hash has consumed the end of the source.
    void waitForLanes(Poller& poll)
    {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                spaceCv_.wait_for(lock, kPollInterval, [&] { return lanesDone_ == lanes_.size() || stop_; });
                rethrowWorkerError();
                if (lanesDone_ == lanes_.size())
                    return;
            }
            poll(false);
        }
    }

    void work()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (stop_ || lanesDone_ == lanes_.size())
                return;
            // The hash that is furthest behind goes first: it is the one that
            // would hold the ring up.
            Lane* lane = nullptr;
            for (Lane& l : lanes_)
                if (!l.busy && !l.done && l.next < produced_ && (lane == nullptr || l.next < lane->next))
                    lane = &l;
            if (lane == nullptr) {
                workCv_.wait(lock);
                continue;
            }
            lane->busy = true;
            Slot& slot = slots_[lane->next % kSlots];
            lock.unlock();
            try {
                feed(*lane->hash, slot);
            } catch (...) {
                lock.lock();
                if (!error_)
                    error_ = std::current_exception();
                stop_ = true;
                workCv_.notify_all();
                spaceCv_.notify_all();
                return;
            }
            lock.lock();
            lane->busy = false;
            lane->bytes += slot.bytes;
            ++lane->next;
            if (slot.last) {
                lane->done = true;
                if (++lanesDone_ == lanes_.size()) {
                    workCv_.notify_all();
                    spaceCv_.notify_all();
                }
            }
            if (--slot.pending == 0)
                spaceCv_.notify_all();
        }
    }

    // Under the lock.
    void rethrowWorkerError()
    {
        if (error_)
            std::rethrow_exception(error_);
    }

    std::uint64_t consumed()
    {
        std::lock_guard lock(mutex_);
        std::uint64_t least = UINT64_MAX;
        for (const Lane& l : lanes_)
            least = std::min(least, l.bytes);
        return least;
    }

    std::mutex mutex_;
    std::condition_variable workCv_;  // workers: a slot was filled, or stop
    std::condition_variable spaceCv_; // reader: a slot was freed, a lane finished, or stop
    std::vector<Slot> slots_;
    std::vector<Lane> lanes_;
    std::uint64_t produced_ = 0;
    std::size_t lanesDone_ = 0;
    bool stop_ = false;
    std::exception_ptr error_;
    std::vector<std::thread> workers_; // last: started once everything else exists
};

// Hashes a small source on the calling thread, piece by piece: for files of a
// few slots the ring and its threads would cost more than the hashing.
void hashInline(const std::vector<crypto::Hash*>& hashes, crypto::ByteSource& source, std::uint64_t size,
                const JobCallbacks& callbacks)
{
    std::uint8_t piece[FileHashJob::kPieceBytes];
    std::uint64_t done = 0;
    for (;;) {
        if (callbacks.cancelled && callbacks.cancelled())
            throw crypto::CancelledError();
        std::size_t filled = 0;
        while (filled < sizeof piece) {
            const std::size_t r = source.read(piece + filled, sizeof piece - filled);
            if (r == 0)
                break;
            filled += r;
        }
        for (crypto::Hash* h : hashes)
            h->update(piece, filled);
        done += filled;
        if (filled < sizeof piece)
            break;
    }
    if (callbacks.progress)
        callbacks.progress(done, size);
}

class FileSource final : public crypto::ByteSource {
  public:
    explicit FileSource(QFile& file) : file_(file) {}
    std::size_t read(void* buffer, std::size_t size) override
    {
        errno = 0;
        const qint64 r = file_.read(static_cast<char*>(buffer), static_cast<qint64>(size));
        if (r < 0) {
            const int error = errno;
            throw FileReadError(Reason::fromDevice(ReasonCode::SystemError, {}, file_.errorString(), error));
        }
        return static_cast<std::size_t>(r);
    }

  private:
    QFile& file_;
};

} // namespace

std::vector<std::string> FileHashJob::run(crypto::ByteSource& source, std::uint64_t size, const JobCallbacks& callbacks)
{
    return hash(source, size, size != 0 && size <= kInlineBytes, callbacks);
}

std::vector<std::string> FileHashJob::hash(crypto::ByteSource& source, std::uint64_t size, bool small,
                                           const JobCallbacks& callbacks)
{
    for (crypto::Hash* h : hashes_)
        h->init();
    if (hashes_.empty())
        return {};
    if (small) {
        hashInline(hashes_, source, size, callbacks);
    } else {
        unsigned threads = threads_ != 0 ? threads_ : std::max(1u, std::thread::hardware_concurrency());
        threads = std::min<unsigned>(threads, static_cast<unsigned>(hashes_.size()));
        Pipeline pipeline(hashes_, threads);
        pipeline.read(source, size, callbacks);
    }
    return finalDigests();
}

std::vector<std::string> FileHashJob::finalDigests()
{
    std::vector<std::string> texts;
    texts.reserve(hashes_.size());
    std::uint8_t digest[64];
    for (crypto::Hash* h : hashes_) {
        const std::size_t n = h->digestBytes();
        if (n > sizeof digest)
            throw std::logic_error("unsupported digest size");
        h->finalize(digest);
        texts.push_back(digestText(digest, n));
    }
    return texts;
}

std::vector<std::string> FileHashJob::runFile(const QString& path, const JobCallbacks& callbacks)
{
    if (QFileInfo(path).isDir())
        throw FileReadError(Reason::system(ReasonCode::SystemError, {}, EISDIR));
    // A named pipe without a writer would hold open() (and the window's close) forever.
    if (Reason why = notARegularFileReason(path); !why.isEmpty())
        throw FileReadError(std::move(why));
    QFile file(path);
#ifdef Q_OS_UNIX
    // Opened without waiting and checked again on the open file, since the entry
    // may have been swapped for a pipe since the look above.
    int fd = -1;
    do {
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw FileReadError(Reason::system(ReasonCode::SystemError, {}, errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw FileReadError(S_ISDIR(st.st_mode) ? Reason::system(ReasonCode::SystemError, {}, EISDIR)
                                                : Reason(ReasonCode::NotRegularFile));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw FileReadError(Reason::systemWords(ReasonCode::SystemError, {}, file.errorString()));
    }
#else
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw FileReadError(Reason::systemWords(ReasonCode::SystemError, {}, file.errorString()));
#endif
    FileSource source(file);
    const qint64 size = file.size();
    const std::uint64_t known = size > 0 ? static_cast<std::uint64_t>(size) : 0;
    return hash(source, known, known <= kInlineBytes, callbacks);
}

} // namespace zelkora::core
