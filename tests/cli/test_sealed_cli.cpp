// zelkora-cli with sealed files: encrypt --sealed, decrypt without -c/-H,
// the notice for -c/-H given anyway, --classic, failures per file and the
// stream that stops at the first bad chunk.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "cli_process.h"
#include "test_seed.h"
#include "zelkora/core/files/file_format.h"
#include "zelkora/core/files/sealed_format.h"
#include "zelkora/crypto/catalogue.h"

namespace {

namespace zc = zelkora::core;
namespace zk = zelkora::crypto;

int usageStatus(bool encrypting, const std::vector<std::string>& args, std::string* err = nullptr)
{
    const zktest::CliResult r = zktest::runInProcess(zktest::concat({encrypting ? "encrypt" : "decrypt"}, args));
    if (err)
        *err = r.err;
    return r.status;
}

class SealedCli : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        QDir::setCurrent(tmp_.path());
        zktest::writeFile(qpath("pw"), "correct horse\n");
        zktest::writeFile(qpath("bad"), "correct hose\n");
    }
    QString qpath(const char* name) const { return tmp_.path() + "/" + name; }
    // Classic files beside the sealed ones.
    const zktest::CryptLine rc4_{"rc4", "sha1", "pw"};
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
    const QByteArray a = zktest::randomData(100000, zktest::testSeed()), b("tiny");
    zktest::writeFile(qpath("a.txt"), a);
    zktest::writeFile(qpath("b"), b);
    // -H with --sealed is ignored with a notice.
    auto enc =
        zktest::runCli({"encrypt", "--sealed", "-c", "serpent", "-H", "md5", "--password-file", "pw", "a.txt", "b"});
    ASSERT_EQ(enc.status, 0) << enc.err;
    EXPECT_EQ(enc.out, "a.txt -> a_enc.txt\nb -> b_enc\n");
    EXPECT_EQ(enc.err, "zelkora-cli: notice: -H is ignored: sealed files derive their keys with Argon2id\n");
    EXPECT_TRUE(zc::startsWithSealedMagic(zktest::readFile(qpath("a_enc.txt")).constData(), 8));

    auto dec = zktest::runCli({"decrypt", "--password-file", "pw", "a_enc.txt", "b_enc"});
    ASSERT_EQ(dec.status, 0) << dec.err;
    EXPECT_EQ(dec.out, "a_enc.txt -> a_enc_dec.txt\nb_enc -> b_enc_dec\n");
    EXPECT_TRUE(dec.err.empty()) << dec.err;
    EXPECT_EQ(zktest::readFile(qpath("a_enc_dec.txt")), a);
    EXPECT_EQ(zktest::readFile(qpath("b_enc_dec")), b);

    // -c/-H given for sealed files: a notice per file; a classic file in the same batch uses them.
    auto classic = zktest::runCli(rc4_("encrypt", {"--overwrite", "b"})); // b_enc becomes a classic file
    ASSERT_EQ(classic.status, 0) << classic.err;
    auto both = zktest::runCli(rc4_("decrypt", {"--suffix", "_2", "a_enc.txt", "b_enc"}));
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.err, "zelkora-cli: a_enc.txt: notice: a sealed file names its own cipher; -c and -H were ignored\n");
    EXPECT_EQ(zktest::readFile(qpath("a_enc_2.txt")), a);

    // Wrong password, a damaged copy, a classic file without -c/-H: one line each, no result, sources as they were.
    QByteArray damaged = zktest::readFile(qpath("a_enc.txt"));
    damaged[damaged.size() - 40] = static_cast<char>(damaged[damaged.size() - 40] ^ 1);
    zktest::writeFile(qpath("d.enc"), damaged);
    const QByteArray sealedA = zktest::readFile(qpath("a_enc.txt")), classicB = zktest::readFile(qpath("b_enc"));
    auto bad = zktest::runCli({"decrypt", "--password-file", "bad", "--replace", "a_enc.txt"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "zelkora-cli: a_enc.txt: wrong password or damaged file\n");
    EXPECT_EQ(zktest::readFile(qpath("a_enc.txt")), sealedA);
    // a_enc_dec.txt and b_enc_dec are there from the first round.
    auto mixed = zktest::runCli(
        {"decrypt", "--password-file", "pw", "--delete-source", "--overwrite", "d.enc", "b_enc", "a_enc.txt"});
    EXPECT_EQ(mixed.status, 1);
    EXPECT_EQ(mixed.out, "a_enc.txt -> a_enc_dec.txt\n");
    EXPECT_NE(mixed.err.find("zelkora-cli: d.enc: wrong password or damaged file\n"), std::string::npos) << mixed.err;
    EXPECT_NE(mixed.err.find("zelkora-cli: b_enc: it is not a sealed file"), std::string::npos) << mixed.err;
    EXPECT_EQ(zktest::readFile(qpath("d.enc")), damaged);
    EXPECT_EQ(zktest::readFile(qpath("b_enc")), classicB);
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
    zktest::writeFile(qpath("old"), QByteArray(reinterpret_cast<const char*>(zc::kSealedMagic.data()), 8) + body);

    auto detected = zktest::runCli(rc4_("decrypt", {"old"}));
    EXPECT_EQ(detected.status, 1);
    EXPECT_NE(detected.err.find("wrong password or damaged file"), std::string::npos) << detected.err;
    auto forced = zktest::runCli(rc4_("decrypt", {"--classic", "old"}));
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(zktest::readFile(qpath("old_dec")), plain);
}

TEST_F(SealedCli, StreamReleasesOnlyAuthenticatedChunksAndStopsAtTheFirstFault)
{
    const QByteArray data = zktest::randomData(3 * 65536 + 123, zktest::testSeed());
    auto enc = zktest::runCli({"encrypt", "--sealed", "-c", "rijndael", "--password-file", "pw", "-"}, data);
    ASSERT_EQ(enc.status, 0) << enc.err;
    const QByteArray sealed = QByteArray::fromStdString(enc.out);
    ASSERT_EQ(sealed.size(), data.size() + 104 + 4 * 32);

    auto dec = zktest::runCli({"decrypt", "--password-file", "pw", "-"}, sealed);
    ASSERT_EQ(dec.status, 0) << dec.err;
    EXPECT_EQ(QByteArray::fromStdString(dec.out), data);

    QByteArray damaged = sealed;
    damaged[104 + 2 * 65568 + 7] = static_cast<char>(damaged[104 + 2 * 65568 + 7] ^ 0x80); // third chunk
    auto bad = zktest::runCli({"decrypt", "--password-file", "pw", "-"}, damaged);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "zelkora-cli: -: wrong password or damaged file\n");
    EXPECT_EQ(QByteArray::fromStdString(bad.out), data.left(2 * 65536));

    auto wrong = zktest::runCli({"decrypt", "--password-file", "bad", "-"}, sealed);
    EXPECT_EQ(wrong.status, 1);
    EXPECT_TRUE(wrong.out.empty());
}
