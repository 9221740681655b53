// The behaviour every hash shares, checked on all ten through the catalogue:
// the initialized/burnt rule, the byte layouts of updateStr, the read counts
// of updateStream, split-independence and repeatability. Hashes whose factory
// is not there yet are skipped.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "internal/bytes.h"
#include "internal/cpu.h"
#include "internal/md_hash.h"
#include "test_seed.h"
#include "vectors.h"
#include "zelkora/crypto/catalogue.h"
#include "zelkora/crypto/errors.h"

namespace zk = zelkora::crypto;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<const zk::HashInfo*> availableHashes()
{
    std::vector<const zk::HashInfo*> out;
    for (const auto& h : zk::catalogue::hashes())
        if (h.create())
            out.push_back(&h);
    return out;
}

std::string slugOf(const ::testing::TestParamInfo<const zk::HashInfo*>& p)
{
    return std::string(p.param->slug);
}

Bytes finish(zk::Hash& h)
{
    Bytes d(h.digestBytes());
    h.finalize(d.data());
    return d;
}

Bytes digestOf(const zk::HashInfo& info, const Bytes& msg)
{
    auto h = info.create();
    h->init();
    h->update(msg.data(), msg.size());
    return finish(*h);
}

// A hash that records the byte runs it is fed, one entry per update().
class RecordingHash final : public zk::Hash {
  public:
    const zk::HashInfo& info() const override { return zk::catalogue::hashById(16); }
    void init() override { initialized_ = true; }
    void update(const void* buffer, std::size_t size) override
    {
        requireInitialized();
        auto* p = static_cast<const std::uint8_t*>(buffer);
        calls.emplace_back(p, p + size);
    }
    void finalize(void*) override { requireInitialized(); }
    void burn() override { initialized_ = false; }

    std::vector<Bytes> calls;
};

// A source that serves at most `cap` bytes per read and records what it was asked.
class CountingSource final : public zk::ByteSource {
  public:
    explicit CountingSource(std::size_t total, std::size_t cap = SIZE_MAX) : total_(total), cap_(cap) {}
    std::size_t read(void* buffer, std::size_t size) override
    {
        asked.push_back(size);
        const std::size_t n = std::min({size, cap_, total_ - pos_});
        auto* out = static_cast<std::uint8_t*>(buffer);
        for (std::size_t i = 0; i < n; ++i)
            out[i] = static_cast<std::uint8_t>(pos_ + i);
        pos_ += n;
        return n;
    }
    std::vector<std::size_t> asked;

  private:
    std::size_t total_;
    std::size_t cap_;
    std::size_t pos_ = 0;
};

class HashFramework : public ::testing::TestWithParam<const zk::HashInfo*> {};

TEST_P(HashFramework, UseOutsideInitIsRefusedAndChangesNothing)
{
    const auto& info = *GetParam();
    auto h = info.create();
    const Bytes abc{'a', 'b', 'c'};
    const Bytes expected = digestOf(info, abc);
    Bytes out(h->digestBytes(), 0xEE);

    auto expectRefused = [&](const char* when) {
        SCOPED_TRACE(when);
        try {
            h->update(abc.data(), abc.size());
            ADD_FAILURE() << "update accepted";
        } catch (const zk::HashError& e) {
            EXPECT_STREQ(e.what(), "Hash not initialized");
        }
        try {
            h->finalize(out.data());
            ADD_FAILURE() << "finalize accepted";
        } catch (const zk::HashError& e) {
            EXPECT_STREQ(e.what(), "Hash not initialized");
        }
        EXPECT_FALSE(h->initialized());
        EXPECT_EQ(out, Bytes(h->digestBytes(), 0xEE)) << "a refused finalize wrote to the digest";
    };

    expectRefused("new object");
    h->init();
    h->update(abc.data(), abc.size());
    EXPECT_EQ(finish(*h), expected);
    expectRefused("after finalize");

    // burn() forgets a computation in progress; init() after it starts clean.
    h->init();
    h->update("xyz", 3);
    h->burn();
    expectRefused("after burn");
    h->burn(); // harmless twice
    h->init();
    h->update(abc.data(), abc.size());
    EXPECT_EQ(finish(*h), expected);

    // init() in the middle of a computation discards it.
    const std::string earlier(150, 'x'); // more than a block of any of the ten
    h->init();
    h->update(earlier.data(), earlier.size());
    h->init();
    h->update(abc.data(), abc.size());
    EXPECT_EQ(finish(*h), expected);
}

TEST_P(HashFramework, UpdateStrFeedsTheDocumentedBytes)
{
    const auto& info = *GetParam();
    auto h = info.create();
    const struct {
        std::u16string text;
        Bytes bytes;
    } wide[] = {
        {u"abc", {0x61, 0x00, 0x62, 0x00, 0x63, 0x00}},
        {u"\u0416\u00e9\U0001F600", {0x16, 0x04, 0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE}}, // surrogates as they are
        {u"", {}},
    };
    for (const auto& w : wide) {
        h->init();
        h->updateStr(std::u16string_view(w.text));
        EXPECT_EQ(finish(*h), digestOf(info, w.bytes)) << zktest::toHex(w.bytes);
    }
    h->init();
    h->updateStr(std::string_view("ab\xE0\0c", 5)); // 8-bit: bytes as they are, an embedded NUL included
    EXPECT_EQ(finish(*h), digestOf(info, Bytes{0x61, 0x62, 0xE0, 0x00, 0x63}));
}

TEST(HashFrameworkLayout, UpdateStrMakesOneCallWithTheLayout)
{
    RecordingHash h;
    h.init();
    h.updateStr(std::string_view("abc"));
    h.updateStr(std::u16string_view(u"abc"));
    h.updateStr(std::u16string_view(u""));
    h.updateStr(std::string_view(""));
    ASSERT_EQ(h.calls.size(), 4u);
    EXPECT_EQ(h.calls[0], (Bytes{0x61, 0x62, 0x63}));
    EXPECT_EQ(h.calls[1], (Bytes{0x61, 0x00, 0x62, 0x00, 0x63, 0x00}));
    EXPECT_TRUE(h.calls[2].empty());
    EXPECT_TRUE(h.calls[3].empty());
}

TEST(HashFrameworkLayout, UpdateStreamReadCountsFollowTheSizeAlone)
{
    const struct {
        std::uint64_t size;
        std::size_t available; // bytes the source holds
        std::size_t cap;       // most bytes one read returns
        std::vector<std::size_t> asked;
        std::vector<std::size_t> fed;
    } cases[] = {
        {0, 100, SIZE_MAX, {}, {}},
        {100, 100, SIZE_MAX, {100}, {100}},
        {8192, 10000, SIZE_MAX, {8192}, {8192}},
        {8193, 10000, SIZE_MAX, {8192, 1}, {8192, 1}},
        {16384 + 5, 20000, SIZE_MAX, {8192, 8192, 5}, {8192, 8192, 5}},
        // A short read is passed on as it is and not retried.
        {16384, 20000, 5000, {8192, 8192}, {5000, 5000}},
        // The source runs dry: the remaining reads still happen and feed nothing.
        {8192 * 3, 9000, SIZE_MAX, {8192, 8192, 8192}, {8192, 808, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + ", cap " + std::to_string(c.cap));
        RecordingHash h;
        CountingSource src(c.available, c.cap);
        h.init();
        const std::uint64_t fed = h.updateStream(src, c.size);
        EXPECT_EQ(src.asked, c.asked);
        std::vector<std::size_t> sizes;
        std::uint64_t total = 0;
        for (const auto& call : h.calls) {
            sizes.push_back(call.size());
            total += call.size();
        }
        EXPECT_EQ(sizes, c.fed);
        EXPECT_EQ(fed, total);
    }
}

TEST_P(HashFramework, UpdateStreamDigestsWhatItReads)
{
    const auto& info = *GetParam();
    CountingSource src(20000);
    auto h = info.create();
    h->init();
    EXPECT_EQ(h->updateStream(src, 20000), 20000u);
    Bytes all(20000);
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(finish(*h), digestOf(info, all));
}

TEST_P(HashFramework, AnySplitEqualsOneCallAndRunsRepeat)
{
    const auto& info = *GetParam();
    const unsigned seed = zktest::testSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto h = info.create();
    for (int round = 0; round < 40; ++round) {
        Bytes msg(rng() % 1200);
        for (auto& b : msg)
            b = static_cast<std::uint8_t>(rng());
        const Bytes whole = digestOf(info, msg);
        // The same object twice over, each time in different random pieces
        // (empty pieces included).
        for (int run = 0; run < 2; ++run) {
            h->init();
            std::size_t pos = 0;
            while (pos < msg.size()) {
                const std::size_t piece = std::min<std::size_t>(msg.size() - pos, rng() % 200);
                h->update(msg.data() + pos, piece);
                pos += piece;
            }
            h->update(msg.data(), 0);
            ASSERT_EQ(finish(*h), whole) << "length " << msg.size();
        }
    }
    // An empty update changes nothing, also with no buffer at all and in the
    // middle of a block (an empty string's data() may be null).
    h->init();
    h->update("ab", 2);
    h->update(nullptr, 0);
    h->updateStr(std::string_view());
    h->updateStr(std::u16string_view());
    h->update("c", 1);
    EXPECT_EQ(finish(*h), digestOf(info, Bytes{'a', 'b', 'c'}));

    // Byte by byte across several block boundaries.
    Bytes msg(300);
    for (auto& b : msg)
        b = static_cast<std::uint8_t>(rng());
    h->init();
    for (auto b : msg)
        h->update(&b, 1);
    EXPECT_EQ(finish(*h), digestOf(info, msg));
}

INSTANTIATE_TEST_SUITE_P(All, HashFramework, ::testing::ValuesIn(availableHashes()), slugOf);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HashFramework);

// The portable compression functions against the same published vectors as
// the default (possibly SHA-NI / BMI2) paths.
TEST(HashPortablePaths, KnownAnswers)
{
    zk::internal::forcePortable(true);
    for (const auto& name : zktest::vectorFiles("hash")) {
        const auto* info = zk::catalogue::findHash(name);
        if (!info || !info->create())
            continue;
        auto h = info->create();
        for (const auto& r : zktest::readVectors("hash/" + name + ".vec")) {
            Bytes input;
            if (r.has("ascii"))
                input.assign(r.at("ascii").begin(), r.at("ascii").end());
            else if (r.has("in"))
                input = zktest::hexBytes(r.at("in"));
            const std::size_t repeat = r.has("repeat") ? std::stoul(r.at("repeat")) : 1;
            h->init();
            for (std::size_t i = 0; i < repeat; ++i)
                h->update(input.data(), input.size());
            EXPECT_EQ(zktest::toHex(finish(*h)), zktest::toHex(zktest::hexBytes(r.at("digest")))) << r.where();
        }
    }
    zk::internal::forcePortable(false);
}

} // namespace

namespace {

// A Merkle-Damgard hash whose chaining state takes the message bytes, to see
// what the shared buffering leaves in memory once a message is done.
class ProbeMdHash final : public zk::internal::MdHash {
  public:
    explicit ProbeMdHash(std::size_t block) : MdHash({block, 0x80, false, 8, nullptr, 0}) {}
    ~ProbeMdHash() override { burnOnDestroy(); }
    const zk::HashInfo& info() const override { return zk::catalogue::hashById(16); }

    // Whether the object's bytes hold a run of `needle` as long as a word.
    bool holdsRunOf(std::uint8_t needle) const
    {
        std::uint8_t raw[sizeof(ProbeMdHash)];
        std::memcpy(raw, static_cast<const void*>(this), sizeof raw);
        std::size_t run = 0;
        for (std::uint8_t b : raw)
            if ((run = b == needle ? run + 1 : 0) >= sizeof(std::uint64_t))
                return true;
        return false;
    }

  private:
    void compress(const std::uint8_t* blocks, std::size_t count) override
    {
        std::memcpy(state_, blocks + (count - 1) * 64, sizeof state_); // the last block's first bytes
    }
    void resetState() override { std::memset(state_, 0x33, sizeof state_); }
    void writeDigest(std::uint8_t* digest) const override { std::memcpy(digest, state_, 16); }
    void wipeState() noexcept override { zk::internal::secureWipe(state_, sizeof state_); }
    std::uint8_t state_[16] = {};
};

} // namespace

// finalize() and burn() leave no message byte and no chaining value behind
// (in the buffer or the state), whatever was buffered, for both block sizes.
TEST(HashFrameworkWipe, NothingOfTheMessageStaysInMemory)
{
    for (std::size_t block : {64u, 128u}) {
        for (std::size_t size : {block - 9, block - 1, block, 2 * block + 20}) {
            SCOPED_TRACE(testing::Message() << "block " << block << ", size " << size);
            const std::vector<std::uint8_t> message(size, 0x5A);
            ProbeMdHash h(block);
            h.init();
            h.update(message.data(), message.size());
            ASSERT_TRUE(h.holdsRunOf(0x5A) || size % block == 0);
            std::uint8_t digest[16];
            h.finalize(digest);
            EXPECT_FALSE(h.holdsRunOf(0x5A)) << "after finalize";
            EXPECT_FALSE(h.holdsRunOf(0x33)) << "state left after finalize";

            h.init();
            h.update(message.data(), message.size());
            h.burn();
            EXPECT_FALSE(h.holdsRunOf(0x5A)) << "after burn";
            EXPECT_FALSE(h.holdsRunOf(0x33)) << "state left after burn";

            // init() in the middle of a message forgets it before starting anew.
            h.init();
            h.update(message.data(), message.size());
            h.init();
            EXPECT_FALSE(h.holdsRunOf(0x5A)) << "after init mid-message";
        }
    }
}
