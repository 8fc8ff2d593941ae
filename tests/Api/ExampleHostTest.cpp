// The example host: the arguments, files and output folders it refuses, with
// its messages and exit codes, and the output folder it leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Decoder/PCCDecoder.h"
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
  // Two units, the last (40 bytes announced) cut 10 bytes short: the file
  // has 1 + 4 + 2 + 4 + 30 = 41 bytes.
  fs::path truncatedStream() {
    V3CStreamBuilder builder(4);
    builder.rawUnit(fakeUnit(0)).rawUnit(std::vector<uint8_t>(40, 0x10));
    std::vector<uint8_t> units = builder.bytes();
    units.resize(units.size() - 10);
    return writeStream("truncated.v3c", 4, units);
  }
  // Whole units the library cannot parse: a parameter set unit of 2 bytes.
  fs::path unparsableStream() {
    V3CStreamBuilder builder(4);
    builder.rawUnit(fakeUnit(0));
    return writeStream("unparsable.v3c", 4, builder.bytes());
  }
  HostRun host(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{BRLX_EXAMPLE_HOST};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return runHost(all, m_folder / "host-output.txt");
  }

  fs::path m_folder;
};

size_t countOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// A file cut short: one message says which unit is cut and where, the units
// counted are the whole ones, nothing unmeasured is claimed (no video unit is
// whole, so the NAL unit form is unknown), the library is not asked, and no
// summary follows.
TEST_F(ExampleHost, SaysOnceWhereATruncatedFileIsCut) {
  V3CStreamBuilder builder(4);
  builder.rawUnit(fakeUnit(0)).rawUnit(std::vector<uint8_t>(40, 0x10));
  const std::vector<uint8_t> whole = builder.bytes();  // 4 + 2, then 4 + 40 bytes
  const auto cut = [&](size_t keep) { return std::vector<uint8_t>(whole.begin(), whole.begin() + keep); };
  std::vector<uint8_t> emptyUnit = cut(6);
  emptyUnit.insert(emptyUnit.end(), {0, 0, 0, 0, 0x10});
  struct Case {
    const char* what;
    std::vector<uint8_t> units;
    const char* message;
  };
  const Case cases[] = {
      {"cut inside a unit", cut(whole.size() - 10),
       "V3C unit 1 is cut at byte 41: its size field at byte 7 announces 40 bytes, the file holds 30 of them"},
      {"cut inside a size field", cut(8), "V3C unit 1 is cut at byte 9, inside its 4-byte size field at byte 7"},
      {"a unit of 0 bytes", emptyUnit, "V3C unit 1, size field at byte 7, announces 0 bytes"},
  };
  for (const Case& c : cases) {
    const fs::path stream = writeStream("cut.v3c", 4, c.units);
    const HostRun run = host({"--threads", "1", stream.string(), (m_folder / "frames").string()});
    EXPECT_EQ(run.exitCode, 1) << c.what << ": " << run.output;
    EXPECT_NE(run.output.find("cannot decode " + stream.string() + ": " + c.message), std::string::npos)
        << c.what << ": " << run.output;
    EXPECT_EQ(countOf(run.output, "brellix-decode: "), 1u) << c.what << ": " << run.output;
    EXPECT_NE(run.output.find(", 1 V3C unit\n"), std::string::npos) << c.what << ": " << run.output;
    EXPECT_NE(run.output.find("no whole video sub-bitstream to tell its NAL unit form; create flags 0x0"),
              std::string::npos)
        << c.what << ": " << run.output;
    EXPECT_EQ(run.output.find("BRLX_DecodeFrames"), std::string::npos) << c.what << ": " << run.output;
    EXPECT_EQ(run.output.find(" frames, "), std::string::npos) << c.what << ": " << run.output;
    EXPECT_FALSE(fs::exists(m_folder / "frames")) << c.what;
  }
}

// Whole units the library cannot parse, and random bytes in whole units: the
// release library says which unit or group failed, the host gives its code,
// and no summary follows. Random units either fail their parse or leave a
// group the decoder refuses.
TEST_F(ExampleHost, AStreamTheLibraryRefusesGetsTheLibrarysReason) {
  std::vector<fs::path> streams{unparsableStream()};
  uint32_t state = 12345;
  for (int s = 0; s < 4; ++s) {
    V3CStreamBuilder builder(4);
    for (int u = 0; u < 3; ++u) {
      std::vector<uint8_t> unit(16 + 8 * u);
      for (uint8_t& byte : unit) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(state >> 16);
      }
      builder.rawUnit(unit);
    }
    streams.push_back(writeStream("random" + std::to_string(s) + ".v3c", 4, builder.bytes()));
  }
  for (const fs::path& stream : streams) {
    const HostRun run = host({"--threads", "1", stream.string(), (m_folder / "frames").string()});
    EXPECT_EQ(run.exitCode, 1) << stream << ": " << run.output;
    EXPECT_NE(run.output.find("brellix-decode: cannot decode " + stream.string() + ": V3C units 0 to "),
              std::string::npos)
        << stream << ": " << run.output;
    const bool unitFailed = run.output.find(") cannot be parsed\n") != std::string::npos;
    const bool groupFailed = run.output.find("ERROR: the group of frames of V3C units 0 to ") != std::string::npos;
    EXPECT_TRUE(unitFailed != groupFailed) << stream << ": " << run.output;
    const std::string code = unitFailed ? "code 4" : "code 1";
    EXPECT_NE(run.output.find("BRLX_DecodeFrames failed with " + code), std::string::npos)
        << stream << ": " << run.output;
    EXPECT_EQ(run.output.find(" frames, "), std::string::npos) << stream << ": " << run.output;
  }
  const HostRun run = host({"--threads", "1", streams.front().string(), (m_folder / "frames").string()});
  EXPECT_NE(run.output.find("ERROR: V3C unit 0 (type 0, 2 bytes) cannot be parsed\n"), std::string::npos)
      << run.output;
}

// Every input it refuses, with the reason it gives; none leaves an output
// folder behind, the folders it had to create included.
TEST_F(ExampleHost, RefusedInputsSayWhyAndLeaveNoOutputFolder) {
  const fs::path folderInput = m_folder / "a-folder.v3c";
  fs::create_directories(folderInput);
  struct Case {
    const char* what;
    fs::path input;
    std::string message;
  };
  const Case cases[] = {
      {"a missing file", m_folder / "absent.v3c",
       "cannot open " + (m_folder / "absent.v3c").string() + ": no such file"},
      {"a folder", folderInput, "cannot open " + folderInput.string() + ": it is a folder, not a file"},
      {"a file too short to be a stream", writeStream("short.v3c", 4, {}),
       "short.v3c: not a V3C sample stream (fewer than 2 bytes)"},
      {"a cut file", truncatedStream(), "truncated.v3c: V3C unit 1 is cut at byte 41"},
      {"a stream the library refuses", unparsableStream(), "BRLX_DecodeFrames failed with code 4"},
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
    cases.push_back({"a folder the system keeps", "/sys", "cannot write /sys: "});
  }
  for (const Case& c : cases) {
    const HostRun run = host({"--threads", "1", SAMPLE, c.output.string()});
    EXPECT_EQ(run.exitCode, 1) << c.what << ": " << run.output;
    EXPECT_NE(run.output.find("cannot write " + c.output.string() + ": "), std::string::npos)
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
      {{"--threads", "many", "a", "b"}, "bad value for --threads: many (0 to 32: 0 one per logical processor"},
      {{"--threads", "-1", "a", "b"}, "bad value for --threads: -1 (0 to 32"},
      {{"--threads", "33", "a", "b"}, "bad value for --threads: 33 (0 to 32"},
      {{"--threads", "1000", "a", "b"}, "bad value for --threads: 1000 (0 to 32"},
      {{"a", "b", "--threads"}, "--threads needs a value"},
      {{"a", "b", "--flags"}, "--flags needs a value"},
  };
  for (const Case& c : cases) {
    const HostRun run = host(c.arguments);
    EXPECT_EQ(run.exitCode, 2) << c.arguments.front() << ": " << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.arguments.front() << ": " << run.output;
  }
}

// The host takes the counts the library takes as they are (1 to its cap)
// and 0, and prints the count the library runs: for 0 one per logical
// processor, at most the cap. --help gives the range and the cap.
TEST_F(ExampleHost, PrintsTheWorkerThreadCountTheLibraryRuns) {
  static_assert(pcc::MAX_WORKER_THREADS == 32, "the host's --threads range and its help name the cap");
  const std::string stream = truncatedStream().string();
  for (const int32_t requested : {0, 1, 3, int32_t(pcc::MAX_WORKER_THREADS)}) {
    const HostRun run = host({"--threads", std::to_string(requested), stream, (m_folder / "frames").string()});
    const std::string line = "worker threads " + std::to_string(pcc::getWorkerThreadCount(requested));
    EXPECT_NE(run.output.find(line + (requested == 0 ? " (one per logical processor, at most 32)\n" : "\n")),
              std::string::npos)
        << requested << ": " << run.output;
  }
  const HostRun help = host({"--help"});
  EXPECT_EQ(help.exitCode, 0) << help.output;
  EXPECT_NE(help.output.find("--threads N        worker threads, 0 to 32 (the library's cap)"), std::string::npos)
      << help.output;
}

}  // namespace
}  // namespace pcc::test
