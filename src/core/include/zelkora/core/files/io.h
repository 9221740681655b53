#pragma once

// Byte sources and sinks over Qt files and standard streams. Failures throw
// JobError with the file's name and the system's reason.

#include <QFileDevice>
#include <QString>
#include <cstddef>
#include <iosfwd>

#include "zelkora/crypto/stream.h"

namespace zelkora::core {

// Reads until size bytes or the end of the source; returns the bytes read.
std::size_t readFull(crypto::ByteSource& in, void* buffer, std::size_t size);

class FileDeviceSource final : public crypto::ByteSource {
  public:
    FileDeviceSource(QFileDevice& device, QString what) : device_(device), what_(std::move(what)) {}
    std::size_t read(void* buffer, std::size_t size) override;

  private:
    QFileDevice& device_;
    QString what_;
};

// write() stores every byte or throws: a short or failed write (a full disk) is an error.
class FileDeviceSink final : public crypto::ByteSink {
  public:
    FileDeviceSink(QFileDevice& device, QString what) : device_(device), what_(std::move(what)) {}
    void write(const void* buffer, std::size_t size) override;

  private:
    QFileDevice& device_;
    QString what_;
};

class IstreamSource final : public crypto::ByteSource {
  public:
    explicit IstreamSource(std::istream& in) : in_(in) {}
    std::size_t read(void* buffer, std::size_t size) override;

  private:
    std::istream& in_;
};

class OstreamSink final : public crypto::ByteSink {
  public:
    explicit OstreamSink(std::ostream& out) : out_(out) {}
    void write(const void* buffer, std::size_t size) override;

  private:
    std::ostream& out_;
};

} // namespace zelkora::core
