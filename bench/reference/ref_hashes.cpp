// Hash throughput of Zelkora beside the general crypto libraries Debian ships,
// measured in the same run: every hash is fed in 8 KiB updates, ~64 MB per
// measurement, each measurement repeated round-robin over the implementations
// and the best pass kept. Time is the thread's CPU time, so that time spent
// preempted on a busy machine does not count against whoever was running.
// Prints MB/s (10^6 bytes per second of CPU time) and ours / fastest.
//
//   zk_ref_hashes [--mb N] [--passes N] [HASH...]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gcrypt.h>
#include <nettle/nettle-meta.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <rhash.h>

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md4.h>
#include <cryptopp/md5.h>
#include <cryptopp/ripemd.h>
#include <cryptopp/sha.h>
#include <cryptopp/tiger.h>

#include <botan/hash.h>

// Last: it defines a function-like macro named byte.
#include <tomcrypt.h>
#undef byte

#include "zelkora/crypto/catalogue.h"

namespace {

constexpr std::size_t kChunk = 8192;

// One way to hash: run() feeds `chunks` updates of the 8 KiB buffer and
// finishes; returns false when the implementation is not available.
using Runner = std::function<bool(const std::uint8_t* data, std::size_t chunks)>;

struct Column {
    const char* name;
    // slug -> runner (absent: the library lacks the hash)
    std::function<std::optional<Runner>(const std::string& slug)> make;
};

volatile std::uint8_t gSink; // keeps digests alive

double threadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::optional<Runner> ours(const std::string& slug)
{
    const auto* info = zelkora::crypto::catalogue::findHash(slug);
    if (!info || !info->create())
        return std::nullopt;
    return Runner([info](const std::uint8_t* data, std::size_t chunks) {
        auto h = info->create();
        std::uint8_t digest[64];
        h->init();
        for (std::size_t i = 0; i < chunks; ++i)
            h->update(data, kChunk);
        h->finalize(digest);
        gSink = digest[0];
        return true;
    });
}

std::optional<Runner> libOpenssl(const std::string& slug)
{
    static const std::map<std::string, const char*> names{
        {"md4", "MD4"},       {"md5", "MD5"},       {"sha1", "SHA1"},           {"sha256", "SHA256"},
        {"sha384", "SHA384"}, {"sha512", "SHA512"}, {"ripemd160", "RIPEMD160"},
    };
    static const bool providers = [] {
        OSSL_PROVIDER_load(nullptr, "legacy"); // MD4 (and RIPEMD-160 in older 3.0 releases)
        OSSL_PROVIDER_load(nullptr, "default");
        return true;
    }();
    (void)providers;
    auto it = names.find(slug);
    if (it == names.end())
        return std::nullopt;
    EVP_MD* md = EVP_MD_fetch(nullptr, it->second, nullptr);
    if (!md)
        return std::nullopt;
    return Runner([md](const std::uint8_t* data, std::size_t chunks) {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned len = 0;
        EVP_DigestInit_ex(ctx, md, nullptr);
        for (std::size_t i = 0; i < chunks; ++i)
            EVP_DigestUpdate(ctx, data, kChunk);
        EVP_DigestFinal_ex(ctx, digest, &len);
        EVP_MD_CTX_free(ctx);
        gSink = digest[0];
        return true;
    });
}

std::optional<Runner> gcrypt(const std::string& slug)
{
    // GCRY_MD_TIGER1 is Tiger as its authors publish it (pad byte 0x01, the
    // words little-endian); GCRY_MD_TIGER is the same compression with the
    // digest bytes in an old GnuPG order. GCRY_MD_HAVAL (5 passes, 160 bits)
    // is declared but not implemented by current releases: shown as - then.
    static const std::map<std::string, int> algos{
        {"md4", GCRY_MD_MD4},          {"md5", GCRY_MD_MD5},       {"sha1", GCRY_MD_SHA1},
        {"sha256", GCRY_MD_SHA256},    {"sha384", GCRY_MD_SHA384}, {"sha512", GCRY_MD_SHA512},
        {"ripemd160", GCRY_MD_RMD160}, {"tiger", GCRY_MD_TIGER1},  {"haval", GCRY_MD_HAVAL},
    };
    static const bool ready = [] {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    (void)ready;
    auto it = algos.find(slug);
    if (it == algos.end() || gcry_md_test_algo(it->second) != 0)
        return std::nullopt;
    const int algo = it->second;
    return Runner([algo](const std::uint8_t* data, std::size_t chunks) {
        gcry_md_hd_t h;
        if (gcry_md_open(&h, algo, 0) != 0)
            return false;
        for (std::size_t i = 0; i < chunks; ++i)
            gcry_md_write(h, data, kChunk);
        gSink = gcry_md_read(h, algo)[0];
        gcry_md_close(h);
        return true;
    });
}

template <class H> Runner cryptoppRunner()
{
    return [](const std::uint8_t* data, std::size_t chunks) {
        H h;
        CryptoPP::byte digest[H::DIGESTSIZE];
        for (std::size_t i = 0; i < chunks; ++i)
            h.Update(data, kChunk);
        h.Final(digest);
        gSink = digest[0];
        return true;
    };
}

std::optional<Runner> cryptopp(const std::string& slug)
{
    if (slug == "md4")
        return cryptoppRunner<CryptoPP::Weak::MD4>();
    if (slug == "md5")
        return cryptoppRunner<CryptoPP::Weak::MD5>();
    if (slug == "sha1")
        return cryptoppRunner<CryptoPP::SHA1>();
    if (slug == "sha256")
        return cryptoppRunner<CryptoPP::SHA256>();
    if (slug == "sha384")
        return cryptoppRunner<CryptoPP::SHA384>();
    if (slug == "sha512")
        return cryptoppRunner<CryptoPP::SHA512>();
    if (slug == "ripemd128")
        return cryptoppRunner<CryptoPP::RIPEMD128>();
    if (slug == "ripemd160")
        return cryptoppRunner<CryptoPP::RIPEMD160>();
    if (slug == "tiger")
        return cryptoppRunner<CryptoPP::Tiger>();
    return std::nullopt;
}

std::optional<Runner> botan(const std::string& slug)
{
    static const std::map<std::string, const char*> names{
        {"md4", "MD4"},        {"md5", "MD5"},        {"sha1", "SHA-160"},         {"sha256", "SHA-256"},
        {"sha384", "SHA-384"}, {"sha512", "SHA-512"}, {"ripemd160", "RIPEMD-160"}, {"tiger", "Tiger(24,3)"},
    };
    auto it = names.find(slug);
    if (it == names.end())
        return std::nullopt;
    const std::string name = it->second;
    if (!Botan::HashFunction::create(name))
        return std::nullopt;
    return Runner([name](const std::uint8_t* data, std::size_t chunks) {
        auto h = Botan::HashFunction::create(name);
        for (std::size_t i = 0; i < chunks; ++i)
            h->update(data, kChunk);
        gSink = h->final()[0];
        return true;
    });
}

std::optional<Runner> nettle(const std::string& slug)
{
    static const std::map<std::string, const nettle_hash*> hashes{
        {"md4", &nettle_md4},
        {"md5", &nettle_md5},
        {"sha1", &nettle_sha1},
        {"sha256", &nettle_sha256},
        {"sha384", &nettle_sha384},
        {"sha512", &nettle_sha512},
        {"ripemd160", &nettle_ripemd160},
    };
    auto it = hashes.find(slug);
    if (it == hashes.end())
        return std::nullopt;
    const nettle_hash* meta = it->second;
    return Runner([meta](const std::uint8_t* data, std::size_t chunks) {
        std::vector<std::uint8_t> ctx(meta->context_size);
        std::uint8_t digest[64];
        meta->init(ctx.data());
        for (std::size_t i = 0; i < chunks; ++i)
            meta->update(ctx.data(), kChunk, data);
        meta->digest(ctx.data(), meta->digest_size, digest);
        gSink = digest[0];
        return true;
    });
}

std::optional<Runner> librhash(const std::string& slug)
{
    static const std::map<std::string, unsigned> ids{
        {"md4", RHASH_MD4},       {"md5", RHASH_MD5},       {"sha1", RHASH_SHA1},           {"sha256", RHASH_SHA256},
        {"sha384", RHASH_SHA384}, {"sha512", RHASH_SHA512}, {"ripemd160", RHASH_RIPEMD160}, {"tiger", RHASH_TIGER},
    };
    static const bool ready = [] {
        rhash_library_init();
        return true;
    }();
    (void)ready;
    auto it = ids.find(slug);
    if (it == ids.end())
        return std::nullopt;
    const unsigned id = it->second;
    return Runner([id](const std::uint8_t* data, std::size_t chunks) {
        rhash ctx = rhash_init(id);
        if (!ctx)
            return false;
        unsigned char digest[64];
        for (std::size_t i = 0; i < chunks; ++i)
            rhash_update(ctx, data, kChunk);
        rhash_final(ctx, digest);
        rhash_free(ctx);
        gSink = digest[0];
        return true;
    });
}

std::optional<Runner> tomcrypt(const std::string& slug)
{
    static const std::map<std::string, const ltc_hash_descriptor*> descs{
        {"md4", &md4_desc},          {"md5", &md5_desc},          {"sha1", &sha1_desc},
        {"sha256", &sha256_desc},    {"sha384", &sha384_desc},    {"sha512", &sha512_desc},
        {"ripemd128", &rmd128_desc}, {"ripemd160", &rmd160_desc}, {"tiger", &tiger_desc},
    };
    auto it = descs.find(slug);
    if (it == descs.end())
        return std::nullopt;
    const ltc_hash_descriptor* d = it->second;
    return Runner([d](const std::uint8_t* data, std::size_t chunks) {
        hash_state st;
        unsigned char digest[64];
        d->init(&st);
        for (std::size_t i = 0; i < chunks; ++i)
            d->process(&st, data, kChunk);
        d->done(&st, digest);
        gSink = digest[0];
        return true;
    });
}

// PHP's hash extension is the one Debian library with HAVAL (haval256,5, the
// paper's padding). Optional: used when the php command exists. The timing
// loop runs inside PHP so process start-up is not counted.
std::optional<double> phpMbPerSecond(const std::string& slug, std::size_t megabytes)
{
    if (slug != "haval")
        return std::nullopt;
    if (std::system("command -v php >/dev/null 2>&1") != 0)
        return std::nullopt;
    const std::string script =
        "php -r '$d = random_bytes(8192); $n = " + std::to_string(megabytes * 1000000 / kChunk) +
        "; $best = 0; for ($p = 0; $p < 3; $p++) { $t = getrusage(); $c = hash_init(\"haval256,5\");"
        " for ($i = 0; $i < $n; $i++) hash_update($c, $d); hash_final($c); $u = getrusage(); $s = "
        "($u[\"ru_utime.tv_sec\"] - $t[\"ru_utime.tv_sec\"]) + ($u[\"ru_utime.tv_usec\"] - $t[\"ru_utime.tv_usec\"]) / "
        "1e6;"
        " $r = $n * 8192 / $s / 1e6; if ($r > $best) $best = $r; } echo $best;' 2>/dev/null";
    FILE* pipe = popen(script.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    char line[64] = {};
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    if (!got)
        return std::nullopt;
    const double v = std::atof(line);
    return v > 0 ? std::optional<double>(v) : std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    std::size_t megabytes = 64;
    int passes = 3;
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--mb" && i + 1 < argc)
            megabytes = std::strtoul(argv[++i], nullptr, 10);
        else if (a == "--passes" && i + 1 < argc)
            passes = std::atoi(argv[++i]);
        else
            only.push_back(a);
    }
    const std::size_t chunks = std::max<std::size_t>(1, megabytes * 1000000 / kChunk);

    std::vector<std::uint8_t> data(kChunk);
    std::mt19937 rng(12345);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(rng());

    const std::vector<Column> columns{
        {"openssl", libOpenssl}, {"gcrypt", gcrypt},  {"crypto++", cryptopp}, {"botan", botan},
        {"nettle", nettle},      {"rhash", librhash}, {"tomcrypt", tomcrypt},
    };

    std::printf("%-10s %8s", "hash", "ours");
    for (const auto& c : columns)
        std::printf(" %9s", c.name);
    std::printf(" %8s %8s\n", "php", "ours/max");

    for (const auto& info : zelkora::crypto::catalogue::hashes()) {
        const std::string slug(info.slug);
        if (!only.empty() && std::find(only.begin(), only.end(), slug) == only.end())
            continue;
        std::vector<std::optional<Runner>> runners;
        runners.push_back(ours(slug));
        for (const auto& c : columns)
            runners.push_back(c.make(slug));
        std::vector<double> best(runners.size(), 0.0);
        for (int p = 0; p < passes; ++p) {
            for (std::size_t r = 0; r < runners.size(); ++r) {
                if (!runners[r])
                    continue;
                const double t0 = threadSeconds();
                if (!(*runners[r])(data.data(), chunks)) {
                    runners[r].reset();
                    continue;
                }
                const double s = threadSeconds() - t0;
                best[r] = std::max(best[r], static_cast<double>(chunks * kChunk) / s / 1e6);
            }
        }
        const auto php = phpMbPerSecond(slug, megabytes);

        double fastest = php.value_or(0.0);
        std::printf("%-10s", slug.c_str());
        if (runners[0])
            std::printf(" %8.0f", best[0]);
        else
            std::printf(" %8s", "-");
        for (std::size_t r = 1; r < runners.size(); ++r) {
            if (runners[r]) {
                std::printf(" %9.0f", best[r]);
                fastest = std::max(fastest, best[r]);
            } else {
                std::printf(" %9s", "-");
            }
        }
        if (php)
            std::printf(" %8.0f", *php);
        else
            std::printf(" %8s", "-");
        if (runners[0] && fastest > 0)
            std::printf(" %8.2f\n", best[0] / fastest);
        else
            std::printf(" %8s\n", "-");
        std::fflush(stdout);
    }
    return 0;
}
