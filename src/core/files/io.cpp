/*
 * Adapts Qt devices and standard streams to the byte source and sink interfaces, turning their
 * failures into JobErrors that name the file or stream. readFull fills a buffer across short
 * reads.
 */
#include "zelkora/core/files/io.h"

#include <cstdint>
#include <istream>
#include <ostream>

#include "zelkora/core/files/job_error.h"

namespace zelkora::core {

std::size_t readFull(crypto::ByteSource& in, void* buffer, std::size_t size)
{
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        // A source may return fewer bytes than asked, and only zero means the end, so the result
        // is below size only at the end of input.
        const std::size_t r = in.read(bytes + done, size - done);
        if (r == 0)
            break;
        done += r;
    }
    return done;
}

std::size_t FileDeviceSource::read(void* buffer, std::size_t size)
{
    const qint64 r = device_.read(static_cast<char*>(buffer), static_cast<qint64>(size));
    // QIODevice reports failure as -1; a 0 means end of data and is passed on as such.
    if (r < 0)
        throw JobError(Reason::systemWords(ReasonCode::CannotReadNamed, {what_}, device_.errorString()));
    return static_cast<std::size_t>(r);
}

void FileDeviceSink::write(const void* buffer, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(buffer);
    while (size > 0) {
        const qint64 w = device_.write(bytes, static_cast<qint64>(size));
        // A write of zero counts as failure too; otherwise the loop could spin forever.
        if (w <= 0)
            throw JobError(Reason::systemWords(ReasonCode::CannotWrite, {what_}, device_.errorString()));
        bytes += w;
        size -= static_cast<std::size_t>(w);
    }
}

std::size_t IstreamSource::read(void* buffer, std::size_t size)
{
    // Once eof or fail is set, every later call returns 0, which readFull takes as the end.
    if (!in_.good())
        return 0;
    in_.read(static_cast<char*>(buffer), static_cast<std::streamsize>(size));
    // A short last read sets eof and fail but not bad, so its partial count from gcount is
    // returned.
    if (in_.bad())
        throw JobError(ReasonCode::CannotReadStandardInput);
    return static_cast<std::size_t>(in_.gcount());
}

void OstreamSink::write(const void* buffer, std::size_t size)
{
    out_.write(static_cast<const char*>(buffer), static_cast<std::streamsize>(size));
    if (!out_)
        throw JobError(ReasonCode::CannotWriteStandardOutput);
}

} // namespace zelkora::core
