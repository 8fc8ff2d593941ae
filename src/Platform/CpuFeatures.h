#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace pcc {

// Feature bits of the process-wide CPU feature word.
enum CpuFeatureBit : uint32_t {
  CPU_FEATURE_NO_CPUID = 0x1,
  CPU_FEATURE_MMX = 0x10,
  CPU_FEATURE_MMX_EXT = 0x20,
  CPU_FEATURE_SSE = 0x40,
  CPU_FEATURE_SSE2 = 0x80,
  CPU_FEATURE_SSE3 = 0x100,
  CPU_FEATURE_SSSE3 = 0x200,
  CPU_FEATURE_SSE41 = 0x400,
  CPU_FEATURE_SSE42 = 0x800,
  CPU_FEATURE_AVX = 0x1000,
  CPU_FEATURE_AVX2 = 0x2000,
  CPU_FEATURE_AVX512 = 0x4000,
  CPU_FEATURE_3DNOW = 0x10000,
  CPU_FEATURE_3DNOW_EXT = 0x20000,
};

// Runs CPUID for a leaf (sub-leaf 0) and stores EAX, EBX, ECX, EDX in
// cpuInfo[0..3].
using CpuidQuery = void (*)(uint32_t leaf, uint32_t* cpuInfo);
void cpuidQuery(uint32_t leaf, uint32_t* cpuInfo);

// Reads an extended control register (XGETBV); index 0 is the mask of the
// register states the operating system saves and restores. Only valid when
// CPUID leaf 1 reports OSXSAVE (ECX bit 27).
using XcrQuery = uint64_t (*)(uint32_t index);
uint64_t xgetbvQuery(uint32_t index);

// The process-wide feature word: filled from the processor while the library
// loads (a static initialiser, before any thread of the host can call in),
// read-only afterwards, so that asking it is one plain load.
extern std::atomic<uint32_t> g_cpuFeatures;

// Constructing a probe fills g_cpuFeatures from the processor once per
// process when loading has not (later constructions, from any thread, wait
// for that first run or find it done).
class CpuFeatureProbe {
 public:
  CpuFeatureProbe();

  // The feature word the CPUID registers reported by query give. AVX and
  // everything above it also need the operating system to save the YMM
  // state (and the opmask and ZMM state for AVX-512), read through xcr.
  static uint32_t detect(CpuidQuery query, XcrQuery xcr);
};

// Fills word from query the first time it is called with once, whatever the
// number of threads calling at the same moment. The probe above runs through
// it with the process-wide flag and word.
void runCpuProbeOnce(std::once_flag& once, std::atomic<uint32_t>& word, CpuidQuery query, XcrQuery xcr);

// True when the vectorised (SSE4.1) kernels may run.
inline bool isSse4Available() { return (g_cpuFeatures.load(std::memory_order_relaxed) & CPU_FEATURE_SSE41) != 0; }

// True when the AVX2 kernels may run.
inline bool isAvx2Available() { return (g_cpuFeatures.load(std::memory_order_relaxed) & CPU_FEATURE_AVX2) != 0; }

}  // namespace pcc
