// The hot path of sealed files, per 64 KiB chunk: its HMAC-SHA-256 tag (one
// chunk at a time, and two chunks side by side as the format's lanes do) and
// its CTR transform with the ciphers the comparisons use.
#include <benchmark/benchmark.h>

#include <span>
#include <string>
#include <vector>

#include "zelkora/crypto/block_cipher.h"
#include "zelkora/crypto/catalogue.h"
#include "zelkora/crypto/hmac.h"

namespace {

using namespace zelkora::crypto;

constexpr std::size_t kChunk = 65536;
const std::vector<std::uint8_t> kHeader(74 + 9, 0x11);

void tagOne(benchmark::State& state)
{
    HmacSha256 mac(std::vector<std::uint8_t>(32, 0x42));
    std::vector<std::uint8_t> chunk(kChunk, 0xA5);
    std::uint8_t tag[32];
    for (auto _ : state) {
        mac.update(kHeader);
        mac.update(chunk);
        mac.finalize(tag);
        benchmark::DoNotOptimize(tag);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}

void tagPair(benchmark::State& state)
{
    HmacSha256 mac(std::vector<std::uint8_t>(32, 0x42));
    std::vector<std::uint8_t> a(kChunk, 0xA5), b(kChunk, 0x5A);
    const std::span<const std::uint8_t> pa[] = {kHeader, a};
    const std::span<const std::uint8_t> pb[] = {kHeader, b};
    std::uint8_t tags[2][32];
    for (auto _ : state) {
        mac.tagPair(pa, pb, tags[0], tags[1]);
        benchmark::DoNotOptimize(tags);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * kChunk));
}

void ctr(benchmark::State& state, const CipherInfo* info)
{
    auto cipher = info->create();
    std::vector<std::uint8_t> key(32, 0x3C);
    const std::uint8_t counter[16] = {};
    cipher->init(key.data(), static_cast<std::uint32_t>(std::min(info->maxKeySize, 256)), counter);
    auto& block = dynamic_cast<BlockCipher&>(*cipher);
    block.setCipherMode(CipherMode::CTR);
    std::vector<std::uint8_t> chunk(kChunk, 0x5A);
    for (auto _ : state) {
        block.setIV(counter);
        block.encrypt(chunk.data(), chunk.data(), chunk.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}

const int registered = [] {
    benchmark::RegisterBenchmark("sealed/hmac/64K", tagOne);
    benchmark::RegisterBenchmark("sealed/hmac-pair/64K", tagPair);
    for (const char* slug : {"rijndael", "blowfish", "3des"})
        benchmark::RegisterBenchmark(("sealed/ctr/" + std::string(slug) + "/64K").c_str(), ctr,
                                     catalogue::findCipher(slug));
    return 0;
}();

} // namespace
