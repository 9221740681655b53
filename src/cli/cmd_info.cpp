// zelkora-cli info: what an encrypted file is, read from its header alone.

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <ostream>
#include <stdexcept>
#include <string>

#include "commands.h"
#include "options.h"
#include "zelkora/core/files/file_format.h"
#include "zelkora/core/files/file_selection.h"
#include "zelkora/core/files/io.h"
#include "zelkora/core/files/sealed_format.h"

namespace zelkora::cli {

namespace {

namespace core = zelkora::core;

constexpr const char* kInfoHelp = R"(Usage: zelkora-cli info FILE...

Prints one line per FILE, read from its header alone (no password needed):
  FILE: sealed version N; cipher NAME (BITS-bit key); Argon2id m = M KiB, t = T, p = P; plaintext SIZE bytes
  FILE: classic (cipher and hash are not stored)
A file that starts like a sealed file but whose header is damaged, or that this
version cannot read, is one line on standard error naming the reason.
Exit status: 0 all described, 1 a file could not be read or is damaged, 2 usage error.
)";

// The description of one file, or throws (JobError and others).
std::string describe(const QString& path)
{
    QFile file(path);
    // Anything but a regular file, such as a directory or a device, is refused before any byte is
    // read.
    if (!QFileInfo(path).isFile())
        throw std::runtime_error("not a regular file");
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    core::FileDeviceSource in(file, path);
    // Sized to the sealed magic; a shorter file leaves n below that size, and nearSealedMagic is
    // told n so it judges only the bytes actually read.
    std::uint8_t magic[core::kSealedMagic.size()];
    const std::size_t n = core::readFull(in, magic, sizeof magic);
    // A file that does not look sealed gets the fixed classic line, because nothing about its
    // cipher can be learned.
    if (!core::nearSealedMagic(magic, n))
        return "classic (cipher and hash are not stored)";
    // readFull moved the position past the magic; rewinding lets inspectSealed parse the header
    // from its first byte, with the whole file size given alongside.
    file.seek(0);
    const core::SealedFileFacts facts = core::inspectSealed(in, static_cast<std::uint64_t>(file.size()));
    const core::SealedHeader& h = facts.header;
    return "sealed version " + std::to_string(h.version) + "; cipher " + std::string(h.cipher->algorithm) + " (" +
           std::to_string(core::sealedKeyBits(*h.cipher)) +
           "-bit key); Argon2id m = " + std::to_string(h.kdf.memoryKiB) + " KiB, t = " + std::to_string(h.kdf.passes) +
           ", p = " + std::to_string(h.kdf.lanes) + "; plaintext " + std::to_string(facts.plaintextBytes) + " bytes";
}

} // namespace

int runInfo(const Args& args, std::istream&, std::ostream& out, std::ostream& err)
{
    // The empty table leaves only -h and --help; after help or a usage error, line.args is empty
    // and its exitStatus is returned as is.
    const CommandLine line = parseCommand(args, {}, "info", kInfoHelp, out, err);
    if (!line.args)
        return line.exitStatus;
    if (line.args->operands.empty())
        return usageError(err, "info", "no FILE given");
    int status = kExitOk;
    // Each operand is handled alone: one failure sets status to 1, the remaining files are still
    // described, and a later success does not reset it.
    for (const std::string& name : line.args->operands) {
        // Operands are raw bytes; one that cannot become a QString path is thrown as a JobError
        // inside the try, beside the file's other failures.
        const std::optional<QString> path = core::pathFromBytes(name);
        try {
            if (!path)
                throw core::JobError(core::ReasonCode::UnrepresentableName);
            const std::string what = describe(*path);
            out << name << ": " << what << '\n';
        } catch (const core::SealedError&) {
            // SealedError is caught ahead of std::exception, so a sealed file whose header fails
            // to parse gets this fixed message rather than the parser's own text.
            errorLine(err, name + ": a damaged sealed file (its header cannot be read)");
            status = kExitFailed;
        } catch (const std::exception& e) {
            errorLine(err, name + ": " + e.what());
            status = kExitFailed;
        }
    }
    return status;
}

} // namespace zelkora::cli
