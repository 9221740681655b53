// zelkora-cli never replaces a user's file silently, reports a source it could
// not delete and a file-size limit as failed files, and two runs on the same
// files process each file once.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <thread>

#include "cli_process.h"
#include "zelkora/core/files/staged_file.h"
#include "zelkora/crypto/catalogue.h"

namespace {

namespace zc = zelkora::core;

class CliReliability : public ::testing::Test {
  protected:
    void SetUp() override { zktest::writeFile(file("pw"), "s3cret\n"); }
    void TearDown() override { zc::testing::setIoFaultHook({}); }
    QString file(const QString& name) const { return dir_.path() + '/' + name; }
    zktest::CliResult run(const std::vector<std::string>& args) const { return zktest::runCliIn(dir_.path(), args); }
    const zktest::CryptLine crypt_{"aes", "sha256", "pw"};
    QTemporaryDir dir_;
};

TEST_F(CliReliability, AnExistingResultIsKeptUnlessOverwriteIsGiven)
{
    zktest::writeFile(file("e.txt"), "the source\n");
    zktest::writeFile(file("e_enc.txt"), "precious\n");
    const zktest::CliResult refused = run(crypt_("encrypt", {"e.txt"}));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("e.txt: "), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("already exists"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--overwrite"), std::string::npos) << refused.err;
    EXPECT_EQ(zktest::readFile(file("e_enc.txt")), "precious\n");

    for (const char* flag : {"--overwrite", "-f"}) {
        zktest::writeFile(file("e_enc.txt"), "precious\n");
        const zktest::CliResult replaced = run(crypt_("encrypt", {flag, "e.txt"}));
        EXPECT_EQ(replaced.status, 0) << replaced.err;
        EXPECT_EQ(replaced.out, "e.txt -> e_enc.txt\n");
        EXPECT_NE(zktest::readFile(file("e_enc.txt")), "precious\n");
    }
    // A decrypted copy the user edited survives a second decryption (a mistyped password would give noise).
    zktest::writeFile(file("e_enc_dec.txt"), "edited\n");
    EXPECT_EQ(run(crypt_("decrypt", {"e_enc.txt"})).status, 1);
    EXPECT_EQ(zktest::readFile(file("e_enc_dec.txt")), "edited\n");
}

// A source that cannot be deleted fails its file (status 1, the reason), the
// result stays; a file-size limit fails the files that exceed it with "File
// too large" instead of killing the batch.
TEST_F(CliReliability, FailuresAfterTheWriteAreFailedFiles)
{
    zktest::writeFile(file("d.txt"), "delete me\n");
    zc::testing::setIoFaultHook([](zc::testing::IoStep s) { return s == zc::testing::IoStep::Unlink ? EPERM : 0; });
    const zktest::CryptLine inProcess{"aes", "sha256", file("pw").toStdString()};
    const zktest::CliResult kept =
        zktest::runInProcess(inProcess("encrypt", {"--delete-source", file("d.txt").toStdString()}));
    zc::testing::setIoFaultHook({});
    EXPECT_EQ(kept.status, 1);
    EXPECT_EQ(kept.out, "");
    EXPECT_NE(kept.err.find("could not be deleted: Operation not permitted"), std::string::npos) << kept.err;
    EXPECT_TRUE(QFileInfo::exists(file("d.txt")));
    EXPECT_TRUE(QFileInfo::exists(file("d_enc.txt")));

#ifndef _WIN32 // Windows has no file-size limit
    zktest::writeFile(file("small.txt"), QByteArray(1000, 's'));
    zktest::writeFile(file("big.txt"), QByteArray(200000, 'b'));
    const std::string line = "ulimit -f 100; exec " + std::string(ZK_CLI_BINARY) +
                             " encrypt -c aes -H sha256 --password-file pw big.txt small.txt";
    const zktest::CliResult limited = zktest::runIn(dir_.path(), "/bin/sh", {"-c", line});
    EXPECT_EQ(limited.status, 1) << limited.err;
    EXPECT_EQ(limited.out, "small.txt -> small_enc.txt\n");
    EXPECT_NE(limited.err.find("big.txt: cannot write"), std::string::npos) << limited.err;
    EXPECT_NE(limited.err.find("File too large"), std::string::npos) << limited.err;
    EXPECT_FALSE(QFileInfo::exists(file("big_enc.txt")));
    for (const QString& name : QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(zc::isTemporaryName(name)) << name.toStdString();
#endif
}

// Two runs encrypt the same 300 files in place at once (with backups): every
// file is encrypted once, so one decryption gives every original back, and
// every backup holds its original.
TEST_F(CliReliability, TwoRunsOnTheSameFilesProcessEachOnce)
{
    constexpr int kFiles = 300;
    std::vector<std::string> names;
    std::vector<QByteArray> originals;
    for (int i = 0; i < kFiles; ++i) {
        names.push_back(QString::asprintf("f%03d.dat", i).toStdString());
        originals.push_back(zktest::randomData(200 + static_cast<std::size_t>(i), static_cast<std::uint32_t>(i)));
        zktest::writeFile(file(QString::fromStdString(names.back())), originals.back());
    }
    zktest::CliResult first, second;
    std::thread other([&] { second = run(crypt_("encrypt", zktest::concat({"--replace", "--jobs", "2"}, names))); });
    first = run(crypt_("encrypt", zktest::concat({"--replace", "--jobs", "2"}, names)));
    other.join();
    ASSERT_TRUE(first.status == 0 || first.status == 1) << first.err;
    ASSERT_TRUE(second.status == 0 || second.status == 1) << second.err;
    const auto lines = [](const std::string& s) { return std::count(s.begin(), s.end(), '\n'); };
    EXPECT_EQ(lines(first.out) + lines(second.out), kFiles) << "each file is reported done by one run";
#ifdef _WIN32
    // Windows replaces no open file, so a run lets go of a file just before it replaces
    // it; the other run may take it in that instant and back it up beside the first
    // run's backup (both hold the original, as checked below).
    static const QRegularExpression reason(": (it is in use by another Zelkora run|.*changed.*|.*already "
                                           "encrypted.*|its backup is .*, because .* already exists)$");
#else
    static const QRegularExpression reason(": (it is in use by another Zelkora run|.*changed.*|.*already "
                                           "encrypted.*)$");
#endif
    for (const std::string* err : {&first.err, &second.err})
        for (const QString& l : QString::fromStdString(*err).split('\n', Qt::SkipEmptyParts))
            EXPECT_TRUE(reason.match(l).hasMatch()) << l.toStdString();

    const zktest::CliResult decrypted = run(crypt_("decrypt", zktest::concat({"--replace", "--no-backup"}, names)));
    ASSERT_EQ(decrypted.status, 0) << decrypted.err;
    for (int i = 0; i < kFiles; ++i) {
        const QString name = QString::fromStdString(names[static_cast<std::size_t>(i)]);
        EXPECT_EQ(zktest::readFile(file(name)), originals[static_cast<std::size_t>(i)]) << name.toStdString();
        const QString base = QFileInfo(name).completeBaseName();
        for (const QString& bak : QDir(dir_.path()).entryList({base + ".bak", base + ".*.bak"}, QDir::Files))
            EXPECT_EQ(zktest::readFile(file(bak)), originals[static_cast<std::size_t>(i)]) << bak.toStdString();
    }
}

} // namespace
