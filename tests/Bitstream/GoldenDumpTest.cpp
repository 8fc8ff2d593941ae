// The two real streams of the data folder, parsed into the store and printed
// as text, against the reference dumps checked in beside them: a change to any
// parsed value fails here and shows the first line that differs.
//
// To regenerate the references on purpose (after a change that is meant to
// change parsed values), run the suite with BRLX_REGENERATE_DUMPS=1 and review
// the diff of tests/data/*.syntax before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "ParsedStream.h"
#include "RealStreams.h"
#include "SyntaxDump.h"

namespace pcc {
namespace {

class GoldenDump : public testing::TestWithParam<const char*> {};

TEST_P(GoldenDump, ParsedStoreMatchesTheReferenceDump) {
  const std::string name = GetParam();
  const test::RealStream real = test::readRealStream(name + ".v3c");
  ASSERT_FALSE(real.units.empty()) << "stream missing: " << real.path;
  test::ParsedStream parsed(real.units, real.unitSizePrecision, test::RealStream::UNIT_COUNT);
  ASSERT_TRUE(parsed.ok) << parsed.out;
  const std::string dump = test::dumpSyntax(parsed.syntax, parsed.data.get());

  const std::string referencePath = test::testDataPath(name + ".syntax");
  const char* regenerate = std::getenv("BRLX_REGENERATE_DUMPS");
  if (regenerate != nullptr && std::string(regenerate) == "1") {
    std::ofstream(referencePath, std::ios::binary) << dump;
    GTEST_SKIP() << "reference dump written: " << referencePath;
  }
  std::ifstream file(referencePath, std::ios::binary);
  ASSERT_TRUE(file.good()) << "reference dump missing: " << referencePath;
  const std::string reference((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string difference = test::firstDifference(reference, dump);
  EXPECT_TRUE(difference.empty()) << referencePath << ", " << difference;
}

INSTANTIATE_TEST_SUITE_P(RealStreams, GoldenDump, testing::Values("bunny9_ai_4f", "bunny10_ra_8f"));

}  // namespace
}  // namespace pcc
