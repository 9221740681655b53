#pragma once

// CBC encryption with the chaining value held in registers: a 64-bit cipher
// whose block is two big-endian words, or a 128-bit one whose block is four
// little-endian words, runs the serial CBC chain without a round trip through
// memory per block. The tail rule is the base class's.

#include <cstddef>
#include <cstdint>

#include "internal/bytes.h"

namespace zelkora::crypto::internal {

// encryptWords(l, r) encrypts the block whose big-endian halves are l and r.
template <class EncryptWords>
void cbcEncryptWords64(const std::uint8_t*& in, std::uint8_t*& out, std::size_t blocks, std::uint8_t* cv,
                       EncryptWords encryptWords)
{
    if (blocks == 0)
        return;
    std::uint32_t l = load32be(cv), r = load32be(cv + 4);
    for (; blocks > 0; --blocks, in += 8, out += 8) {
        l ^= load32be(in);
        r ^= load32be(in + 4);
        encryptWords(l, r);
        store32be(out, l);
        store32be(out + 4, r);
    }
    store32be(cv, l);
    store32be(cv + 4, r);
}

// encryptWords(w) encrypts the block whose little-endian words are w[0..3].
template <class EncryptWords>
void cbcEncryptWords128le(const std::uint8_t*& in, std::uint8_t*& out, std::size_t blocks, std::uint8_t* cv,
                          EncryptWords encryptWords)
{
    if (blocks == 0)
        return;
    std::uint32_t w[4] = {load32le(cv), load32le(cv + 4), load32le(cv + 8), load32le(cv + 12)};
    for (; blocks > 0; --blocks, in += 16, out += 16) {
        for (int i = 0; i < 4; ++i)
            w[i] ^= load32le(in + 4 * i);
        encryptWords(w);
        for (int i = 0; i < 4; ++i)
            store32le(out + 4 * i, w[i]);
    }
    for (int i = 0; i < 4; ++i)
        store32le(cv + 4 * i, w[i]);
}

} // namespace zelkora::crypto::internal
