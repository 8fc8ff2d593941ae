#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/CpuFeatures.h"

namespace {

// A fake processor: the registers of each leaf, XCR0, and the leaves and
// XGETBV reads asked for.
struct FakeCpu {
  std::map<uint32_t, std::array<uint32_t, 4>> leaves;
  uint64_t xcr0;
  std::vector<uint32_t> asked;
  int xcrReads = 0;
};

FakeCpu* g_fake = nullptr;

void fakeQuery(uint32_t leaf, uint32_t* cpuInfo) {
  g_fake->asked.push_back(leaf);
  const auto it = g_fake->leaves.find(leaf);
  for (int i = 0; i < 4; ++i) cpuInfo[i] = it == g_fake->leaves.end() ? 0 : it->second[i];
}

uint64_t fakeXcr(uint32_t index) {
  ++g_fake->xcrReads;
  return index == 0 ? g_fake->xcr0 : 0;
}

constexpr uint32_t bit(int n) { return 1u << n; }

struct ProbeRow {
  const char* name;
  std::map<uint32_t, std::array<uint32_t, 4>> leaves;  // EAX, EBX, ECX, EDX
  uint32_t expected;
  bool asksLeaf7;
  uint64_t xcr0 = 0xE7;  // x87, XMM, YMM, opmask and ZMM state saved
};

// Leaf 1 ECX: AVX with OSXSAVE (the XGETBV instruction is usable).
constexpr uint32_t AVX_OS = (1u << 28) | (1u << 27);

TEST(CpuFeatureProbe, DetectOverFakeTables) {
  const ProbeRow rows[] = {
      {"no basic leaves", {{0, {0, 0, 0, 0}}}, 0x1, false},
      {"no basic leaves, extended 3DNow!",
       {{0, {0, 0, 0, 0}}, {0x80000000u, {0x80000001u, 0, 0, 0}}, {0x80000001u, {0, 0, 0, bit(31) | bit(30)}}},
       0x1 | 0x10000 | 0x20000,
       false},
      {"SSE4.1 and SSE4.2", {{0, {1, 0, 0, 0}}, {1, {0, 0, bit(19) | bit(20), 0}}}, 0x400 | 0x800, false},
      {"SSE sets the MMX extensions", {{0, {1, 0, 0, 0}}, {1, {0, 0, 0, bit(25)}}}, 0x40 | 0x20, false},
      {"leaf 1 bits",
       {{0, {1, 0, 0, 0}}, {1, {0, 0, bit(0) | bit(9) | AVX_OS, bit(23) | bit(26)}}},
       0x100 | 0x200 | 0x1000 | 0x10 | 0x80,
       false},
      {"leaf 7 not asked below 7",
       {{0, {6, 0, 0, 0}}, {1, {0, 0, AVX_OS, 0}}, {7, {0, ~0u, 0, 0}}},
       0x1000,
       false},
      {"AVX2 needs AVX", {{0, {7, 0, 0, 0}}, {1, {0, 0, 0, 0}}, {7, {0, bit(5) | 0xD0030000u, 0, 0}}}, 0, true},
      {"AVX-512 needs the full mask",
       {{0, {7, 0, 0, 0}}, {1, {0, 0, AVX_OS, 0}}, {7, {0, bit(5) | 0xD0010000u, 0, 0}}},
       0x1000 | 0x2000,
       true},
      {"AVX-512",
       {{0, {0xD, 0, 0, 0}}, {1, {0, 0, AVX_OS, 0}}, {7, {0, bit(5) | 0xD0030000u, 0, 0}}},
       0x1000 | 0x2000 | 0x4000,
       true},
      // The operating system must save the wider registers before their
      // instructions may run.
      {"AVX without OSXSAVE", {{0, {7, 0, 0, 0}}, {1, {0, 0, bit(28), 0}}, {7, {0, bit(5), 0, 0}}}, 0, true},
      {"AVX without saved YMM state",
       {{0, {7, 0, 0, 0}}, {1, {0, 0, AVX_OS, 0}}, {7, {0, bit(5), 0, 0}}},
       0,
       true,
       0x3},
      {"AVX-512 without saved ZMM state",
       {{0, {7, 0, 0, 0}}, {1, {0, 0, AVX_OS, 0}}, {7, {0, bit(5) | 0xD0030000u, 0, 0}}},
       0x1000 | 0x2000,
       true,
       0x7},
      {"extended leaf 1 only above 0x80000000",
       {{0, {1, 0, 0, 0}}, {0x80000000u, {0x80000000u, 0, 0, 0}}, {0x80000001u, {0, 0, 0, ~0u}}},
       0,
       false},
      {"extended MMX bits",
       {{0, {1, 0, 0, 0}}, {0x80000000u, {0x80000008u, 0, 0, 0}}, {0x80000001u, {0, 0, 0, bit(23) | bit(22)}}},
       0x10 | 0x20,
       false},
  };
  for (const ProbeRow& row : rows) {
    SCOPED_TRACE(row.name);
    FakeCpu fake{row.leaves, row.xcr0, {}};
    g_fake = &fake;
    EXPECT_EQ(pcc::CpuFeatureProbe::detect(fakeQuery, fakeXcr), row.expected);
    const bool asked7 = std::find(fake.asked.begin(), fake.asked.end(), 7u) != fake.asked.end();
    EXPECT_EQ(asked7, row.asksLeaf7);
    // XGETBV faults on processors without OSXSAVE: it is read only when
    // reported.
    const auto leaf1 = row.leaves.find(1);
    const bool osxsave = leaf1 != row.leaves.end() && (leaf1->second[2] & bit(27)) != 0;
    EXPECT_EQ(fake.xcrReads, osxsave ? 1 : 0);
  }
  g_fake = nullptr;
}

std::atomic<int> g_probeRuns{0};

void countingQuery(uint32_t leaf, uint32_t* cpuInfo) {
  if (leaf == 0) g_probeRuns.fetch_add(1);
  cpuInfo[0] = leaf == 0 ? 1 : 0;
  cpuInfo[1] = 0;
  cpuInfo[2] = leaf == 1 ? bit(19) : 0;
  cpuInfo[3] = 0;
}

// Eight threads ask at once: the query runs once and every thread sees the
// complete word.
TEST(CpuFeatureProbe, RunsOnceAcrossThreads) {
  std::once_flag once;
  std::atomic<uint32_t> word{0};
  std::atomic<bool> go{false};
  std::vector<uint32_t> seen(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) {
      }
      pcc::runCpuProbeOnce(once, word, countingQuery, pcc::xgetbvQuery);
      seen[t] = word.load();
    });
  }
  go = true;
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(g_probeRuns.load(), 1);
  for (uint32_t w : seen) EXPECT_EQ(w, 0x400u);
}

// Kernel choices read the word without probing: it must be filled while the
// library loads. The check runs in a freshly started copy of this program
// (threadsafe style), before anything in it constructs a probe.
TEST(CpuFeatureProbe, ProcessWordIsFilledAtLoad) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(pcc::g_cpuFeatures.load() == pcc::CpuFeatureProbe::detect(pcc::cpuidQuery, pcc::xgetbvQuery)
                            ? 0
                            : 1),
              testing::ExitedWithCode(0), "");
}

TEST(CpuFeatureProbe, ProcessWordComesFromTheProcessor) {
  pcc::CpuFeatureProbe probe;
  pcc::CpuFeatureProbe again;
  EXPECT_EQ(pcc::g_cpuFeatures.load(), pcc::CpuFeatureProbe::detect(pcc::cpuidQuery, pcc::xgetbvQuery));
  // x86-64 always has SSE2.
  EXPECT_NE(pcc::g_cpuFeatures.load() & pcc::CPU_FEATURE_SSE2, 0u);
}

}  // namespace
