#pragma once

#include <cstddef>
#include <cstdint>

namespace zelkora::crypto {

// A byte source: read() may return fewer bytes than asked (0 at the end) and
// reports failures by throwing.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual std::size_t read(void* buffer, std::size_t size) = 0;
};

// A byte sink: write() stores all bytes or throws.
class ByteSink {
  public:
    virtual ~ByteSink() = default;
    virtual void write(const void* buffer, std::size_t size) = 0;
};

// Progress of the chunked stream operations. setMax/setPosition follow the
// chunk counting of the stream loop; beforeChunk() runs before every chunk
// (keep a window responsive there) and returns false to cancel, which makes
// the stream operation throw CancelledError before reading the next chunk.
class StreamProgress {
  public:
    virtual ~StreamProgress() = default;
    virtual void setMax(std::uint64_t max) { (void)max; }
    virtual void setPosition(std::uint64_t position) { (void)position; }
    virtual bool beforeChunk() { return true; }
};

// Memory-backed source and sink, handy for strings and tests.
class MemorySource : public ByteSource {
  public:
    MemorySource(const void* data, std::size_t size) : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}
    std::size_t read(void* buffer, std::size_t size) override;
    std::size_t remaining() const { return size_ - pos_; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

} // namespace zelkora::crypto
