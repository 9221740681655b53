// The batch with sealed files: detection by magic, one Argon2id per batch,
// and failures (wrong password, damage) that keep no result and leave the
// source byte for byte in every naming mode.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <random>

#include "file_fixtures.h"
#include "oracle_algorithms.h"
#include "test_seed.h"
#include "zelkora/core/files/batch.h"
#include "zelkora/core/files/sealed_format.h"

namespace {

namespace zc = zelkora::core;
using zktest::readFile;
using zktest::writeFile;

namespace zk = zelkora::crypto;

// Fixed KdfParams handed to every sealed run as sealedKdf, so encryption and decryption in these
// tests derive keys with the same settings.
constexpr zc::KdfParams kTestKdf{64, 1, 1};

// Fills n bytes from successive mt19937 draws, keeping only the low byte of each; the same seed
// gives the same bytes, and n of zero gives an empty array.
QByteArray randomData(std::size_t n, std::mt19937& rng)
{
    QByteArray b(static_cast<qsizetype>(n), '\0');
    for (auto& c : b)
        c = static_cast<char>(rng());
    return b;
}

// Lists regular files, hidden ones included, sorted by name, so the final check of the damage test
// also catches a stray hidden backup or leftover output.
QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Everything one batch run reports: the summary, each file's outcome in the order fileFinished
// fired, and how many key derivations the runner made.
struct BatchRun {
    zc::BatchSummary summary;
    std::vector<zc::FileOutcome> outcomes;
    int derivations = 0;
};

// Builds a plan from the options and password, runs it, and collects outcomes through the
// fileFinished callback; keyDerivations is read only after run returns so it covers the whole
// batch. The default password "secret" is what the damage cases vary by one character.
BatchRun runBatch(const zc::BatchOptions& o, const QStringList& files, const char16_t* password = u"secret")
{
    zc::BatchPlan plan(o, zc::SecretText(password));
    plan.addFiles(files);
    zc::BatchRunner runner(plan);
    BatchRun run;
    zc::BatchCallbacks cb;
    cb.fileFinished = [&](int, const zc::FileJob&, const zc::FileOutcome& out) { run.outcomes.push_back(out); };
    run.summary = runner.run(cb);
    run.derivations = runner.keyDerivations();
    return run;
}

// Only encryption sets sealed and a cipher; decryption leaves sealed false and no algorithms, so a
// sealed input must be recognised from its own bytes. The suffix goes before the extension, so
// f0.bin becomes f0_enc.bin and a becomes a_enc.
zc::BatchOptions sealedOptions(bool encrypting, zc::NamingMode naming = zc::NamingMode::NewFile)
{
    zc::BatchOptions o;
    o.encrypting = encrypting;
    o.sealed = encrypting;
    o.sealedKdf = kTestKdf;
    if (encrypting)
        o.algorithms.cipher = zk::catalogue::findCipher("Twofish");
    o.naming = naming;
    o.suffix = encrypting ? QStringLiteral("_enc") : QStringLiteral("_dec");
    return o;
}

class SealedBatch : public ::testing::Test {
  protected:
    // Every test gets its own fresh temporary directory, and it stops at once if that directory
    // could not be made.
    void SetUp() override { ASSERT_TRUE(tmp_.isValid()); }
    QString path(const QString& name) const { return tmp_.filePath(name); }
    QTemporaryDir tmp_;
};

} // namespace

TEST_F(SealedBatch, OneKeyDerivationPerBatchAndDecryptNeedsNoAlgorithms)
{
    std::mt19937 rng(zktest::testSeed());
    QStringList sources, encrypted;
    std::vector<QByteArray> data;
    for (int i = 0; i < 4; ++i) {
        // Sizes are 0, 40000, 80000 and 120000 bytes, so an empty file is in the batch too.
        data.push_back(randomData(static_cast<std::size_t>(i) * 40000, rng));
        sources << path(QStringLiteral("f%1.bin").arg(i));
        encrypted << path(QStringLiteral("f%1_enc.bin").arg(i));
        writeFile(sources.back(), data.back());
    }
    const BatchRun enc = runBatch(sealedOptions(true), sources);
    EXPECT_EQ(enc.summary.succeeded, 4);
    // Four files but one derivation: the whole encryption batch shares a single derived key.
    EXPECT_EQ(enc.derivations, 1);
    for (const auto& o : enc.outcomes)
        EXPECT_TRUE(o.sealed);
    for (const QString& f : encrypted)
        EXPECT_TRUE(readFile(f).startsWith(QByteArray("\x89ZKS\r\n\x1a\n", 8))) << f.toStdString();

    // Decryption is given no cipher or hash; the outputs f0_enc_dec.bin and so on must match the
    // originals.
    const BatchRun dec = runBatch(sealedOptions(false), encrypted);
    EXPECT_EQ(dec.summary.succeeded, 4);
    EXPECT_EQ(dec.derivations, 1); // the master key is cached for the batch salt all four share
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(readFile(path(QStringLiteral("f%1_enc_dec.bin").arg(i))), data[static_cast<std::size_t>(i)]);
}

TEST_F(SealedBatch, MixedBatchReadsEachFileInItsOwnFormat)
{
    std::mt19937 rng(zktest::testSeed());
    const QByteArray a = randomData(5000, rng), b = randomData(7000, rng);
    writeFile(path("a"), a);
    writeFile(path("b"), b);
    // a is written sealed and b classic, so the next batches hold one file of each format.
    ASSERT_EQ(runBatch(sealedOptions(true), {path("a")}).summary.succeeded, 1);
    zc::BatchOptions classic;
    classic.algorithms = zktest::anyAlgorithms();
    classic.suffix = QStringLiteral("_enc");
    ASSERT_EQ(runBatch(classic, {path("b")}).summary.succeeded, 1);

    // Without a cipher and hash the classic file cannot be read; the sealed one can.
    const BatchRun bare = runBatch(sealedOptions(false), {path("a_enc"), path("b_enc")});
    ASSERT_EQ(bare.outcomes.size(), 2u);
    EXPECT_TRUE(bare.outcomes[0].good);
    EXPECT_FALSE(bare.outcomes[1].good);
    EXPECT_TRUE(bare.outcomes[1].reason.english().contains("not a sealed file"))
        << bare.outcomes[1].reason.english().toStdString();
    // A failed file leaves no output behind.
    EXPECT_FALSE(QFileInfo::exists(path("b_enc_dec")));

    zc::BatchOptions both = sealedOptions(false);
    both.algorithms = zktest::anyAlgorithms();
    both.overwrite = true; // a_enc_dec is the result of the run above
    const BatchRun mixed = runBatch(both, {path("a_enc"), path("b_enc")});
    EXPECT_EQ(mixed.summary.succeeded, 2);
    EXPECT_EQ(readFile(path("a_enc_dec")), a);
    EXPECT_EQ(readFile(path("b_enc_dec")), b);
    EXPECT_TRUE(mixed.outcomes[0].sealed);
    EXPECT_FALSE(mixed.outcomes[1].sealed);

    // forceClassic reads the sealed file as a classic one: noise of its length, no check.
    both.forceClassic = true;
    both.suffix = QStringLiteral("_raw");
    const BatchRun forced = runBatch(both, {path("a_enc")});
    EXPECT_TRUE(forced.outcomes.at(0).good);
    EXPECT_FALSE(forced.outcomes.at(0).sealed);
    // Forced classic decryption drops only the classic header, so the output is the sealed file's
    // length minus headerBytes for the cipher given.
    EXPECT_EQ(QFileInfo(path("a_enc_raw")).size(),
              QFileInfo(path("a_enc")).size() - static_cast<qint64>(zc::headerBytes(*both.algorithms.cipher)));

    // Decrypting sealed files only: a classic file fails with the reason, whatever algorithms are given.
    zc::BatchOptions only = sealedOptions(false);
    // Setting sealed on a decrypting batch restricts it to sealed input even though algorithms are
    // present.
    only.sealed = true;
    only.algorithms = zktest::anyAlgorithms();
    only.suffix = QStringLiteral("_only");
    const BatchRun sealedOnly = runBatch(only, {path("a_enc"), path("b_enc")});
    ASSERT_EQ(sealedOnly.outcomes.size(), 2u);
    EXPECT_TRUE(sealedOnly.outcomes[0].good);
    EXPECT_FALSE(sealedOnly.outcomes[1].good);
    EXPECT_TRUE(sealedOnly.outcomes[1].reason.english().contains("not a sealed file"))
        << sealedOnly.outcomes[1].reason.english().toStdString();
    EXPECT_FALSE(QFileInfo::exists(path("b_enc_only")));

    // A file a few bits from the magic is a damaged sealed file, never a classic one.
    QByteArray flipped = readFile(path("a_enc"));
    // XOR with 0x24 flips two bits of the third magic byte; the file must still be treated as
    // sealed, fail with SealedFailure, and produce no output.
    flipped[2] = static_cast<char>(flipped[2] ^ 0x24);
    writeFile(path("flipped"), flipped);
    // forceClassic is turned off again so detection decides the format for the flipped file.
    both.forceClassic = false;
    both.suffix = QStringLiteral("_f");
    const BatchRun near = runBatch(both, {path("flipped")});
    EXPECT_FALSE(near.outcomes.at(0).good);
    EXPECT_TRUE(near.outcomes.at(0).sealed);
    EXPECT_EQ(near.outcomes.at(0).reason.code, zc::ReasonCode::SealedFailure);
    EXPECT_FALSE(QFileInfo::exists(path("flipped_f")));
}

TEST_F(SealedBatch, CiphersThatCannotProtectAFileAreRefusedForSealedFiles)
{
    writeFile(path("a"), QByteArray(100, 'a'));
    // Each of these ciphers must be refused before any output is written, leaving no a_enc.
    for (const char* name : {"DES", "Ice", "Thin Ice", "RC4"}) {
        zc::BatchOptions o = sealedOptions(true);
        o.algorithms.cipher = zk::catalogue::findCipher(name);
        const BatchRun run = runBatch(o, {path("a")});
        ASSERT_EQ(run.outcomes.size(), 1u);
        EXPECT_FALSE(run.outcomes[0].good) << name;
        EXPECT_TRUE(run.outcomes[0].reason.english().contains(QStringLiteral("cannot write sealed files")))
            << run.outcomes[0].reason.english().toStdString();
        EXPECT_FALSE(QFileInfo::exists(path("a_enc"))) << name;
    }
}

TEST_F(SealedBatch, WrongPasswordOrDamageKeepsNoResultAndLeavesTheSource)
{
    std::mt19937 rng(zktest::testSeed());
    // A plaintext of 3 * 65536 + 10 bytes, long enough that the offset damaged below lies well
    // past the start of the sealed file.
    const QByteArray plain = randomData(3 * 65536 + 10, rng);
    writeFile(path("s"), plain);
    ASSERT_EQ(runBatch(sealedOptions(true), {path("s")}).summary.succeeded, 1);
    const QByteArray sealed = readFile(path("s_enc"));
    QByteArray damaged = sealed;
    damaged[104 + 65568 + 5] = static_cast<char>(damaged[104 + 65568 + 5] ^ 0x10); // inside the second chunk

    // One failure case: naming mode, backup and delete-source flags, the password tried, and which
    // sealed bytes are written as input.
    struct Case {
        const char* name;
        zc::NamingMode naming;
        bool backup;
        bool deleteSource;
        const char16_t* password;
        const QByteArray* file;
    };
    // Wrong passwords differ from "secret" only by case or by an extra character; damaged inputs
    // use the right password, so those cases fail on the damage alone.
    const Case cases[] = {
        {"replace, wrong password", zc::NamingMode::Replace, false, false, u"Secret", &sealed},
        {"replace with backup, damaged", zc::NamingMode::Replace, true, false, u"secret", &damaged},
        {"delete source, wrong password", zc::NamingMode::NewFile, false, true, u"secret!", &sealed},
        {"delete source, damaged", zc::NamingMode::NewFile, false, true, u"secret", &damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate directory per case keeps the final file listing limited to that case's input.
        QTemporaryDir dir;
        const QString file = dir.filePath("x.enc");
        writeFile(file, *c.file);
        zc::BatchOptions o = sealedOptions(false, c.naming);
        o.createBackup = c.backup;
        o.deleteSource = c.deleteSource;
        const BatchRun run = runBatch(o, {file}, c.password);
        ASSERT_EQ(run.outcomes.size(), 1u);
        EXPECT_FALSE(run.outcomes[0].good);
        // A wrong password and damage give the same reason text.
        EXPECT_EQ(run.outcomes[0].reason.english(), "wrong password or damaged file");
        EXPECT_EQ(readFile(file), *c.file); // byte for byte
        // No backup either: the source it would copy is untouched.
        EXPECT_EQ(entries(dir.path()), QStringList({"x.enc"}));
    }
}
