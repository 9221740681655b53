#include "internal/cpu.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define ZK_X86 1
#elif defined(_M_X64)
#include <intrin.h>
#define ZK_X86 1
#define ZK_MSVC_CPUID 1
#endif

namespace zelkora::crypto::internal {
namespace {

#ifdef ZK_X86
void cpuid(unsigned leaf, unsigned sub, unsigned r[4])
{
#ifdef ZK_MSVC_CPUID
    int regs[4];
    __cpuidex(regs, static_cast<int>(leaf), static_cast<int>(sub));
    for (int i = 0; i < 4; ++i)
        r[i] = static_cast<unsigned>(regs[i]);
#else
    __cpuid_count(leaf, sub, r[0], r[1], r[2], r[3]);
#endif
}

// XCR0, the register state the OS saves on a context switch; 0 without OSXSAVE.
unsigned long long xcr0(unsigned ecx1)
{
    if (!(ecx1 & (1u << 27)))
        return 0;
#ifdef ZK_MSVC_CPUID
    return _xgetbv(0);
#else
    unsigned lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<unsigned long long>(hi) << 32) | lo;
#endif
}
#endif

CpuFeatures probe()
{
    CpuFeatures f;
#ifdef ZK_X86
    unsigned r[4];
    cpuid(0, 0, r);
    const unsigned maxLeaf = r[0];
    // "GenuineIntel" in EBX, EDX, ECX.
    const bool intel = r[1] == 0x756e6547 && r[3] == 0x49656e69 && r[2] == 0x6c65746e;
    cpuid(1, 0, r);
    const unsigned ecx1 = r[2];
    f.ssse3 = ecx1 & (1u << 9);
    f.sse41 = ecx1 & (1u << 19);
    f.aesni = ecx1 & (1u << 25);
    f.pclmul = ecx1 & (1u << 1);
    // Intel SDM vol. 1, 13.3: XCR0 bits 1-2 are the SSE and AVX state, bits
    // 5-7 the AVX-512 opmask, ZMM_Hi256 and Hi16_ZMM state.
    const unsigned long long saved = xcr0(ecx1);
    const bool avx = (saved & 0x06) == 0x06;
    const bool avx512 = (saved & 0xE6) == 0xE6;
    if (maxLeaf >= 7) {
        cpuid(7, 0, r);
        f.bmi1 = r[1] & (1u << 3);
        f.bmi2 = r[1] & (1u << 8);
        f.shani = r[1] & (1u << 29);
        f.avx2 = avx && (r[1] & (1u << 5));
        f.avx512f = avx512 && (r[1] & (1u << 16));
        f.avx512vl = f.avx512f && (r[1] & (1u << 31));
        f.vaes = avx && (r[2] & (1u << 9));
        f.fastGather = intel && f.avx512f && (r[3] & (1u << 23));
    }
#endif
    return f;
}

// What the process may use: the probed features, or none when
// ZELKORA_DISABLE_CPU_FEATURES=1.
CpuFeatures allowed()
{
    const char* off = std::getenv("ZELKORA_DISABLE_CPU_FEATURES");
    return (off && std::strcmp(off, "1") == 0) ? CpuFeatures{} : probe();
}

CpuFeatures& state()
{
    static CpuFeatures features = allowed();
    return features;
}

} // namespace

const CpuFeatures& cpu()
{
    return state();
}

void forcePortable(bool on)
{
    state() = on ? CpuFeatures{} : allowed();
}

void restrictFeatures(const CpuFeatures& keep)
{
    const CpuFeatures a = allowed();
    CpuFeatures& f = state();
    f.sse41 = a.sse41 && keep.sse41;
    f.ssse3 = a.ssse3 && keep.ssse3;
    f.aesni = a.aesni && keep.aesni;
    f.pclmul = a.pclmul && keep.pclmul;
    f.shani = a.shani && keep.shani;
    f.avx2 = a.avx2 && keep.avx2;
    f.vaes = a.vaes && keep.vaes;
    f.avx512f = a.avx512f && keep.avx512f;
    f.avx512vl = a.avx512vl && keep.avx512vl;
    f.bmi1 = a.bmi1 && keep.bmi1;
    f.bmi2 = a.bmi2 && keep.bmi2;
    f.fastGather = a.fastGather && keep.fastGather;
}

} // namespace zelkora::crypto::internal
