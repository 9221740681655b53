#pragma once

namespace zelkora::crypto::internal {

// Instruction set extensions, probed once. ZELKORA_DISABLE_CPU_FEATURES=1 in
// the environment turns every fast path off (the tests use it to run the
// portable code).
struct CpuFeatures {
    bool sse41 = false;
    bool ssse3 = false;
    bool aesni = false;
    bool pclmul = false;
    bool shani = false;
    bool avx2 = false;
    bool vaes = false;
    bool avx512f = false;  // and the OS saves the AVX-512 state
    bool avx512vl = false; // AVX-512 on 128- and 256-bit registers
    bool bmi1 = false;
    bool bmi2 = false;
    // Gathers faster than the loads they replace: Intel parts with AVX512-FP16
    // (Sapphire Rapids on). AMD's gathers, and those of earlier Intel parts
    // under the microcode fix for Gather Data Sampling, are slower than scalar
    // table look-ups.
    bool fastGather = false;
};

const CpuFeatures& cpu();
// For tests: force the portable paths on (true) or back to what the CPU has
// (still none with ZELKORA_DISABLE_CPU_FEATURES=1).
void forcePortable(bool on);
// For tests: use only the features set in both `keep` and the CPU (so one fast
// path can be tested against another); forcePortable(false) undoes it.
void restrictFeatures(const CpuFeatures& keep);

} // namespace zelkora::crypto::internal
