// zelkora-cli with sealed files: encrypt --sealed, decrypt without -c/-H,
// the notice for -c/-H given anyway, --classic, failures per file and the
// stream that stops at the first bad chunk.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <random>
#include <sstream>

#include "cli_process.h"
#include "commands.h"
#include "test_seed.h"
#include "zelkora/core/file_format.h"
#include "zelkora/core/sealed_format.h"
#include "zelkora/crypto/catalogue.h"

namespace {

namespace zc = zelkora::core;
namespace zk = zelkora::crypto;

QByteArray randomBytes(std::size_t n)
{
    std::mt19937 rng(zktest::testSeed());
    QByteArray b(static_cast<qsizetype>(n), '\0');
    for (auto& c : b)
        c = static_cast<char>(rng());
    return b;
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int usageStatus(bool encrypting, const std::vector<std::string>& args, std::string* err = nullptr)
{
    std::istringstream in;
    std::ostringstream out, e;
    const int status = zelkora::cli::runCrypt(encrypting, args, in, out, e);
    if (err)
        *err = e.str();
    return status;
}

class SealedCli : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        QDir::setCurrent(tmp_.path());
        writeFile(qpath("pw"), "correct horse\n");
        writeFile(qpath("bad"), "correct hose\n");
    }
    QString qpath(const char* name) const { return tmp_.path() + "/" + name; }
    static std::vector<std::string> args(std::initializer_list<std::string> a) { return a; }
    QTemporaryDir tmp_;
};

} // namespace

TEST(SealedCliUsage, OptionsGoWithTheirCommand)
{
    std::string err;
    EXPECT_EQ(usageStatus(false, {"--sealed", "--password-file", "x", "f"}, &err), 2);
    EXPECT_NE(err.find("--sealed goes with encrypt"), std::string::npos) << err;
    EXPECT_EQ(usageStatus(true, {"--classic", "-c", "aes", "-H", "sha1", "f"}, &err), 2);
    EXPECT_NE(err.find("--classic goes with decrypt"), std::string::npos) << err;
    EXPECT_EQ(usageStatus(false, {"--classic", "f"}, &err), 2);
    EXPECT_NE(err.find("no cipher given"), std::string::npos) << err;
    EXPECT_EQ(usageStatus(false, {"-c", "aes", "f"}, &err), 2);
    EXPECT_NE(err.find("no hash given"), std::string::npos) << err;
    EXPECT_EQ(usageStatus(true, {"--sealed", "f"}, &err), 2);
    EXPECT_NE(err.find("no cipher given"), std::string::npos) << err;
}

TEST_F(SealedCli, EncryptSealedDecryptWithoutAlgorithmsAndFailuresPerFile)
{
    const QByteArray a = randomBytes(100000), b("tiny");
    writeFile(qpath("a.txt"), a);
    writeFile(qpath("b"), b);
    // -H with --sealed is ignored with a notice.
    auto enc = zktest::runCli(
        args({"encrypt", "--sealed", "-c", "serpent", "-H", "md5", "--password-file", "pw", "a.txt", "b"}));
    ASSERT_EQ(enc.status, 0) << enc.err;
    EXPECT_EQ(enc.out, "a.txt -> a_enc.txt\nb -> b_enc\n");
    EXPECT_EQ(enc.err, "zelkora-cli: notice: -H is ignored: sealed files derive their keys with Argon2id\n");
    EXPECT_TRUE(zc::startsWithSealedMagic(readFile(qpath("a_enc.txt")).constData(), 8));

    auto dec = zktest::runCli(args({"decrypt", "--password-file", "pw", "a_enc.txt", "b_enc"}));
    ASSERT_EQ(dec.status, 0) << dec.err;
    EXPECT_EQ(dec.out, "a_enc.txt -> a_enc_dec.txt\nb_enc -> b_enc_dec\n");
    EXPECT_TRUE(dec.err.empty()) << dec.err;
    EXPECT_EQ(readFile(qpath("a_enc_dec.txt")), a);
    EXPECT_EQ(readFile(qpath("b_enc_dec")), b);

    // -c/-H given for sealed files: a notice per file; a classic file in the same batch uses them.
    auto classic = zktest::runCli(args({"encrypt", "-c", "rc4", "-H", "sha1", "--password-file", "pw", "b"}));
    ASSERT_EQ(classic.status, 0) << classic.err;
    auto both = zktest::runCli(
        args({"decrypt", "-c", "rc4", "-H", "sha1", "--password-file", "pw", "--suffix", "_2", "a_enc.txt", "b_enc"}));
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.err, "zelkora-cli: a_enc.txt: notice: a sealed file names its own cipher; -c and -H were ignored\n");
    EXPECT_EQ(readFile(qpath("a_enc_2.txt")), a);

    // Wrong password, a damaged copy, a classic file without -c/-H: one line each, no result, sources as they were.
    QByteArray damaged = readFile(qpath("a_enc.txt"));
    damaged[damaged.size() - 40] = static_cast<char>(damaged[damaged.size() - 40] ^ 1);
    writeFile(qpath("d.enc"), damaged);
    const QByteArray sealedA = readFile(qpath("a_enc.txt")), classicB = readFile(qpath("b_enc"));
    auto bad = zktest::runCli(args({"decrypt", "--password-file", "bad", "--replace", "a_enc.txt"}));
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "zelkora-cli: a_enc.txt: wrong password or damaged file\n");
    EXPECT_EQ(readFile(qpath("a_enc.txt")), sealedA);
    auto mixed =
        zktest::runCli(args({"decrypt", "--password-file", "pw", "--delete-source", "d.enc", "b_enc", "a_enc.txt"}));
    EXPECT_EQ(mixed.status, 1);
    EXPECT_EQ(mixed.out, "a_enc.txt -> a_enc_dec.txt\n");
    EXPECT_NE(mixed.err.find("zelkora-cli: d.enc: wrong password or damaged file\n"), std::string::npos) << mixed.err;
    EXPECT_NE(mixed.err.find("zelkora-cli: b_enc: it is not a sealed file"), std::string::npos) << mixed.err;
    EXPECT_EQ(readFile(qpath("d.enc")), damaged);
    EXPECT_EQ(readFile(qpath("b_enc")), classicB);
    EXPECT_FALSE(QFileInfo::exists(qpath("d_dec.enc")));
    EXPECT_FALSE(QFileInfo::exists(qpath("a_enc.txt")));
}

// An old classic file whose random salt happens to be the sealed magic.
TEST_F(SealedCli, ClassicForcesTheClassicReading)
{
    const zc::Algorithms algorithms{zk::catalogue::findCipher("rc4"), zk::catalogue::findHash("sha1")};
    const QByteArray plain("an old file from before sealed files");
    const auto cipher = zc::keyedCipher(algorithms, zc::kSealedMagic.data(), u"correct horse", nullptr);
    QByteArray body = plain;
    cipher->encrypt(body.data(), body.data(), static_cast<std::size_t>(body.size()));
    writeFile(qpath("old"), QByteArray(reinterpret_cast<const char*>(zc::kSealedMagic.data()), 8) + body);

    auto detected = zktest::runCli(args({"decrypt", "-c", "rc4", "-H", "sha1", "--password-file", "pw", "old"}));
    EXPECT_EQ(detected.status, 1);
    EXPECT_NE(detected.err.find("wrong password or damaged file"), std::string::npos) << detected.err;
    auto forced =
        zktest::runCli(args({"decrypt", "--classic", "-c", "rc4", "-H", "sha1", "--password-file", "pw", "old"}));
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(readFile(qpath("old_dec")), plain);
}

TEST_F(SealedCli, StreamReleasesOnlyAuthenticatedChunksAndStopsAtTheFirstFault)
{
    const QByteArray data = randomBytes(3 * 65536 + 123);
    auto enc = zktest::runCli(args({"encrypt", "--sealed", "-c", "rijndael", "--password-file", "pw", "-"}), data);
    ASSERT_EQ(enc.status, 0) << enc.err;
    const QByteArray sealed = QByteArray::fromStdString(enc.out);
    ASSERT_EQ(sealed.size(), data.size() + 104 + 4 * 32);

    auto dec = zktest::runCli(args({"decrypt", "--password-file", "pw", "-"}), sealed);
    ASSERT_EQ(dec.status, 0) << dec.err;
    EXPECT_EQ(QByteArray::fromStdString(dec.out), data);

    QByteArray damaged = sealed;
    damaged[104 + 2 * 65568 + 7] = static_cast<char>(damaged[104 + 2 * 65568 + 7] ^ 0x80); // third chunk
    auto bad = zktest::runCli(args({"decrypt", "--password-file", "pw", "-"}), damaged);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "zelkora-cli: -: wrong password or damaged file\n");
    EXPECT_EQ(QByteArray::fromStdString(bad.out), data.left(2 * 65536));

    auto wrong = zktest::runCli(args({"decrypt", "--password-file", "bad", "-"}), sealed);
    EXPECT_EQ(wrong.status, 1);
    EXPECT_TRUE(wrong.out.empty());
}
