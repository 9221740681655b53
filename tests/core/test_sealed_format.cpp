// The sealed format, both versions: round trips, tampering of every kind,
// header limits and the distinct refusals, master-key caching, NFC passwords,
// version 1 files kept from before version 2, and an independent decoder
// (Botan and Crypto++ primitives, written from docs/FILE-FORMAT.md) over files
// we write, including the document's worked examples, which this file also
// generates.
#include <gtest/gtest.h>

#include <botan/block_cipher.h>
#include <botan/hash.h>
#include <botan/kdf.h>
#include <botan/mac.h>
#include <botan/pwdhash.h>
#include <botan/stream_cipher.h>

#include <QFile>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "oracle_algorithms.h"
#include "test_seed.h"
#include "vectors.h"
#include "zelkora/core/files/file_format.h"
#include "zelkora/core/files/sealed_format.h"
#include "zelkora/crypto/block_cipher.h"
#include "zelkora/crypto/catalogue.h"

#include <cryptopp/cast.h>
#include <cryptopp/rc5.h>
#include <cryptopp/rc6.h>
#include <cryptopp/serpent.h>

namespace zc = zelkora::core;
namespace zk = zelkora::crypto;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Cheap Argon2id settings so that tests run many files.
constexpr zc::KdfParams kTestKdf{64, 1, 1};

// Appends every write to bytes in call order, so after a run bytes holds exactly what was
// released.
class VectorSink final : public zk::ByteSink {
  public:
    void write(const void* buffer, std::size_t size) override
    {
        const auto* p = static_cast<const std::uint8_t*>(buffer);
        bytes.insert(bytes.end(), p, p + size);
    }
    Bytes bytes;
};

// Hands out at most `step` bytes per read, to show that reads are refilled.
class TrickleSource final : public zk::ByteSource {
  public:
    // Keeps a reference to data, which must outlive the source. Each read returns at most step
    // bytes.
    TrickleSource(const Bytes& data, std::size_t step) : data_(data), step_(step) {}
    std::size_t read(void* buffer, std::size_t size) override
    {
        // Takes the smallest of the request, the step and what is left. Once nothing is left it
        // returns 0, which readers treat as end of input.
        const std::size_t n = std::min({size, step_, data_.size() - pos_});
        if (n == 0)
            return 0;
        std::memcpy(buffer, data_.data() + pos_, n);
        pos_ += n;
        return n;
    }

  private:
    const Bytes& data_;
    std::size_t step_;
    std::size_t pos_ = 0;
};

// Draws from the caller's generator, so a given test seed always produces the same data.
Bytes randomBytes(std::mt19937& rng, std::size_t n)
{
    Bytes v(n);
    for (auto& b : v)
        b = static_cast<std::uint8_t>(rng());
    return v;
}

// Also checks that encryptSealed reports the whole plaintext as consumed. readStep defaults to 1
// MiB, so most calls read in a single step.
Bytes seal(const zk::CipherInfo& cipher, zc::SealedKeyring& keys, const Bytes& plain, std::size_t readStep = 1 << 20)
{
    TrickleSource in(plain, readStep);
    VectorSink out;
    EXPECT_EQ(zc::encryptSealed(cipher, keys, in, out, plain.size()), plain.size());
    return out.bytes;
}

// Decrypts; returns true on success. out receives what was released.
bool open(zc::SealedKeyring& keys, const Bytes& file, Bytes& out)
{
    zk::MemorySource in(file.data(), file.size());
    VectorSink sink;
    // Both exception types are caught so every refusal ends in false. Any other exception escapes
    // and fails the test.
    try {
        zc::decryptSealed(keys, in, sink, file.size());
    } catch (const zc::SealedError& e) {
        // Every SealedError carries the same message, so a wrong password and a damaged file
        // cannot be told apart from the outside.
        EXPECT_STREQ(e.what(), "wrong password or damaged file");
        // Keeps whatever the sink received before the failure, so tests can check that only
        // authenticated chunks reached the output.
        out = sink.bytes;
        return false;
    } catch (const zc::SealedRefusal&) { // a newer version, an unknown cipher, a costly header
        out = sink.bytes;
        return false;
    }
    out = sink.bytes;
    return true;
}

// Throws for a name the catalogue does not know, so a typo fails loudly instead of testing
// nothing.
const zk::CipherInfo& cipherNamed(const char* name)
{
    const auto* info = zk::catalogue::findCipher(name);
    if (!info)
        throw std::runtime_error(std::string("no cipher ") + name);
    return *info;
}

// ---- An independent decoder: Botan's primitives, following docs/FILE-FORMAT.md ----

std::uint32_t be32(const std::uint8_t* p)
{
    // Reads the header's 32-bit fields, which are stored big-endian; for example, the bytes 00 00
    // 01 00 give 256.
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// One-shot HMAC-SHA-256 through Botan: a 32-byte tag over data under key.
Bytes hmac(const Bytes& key, const Bytes& data)
{
    auto mac = Botan::MessageAuthenticationCode::create_or_throw("HMAC(SHA-256)");
    mac->set_key(key);
    mac->update(data);
    const auto t = mac->final();
    return Bytes(t.begin(), t.end());
}

// Intermediate values the independent decoder exposes, so the worked example can print each step.
struct OracleTrace {
    Bytes master, prk, cipherKey, macKey, headerTag;
    Bytes segmentKey; // version 2: segment 0's key
};

// Botan names of the ciphers this decoder knows.
std::string botanStream(int cipherId)
{
    // Version 1 ciphers the independent decoder can read through Botan stream ciphers. Any other
    // id gives an empty name, which callers treat as "not known to the decoder". Botan's RC4(1536)
    // discards the first 1536 bytes of keystream.
    switch (cipherId) {
    case 9:
        return "CTR-BE(AES-256)";
    case 5:
        return "CTR-BE(Blowfish)";
    case 6:
        return "CTR-BE(Twofish)";
    case 24:
        return "CTR-BE(TripleDES)";
    case 19:
        return "RC4(1536)";
    default:
        return {};
    }
}

// HKDF-Expand: each block is T(i) = HMAC(key, T(i-1) || info || i) with i counting from 1, and the
// blocks are concatenated and cut to n. The counter is one byte, which is enough for the 32-byte
// outputs asked for here.
Bytes hkdfExpand(const Bytes& key, const Bytes& info, std::size_t n)
{
    Bytes out, t;
    for (std::uint8_t i = 1; out.size() < n; ++i) {
        Bytes m = t;
        m.insert(m.end(), info.begin(), info.end());
        m.push_back(i);
        t = hmac(key, m);
        out.insert(out.end(), t.begin(), t.end());
    }
    out.resize(n);
    return out;
}

Bytes bytesOf(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// Version 2's block ciphers from other libraries, by cipher id and key. Three
// have no implementation elsewhere (MARS's key schedule and TEA's round are
// this program's own, ICE-2 is in no library): for them the decoder takes the
// catalogue's block transform and checks everything around it.
zktest::BlockFn blockFor(int cipherId, const Bytes& key)
{
    // Builds a keyed Crypto++ encryption object of the tag's type. The shared_ptr lets copies of
    // the returned function keep that object alive.
    auto cryptopp = [&](auto tag) -> zktest::BlockFn {
        using C = decltype(tag);
        auto e = std::make_shared<typename C::Encryption>(key.data(), key.size());
        return [e](const std::uint8_t* in, std::uint8_t* out) { e->ProcessBlock(in, out); };
    };
    switch (cipherId) {
    case 9:
        return zktest::oracleBlock("rijndael", key);
    case 5:
        return zktest::oracleBlock("blowfish", key);
    case 24:
        return zktest::oracleBlock("3des", key);
    case 7:
        return zktest::oracleBlock("cast128", key);
    case 12:
        return zktest::oracleBlock("idea", key);
    case 6:
        return zktest::oracleBlock("twofish", key);
    case 1:
        return zktest::oracleBlock("rc2", key);
    case 15:
        return cryptopp(CryptoPP::CAST256{});
    case 4:
        return cryptopp(CryptoPP::RC6{});
    case 26:
        return cryptopp(CryptoPP::Serpent{});
    case 3: {
        auto e = std::make_shared<CryptoPP::RC5::Encryption>();
        e->SetKeyWithRounds(key.data(), key.size(), 12); // RC5-32/12/b
        return [e](const std::uint8_t* in, std::uint8_t* out) { e->ProcessBlock(in, out); };
    }
    case 11: {
        std::shared_ptr<Botan::BlockCipher> b = Botan::BlockCipher::create_or_throw("MISTY1");
        b->set_key(key);
        return [b](const std::uint8_t* in, std::uint8_t* out) { b->encrypt(in, out); };
    }
    case 13:
    case 25:
    case 22: {
        // Finds the catalogue's cipher by id and calls its own single-block transform, assuming it
        // derives from BlockCipher. If no catalogue entry has the id, an empty function comes back
        // and the caller reports the cipher as unknown.
        for (const auto& c : zk::catalogue::ciphers())
            if (c.id == cipherId) {
                std::shared_ptr<zk::Cipher> ours = c.create();
                ours->init(key.data(), static_cast<std::uint32_t>(key.size() * 8));
                auto* block = dynamic_cast<zk::BlockCipher*>(ours.get());
                return [ours, block](const std::uint8_t* in, std::uint8_t* out) { block->encryptECB(in, out); };
            }
        return {};
    }
    default:
        return {};
    }
}

// Key lengths in bits of version 2 ciphers: min(largest key, 256).
std::size_t keyBitsOf(int cipherId)
{
    // Ids not listed get 256 bits; for example, Rijndael (id 9) gets a 32-byte segment key, and
    // 3DES (id 24) gets 24 bytes.
    switch (cipherId) {
    case 24:
        return 192;
    case 7:
    case 12:
    case 11:
    case 25:
    case 22:
        return 128;
    default:
        return 256;
    }
}

std::size_t blockBytesOf(int cipherId)
{
    // The ids listed use 16-byte blocks and all others use 8-byte blocks. The counter is placed in
    // the last 8 bytes of the block either way.
    return cipherId == 9 || cipherId == 6 || cipherId == 15 || cipherId == 4 || cipherId == 26 || cipherId == 13 ? 16
                                                                                                                 : 8;
}

// Version 2, following the document: returns the plaintext or throws.
Bytes oracleDecryptV2(const Bytes& file, const std::string& password, OracleTrace* trace)
{
    // A version 2 file has a 74-byte header followed by its 32-byte tag, so anything shorter
    // cannot be such a file. A missing chunk is caught later by the record loop.
    if (file.size() < 106)
        throw std::runtime_error("short");
    const Bytes header(file.begin(), file.begin() + 74);
    // Byte 10 is the mode and byte 11 the key derivation; version 2 accepts only the value 1 for
    // each.
    if (header[11] != 1 || header[10] != 1)
        throw std::runtime_error("mode or kdf");
    const int id = header[9];
    const std::size_t keyBytes = keyBitsOf(id) / 8, n = blockBytesOf(id);
    // Bytes 72..73 hold the key length in bits, big-endian. It must match the cipher, for example
    // 0x0100 = 256 for id 9.
    if ((header[72] << 8 | header[73]) != static_cast<int>(keyBytes * 8))
        throw std::runtime_error("key length");
    // NFC is the caller's: the decoder takes the password's bytes as they come.
    Bytes master(32);
    auto argon = Botan::PasswordHashFamily::create_or_throw("Argon2id")
                     ->from_params(be32(&header[12]), be32(&header[16]), be32(&header[20]));
    argon->derive_key(master.data(), master.size(), password.data(), password.size(), &header[24], 16);
    // HKDF-Extract: HMAC keyed by the 32-byte file salt at bytes 40..71, over the master key.
    const Bytes prk = hmac(Bytes(header.begin() + 40, header.begin() + 72), master);
    // Context is bytes 8..11 (version, cipher, mode, derivation) plus the key length, six bytes in
    // all. For Rijndael it is 02 09 01 01 01 00, which binds both derived keys to these header
    // fields.
    Bytes context(header.begin() + 8, header.begin() + 12);
    context.insert(context.end(), header.begin() + 72, header.begin() + 74);
    auto info = [&](const std::string& label) {
        Bytes b = bytesOf(label);
        b.insert(b.end(), context.begin(), context.end());
        return b;
    };
    const Bytes cipherKey = hkdfExpand(prk, info("Zelkora sealed v2 cipher key"), 32);
    const Bytes macKey = hkdfExpand(prk, info("Zelkora sealed v2 mac key"), 32);
    // The header tag covers the 74 header bytes only, and it is checked before any chunk is
    // touched.
    const Bytes headerTag = hmac(macKey, header);
    if (trace)
        *trace = {master, prk, cipherKey, macKey, headerTag, {}};
    if (!std::equal(headerTag.begin(), headerTag.end(), file.begin() + 74))
        throw std::runtime_error("header tag");
    Bytes plain;
    std::size_t pos = 106;
    zktest::BlockFn e;
    for (std::uint64_t index = 0;; ++index) {
        // Each record is up to 64 KiB of ciphertext plus a 32-byte tag. The first record shorter
        // than 65568 bytes is the last. A plaintext of exactly 65536 bytes therefore ends in an
        // extra record that holds only a tag.
        const std::size_t len = std::min<std::size_t>(65536 + 32, file.size() - pos);
        if (len < 32)
            throw std::runtime_error("short record");
        const bool last = len < 65536 + 32;
        Bytes data(file.begin() + static_cast<long>(pos), file.begin() + static_cast<long>(pos + len - 32));
        // The chunk tag covers header || 8-byte big-endian index || last flag || ciphertext. The
        // index rejects reordered chunks, and the flag rejects a file cut at a record boundary.
        Bytes m = header;
        for (int i = 7; i >= 0; --i)
            m.push_back(static_cast<std::uint8_t>(index >> (8 * i)));
        m.push_back(last ? 1 : 0);
        m.insert(m.end(), data.begin(), data.end());
        const Bytes tag = hmac(macKey, m);
        if (!std::equal(tag.begin(), tag.end(), file.begin() + static_cast<long>(pos + len - 32)))
            throw std::runtime_error("chunk tag");
        // A new key is derived for every 16 chunks (1 MiB). Its info is the segment label plus the
        // segment number index / 16 as 8 big-endian bytes, and it is keyBytes long.
        if (index % 16 == 0) {
            Bytes segmentInfo = bytesOf("Zelkora sealed v2 segment");
            for (int i = 7; i >= 0; --i)
                segmentInfo.push_back(static_cast<std::uint8_t>((index / 16) >> (8 * i)));
            const Bytes segmentKey = hkdfExpand(cipherKey, segmentInfo, keyBytes);
            if (trace && index == 0)
                trace->segmentKey = segmentKey;
            e = blockFor(id, segmentKey);
            if (!e)
                throw std::runtime_error("the oracle does not know this cipher");
        }
        // CTR: counter block = the block's number in the body, big-endian.
        std::uint64_t counter = index * (65536 / n);
        for (std::size_t off = 0; off < data.size(); off += n, ++counter) {
            std::uint8_t block[16] = {}, stream[16];
            for (std::size_t i = 0; i < 8; ++i)
                block[n - 1 - i] = static_cast<std::uint8_t>(counter >> (8 * i));
            e(block, stream);
            // The last, partial block of a chunk uses only as many keystream bytes as data remain.
            for (std::size_t i = 0; i < n && off + i < data.size(); ++i)
                data[off + i] ^= stream[i];
        }
        plain.insert(plain.end(), data.begin(), data.end());
        pos += len;
        if (last)
            break;
    }
    if (pos != file.size())
        throw std::runtime_error("trailing bytes");
    return plain;
}

// Returns the plaintext or throws.
Bytes oracleDecrypt(const Bytes& file, const std::string& password, OracleTrace* trace = nullptr)
{
    // Version 1's header and tag take 72 + 32 = 104 bytes. The first 8 bytes must equal the sealed
    // magic, and byte 8 then selects the version.
    if (file.size() < 104 || !std::equal(file.begin(), file.begin() + 8, zc::kSealedMagic.begin()))
        throw std::runtime_error("not sealed");
    if (file[8] == 2)
        return oracleDecryptV2(file, password, trace);
    const Bytes header(file.begin(), file.begin() + 72);
    // Only version 1 reaches this point; version 2 has already been handed off above.
    if (header[8] != 1 || header[11] != 1)
        throw std::runtime_error("version or kdf");
    const std::string name = botanStream(header[9]);
    if (name.empty())
        throw std::runtime_error("the oracle does not know this cipher");
    const bool rc4 = header[9] == 19;
    // RC4 files carry mode 2 and block ciphers mode 1. Any other pairing is refused before the key
    // derivation.
    if (header[10] != (rc4 ? 2 : 1))
        throw std::runtime_error("mode");
    const std::size_t keyBytes = header[9] == 24 ? 24 : 32; // 3DES: 192 bits
    const std::size_t blockBytes = header[9] == 9 || header[9] == 6 ? 16 : 8;
    Bytes master(32);
    auto argon = Botan::PasswordHashFamily::create_or_throw("Argon2id")
                     ->from_params(be32(&header[12]), be32(&header[16]), be32(&header[20]));
    argon->derive_key(master.data(), master.size(), password.data(), password.size(), &header[24], 16);
    // Key schedule as in version 2, except that the labels below carry no header context.
    Bytes prk = hmac(Bytes(header.begin() + 40, header.begin() + 72), master);
    auto expand = [&](const Bytes& key, const std::string& info, std::size_t n) {
        Bytes out, t;
        for (std::uint8_t i = 1; out.size() < n; ++i) {
            Bytes m = t;
            m.insert(m.end(), info.begin(), info.end());
            m.push_back(i);
            t = hmac(key, m);
            out.insert(out.end(), t.begin(), t.end());
        }
        out.resize(n);
        return out;
    };
    // In version 1 the cipher key is used directly at the cipher's own length, without segment
    // keys.
    const Bytes cipherKey = expand(prk, "Zelkora sealed v1 cipher key", keyBytes);
    const Bytes macKey = expand(prk, "Zelkora sealed v1 mac key", 32);
    const Bytes headerTag = hmac(macKey, header);
    if (trace)
        *trace = {master, prk, cipherKey, macKey, headerTag, {}};
    if (!std::equal(headerTag.begin(), headerTag.end(), file.begin() + 72))
        throw std::runtime_error("header tag");
    // For the block ciphers a single CTR stream with an all-zero starting block is created here
    // and continues across every chunk. RC4 is instead given a fresh key per chunk below.
    auto ctr = Botan::StreamCipher::create_or_throw(rc4 ? "RC4(1536)" : name);
    if (!rc4) {
        ctr->set_key(cipherKey);
        const Bytes zero(blockBytes, 0);
        ctr->set_iv(zero.data(), zero.size());
    }
    Bytes plain;
    std::size_t pos = 104;
    for (std::uint64_t index = 0;; ++index) {
        const std::size_t n = std::min<std::size_t>(65536 + 32, file.size() - pos);
        if (n < 32)
            throw std::runtime_error("short record");
        const bool last = n < 65536 + 32;
        Bytes data(file.begin() + static_cast<long>(pos), file.begin() + static_cast<long>(pos + n - 32));
        Bytes m = header;
        for (int i = 7; i >= 0; --i)
            m.push_back(static_cast<std::uint8_t>(index >> (8 * i)));
        m.push_back(last ? 1 : 0);
        m.insert(m.end(), data.begin(), data.end());
        const Bytes tag = hmac(macKey, m);
        if (!std::equal(tag.begin(), tag.end(), file.begin() + static_cast<long>(pos + n - 32)))
            throw std::runtime_error("chunk tag");
        if (rc4) {
            // Each RC4 chunk key is HKDF-Expand of the cipher key with the label followed by the
            // chunk index as 8 big-endian bytes.
            std::string info = "Zelkora sealed v1 rc4 chunk";
            for (int i = 7; i >= 0; --i)
                info.push_back(static_cast<char>(index >> (8 * i)));
            ctr->set_key(expand(cipherKey, info, 32));
        }
        ctr->cipher1(data.data(), data.size());
        plain.insert(plain.end(), data.begin(), data.end());
        pos += n;
        if (last)
            break;
    }
    if (pos != file.size())
        throw std::runtime_error("trailing bytes");
    return plain;
}

std::u16string u16(const std::string& ascii)
{
    // Widens each char to one UTF-16 unit, which gives the right code points only for ASCII input.
    return std::u16string(ascii.begin(), ascii.end());
}

// Header and tag of a file of this version.
std::size_t preamble(int version)
{
    // Header plus its 32-byte tag: 72 + 32 for version 1, and 74 + 32 for version 2.
    return version == 1 ? 104 : 106;
}

class SealedTest : public ::testing::Test {
  protected:
    // Restores random salts and the default write version, so that settings one test makes through
    // zc::testing do not reach the next test.
    void TearDown() override
    {
        zc::testing::setFixedSealedSalts({}, {});
        zc::testing::setSealedWriteVersion(zc::kSealedVersion);
    }
    // Version 2 refuses to write some ciphers; version 1 wrote them all.
    static const char* forVersion(int version, const char* name, const char* instead)
    {
        return version == 1 ? name : instead;
    }
};

} // namespace

TEST(Argon2id, Rfc9106Vector)
{
    // RFC 9106, 5.3: Argon2id, t = 3, m = 32 KiB, p = 4, with secret and associated data.
    const Bytes password(32, 0x01), salt(16, 0x02), secret(8, 0x03), ad(12, 0x04);
    Bytes tag(32);
    zc::argon2id(password, salt, {32, 3, 4}, tag, secret, ad);
    EXPECT_EQ(zktest::toHex(tag), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

TEST(Argon2id, MatchesBotanWithoutSecret)
{
    // Compares against Botan over three parameter sets, including several lanes. The non-ASCII
    // password is passed as its UTF-8 bytes.
    for (const zc::KdfParams p : {zc::KdfParams{64, 1, 1}, zc::KdfParams{1024, 3, 2}, zc::KdfParams{200, 2, 4}}) {
        const std::string password = "pässword", salt = "0123456789abcdef";
        Bytes ours(32), theirs(32);
        zc::argon2id({reinterpret_cast<const std::uint8_t*>(password.data()), password.size()},
                     {reinterpret_cast<const std::uint8_t*>(salt.data()), salt.size()}, p, ours);
        Botan::PasswordHashFamily::create_or_throw("Argon2id")
            ->from_params(p.memoryKiB, p.passes, p.lanes)
            ->derive_key(theirs.data(), 32, password.data(), password.size(),
                         reinterpret_cast<const std::uint8_t*>(salt.data()), salt.size());
        EXPECT_EQ(zktest::toHex(ours), zktest::toHex(theirs)) << p.memoryKiB << " " << p.passes << " " << p.lanes;
    }
}

// Version 2: every cipher it writes, read back by the independent decoder
// (sizes around a chunk and past the first 1 MiB segment); the ciphers it
// refuses are refused. Version 1 as it was written before.
TEST_F(SealedTest, RoundTripEveryCipherAndTheIndependentDecoderAgrees)
{
    std::mt19937 rng(zktest::testSeed());
    for (int version : {2, 1}) {
        SCOPED_TRACE("version " + std::to_string(version));
        zc::testing::setSealedWriteVersion(version);
        zc::SealedKeyring keys(u16("pass word"), kTestKdf);
        for (const auto& cipher : zk::catalogue::ciphers()) {
            SCOPED_TRACE(std::string(cipher.algorithm));
            // A cipher that version 2 refuses must throw JobError before anything is written,
            // which is why the sink stays empty.
            if (version == 2 && !zc::sealedWriteRefusal(cipher).isEmpty()) {
                const Bytes plain(10, 1);
                zk::MemorySource in(plain.data(), plain.size());
                VectorSink out;
                EXPECT_THROW(zc::encryptSealed(cipher, keys, in, out, plain.size()), zc::JobError);
                EXPECT_TRUE(out.bytes.empty());
                continue;
            }
            // The sizes are an empty body, one byte, one byte short of a chunk, exactly one chunk,
            // and two chunks plus 77 bytes.
            std::vector<std::size_t> sizes{0, 1, 65535, 65536, 2 * 65536 + 77};
            if (version == 2)
                sizes.push_back(16 * 65536 + 9); // the second segment's key
            for (std::size_t size : sizes) {
                const Bytes plain = randomBytes(rng, size);
                // A random read step from 1 to 70000 bytes makes reads straddle chunk boundaries
                // in different places.
                const Bytes file = seal(cipher, keys, plain, 1 + rng() % 70000);
                // Full chunks carry no flag of their own: the last chunk is always shorter than 64 KiB.
                EXPECT_EQ(file.size(), preamble(version) + size + 32 * (size / 65536 + 1)) << size;
                EXPECT_EQ(file[8], version);
                Bytes back;
                EXPECT_TRUE(open(keys, file, back)) << size;
                EXPECT_EQ(back, plain) << size;
                // Version 1 files can be checked only for the ciphers botanStream names; the
                // independent decoder reads every version 2 cipher written here.
                if (version == 2 || !botanStream(cipher.id).empty()) {
                    EXPECT_EQ(oracleDecrypt(file, "pass word"), plain) << size;
                }
            }
        }
        EXPECT_EQ(keys.derivations(), 1); // one Argon2id for the whole batch
    }
}

// Files written by the code before version 2 existed (tests/data/fixtures/sealed-v1).
TEST_F(SealedTest, VersionOneFilesFromBeforeStillDecrypt)
{
    // ZK_TEST_DATA_DIR is supplied by the build, and the fixtures live under it.
    const std::string dir = std::string(ZK_TEST_DATA_DIR) + "/fixtures/sealed-v1/";
    auto load = [&](const char* name) {
        QFile f(QString::fromStdString(dir + name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        const QByteArray b = f.readAll();
        return Bytes(b.begin(), b.end());
    };
    Bytes pattern(70000);
    // Recomputes the plaintext of the two pattern fixtures byte by byte, so it must stay in step
    // with how they were made.
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<std::uint8_t>(31 * i + i / 65536);
    const struct {
        const char* file;
        Bytes plain;
    } cases[] = {{"short_enc.txt", load("short.txt")},
                 {"pattern_rc4.bin", pattern},
                 {"pattern_blowfish.bin", pattern},
                 {"empty_enc.bin", {}}};
    // No KDF settings are given: reading takes the parameters from each file's header.
    zc::SealedKeyring keys(u"fixture pässword");
    for (const auto& c : cases) {
        const Bytes file = load(c.file);
        ASSERT_EQ(file.at(8), 1) << c.file;
        Bytes out;
        EXPECT_TRUE(open(keys, file, out)) << c.file;
        EXPECT_EQ(out, c.plain) << c.file;
    }
    EXPECT_EQ(keys.derivations(), 4); // each file its own batch
}

// A composed and a decomposed letter are one password in version 2; version 1
// keeps the password's code points as typed.
TEST_F(SealedTest, NfcAndNfdPasswordsGiveOneKeyInVersionTwo)
{
    const std::u16string composed = u"\u0401lka 2";         // Ё
    const std::u16string decomposed = u"\u0415\u0308lka 2"; // Е + combining diaeresis
    const Bytes plain(5000, 0x42);
    for (int version : {2, 1}) {
        zc::testing::setSealedWriteVersion(version);
        zc::SealedKeyring writer(composed, kTestKdf), reader(decomposed, kTestKdf);
        const Bytes file = seal(cipherNamed("Rijndael"), writer, plain);
        Bytes out;
        // Version 1 uses the code points as typed, so the decomposed password derives another key
        // and fails. Version 2 normalises both to NFC and succeeds.
        EXPECT_EQ(open(reader, file, out), version == 2) << version;
        if (version == 2) {
            EXPECT_EQ(out, plain);
            // The document's rule: Argon2id sees the NFC form's UTF-8.
            EXPECT_EQ(oracleDecrypt(file, "\xD0\x81lka 2"), plain);
        }
    }
}

TEST_F(SealedTest, NearTheMagicIsSealed)
{
    const struct {
        std::vector<int> bits; // bits flipped in the magic
        bool near;
    } cases[] = {
        {{}, true},
        {{0}, true},
        {{0, 13, 27, 63}, true},            // four bits anywhere
        {{0, 1, 2, 3, 4, 5, 6, 7}, true},   // one whole byte
        {{0, 1, 2, 3, 8, 9, 10, 11}, true}, // two bytes
        {{0, 13, 27, 40, 63}, false},       // five bits in five bytes
        {{1, 9, 17}, true},                 // three bits in three bytes
        {{1, 2, 9, 17, 25}, false},         // five bits in four bytes
    };
    for (const auto& c : cases) {
        std::array<std::uint8_t, 8> m = zc::kSealedMagic;
        // Bit b lands in byte b / 8 at position b % 8; for example, 13 flips bit 5 of byte 1.
        for (int b : c.bits)
            m[static_cast<std::size_t>(b / 8)] ^= static_cast<std::uint8_t>(1u << (b % 8));
        EXPECT_EQ(zc::nearSealedMagic(m.data(), m.size()), c.near) << c.bits.size();
        // Only the untouched magic counts as an exact start.
        EXPECT_EQ(zc::startsWithSealedMagic(m.data(), m.size()), c.bits.empty());
        // Fewer than 8 bytes are never near the magic, whatever they hold.
        EXPECT_FALSE(zc::nearSealedMagic(m.data(), 7));
    }
}

TEST_F(SealedTest, EqualSourcesGiveUnrelatedFiles)
{
    zc::SealedKeyring keys(u16("pw"), kTestKdf);
    const Bytes plain(1000, 0x41);
    const Bytes a = seal(cipherNamed("Rijndael"), keys, plain);
    const Bytes b = seal(cipherNamed("Rijndael"), keys, plain);
    // One keyring shares one batch salt (bytes 24..39) across its files, while each file draws its
    // own salt (bytes 40..71), so the bodies from byte 104 on differ too.
    EXPECT_TRUE(std::equal(a.begin() + 24, a.begin() + 40, b.begin() + 24));  // same batch salt
    EXPECT_FALSE(std::equal(a.begin() + 40, a.begin() + 72, b.begin() + 40)); // own file salt
    EXPECT_FALSE(std::equal(a.begin() + 104, a.begin() + 200, b.begin() + 104));
}

TEST_F(SealedTest, WrongPasswordReleasesNothing)
{
    zc::SealedKeyring keys(u16("right"), kTestKdf);
    const Bytes file = seal(cipherNamed("Twofish"), keys, Bytes(200000, 7));
    // The wrong passwords differ by case, by a trailing space, by being empty, and by being a
    // prefix.
    for (const char* wrong : {"Right", "right ", "", "righ"}) {
        zc::SealedKeyring other(u16(wrong), kTestKdf);
        Bytes out;
        EXPECT_FALSE(open(other, file, out)) << wrong;
        // The header tag fails before any chunk, so nothing at all is released.
        EXPECT_TRUE(out.empty()) << wrong;
    }
}

TEST_F(SealedTest, EveryByteFlippedAndEveryTruncationIsRefused)
{
    for (const auto& [version, name] : {std::pair{2, "Rijndael"}, std::pair{2, "Blowfish"}, std::pair{1, "Rijndael"},
                                        std::pair{1, "RC4"}, std::pair{1, "Blowfish"}}) {
        SCOPED_TRACE(std::string(name) + " version " + std::to_string(version));
        zc::testing::setSealedWriteVersion(version);
        zc::SealedKeyring keys(u16("pw"), kTestKdf);
        const Bytes plain(100, 0x5A);
        const Bytes file = seal(cipherNamed(name), keys, plain);
        // 100 bytes make a single record: 100 bytes of ciphertext and a 32-byte tag.
        ASSERT_EQ(file.size(), preamble(version) + 100 + 32);
        Bytes out;
        for (std::size_t i = 0; i < file.size(); ++i) {
            // Each byte is tried twice: with one bit, whose position moves along with the byte
            // index, and with all eight bits flipped.
            for (std::uint8_t mask : {static_cast<std::uint8_t>(1u << (i % 8)), std::uint8_t{0xFF}}) {
                Bytes bad = file;
                bad[i] ^= mask;
                EXPECT_FALSE(open(keys, bad, out)) << "byte " << i << " mask " << int(mask);
                EXPECT_TRUE(out.empty()) << "byte " << i;
            }
        }
        // Every proper prefix, including the empty file, must be refused.
        for (std::size_t len = 0; len < file.size(); ++len) {
            EXPECT_FALSE(open(keys, Bytes(file.begin(), file.begin() + static_cast<long>(len)), out)) << len;
            EXPECT_TRUE(out.empty()) << len;
        }
        // Extra bytes shift where records split. The original last record is then read as a full
        // one or followed by another record, and either way a tag fails.
        for (const Bytes& tail : {Bytes{0}, Bytes(31, 0), Bytes(32, 0), Bytes(65536, 0)}) {
            Bytes longer = file;
            longer.insert(longer.end(), tail.begin(), tail.end());
            EXPECT_FALSE(open(keys, longer, out)) << "appended " << tail.size();
        }
        EXPECT_TRUE(open(keys, file, out));
        EXPECT_EQ(out, plain);
    }
}

TEST_F(SealedTest, ChunksSwappedDuplicatedDroppedOrCutAreRefused)
{
    std::mt19937 rng(zktest::testSeed());
    for (const auto& [version, name] : {std::pair{2, "Serpent"}, std::pair{1, "Serpent"}, std::pair{1, "RC4"}}) {
        SCOPED_TRACE(std::string(name) + " version " + std::to_string(version));
        zc::testing::setSealedWriteVersion(version);
        zc::SealedKeyring keys(u16("pw"), kTestKdf);
        const std::size_t pn = preamble(version);
        const Bytes plain = randomBytes(rng, 3 * 65536 + 500);
        const Bytes file = seal(cipherNamed(name), keys, plain);
        constexpr std::size_t kRec = 65536 + 32;
        // Slices record i out of the file. The last record is cut off at the file's end, so it is
        // shorter.
        auto record = [&](int i) {
            return Bytes(file.begin() + static_cast<long>(pn + static_cast<std::size_t>(i) * kRec),
                         file.begin() +
                             static_cast<long>(std::min(file.size(), pn + static_cast<std::size_t>(i + 1) * kRec)));
        };
        const Bytes pre(file.begin(), file.begin() + static_cast<long>(pn));
        auto join = [&](std::initializer_list<int> order) {
            Bytes f = pre;
            for (int i : order) {
                const Bytes r = record(i);
                f.insert(f.end(), r.begin(), r.end());
            }
            return f;
        };
        Bytes out;
        ASSERT_TRUE(open(keys, join({0, 1, 2, 3}), out));
        EXPECT_EQ(out, plain);
        struct Case {
            std::initializer_list<int> order;
            std::size_t released; // full chunks that authenticate before the fault
        };
        // released counts the leading records that sit at their own index. For example, {0, 2, 1,
        // 3} releases record 0, then record 2 fails at index 1. {0, 1, 2} releases three chunks,
        // then finds no last record.
        for (const Case& c :
             {Case{{1, 0, 2, 3}, 0}, Case{{0, 2, 1, 3}, 1}, Case{{0, 0, 1, 2, 3}, 1}, Case{{0, 1, 1, 2, 3}, 2},
              Case{{0, 1, 3}, 2}, Case{{0, 1, 2}, 3}, Case{{0, 1, 2, 3, 3}, 3}, Case{{3}, 0}}) {
            EXPECT_FALSE(open(keys, join(c.order), out));
            // Only authenticated chunks were released, in order.
            EXPECT_EQ(out.size(), std::min<std::size_t>(c.released * 65536, plain.size()));
            EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin()));
        }
        // Cut at and around every record boundary.
        for (std::size_t r = 0; r <= 4; ++r)
            for (long d : {-1L, 0L, 1L}) {
                const long len = static_cast<long>(pn + r * kRec) + d;
                if (len < 0 || static_cast<std::size_t>(len) >= file.size())
                    continue;
                EXPECT_FALSE(open(keys, Bytes(file.begin(), file.begin() + len), out)) << len;
            }
        // The header (with its tag) of another file of the same batch.
        const Bytes other = seal(cipherNamed(name), keys, plain);
        Bytes spliced(other.begin(), other.begin() + static_cast<long>(pn));
        spliced.insert(spliced.end(), file.begin() + static_cast<long>(pn), file.end());
        EXPECT_FALSE(open(keys, spliced, out));
        EXPECT_TRUE(out.empty());
    }
}

// Files of more than a megabyte (or of unknown size) have their chunks shared
// between two threads; the file must not depend on which thread did what, and
// decryption still releases exactly the chunks before the first fault.
TEST_F(SealedTest, LargeFilesSharedBetweenThreadsReleaseOnlyAuthenticatedChunksInOrder)
{
    std::mt19937 rng(zktest::testSeed());
    // 40 chunks of 64 KiB plus 1234 bytes make 41 records, reaching into a third 16-chunk segment.
    constexpr std::size_t kChunks = 40; // two and a half groups of 16
    constexpr std::size_t kRec = 65536 + 32;
    for (const auto& [version, name] : {std::pair{2, "Rijndael"}, std::pair{2, "3DES"}, std::pair{1, "RC4"}}) {
        SCOPED_TRACE(std::string(name) + " version " + std::to_string(version));
        zc::testing::setSealedWriteVersion(version);
        zc::SealedKeyring keys(u16("pw"), kTestKdf);
        const std::size_t pn = preamble(version);
        const Bytes plain = randomBytes(rng, kChunks * 65536 + 1234);
        // Sealing is run once with the true size as the hint and once with 0, which stands for an
        // unknown size.
        for (std::size_t hint : {plain.size(), std::size_t{0}}) {
            SCOPED_TRACE("size hint " + std::to_string(hint));
            TrickleSource in(plain, 1 + rng() % 300000);
            VectorSink sealed;
            ASSERT_EQ(zc::encryptSealed(cipherNamed(name), keys, in, sealed, hint), plain.size());
            const Bytes& file = sealed.bytes;
            EXPECT_EQ(oracleDecrypt(file, "pw"), plain);
            auto openHinted = [&](const Bytes& f, Bytes& out) {
                zk::MemorySource src(f.data(), f.size());
                VectorSink sink;
                bool ok = true;
                try {
                    // The read passes 0 as the size when the write had no hint, so both paths of
                    // the decrypt side are exercised.
                    zc::decryptSealed(keys, src, sink, hint == 0 ? 0 : f.size());
                } catch (const zc::SealedError&) {
                    ok = false;
                }
                out = sink.bytes;
                return ok;
            };
            Bytes out;
            ASSERT_TRUE(openHinted(file, out));
            EXPECT_EQ(out, plain);
            struct Case {
                const char* what;
                Bytes file;
                std::size_t released; // chunks
            };
            Bytes flipped = file;
            // The offset 37 * kRec + 5 falls inside chunk 37's ciphertext, so exactly chunks 0..36
            // are released.
            flipped[pn + 37 * kRec + 5] ^= 0x20;
            Bytes swapped = file;
            // Swapping records 20 and 21 lets chunks 0..19 through, and record 21 then fails at
            // index 20.
            std::swap_ranges(swapped.begin() + static_cast<long>(pn + 20 * kRec),
                             swapped.begin() + static_cast<long>(pn + 21 * kRec),
                             swapped.begin() + static_cast<long>(pn + 21 * kRec));
            // Ends exactly after 32 full records, so all 32 are released and the missing last
            // record is then the fault.
            const Bytes cutAtGroup(file.begin(), file.begin() + static_cast<long>(pn + 32 * kRec));
            Bytes lastTag = file;
            // All 40 full chunks authenticate and are released, but the 1234-byte tail is withheld
            // because its tag fails.
            lastTag.back() ^= 1;
            for (const Case& c :
                 {Case{"flipped in chunk 37", flipped, 37}, Case{"chunks 20 and 21 swapped", swapped, 20},
                  Case{"cut after chunk 31", cutAtGroup, 32}, Case{"last tag flipped", lastTag, kChunks}}) {
                EXPECT_FALSE(openHinted(c.file, out)) << c.what;
                ASSERT_EQ(out.size(), c.released * 65536) << c.what;
                EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin())) << c.what;
            }
        }
    }
}

// Every header field a reader acts on is checked before the key derivation;
// a newer version, an unknown cipher and a costly derivation each say so.
TEST_F(SealedTest, HeaderLimitsAreRefusedBeforeTheKeyDerivation)
{
    zc::SealedKeyring writer(u16("pw"), kTestKdf);
    const Bytes file = seal(cipherNamed("Rijndael"), writer, Bytes(10, 1));
    // Writes v big-endian at offset into a copy of f, or of file when f is empty, so that calls
    // can be nested to change several fields.
    auto withField = [&](std::size_t offset, std::uint32_t v, Bytes f = {}) {
        if (f.empty())
            f = file;
        f[offset] = static_cast<std::uint8_t>(v >> 24);
        f[offset + 1] = static_cast<std::uint8_t>(v >> 16);
        f[offset + 2] = static_cast<std::uint8_t>(v >> 8);
        f[offset + 3] = static_cast<std::uint8_t>(v);
        return f;
    };
    auto withByte = [&](std::size_t offset, std::uint8_t v) {
        Bytes f = file;
        f[offset] = v;
        return f;
    };
    // kMaxKdfMemoryKiB is 524288 (512 MiB), as the first message's "m = 524289" for maxMem + 1
    // shows.
    const std::uint32_t maxMem = zc::kMaxKdfMemoryKiB;
    const struct {
        const char* what;
        Bytes file;
        // nullptr means a plain SealedError is expected. Otherwise the SealedRefusal message must
        // contain this text.
        const char* reason; // nullptr: "wrong password or damaged file"
    } cases[] = {
        {"memory over the limit", withField(12, maxMem + 1),
         "it asks for a costlier key derivation than this version allows (m = 524289 KiB, t = 1, p = 1; limit m <= "
         "512 MiB, m x t <= 1536 MiB, p <= 8)"},
        {"memory of 4 TiB", withField(12, 0xFFFFFFFF), "(m = 4294967295 KiB, t = 1, p = 1;"},
        {"memory x passes over the limit", withField(16, 1572864 / 64 + 1), "(m = 64 KiB, t = 24577, p = 1;"},
        {"lanes over the limit", withField(20, 9, withField(12, 72)), "(m = 72 KiB, t = 1, p = 9;"},
        {"memory under 8 KiB per lane", withField(12, 7), nullptr},
        {"no passes", withField(16, 0), nullptr},
        {"no lanes", withField(20, 0), nullptr},
        {"newer version", withByte(8, 3), "it was made by a newer Zelkora (sealed format version 3)"},
        {"much newer version", withByte(8, 0x81), "it was made by a newer Zelkora (sealed format version 129)"},
        {"version 0", withByte(8, 0), nullptr},
        {"unknown cipher", withByte(9, 8), "it uses a cipher this version does not know (cipher id 8)"},
        {"cipher id 0", withByte(9, 0), "it uses a cipher this version does not know (cipher id 0)"},
        {"version 2 naming RC4", withByte(9, 19), nullptr},
        {"version 2 naming DES", withByte(9, 23), nullptr},
        {"RC4's mode", withByte(10, 2), nullptr},
        {"no mode", withByte(10, 0), nullptr},
        {"unknown key derivation", withByte(11, 2), nullptr},
        {"key length", withByte(73, 128), nullptr},
    };
    for (const auto& c : cases) {
        zc::SealedKeyring reader(u16("pw"), kTestKdf);
        zk::MemorySource in(c.file.data(), c.file.size());
        VectorSink sink;
        try {
            zc::decryptSealed(reader, in, sink, c.file.size());
            ADD_FAILURE() << c.what << ": read";
        } catch (const zc::SealedError&) {
            EXPECT_EQ(c.reason, nullptr) << c.what;
        } catch (const zc::SealedRefusal& e) {
            ASSERT_NE(c.reason, nullptr) << c.what << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.what << ": " << e.what();
        }
        // No refusal may start Argon2id: every header field is judged before the derivation.
        EXPECT_EQ(reader.derivations(), 0) << c.what;
        EXPECT_TRUE(sink.bytes.empty());
    }
    // What earlier versions wrote stays within the limits.
    for (const zc::KdfParams written : {zc::kDefaultKdf, zc::KdfParams{196608, 3, 2}}) {
        // Builds headers with the default parameters and with 196608 KiB, 3 passes and 2 lanes.
        // That is 589824 KiB of memory times passes, under the 1572864 limit.
        const Bytes f = withField(20, written.lanes, withField(16, written.passes, withField(12, written.memoryKiB)));
        EXPECT_NO_THROW(zc::parseSealedHeader(f.data(), 74));
    }
    // The keyring itself refuses settings over the limit when it is constructed, by throwing
    // JobError.
    EXPECT_THROW(zc::SealedKeyring(u16("pw"), {zc::kMaxKdfMemoryKiB * 2, 1, 1}), zc::JobError);
}

TEST_F(SealedTest, MasterKeyIsDerivedOncePerBatchSalt)
{
    // Two keyrings with the same password still draw separate batch salts, so their files need two
    // derivations to read.
    zc::SealedKeyring batchA(u16("pw"), kTestKdf), batchB(u16("pw"), kTestKdf);
    std::vector<Bytes> files;
    for (int i = 0; i < 5; ++i)
        files.push_back(seal(cipherNamed("IDEA"), batchA, Bytes(static_cast<std::size_t>(i) * 1000, 3)));
    files.push_back(seal(cipherNamed("Cast128"), batchB, Bytes(10, 3)));
    EXPECT_EQ(batchA.derivations(), 1);
    zc::SealedKeyring reader(u16("pw"), kTestKdf);
    for (const Bytes& f : files) {
        Bytes out;
        EXPECT_TRUE(open(reader, f, out));
    }
    // The reader derives once per distinct batch salt: five files share one salt and the sixth has
    // another, so 2.
    EXPECT_EQ(reader.derivations(), 2);
}

TEST_F(SealedTest, NewClassicFilesNeverStartNearTheMagic)
{
    for (std::uint8_t flip : {std::uint8_t{0}, std::uint8_t{0x01}, std::uint8_t{0xF0}}) {
        std::string fixed(zc::kSealedMagic.begin(), zc::kSealedMagic.end());
        fixed[3] = static_cast<char>(fixed[3] ^ flip);
        fixed += std::string(16, '\x01');
        // The draw forces the header to begin with the magic, with some bits of byte 3 optionally
        // flipped, followed by sixteen 0x01 bytes. The written file must still not start near the
        // magic.
        const zc::HeaderDraw draw = [&fixed](std::uint8_t* header, std::size_t size) {
            std::memcpy(header, fixed.data(), std::min(size, fixed.size()));
        };
        const zc::Algorithms algorithms{&cipherNamed("Rijndael"), zk::catalogue::findHash("SHA256")};
        const Bytes plain(50, 9);
        zk::MemorySource in(plain.data(), plain.size());
        VectorSink out;
        zc::encryptToFormat(algorithms, u"pw", in, out, plain.size(), nullptr, draw);
        // 24 bytes come before the 50 body bytes, and the decrypt call below leaves exactly those
        // 24 out of its size.
        ASSERT_EQ(out.bytes.size(), 8u + 16 + 50);
        EXPECT_FALSE(zc::nearSealedMagic(out.bytes.data(), out.bytes.size())) << int(flip);
        zk::MemorySource back(out.bytes.data(), out.bytes.size());
        VectorSink plainOut;
        zc::decryptFromFormat(algorithms, u"pw", back, plainOut, out.bytes.size() - 24);
        EXPECT_EQ(plainOut.bytes, plain);
    }
}

// The worked examples of docs/FILE-FORMAT.md (one per version): generated here
// and compared with the document. ZK_UPDATE_DOCS=1 rewrites the blocks in the document.
TEST_F(SealedTest, WorkedExamplesInTheDocument)
{
    // The password ends in a character outside the Basic Multilingual Plane: it is four bytes in
    // UTF-8 and a surrogate pair in UTF-16.
    const std::string password = "Zelkora 🔐";
    const std::u16string password16 = u"Zelkora 🔐";
    const Bytes batchSalt = zktest::hexBytes("000102030405060708090a0b0c0d0e0f");
    const Bytes fileSalt = zktest::hexBytes("101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f");
    // Fixed salts make every file written in this test the same on each run, so the printed
    // example can be compared with the document.
    zc::testing::setFixedSealedSalts(std::string(batchSalt.begin(), batchSalt.end()),
                                     std::string(fileSalt.begin(), fileSalt.end()));
    const zc::KdfParams params{256, 2, 2};
    const std::string text = "Sealed files know a wrong password.\n";
    const Bytes plain(text.begin(), text.end());

    // Prints 32 bytes per line in hex, indented by four spaces.
    auto hexLines = [](const std::uint8_t* p, std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; i += 32)
            s += "    " + zktest::toHex(p + i, std::min<std::size_t>(32, n - i)) + "\n";
        return s;
    };
    auto hexOf = [&](const Bytes& b) { return hexLines(b.data(), b.size()); };

    const std::string path = std::string(ZK_TEST_DATA_DIR) + "/../../docs/FILE-FORMAT.md";
    std::string content;
    {
        std::ifstream in(path);
        ASSERT_TRUE(in) << path;
        std::stringstream whole;
        whole << in.rdbuf();
        content = whole.str();
    }
    bool changed = false;
    for (int version : {1, 2}) {
        SCOPED_TRACE("version " + std::to_string(version));
        zc::testing::setSealedWriteVersion(version);
        zc::SealedKeyring keys(password16, params);
        const Bytes file = seal(cipherNamed("Rijndael"), keys, plain);
        OracleTrace t;
        ASSERT_EQ(oracleDecrypt(file, password, &t), plain);
        const std::size_t headerBytes = version == 1 ? 72 : 74, pn = headerBytes + 32;
        const std::string v = "v" + std::to_string(version);
        // Only version 2 appends the six context bytes (version, cipher, mode, derivation, key
        // bits) to its HKDF labels.
        const std::string context = version == 1 ? "" : " || 020901010100";
        std::ostringstream doc;
        doc << "Password: \"Zelkora 🔐\" (U+1F510 at the end" << (version == 2 ? "; NFC leaves it as it is" : "")
            << "), as UTF-8:\n\n"
            << hexLines(reinterpret_cast<const std::uint8_t*>(password.data()), password.size())
            << "\nCipher Rijndael (id 9, a 256-bit key, CTR); Argon2id m = 256 KiB, t = 2, p = 2.\n"
            << "Batch salt and file salt:\n\n"
            << hexOf(batchSalt) << hexOf(fileSalt) << "\nHeader (" << headerBytes << " bytes):\n\n"
            << hexLines(file.data(), headerBytes) << "\nMaster key = Argon2id(password, batch salt), 32 bytes:\n\n"
            << hexOf(t.master) << "\nPRK = HKDF-Extract(salt = file salt, IKM = master key):\n\n"
            << hexOf(t.prk) << "\nCipher key = HKDF-Expand(PRK, \"Zelkora sealed " << v << " cipher key\"" << context
            << ", 32):\n\n"
            << hexOf(t.cipherKey) << "\nMAC key = HKDF-Expand(PRK, \"Zelkora sealed " << v << " mac key\"" << context
            << ", 32):\n\n"
            << hexOf(t.macKey) << "\nHeader tag = HMAC-SHA-256(MAC key, header):\n\n"
            << hexOf(t.headerTag);
        if (version == 2)
            doc << "\nSegment 0 key = HKDF-Expand(cipher key, \"Zelkora sealed v2 segment\" || 0000000000000000, "
                   "32):\n\n"
                << hexOf(t.segmentKey);
        doc << "\nPlaintext (" << plain.size() << " bytes, \"Sealed files know a wrong password.\" "
            << "and a line feed), one chunk, index 0, last:\n\n"
            << hexOf(plain) << "\nChunk ciphertext (AES-256-CTR" << (version == 1 ? "" : " under the segment 0 key")
            << ", counter block 0 = 16 zero bytes):\n\n"
            << hexLines(file.data() + pn, plain.size())
            << "\nChunk tag = HMAC-SHA-256(MAC key, header || 0000000000000000 || 01 || ciphertext):\n\n"
            << hexLines(file.data() + pn + plain.size(), 32) << "\nThe whole file (" << file.size() << " bytes):\n\n"
            << hexOf(file);
        const std::string block = "```\n" + doc.str() + "```\n";

        // The version 1 markers carry no version tag; the version 2 markers carry " v2".
        const std::string tag = version == 1 ? "" : " " + v;
        const std::string begin = "<!-- worked example" + tag + ": generated by test_sealed_format -->\n";
        const std::string end = "<!-- end of worked example" + tag + " -->";
        const auto b = content.find(begin);
        const auto e = content.find(end);
        ASSERT_NE(b, std::string::npos);
        ASSERT_NE(e, std::string::npos);
        // The text strictly between the two markers is what gets compared or replaced.
        const std::string current = content.substr(b + begin.size(), e - b - begin.size());
        // When ZK_UPDATE_DOCS is set, the block is replaced in memory and written back once both
        // versions are done. Otherwise any difference fails the test.
        if (std::getenv("ZK_UPDATE_DOCS")) {
            content.replace(b + begin.size(), e - b - begin.size(), block);
            changed = true;
        } else {
            EXPECT_EQ(current, block) << "run with ZK_UPDATE_DOCS=1 to refresh the document";
        }
    }
    if (changed)
        std::ofstream(path) << content;
}
