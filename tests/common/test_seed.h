#pragma once

// The seed of every random input in a test run. It is drawn once per process,
// or taken from the environment variable ZELKORA_TEST_SEED so that a failure
// can be replayed exactly:
//
//   ZELKORA_TEST_SEED=1234 build/bin/zk_crypto_tests --gtest_filter='Rc4.*'
//
// A test that asked for the seed and failed prints it. Each test seeds its own
// generator from it, so a test draws the same inputs whatever other tests run.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace zktest {

namespace detail {

class SeedReporter : public ::testing::EmptyTestEventListener {
  public:
    explicit SeedReporter(std::uint32_t seed) : seed_(seed) {}
    std::uint32_t use()
    {
        used_ = true;
        return seed_;
    }
    void OnTestStart(const ::testing::TestInfo&) override { used_ = false; }
    void OnTestEnd(const ::testing::TestInfo& info) override
    {
        if (used_ && info.result()->Failed())
            std::printf("[   SEED   ] %s.%s drew random inputs from seed %lu; replay with ZELKORA_TEST_SEED=%lu\n",
                        info.test_suite_name(), info.name(), static_cast<unsigned long>(seed_),
                        static_cast<unsigned long>(seed_));
    }

  private:
    std::uint32_t seed_;
    bool used_ = false;
};

inline std::uint32_t seedFromEnvironment()
{
    const char* text = std::getenv("ZELKORA_TEST_SEED");
    if (!text || !*text)
        return std::random_device{}();
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (*end != '\0' || value > 0xFFFFFFFFull) {
        std::fprintf(stderr, "ZELKORA_TEST_SEED must be a number from 0 to 4294967295, not \"%s\"\n", text);
        std::exit(2);
    }
    return static_cast<std::uint32_t>(value);
}

} // namespace detail

inline std::uint32_t testSeed()
{
    // The listener list owns the reporter.
    static detail::SeedReporter* const reporter = [] {
        auto* r = new detail::SeedReporter(detail::seedFromEnvironment());
        ::testing::UnitTest::GetInstance()->listeners().Append(r);
        return r;
    }();
    return reporter->use();
}

} // namespace zktest
