// The example host: the arguments, files and output folders it refuses, with
// its messages and exit codes, and the output folder it leaves behind.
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

// The sample stream kept in the repository: it decodes, so a refusal that
// comes after the decode shows in the library's lines.
const std::string SAMPLE = std::string(BRLX_SOURCE_DIR) + "/tests/data/bunny9_ai_4f.v3c";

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
  // Two units, the last cut short: the host passes it on, the library refuses it.
  fs::path truncatedStream() {
    V3CStreamBuilder builder(4);
    builder.rawUnit(fakeUnit(0)).rawUnit(std::vector<uint8_t>(40, 0x10));
    std::vector<uint8_t> units = builder.bytes();
    units.resize(units.size() - 10);
    return writeStream("truncated.v3c", 4, units);
  }
  HostRun host(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{BRLX_EXAMPLE_HOST};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return runHost(all, m_folder / "host-output.txt");
  }

  fs::path m_folder;
};

TEST_F(ExampleHost, RefusesATruncatedFileWithTheLibrarysCode) {
  const fs::path stream = truncatedStream();
  const HostRun run = host({"--threads", "1", stream.string(), (m_folder / "frames").string()});
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("2 V3C units"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("runs past the end of the file"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("BRLX_DecodeFrames failed with code 4"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("0 frames, 0 points"), std::string::npos) << run.output;
}

// Every input it refuses, with the reason it gives; none leaves an output
// folder behind, the folders it had to create included.
TEST_F(ExampleHost, RefusedInputsSayWhyAndLeaveNoOutputFolder) {
  const fs::path folderInput = m_folder / "a-folder.v3c";
  fs::create_directories(folderInput);
  struct Case {
    const char* what;
    fs::path input;
    const char* message;
  };
  const Case cases[] = {
      {"a missing file", m_folder / "absent.v3c", "absent.v3c: no such file"},
      {"a folder", folderInput, "it is a folder, not a file"},
      {"a file too short to be a stream", writeStream("short.v3c", 4, {}), "not a V3C sample stream"},
      {"a stream the library refuses", truncatedStream(), "BRLX_DecodeFrames failed with code 4"},
  };
  for (const Case& c : cases) {
    const fs::path output = m_folder / "out" / "nested" / "frames";
    const HostRun run = host({"--threads", "1", c.input.string(), output.string()});
    EXPECT_EQ(run.exitCode, 1) << c.what << ": " << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.what << ": " << run.output;
    EXPECT_FALSE(fs::exists(m_folder / "out")) << c.what;
  }
}

// A folder that was there before stays, even when nothing was written into it.
TEST_F(ExampleHost, KeepsAnOutputFolderThatExistedBefore) {
  const fs::path output = m_folder / "frames";
  fs::create_directories(output);
  const HostRun run = host({"--threads", "1", truncatedStream().string(), output.string()});
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_TRUE(fs::is_directory(output));
  EXPECT_TRUE(fs::is_empty(output));
}

// An output folder that cannot take files is refused before the decode starts.
TEST_F(ExampleHost, RefusesAnUnwritableOutputFolderBeforeDecoding) {
  std::ofstream(m_folder / "a-file") << "kept";
  struct Case {
    const char* what;
    fs::path output;
    std::string message;
  };
  std::vector<Case> cases{
      {"an existing file", m_folder / "a-file", "it exists and is not a folder"},
      {"a folder under a file", m_folder / "a-file" / "frames", (m_folder / "a-file").string() + " is not a folder"},
  };
  // sysfs takes no new files, not even from root.
  if (fs::is_directory("/sys")) {
    cases.push_back({"a folder the system keeps", "/sys", "cannot write into /sys"});
  }
  for (const Case& c : cases) {
    const HostRun run = host({"--threads", "1", SAMPLE, c.output.string()});
    EXPECT_EQ(run.exitCode, 1) << c.what << ": " << run.output;
    EXPECT_NE(run.output.find("cannot write into " + c.output.string()), std::string::npos)
        << c.what << ": " << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.what << ": " << run.output;
    // The library printed nothing: no video was decoded.
    EXPECT_EQ(run.output.find("Using SW decoder"), std::string::npos) << c.what << ": " << run.output;
  }
  std::ifstream kept(m_folder / "a-file");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), "kept");
}

TEST_F(ExampleHost, RefusesBadArgumentsWithStatus2AndSaysWhy) {
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  const Case cases[] = {
      {{"--bogus", "a", "b"}, "unknown option --bogus"},
      {{"only-one"}, "usage: brellix-decode"},
      {{"--threads", "many", "a", "b"}, "bad value for --threads: many"},
      {{"a", "b", "--threads"}, "--threads needs a value"},
      {{"a", "b", "--flags"}, "--flags needs a value"},
  };
  for (const Case& c : cases) {
    const HostRun run = host(c.arguments);
    EXPECT_EQ(run.exitCode, 2) << c.arguments.front() << ": " << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.arguments.front() << ": " << run.output;
  }
}

}  // namespace
}  // namespace pcc::test
