// The public records as the host sees them, and the two shared libraries as a
// host loads them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "brellix.h"

namespace {

// The layout the host relies on: fixed-width fields at fixed offsets.
static_assert(sizeof(BRLX_Bitstream) == 32 && alignof(BRLX_Bitstream) == 8);
static_assert(offsetof(BRLX_Bitstream, unitSizePrecision) == 12 && offsetof(BRLX_Bitstream, unitCount) == 14);
static_assert(offsetof(BRLX_Bitstream, size) == 16 && offsetof(BRLX_Bitstream, data) == 24);
static_assert(sizeof(BRLX_Frame) == 104 && alignof(BRLX_Frame) == 8);
static_assert(offsetof(BRLX_Frame, pointCount) == 8 && offsetof(BRLX_Frame, positions) == 16);
static_assert(offsetof(BRLX_Frame, colors) == 24 && offsetof(BRLX_Frame, positionStride) == 32);
static_assert(offsetof(BRLX_Frame, colorStride) == 36 && offsetof(BRLX_Frame, geometryBitDepth) == 40);
static_assert(offsetof(BRLX_Frame, colorBitDepth) == 44 && offsetof(BRLX_Frame, reservedWords) == 48);
static_assert(offsetof(BRLX_Frame, reservedPointers) == 64 && offsetof(BRLX_Frame, fixedWords) == 88);

TEST(PublicRecords, FlagMasksAndReturnCodesHaveTheirValues) {
  EXPECT_EQ(BRLX_DISABLE_OCCUPANCY_SYNTHESIS, 0x1);
  EXPECT_EQ(BRLX_DISABLE_GEOMETRY_SMOOTHING, 0x2);
  EXPECT_EQ(BRLX_DISABLE_RECOLOR, 0x4);
  EXPECT_EQ(BRLX_DISABLE_ATTRIBUTE_SMOOTHING, 0x8);
  EXPECT_EQ(BRLX_NAL_LENGTH_PREFIX, 0x200);
  EXPECT_EQ(BRLX_OK, 0);
  EXPECT_EQ(BRLX_ERROR, 1);
  EXPECT_EQ(BRLX_NO_MEMORY, 2);
  EXPECT_EQ(BRLX_BAD_STREAM, 4);
  EXPECT_EQ(BRLX_NO_FRAME, 6);
}

using CreateFunction = int32_t (*)(BRLX_Handle*, int32_t, int32_t);
using DecodeFunction = int32_t (*)(BRLX_Handle, const BRLX_Bitstream*);
using GetFrameFunction = int32_t (*)(BRLX_Handle, BRLX_Frame*);
using DestroyFunction = int32_t (*)(BRLX_Handle*);

class SharedLibrary : public testing::TestWithParam<const char*> {};

// Loaded the way a host loads it: the four unmangled names resolve, and a
// handle goes through create, an empty decode, a fetch and destroy.
TEST_P(SharedLibrary, LoadsAndRunsThroughItsFourNames) {
  void* library = dlopen(GetParam(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto create = reinterpret_cast<CreateFunction>(dlsym(library, "BRLX_Create"));
  auto decode = reinterpret_cast<DecodeFunction>(dlsym(library, "BRLX_DecodeFrames"));
  auto getFrame = reinterpret_cast<GetFrameFunction>(dlsym(library, "BRLX_GetFrame"));
  auto destroy = reinterpret_cast<DestroyFunction>(dlsym(library, "BRLX_Destroy"));
  ASSERT_NE(create, nullptr);
  ASSERT_NE(decode, nullptr);
  ASSERT_NE(getFrame, nullptr);
  ASSERT_NE(destroy, nullptr);
  // A C++ name that the version script keeps local does not resolve.
  EXPECT_EQ(dlsym(library, "_ZN3pcc24getThreadWorkerInterfaceEv"), nullptr);

  BRLX_Handle handle = nullptr;
  ASSERT_EQ(create(&handle, BRLX_NAL_LENGTH_PREFIX, 2), 0);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(decode(handle, nullptr), 0);
  BRLX_Frame frame{};
  frame.pointCount = 7;
  EXPECT_EQ(getFrame(handle, &frame), 6);
  EXPECT_EQ(frame.pointCount, 0u);
  EXPECT_EQ(destroy(&handle), 0);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(destroy(&handle), 1);
  dlclose(library);
}

INSTANTIATE_TEST_SUITE_P(BothConfigurations, SharedLibrary, testing::Values(BRLX_RELEASE_LIBRARY, BRLX_DEBUG_LIBRARY),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.index == 0 ? "Release" : "Debug");
                         });

}  // namespace
