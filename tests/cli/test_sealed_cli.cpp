// zelkora-cli with sealed files: the format chosen by the options (sealed by
// default), refused ciphers, decrypt without -c/-H, the notice for -c/-H given
// anyway, --sealed and --classic, files near the magic, info, failures per file
// and the stream that stops at the first bad chunk.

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

// Runs the CLI in-process with "encrypt" or "decrypt" put before args, and returns only the exit
// status. It copies stderr into *err when a pointer is given, so a caller can check the message as
// well as the code.
int usageStatus(bool encrypting, const std::vector<std::string>& args, std::string* err = nullptr)
{
    const zktest::CliResult r = zktest::runInProcess(zktest::concat({encrypting ? "encrypt" : "decrypt"}, args));
    if (err)
        *err = r.err;
    return r.status;
}

// Each test gets its own temporary directory. The fixture writes two password files there: "pw"
// holds the password the files are made with, and "bad" differs from it by one letter. rc4_ builds
// classic command lines that pass -c, -H and the password file.
class SealedCli : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        // The CLI is given relative names such as "pw", "plain" or "src_0". Making the temporary
        // directory current lets those names resolve inside it.
        QDir::setCurrent(tmp_.path());
        zktest::writeFile(qpath("pw"), "correct horse\n");
        zktest::writeFile(qpath("bad"), "correct hose\n");
    }
    QString qpath(const char* name) const { return tmp_.path() + "/" + name; }
    // Classic files beside the sealed ones.
    const zktest::CryptLine rc4_{"rc4", "sha1", "pw"};
    // Removed together with its contents when the fixture is destroyed.
    QTemporaryDir tmp_;
};

} // namespace

// Each case must fail with usage status 2 and print its message. The password file "x" and the
// input "f" are never created, so a status of 2 shows that the options are checked before any file
// is opened; a failure on one file gives 1 in the other tests.
TEST(SealedCliUsage, OptionsThatDoNotGoTogether)
{
    const struct {
        bool encrypting;
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {true, {"--sealed", "--classic", "-c", "aes", "-H", "sha1"}, "--sealed and --classic do not go together"},
        {false, {"--sealed", "--classic"}, "--sealed and --classic do not go together"},
        {false, {"--sealed", "-c", "aes"}, "-c and -H do not apply"},
        {false, {"--classic"}, "no cipher given"},
        {false, {"-c", "aes"}, "no hash given"},
        {true, {"-H", "sha1"}, "no cipher given"},
        {true, {"--classic", "-c", "aes"}, "no hash given"},
        // Ciphers that cannot protect a file are refused for sealed files, with the reason.
        {true, {"-c", "des"}, "DES cannot write sealed files: its 56-bit key can be found by trying every key"},
        {true, {"-c", "ice"}, "Ice cannot write sealed files"},
        {true, {"-c", "thinice"}, "Thin Ice cannot write sealed files"},
        {true, {"--sealed", "-c", "rc4", "-H", "md5"}, "RC4 cannot write sealed files: its keystream has known biases"},
    };
    // The same two trailing arguments go on every case, so only the options differ from one case
    // to the next.
    for (const auto& c : cases) {
        std::string err;
        EXPECT_EQ(usageStatus(c.encrypting, zktest::concat(c.args, {"--password-file", "x", "f"}), &err), 2)
            << c.message;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

// Which format encrypt writes: sealed unless -H or --classic asks for classic,
// which is then written exactly as before.
TEST_F(SealedCli, EncryptChoosesTheFormatFromItsOptions)
{
    // The data comes from the test seed, so a failing run can be repeated with the same bytes.
    const QByteArray plain = zktest::randomData(3000, zktest::testSeed());
    zktest::writeFile(qpath("src"), plain);
    const struct {
        std::vector<std::string> args;
        // The expected byte 9 of a sealed file. For example, with no options the file must carry
        // 9, and with -c twofish it must carry 6.
        int sealedCipherId; // 0: classic
        const char* classicCipher;
        const char* classicHash;
    } cases[] = {
        {{}, 9, nullptr, nullptr},                               // no -c: Rijndael (AES-256), sealed
        {{"-c", "twofish"}, 6, nullptr, nullptr},                // -c only: that cipher, sealed
        {{"-c", "twofish", "-H", "sha1"}, 0, "twofish", "sha1"}, // -c -H: classic, as before
        {{"--classic", "-c", "des", "-H", "md5"}, 0, "des", "md5"},
    };
    // Each case writes through its own suffix, giving src_0 to src_3, so the outputs of earlier
    // cases are never overwritten.
    int n = 0;
    for (const auto& c : cases) {
        const std::string suffix = "_" + std::to_string(n++);
        SCOPED_TRACE(suffix);
        auto enc =
            zktest::runCli(zktest::concat({"encrypt", "--password-file", "pw", "--suffix", suffix, "src"}, c.args));
        ASSERT_EQ(enc.status, 0) << enc.err;
        EXPECT_TRUE(enc.err.empty()) << enc.err;
        const QByteArray file = zktest::readFile(qpath(("src" + suffix).c_str()));
        // A sealed file opens with the 8-byte magic, then the format version at byte 8 and the
        // cipher id at byte 9.
        if (c.sealedCipherId != 0) {
            ASSERT_TRUE(zc::startsWithSealedMagic(file.constData(), static_cast<std::size_t>(file.size())));
            EXPECT_EQ(file[8], zc::kSealedVersion);
            EXPECT_EQ(static_cast<std::uint8_t>(file[9]), c.sealedCipherId);
        } else {
            // A classic file is exactly the plaintext length plus the cipher's header, with no
            // padding or tag. For these cases that is 3000 + headerBytes. It must then decrypt
            // with the old classic routine.
            const zc::Algorithms algorithms{zk::catalogue::findCipher(c.classicCipher),
                                            zk::catalogue::findHash(c.classicHash)};
            EXPECT_EQ(file.size(), plain.size() + static_cast<qsizetype>(zc::headerBytes(*algorithms.cipher)));
            EXPECT_EQ(zktest::decryptClassic(algorithms, u"correct horse", file), plain);
        }
        // decrypt needs no -c/-H for a sealed file, and --sealed accepts it.
        const std::vector<std::string> how = c.sealedCipherId != 0
                                                 ? std::vector<std::string>{"--sealed"}
                                                 : std::vector<std::string>{"-c", c.classicCipher, "-H", c.classicHash};
        // The decrypted result is written next to the input with "_dec" added, for example
        // src_2_dec.
        auto dec = zktest::runCli(zktest::concat({"decrypt", "--password-file", "pw", ("src" + suffix)}, how));
        ASSERT_EQ(dec.status, 0) << dec.err;
        EXPECT_EQ(zktest::readFile(qpath(("src" + suffix + "_dec").c_str())), plain);
    }
}

// decrypt --sealed accepts sealed files only; a file a few bits from the magic
// is a damaged sealed file whatever -c and -H say.
TEST_F(SealedCli, SealedOnlyAndNearTheMagicAreNeverReadAsClassic)
{
    zktest::writeFile(qpath("plain"), "some text");
    ASSERT_EQ(zktest::runCli(rc4_("encrypt", {"plain"})).status, 0);
    // The rc4 file plain_enc is classic, so --sealed must refuse it with status 1 and create no
    // plain_enc_dec.
    auto refused = zktest::runCli({"decrypt", "--sealed", "--password-file", "pw", "plain_enc"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("plain_enc: it is not a sealed file"), std::string::npos) << refused.err;
    EXPECT_FALSE(QFileInfo::exists(qpath("plain_enc_dec")));
    // The same refusal applies when the classic file arrives on stdin.
    auto streamed =
        zktest::runCli({"decrypt", "--sealed", "--password-file", "pw", "-"}, zktest::readFile(qpath("plain_enc")));
    EXPECT_EQ(streamed.status, 1);
    EXPECT_NE(streamed.err.find("it is not a sealed file"), std::string::npos) << streamed.err;

    ASSERT_EQ(zktest::runCli({"encrypt", "-c", "blowfish", "--password-file", "pw", "--suffix", "_s", "plain"}).status,
              0);
    const QByteArray sealed = zktest::readFile(qpath("plain_s"));
    // Bits 0, 9 and 63 fall in bytes 0, 1 and 7, using masks 0x01, 0x02 and 0x80. Every flip
    // therefore stays inside the 8-byte magic.
    for (int bit : {0, 9, 63}) {
        QByteArray flipped = sealed;
        flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
        zktest::writeFile(qpath("flipped"), flipped);
        // Even with a classic cipher and hash given, a file one bit from the magic is reported as
        // damaged. It is never decrypted into classic output.
        for (const auto& line :
             {rc4_("decrypt", {"flipped"}), zktest::CryptLine{"blowfish", "md5", "pw"}("decrypt", {"flipped"})}) {
            auto r = zktest::runCli(line);
            EXPECT_EQ(r.status, 1) << bit;
            EXPECT_EQ(r.err, "zelkora-cli: flipped: wrong password or damaged file\n") << bit;
            EXPECT_FALSE(QFileInfo::exists(qpath("flipped_dec")));
        }
        // Without any algorithm options, the stream also fails, and not a byte reaches stdout.
        auto r = zktest::runCli({"decrypt", "--password-file", "pw", "-"}, flipped);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.empty());
    }
}

TEST_F(SealedCli, InfoNamesTheFormatOfEachFile)
{
    // plain_enc is a sealed Serpent file and plain_c is a classic rc4 copy. Each damaged variant
    // below starts again from a fresh read of plain_enc, so it differs from it in one place only.
    zktest::writeFile(qpath("plain"), QByteArray(70000, 'x'));
    ASSERT_EQ(zktest::runCli({"encrypt", "-c", "serpent", "--password-file", "pw", "plain"}).status, 0);
    ASSERT_EQ(zktest::runCli(rc4_("encrypt", {"--suffix", "_c", "plain"})).status, 0);
    QByteArray damaged = zktest::readFile(qpath("plain_enc"));
    damaged[12] = static_cast<char>(0x7F); // Argon2id memory: about 2 TiB
    zktest::writeFile(qpath("costly"), damaged);
    damaged = zktest::readFile(qpath("plain_enc"));
    // Version 3 is above the version info reports for plain_enc, which is 2.
    damaged[8] = 3;
    zktest::writeFile(qpath("newer"), damaged);
    damaged = zktest::readFile(qpath("plain_enc"));
    damaged[9] = static_cast<char>(200);
    zktest::writeFile(qpath("unknown"), damaged);
    damaged = zktest::readFile(qpath("plain_enc"));
    // This flips one bit inside the magic, so the file is near the magic and counts as a damaged
    // sealed file.
    damaged[0] = static_cast<char>(damaged[0] ^ 0x10);
    zktest::writeFile(qpath("flipped"), damaged);
    // Only the first 100 bytes are kept.
    zktest::writeFile(qpath("cut"), zktest::readFile(qpath("plain_enc")).left(100));

    // "gone" does not exist. The run still reports every other file, and the status is 1 because
    // at least one of them failed.
    auto r = zktest::runCli({"info", "plain_enc", "plain_c", "costly", "newer", "unknown", "flipped", "cut", "gone"});
    EXPECT_EQ(r.status, 1);
    // Only the two readable files reach stdout, in argument order. The memory cost is 131072 KiB,
    // which is 128 MiB. A classic file stores no algorithm names, so none can be shown.
    EXPECT_EQ(r.out, "plain_enc: sealed version 2; cipher Serpent (256-bit key); Argon2id m = 131072 KiB, t = 3, "
                     "p = 4; plaintext 70000 bytes\n"
                     "plain_c: classic (cipher and hash are not stored)\n");
    EXPECT_NE(r.err.find("costly: it asks for a costlier key derivation than this version allows (m = "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("newer: it was made by a newer Zelkora (sealed format version 3)\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("unknown: it uses a cipher this version does not know (cipher id 200)\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("flipped: a damaged sealed file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("cut: a damaged sealed file"), std::string::npos) << r.err;
    // Only the name prefix is checked, because the reason for a missing file is not fixed here.
    EXPECT_NE(r.err.find("gone: "), std::string::npos) << r.err;

    // The same reasons when decrypting, before any key derivation.
    auto dec = zktest::runCli({"decrypt", "--password-file", "pw", "newer", "costly"});
    // Both files fail, so the status is 1, and the checks show each reason is still reported.
    EXPECT_EQ(dec.status, 1);
    EXPECT_NE(dec.err.find("newer: it was made by a newer Zelkora (sealed format version 3)\n"), std::string::npos)
        << dec.err;
    EXPECT_NE(dec.err.find("costly: it asks for a costlier key derivation"), std::string::npos) << dec.err;
}

TEST_F(SealedCli, EncryptSealedDecryptWithoutAlgorithmsAndFailuresPerFile)
{
    // a is large enough to span more than one 64 KiB chunk, and b is only 4 bytes.
    const QByteArray a = zktest::randomData(100000, zktest::testSeed()), b("tiny");
    zktest::writeFile(qpath("a.txt"), a);
    zktest::writeFile(qpath("b"), b);
    // -H with --sealed is ignored with a notice.
    auto enc =
        zktest::runCli({"encrypt", "--sealed", "-c", "serpent", "-H", "md5", "--password-file", "pw", "a.txt", "b"});
    ASSERT_EQ(enc.status, 0) << enc.err;
    // The suffix goes before the extension, so a.txt becomes a_enc.txt and b becomes b_enc.
    EXPECT_EQ(enc.out, "a.txt -> a_enc.txt\nb -> b_enc\n");
    // There is exactly one notice, and it is about -H alone, because -c still chooses Serpent.
    EXPECT_EQ(enc.err, "zelkora-cli: notice: -H is ignored: sealed files derive their keys with Argon2id\n");
    // Only the first 8 bytes, the magic, are checked.
    EXPECT_TRUE(zc::startsWithSealedMagic(zktest::readFile(qpath("a_enc.txt")).constData(), 8));

    // No -c or -H is given here, because a sealed file names its own cipher.
    auto dec = zktest::runCli({"decrypt", "--password-file", "pw", "a_enc.txt", "b_enc"});
    ASSERT_EQ(dec.status, 0) << dec.err;
    EXPECT_EQ(dec.out, "a_enc.txt -> a_enc_dec.txt\nb_enc -> b_enc_dec\n");
    EXPECT_TRUE(dec.err.empty()) << dec.err;
    EXPECT_EQ(zktest::readFile(qpath("a_enc_dec.txt")), a);
    EXPECT_EQ(zktest::readFile(qpath("b_enc_dec")), b);

    // -c/-H given for sealed files: a notice per file; a classic file in the same batch uses them.
    auto classic = zktest::runCli(rc4_("encrypt", {"--overwrite", "b"})); // b_enc becomes a classic file
    ASSERT_EQ(classic.status, 0) << classic.err;
    // The "_2" suffix keeps these outputs apart from the first round. The notice is printed only
    // for the sealed a_enc.txt; the classic b_enc uses rc4/sha1 without comment.
    auto both = zktest::runCli(rc4_("decrypt", {"--suffix", "_2", "a_enc.txt", "b_enc"}));
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.err, "zelkora-cli: a_enc.txt: notice: a sealed file names its own cipher; -c and -H were ignored\n");
    EXPECT_EQ(zktest::readFile(qpath("a_enc_2.txt")), a);

    // Wrong password, a damaged copy, a classic file without -c/-H: one line each, no result, sources as they were.
    QByteArray damaged = zktest::readFile(qpath("a_enc.txt"));
    // This flips the lowest bit of a byte 40 bytes from the end, so only the authentication can
    // catch it.
    damaged[damaged.size() - 40] = static_cast<char>(damaged[damaged.size() - 40] ^ 1);
    zktest::writeFile(qpath("d.enc"), damaged);
    const QByteArray sealedA = zktest::readFile(qpath("a_enc.txt")), classicB = zktest::readFile(qpath("b_enc"));
    // With a wrong password, --replace must leave the source byte for byte as it was.
    auto bad = zktest::runCli({"decrypt", "--password-file", "bad", "--replace", "a_enc.txt"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "zelkora-cli: a_enc.txt: wrong password or damaged file\n");
    EXPECT_EQ(zktest::readFile(qpath("a_enc.txt")), sealedA);
    // a_enc_dec.txt and b_enc_dec are there from the first round.
    auto mixed = zktest::runCli(
        {"decrypt", "--password-file", "pw", "--delete-source", "--overwrite", "d.enc", "b_enc", "a_enc.txt"});
    // The batch goes on after d.enc and b_enc fail, and a_enc.txt, given last, still decrypts. The
    // status is 1 because some files failed. --overwrite is needed because a_enc_dec.txt exists
    // from the first round. --delete-source removes only the source that succeeded.
    EXPECT_EQ(mixed.status, 1);
    EXPECT_EQ(mixed.out, "a_enc.txt -> a_enc_dec.txt\n");
    EXPECT_NE(mixed.err.find("zelkora-cli: d.enc: wrong password or damaged file\n"), std::string::npos) << mixed.err;
    EXPECT_NE(mixed.err.find("zelkora-cli: b_enc: it is not a sealed file"), std::string::npos) << mixed.err;
    EXPECT_EQ(zktest::readFile(qpath("d.enc")), damaged);
    EXPECT_EQ(zktest::readFile(qpath("b_enc")), classicB);
    // A successful decryption of d.enc would have been named d_dec.enc.
    EXPECT_FALSE(QFileInfo::exists(qpath("d_dec.enc")));
    EXPECT_FALSE(QFileInfo::exists(qpath("a_enc.txt")));
}

// An old classic file whose random salt happens to be the sealed magic.
TEST_F(SealedCli, ClassicForcesTheClassicReading)
{
    const zc::Algorithms algorithms{zk::catalogue::findCipher("rc4"), zk::catalogue::findHash("sha1")};
    const QByteArray plain("an old file from before sealed files");
    // The 8 magic bytes are used as the classic salt. The file written below is therefore those
    // bytes followed by the rc4 ciphertext.
    const auto cipher = zc::keyedCipher(algorithms, zc::kSealedMagic.data(), u"correct horse", nullptr);
    QByteArray body = plain;
    cipher->encrypt(body.data(), body.data(), static_cast<std::size_t>(body.size()));
    zktest::writeFile(qpath("old"), QByteArray(reinterpret_cast<const char*>(zc::kSealedMagic.data()), 8) + body);

    // Even with -c and -H given, the magic makes the file be read as sealed. The read fails and no
    // output is written.
    auto detected = zktest::runCli(rc4_("decrypt", {"old"}));
    EXPECT_EQ(detected.status, 1);
    EXPECT_FALSE(QFileInfo::exists(qpath("old_dec")));
    // --classic skips format detection, so the same file now decrypts with rc4/sha1.
    auto forced = zktest::runCli(rc4_("decrypt", {"--classic", "old"}));
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(zktest::readFile(qpath("old_dec")), plain);
}

TEST_F(SealedCli, StreamReleasesOnlyAuthenticatedChunksAndStopsAtTheFirstFault)
{
    // That is 196731 bytes: three full 65536-byte chunks and a 123-byte fourth chunk.
    const QByteArray data = zktest::randomData(3 * 65536 + 123, zktest::testSeed());
    auto enc = zktest::runCli({"encrypt", "--sealed", "-c", "rijndael", "--password-file", "pw", "-"}, data);
    ASSERT_EQ(enc.status, 0) << enc.err;
    const QByteArray sealed = QByteArray::fromStdString(enc.out);
    // The expected size is a 106-byte header plus 32 bytes of overhead for each of the four
    // chunks. So 196731 + 106 + 128 gives 196965.
    ASSERT_EQ(sealed.size(), data.size() + 106 + 4 * 32);

    // With no --sealed, the format is recognised from stdin itself.
    auto dec = zktest::runCli({"decrypt", "--password-file", "pw", "-"}, sealed);
    ASSERT_EQ(dec.status, 0) << dec.err;
    EXPECT_EQ(QByteArray::fromStdString(dec.out), data);

    QByteArray damaged = sealed;
    // Each stored chunk takes 65536 + 32 = 65568 bytes. The offset 106 + 2 * 65568 + 7 lands 7
    // bytes into the third chunk, where the top bit is flipped.
    damaged[106 + 2 * 65568 + 7] = static_cast<char>(damaged[106 + 2 * 65568 + 7] ^ 0x80); // third chunk
    auto bad = zktest::runCli({"decrypt", "--password-file", "pw", "-"}, damaged);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "zelkora-cli: -: wrong password or damaged file\n");
    // The two chunks before the fault were already authenticated and written out, 131072 bytes in
    // all. Nothing from the third chunk is released.
    EXPECT_EQ(QByteArray::fromStdString(bad.out), data.left(2 * 65536));

    // With the wrong password the first chunk already fails, so stdout stays empty.
    auto wrong = zktest::runCli({"decrypt", "--password-file", "bad", "-"}, sealed);
    EXPECT_EQ(wrong.status, 1);
    EXPECT_TRUE(wrong.out.empty());
}
