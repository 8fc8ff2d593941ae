#include "Platform/CpuFeatures.h"

#include <cpuid.h>

namespace pcc {

std::atomic<uint32_t> g_cpuFeatures{0};

void cpuidQuery(uint32_t leaf, uint32_t* cpuInfo) {
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  __cpuid_count(leaf, 0, eax, ebx, ecx, edx);
  cpuInfo[0] = eax;
  cpuInfo[1] = ebx;
  cpuInfo[2] = ecx;
  cpuInfo[3] = edx;
}

uint64_t xgetbvQuery(uint32_t index) {
  uint32_t eax = 0, edx = 0;
  __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(index));
  return (static_cast<uint64_t>(edx) << 32) | eax;
}

namespace {

constexpr bool hasBit(uint32_t reg, int bit) { return ((reg >> bit) & 1u) != 0; }

// XCR0 state bits: XMM and YMM; those plus opmask, upper ZMM 0-15 and
// ZMM 16-31.
constexpr uint64_t XCR0_YMM_STATE = 0x6;
constexpr uint64_t XCR0_ZMM_STATE = 0xE6;

}  // namespace

uint32_t CpuFeatureProbe::detect(CpuidQuery query, XcrQuery xcr) {
  uint32_t features = 0;
  uint32_t info[4] = {0, 0, 0, 0};
  query(0, info);
  const uint32_t maxBasicLeaf = info[0];
  if (maxBasicLeaf == 0) {
    features = CPU_FEATURE_NO_CPUID;
  } else {
    query(1, info);
    const uint32_t ecx = info[2];
    const uint32_t edx = info[3];
    if (hasBit(edx, 23)) features |= CPU_FEATURE_MMX;
    if (hasBit(edx, 25)) features |= CPU_FEATURE_SSE | CPU_FEATURE_MMX_EXT;
    if (hasBit(edx, 26)) features |= CPU_FEATURE_SSE2;
    if (hasBit(ecx, 0)) features |= CPU_FEATURE_SSE3;
    if (hasBit(ecx, 9)) features |= CPU_FEATURE_SSSE3;
    if (hasBit(ecx, 19)) features |= CPU_FEATURE_SSE41;
    if (hasBit(ecx, 20)) features |= CPU_FEATURE_SSE42;
    // AVX instructions fault unless the operating system saves the YMM
    // registers; XGETBV itself exists only when OSXSAVE is reported.
    const uint64_t xcr0 = hasBit(ecx, 27) ? xcr(0) : 0;
    if (hasBit(ecx, 28) && (xcr0 & XCR0_YMM_STATE) == XCR0_YMM_STATE) features |= CPU_FEATURE_AVX;
    if (maxBasicLeaf >= 7) {
      query(7, info);
      const uint32_t ebx = info[1];
      if ((features & CPU_FEATURE_AVX) != 0 && hasBit(ebx, 5)) features |= CPU_FEATURE_AVX2;
      constexpr uint32_t AVX512_MASK = 0xD0030000u;  // F, DQ, CD, BW, VL
      if ((features & CPU_FEATURE_AVX2) != 0 && (ebx & AVX512_MASK) == AVX512_MASK &&
          (xcr0 & XCR0_ZMM_STATE) == XCR0_ZMM_STATE) {
        features |= CPU_FEATURE_AVX512;
      }
    }
  }
  query(0x80000000u, info);
  if (info[0] > 0x80000000u) {
    query(0x80000001u, info);
    const uint32_t edx = info[3];
    if (hasBit(edx, 31)) features |= CPU_FEATURE_3DNOW;
    if (hasBit(edx, 30)) features |= CPU_FEATURE_3DNOW_EXT;
    if (hasBit(edx, 23)) features |= CPU_FEATURE_MMX;
    if (hasBit(edx, 22)) features |= CPU_FEATURE_MMX_EXT;
  }
  return features;
}

void runCpuProbeOnce(std::once_flag& once, std::atomic<uint32_t>& word, CpuidQuery query, XcrQuery xcr) {
  std::call_once(once,
                 [&word, query, xcr] { word.store(CpuFeatureProbe::detect(query, xcr), std::memory_order_release); });
}

namespace {

std::once_flag g_cpuProbeOnce;

}  // namespace

CpuFeatureProbe::CpuFeatureProbe() {
  runCpuProbeOnce(g_cpuProbeOnce, g_cpuFeatures, cpuidQuery, xgetbvQuery);
}

namespace {

// The word and the flag are constant-initialised, so this runs after both
// whatever the order of the library's static initialisers; every kernel
// choice afterwards is a plain read of the word.
const CpuFeatureProbe g_probeAtLoad;

}  // namespace

}  // namespace pcc
