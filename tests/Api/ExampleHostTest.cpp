// The example host: the files it refuses, with its messages and exit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FakeGroups.h"
#include "HostProgram.h"
#include "V3CStreamBuilder.h"

namespace pcc::test {
namespace {

namespace fs = std::filesystem;

class ExampleHost : public testing::Test {
 protected:
  void SetUp() override {
    m_folder = fs::temp_directory_path() /
               ("brellix_host_" + std::to_string(getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_folder);
    fs::create_directories(m_folder);
  }
  void TearDown() override { fs::remove_all(m_folder); }

  // A sample stream file: the header byte, then the units.
  fs::path writeStream(const std::string& name, uint32_t precision, const std::vector<uint8_t>& units) {
    const fs::path path = m_folder / name;
    std::ofstream file(path, std::ios::binary);
    const char header = static_cast<char>((precision - 1) << 5);
    file.write(&header, 1);
    file.write(reinterpret_cast<const char*>(units.data()), static_cast<std::streamsize>(units.size()));
    return path;
  }
  HostRun host(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{BRLX_EXAMPLE_HOST};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return runHost(all, m_folder / "host-output.txt");
  }

  fs::path m_folder;
};

TEST_F(ExampleHost, RefusesATruncatedFileWithTheLibrarysCode) {
  V3CStreamBuilder builder(4);
  builder.rawUnit(fakeUnit(0)).rawUnit(std::vector<uint8_t>(40, 0x10));
  std::vector<uint8_t> units = builder.bytes();
  units.resize(units.size() - 10);
  const fs::path stream = writeStream("truncated.v3c", 4, units);
  const HostRun run = host({"--threads", "1", stream.string(), (m_folder / "frames").string()});
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("2 V3C units"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("runs past the end of the file"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("BRLX_DecodeFrames failed with code 4"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("0 frames, 0 points"), std::string::npos) << run.output;
}

TEST_F(ExampleHost, RefusesAMissingFile) {
  const HostRun run = host({(m_folder / "absent.v3c").string(), (m_folder / "frames").string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("cannot open"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(m_folder / "frames"));
}

TEST_F(ExampleHost, RefusesAFileTooShortToBeAStream) {
  const fs::path stream = writeStream("short.v3c", 4, {});
  const HostRun run = host({stream.string(), (m_folder / "frames").string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("not a V3C sample stream"), std::string::npos) << run.output;
}

TEST_F(ExampleHost, RefusesUnknownOptionsAndMissingArguments) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--bogus", "a", "b"}, std::vector<std::string>{"only-one"},
        std::vector<std::string>{"--threads", "many", "a", "b"}}) {
    const HostRun run = host(arguments);
    EXPECT_EQ(run.exitCode, 2) << run.output;
  }
}

}  // namespace
}  // namespace pcc::test
