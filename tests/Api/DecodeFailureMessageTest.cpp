// A decode call that fails prints one line naming what failed: the buffer
// that cannot be cut, the unit that cannot be parsed, the group that fails
// to decode. The loop runs with its parse and decode steps faked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeGroups.h"
#include "V3CStreamBuilder.h"

namespace pcc::test {
namespace {

TEST(DecodeFailureMessage, NamesTheBufferTheUnitOrTheGroupThatFailed) {
  struct Case {
    const char* what;
    std::vector<std::vector<uint8_t>> units;
    int unitCount;  // -1: as many as the units
    int failDecodeOfGroup;
    int32_t code;
    const char* line;  // empty: nothing fails, no line
  };
  const Case cases[] = {
      {"more units than announced", {fakeUnit(V3C_VPS), fakeUnit(V3C_AD)}, 1, -1, BRLX_BAD_STREAM,
       "ERROR: the buffer of 12 bytes cannot be cut into 1 V3C units with 4-byte size fields\n"},
      {"a unit that cannot be parsed", {fakeUnit(V3C_VPS), fakeUnit(V3C_AD), fakeUnit(V3C_OVD, true)}, -1, -1,
       BRLX_BAD_STREAM, "ERROR: V3C unit 2 (type 2, 2 bytes) cannot be parsed\n"},
      {"the second group fails", {fakeUnit(V3C_VPS), fakeUnit(V3C_AD), fakeUnit(V3C_VPS), fakeUnit(V3C_AD),
       fakeUnit(V3C_OVD)}, -1, 1, BRLX_ERROR, "ERROR: the group of frames of V3C units 2 to 4 failed to decode\n"},
      {"every group decodes", {fakeUnit(V3C_VPS), fakeUnit(V3C_AD)}, -1, -1, BRLX_OK, ""},
  };
  for (const Case& c : cases) {
    V3CStreamBuilder builder(4);
    for (const std::vector<uint8_t>& unit : c.units) {
      builder.rawUnit(unit);
    }
    std::vector<uint8_t> bytes;
    const BRLX_Bitstream record = recordOf(builder, bytes, c.unitCount);
    DecoderInstance instance;
    FakeGroups fake;
    fake.framesPerGroup = {1, 1};
    fake.failDecodeOfGroup = c.failDecodeOfGroup;
    testing::internal::CaptureStdout();
    const int32_t code = fake.run(instance, &record);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, c.code) << c.what;
    // The debug configuration traces the splitter's own reason beside the line.
    const std::string line = c.line;
    if (line.empty()) {
      EXPECT_EQ(out.find("ERROR"), std::string::npos) << c.what << ": " << out;
    } else {
      EXPECT_NE(out.find(line), std::string::npos) << c.what << ": " << out;
      EXPECT_EQ(out.find("ERROR: ", out.find(line) + 1), std::string::npos) << c.what << ": " << out;
    }
  }
}

}  // namespace
}  // namespace pcc::test
