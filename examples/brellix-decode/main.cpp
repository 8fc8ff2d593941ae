// brellix-decode: decodes a V3C sample stream file with the Brellix library and
// writes every frame as a binary PLY file.
//
//   brellix-decode [options] <stream.v3c> <output folder>
//
// A decode call hands out the frames of its last group of frames only, so the
// example passes one group (a V3C parameter set unit and the units up to the
// next one) per call.
#include <brellix.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "SampleStream.h"

namespace {

using namespace brellix_example;

// Points of a frame with a coordinate, read as an unsigned 16-bit value, at or
// above 2^geometryBitDepth: every point for a depth outside 1 to 16.
uint64_t pointsOutsideRange(const BRLX_Frame& frame) {
  if (frame.pointCount == 0) {
    return 0;
  }
  if (frame.geometryBitDepth == 0 || frame.geometryBitDepth > 16 || frame.positions == nullptr) {
    return frame.pointCount;
  }
  const uint32_t outsideBits = ~((uint32_t(1) << frame.geometryBitDepth) - 1);
  uint64_t outside = 0;
  for (uint32_t i = 0; i < frame.pointCount; ++i) {
    const int16_t* p = frame.positions + 3 * size_t(i);
    const uint32_t bits = uint32_t(uint16_t(p[0])) | uint16_t(p[1]) | uint16_t(p[2]);
    outside += (bits & outsideBits) != 0 ? 1 : 0;
  }
  return outside;
}

enum class LengthPrefix { Detect, On, Off };

// The library runs at most this many worker threads, whatever it is asked for.
constexpr int32_t LIBRARY_MAX_WORKER_THREADS = 32;

struct Options {
  std::string input;
  std::string outputFolder;
  int32_t threads = 0;
  uint32_t createFlags = 0;
  LengthPrefix lengthPrefix = LengthPrefix::Detect;
};

void printUsage(FILE* out) {
  std::fprintf(out,
               "usage: brellix-decode [options] <stream.v3c> <output folder>\n"
               "  --threads N        worker threads, 0 to 32 (the library's cap): 0 (default) one per\n"
               "                     logical processor, at most 32; 1 decodes on the calling thread alone\n"
               "  --flags F          create flags, decimal or 0x hex (0x1 no occupancy synthesis,\n"
               "                     0x2 no geometry smoothing, 0x4 no recolouring, 0x8 no attribute smoothing)\n"
               "  --length-prefix    the video sub-bitstreams carry NAL length prefixes (sets 0x200)\n"
               "  --start-codes      they carry start codes (clears 0x200)\n"
               "                     without either, the video units decide\n"
               "\n"
               "Writes frame_0000.ply, frame_0001.ply, ... into the output folder, which it creates\n"
               "when missing (and removes again when no frame was written): binary little-endian PLY,\n"
               "one vertex a point with properties short x, y, z, then red, green, blue as uchar\n"
               "(colour depth up to 8 bits) or ushort (deeper); a frame without colours has x, y, z only.\n"
               "Each frame goes to a temporary name in the folder first and takes its own name when it\n"
               "is complete, so a frame file is whole or absent. Prints a line a frame and, when every\n"
               "frame was written, a summary on standard output, where the library's own progress\n"
               "lines go too; errors go to standard error.\n"
               "\n"
               "Exit status: 0 every frame was decoded and written; 1 the input cannot be read or\n"
               "decoded, or the output folder or a frame cannot be written (frames written before\n"
               "stay); 2 the options or arguments are wrong.\n");
}

bool parseNumber(const char* text, long long low, long long high, long long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(text, &end, 0);
  return errno == 0 && end != text && *end == '\0' && value >= low && value <= high;
}

bool parseOptions(int argc, char** argv, Options& options) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    long long value = 0;
    if (arg == "--threads" || arg == "--flags") {
      if (i + 1 == argc) {
        std::fprintf(stderr, "brellix-decode: %s needs a value\n", arg.c_str());
        return false;
      }
      const bool threads = arg == "--threads";
      if (!parseNumber(argv[++i], 0, threads ? LIBRARY_MAX_WORKER_THREADS : 0xFFFFFFFFLL, value)) {
        std::fprintf(stderr, "brellix-decode: bad value for %s: %s%s\n", arg.c_str(), argv[i],
                     threads ? " (0 to 32: 0 one per logical processor, at most 32)" : "");
        return false;
      }
      if (threads) {
        options.threads = static_cast<int32_t>(value);
      } else {
        options.createFlags = static_cast<uint32_t>(value);
      }
    } else if (arg == "--length-prefix") {
      options.lengthPrefix = LengthPrefix::On;
    } else if (arg == "--start-codes") {
      options.lengthPrefix = LengthPrefix::Off;
    } else if (arg == "-h" || arg == "--help") {
      printUsage(stdout);
      std::exit(0);
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "brellix-decode: unknown option %s\n", arg.c_str());
      return false;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) {
    printUsage(stderr);
    return false;
  }
  options.input = positional[0];
  options.outputFolder = positional[1];
  return true;
}

const char* describe(int32_t code) {
  switch (code) {
    case BRLX_ERROR:
      return "a group of frames failed to decode";
    case BRLX_NO_MEMORY:
      return "out of memory";
    case BRLX_BAD_STREAM:
      return "the buffer cannot be cut into V3C units, or a unit cannot be parsed";
    case BRLX_NO_FRAME:
      return "no frame left";
    default:
      return "unexpected code";
  }
}

// The worker threads the library runs for a requested count of 0 to 32: the
// count itself, or for 0 the logical processors this process may run on (as
// the library counts them), at most 32.
uint32_t workerThreadsUsed(int32_t requested) {
  if (requested > 0) {
    return static_cast<uint32_t>(requested);
  }
  long count = 0;
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof(mask), &mask) == 0) {
    count = CPU_COUNT(&mask);
  }
  if (count <= 0) {
    count = sysconf(_SC_NPROCESSORS_ONLN);
  }
  return static_cast<uint32_t>(std::clamp<long>(count, 0, LIBRARY_MAX_WORKER_THREADS));
}

// Why the input cannot be read as a stream file; empty when it can be opened.
std::string inputProblem(const std::string& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) {
    return "no such file";
  }
  if (error) {
    return error.message();
  }
  if (std::filesystem::is_directory(status)) {
    return "it is a folder, not a file";
  }
  if (!std::filesystem::is_regular_file(status)) {
    return "not a regular file";
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return std::strerror(errno);
  }
  std::fclose(file);
  return "";
}

// The output folder: made ready before decoding (the missing folders are
// created and a file is written into it and removed again), so that a folder
// that cannot be written is found before the decode, not after it. The
// folders it created are removed again when no frame was written into them.
class OutputFolder {
 public:
  explicit OutputFolder(const std::filesystem::path& path) : m_path(path.lexically_normal()) {
    if (!m_path.has_filename() && m_path.has_relative_path()) {
      m_path = m_path.parent_path();  // "out/" names the folder "out"
    }
  }
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;
  ~OutputFolder() {
    if (m_written) {
      return;
    }
    std::error_code error;
    for (const std::filesystem::path& created : m_created) {  // deepest first
      std::filesystem::remove(created, error);                 // only when still empty
    }
  }

  // Empty when the folder exists (now) and takes files; else why not.
  std::string prepare() {
    std::error_code error;
    std::vector<std::filesystem::path> missing;
    // From the folder up to the first level that exists: the levels to create.
    for (std::filesystem::path level = m_path; !level.empty(); level = level.parent_path()) {
      const std::filesystem::file_status status = std::filesystem::status(level, error);
      if (status.type() == std::filesystem::file_type::not_found) {
        missing.push_back(level);
        if (level == level.parent_path()) {
          break;
        }
        continue;
      }
      if (error) {
        return level == m_path ? error.message() : level.string() + ": " + error.message();
      }
      if (!std::filesystem::is_directory(status)) {
        return level == m_path ? "it exists and is not a folder" : level.string() + " is not a folder";
      }
      break;
    }
    for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
      if (!std::filesystem::create_directory(*level, error) && error) {
        return error.message();
      }
      m_created.insert(m_created.begin(), *level);
    }
    const std::filesystem::path probe = m_path / ".brellix-decode-probe";
    std::FILE* file = std::fopen(probe.c_str(), "wb");
    if (file == nullptr) {
      return std::strerror(errno);
    }
    const bool closed = std::fclose(file) == 0;
    std::filesystem::remove(probe, error);
    return closed ? "" : "cannot close a file written into it";
  }

  const std::filesystem::path& path() const { return m_path; }
  void markWritten() { m_written = true; }

 private:
  std::filesystem::path m_path;
  std::vector<std::filesystem::path> m_created;
  bool m_written = false;
};

// Writes all of the bytes; empty when they were written, else why not.
std::string writeAll(int descriptor, const void* data, size_t size) {
  const auto* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(descriptor, at, size);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::strerror(errno);
    }
    at += written;
    size -= static_cast<size_t>(written);
  }
  return "";
}

// Binary little-endian PLY: x, y, z as int16 and, when the frame has colours,
// red, green, blue as uint8 (colour depth up to 8) or uint16 (deeper).
// The file is written under a temporary name in the same folder and renamed
// once it is complete, so that a write that fails half way (a full disk)
// leaves no cut frame behind: the temporary file is removed again. Empty when
// the frame was written, else why not.
std::string writePly(const std::filesystem::path& path, const BRLX_Frame& frame) {
  const size_t colorBytes = frame.colors != nullptr ? frame.colorStride : 0;
  std::string header = "ply\nformat binary_little_endian 1.0\ncomment decoded by brellix-decode\n";
  header += "element vertex " + std::to_string(frame.pointCount) + "\n";
  header += "property short x\nproperty short y\nproperty short z\n";
  if (colorBytes != 0) {
    const char* type = colorBytes == 6 ? "ushort" : "uchar";
    for (const char* name : {"red", "green", "blue"}) {
      header += std::string("property ") + type + " " + name + "\n";
    }
  }
  header += "end_header\n";

  // The library's arrays are little-endian, as the PLY body is on this machine.
  const size_t pointBytes = frame.positionStride + colorBytes;
  std::vector<uint8_t> body(size_t(frame.pointCount) * pointBytes);
  const auto* positions = reinterpret_cast<const uint8_t*>(frame.positions);
  const auto* colors = static_cast<const uint8_t*>(frame.colors);
  for (size_t i = 0; i < frame.pointCount; ++i) {
    uint8_t* out = &body[i * pointBytes];
    std::memcpy(out, positions + i * frame.positionStride, frame.positionStride);
    if (colorBytes != 0) {
      std::memcpy(out + frame.positionStride, colors + i * colorBytes, colorBytes);
    }
  }
  std::filesystem::path temporary = path;
  temporary.replace_filename("." + path.filename().string() + ".part");
  const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    return std::strerror(errno);
  }
  std::string problem = writeAll(descriptor, header.data(), header.size());
  if (problem.empty()) {
    problem = writeAll(descriptor, body.data(), body.size());
  }
  if (::close(descriptor) != 0 && problem.empty()) {
    problem = std::strerror(errno);
  }
  if (problem.empty() && std::rename(temporary.c_str(), path.c_str()) != 0) {
    problem = std::strerror(errno);
  }
  if (!problem.empty()) {
    ::unlink(temporary.c_str());
  }
  return problem;
}

// What is wrong with the last unit of a file cut short: the unit, and the
// byte of the file at which it ends (the header byte is byte 0).
std::string describeCutUnit(const SampleStream& stream) {
  const SampleStreamUnit& unit = stream.list.back();
  const size_t index = stream.list.size() - 1;
  const size_t fieldAt = unit.offset + 1;
  const size_t fileSize = stream.units.size() + 1;
  char text[256];
  if (stream.units.size() - unit.offset < stream.unitSizePrecision) {
    std::snprintf(text, sizeof(text), "V3C unit %zu is cut at byte %zu, inside its %u-byte size field at byte %zu",
                  index, fileSize, stream.unitSizePrecision, fieldAt);
  } else if (unit.size == 0) {
    std::snprintf(text, sizeof(text), "V3C unit %zu, size field at byte %zu, announces 0 bytes", index, fieldAt);
  } else {
    std::snprintf(text, sizeof(text),
                  "V3C unit %zu is cut at byte %zu: its size field at byte %zu announces %llu bytes, "
                  "the file holds %zu of them",
                  index, fileSize, fieldAt, static_cast<unsigned long long>(unit.size),
                  stream.units.size() - unit.offset - stream.unitSizePrecision);
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  // Progress lines and error messages keep their order when both go to one place.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Options options;
  if (!parseOptions(argc, argv, options)) {
    return 2;
  }
  const char* input = options.input.c_str();
  const std::string unreadable = inputProblem(options.input);
  if (!unreadable.empty()) {
    std::fprintf(stderr, "brellix-decode: cannot open %s: %s\n", input, unreadable.c_str());
    return 1;
  }
  SampleStream stream;
  if (!readSampleStream(options.input, stream)) {
    std::fprintf(stderr, "brellix-decode: cannot open %s: not a V3C sample stream (fewer than 2 bytes)\n", input);
    return 1;
  }
  // The units counted are the whole ones; a cut last unit is reported when
  // its group comes to be decoded.
  const size_t wholeUnits = stream.list.size() - (stream.truncated ? 1 : 0);
  std::printf("%s: %zu bytes, unit size precision %u, %zu V3C unit%s\n", input, stream.units.size() + 1,
              stream.unitSizePrecision, wholeUnits, wholeUnits == 1 ? "" : "s");

  const NalUnitForm found = findNalUnitForm(stream);
  const bool lengthPrefixes = options.lengthPrefix == LengthPrefix::Detect ? found == NalUnitForm::LengthPrefixes
                                                                            : options.lengthPrefix == LengthPrefix::On;
  uint32_t createFlags = options.createFlags & ~uint32_t(BRLX_NAL_LENGTH_PREFIX);
  if (lengthPrefixes) {
    createFlags |= BRLX_NAL_LENGTH_PREFIX;
  }
  const char* form = "no whole video sub-bitstream to tell its NAL unit form";
  if (options.lengthPrefix == LengthPrefix::On) {
    form = "video sub-bitstreams with NAL length prefixes (--length-prefix)";
  } else if (options.lengthPrefix == LengthPrefix::Off) {
    form = "video sub-bitstreams with start codes (--start-codes)";
  } else if (found != NalUnitForm::Unknown) {
    form = lengthPrefixes ? "video sub-bitstreams with NAL length prefixes" : "video sub-bitstreams with start codes";
  }
  const uint32_t workers = workerThreadsUsed(options.threads);
  std::printf("%s; create flags 0x%x, worker threads %u%s\n", form, createFlags, workers,
              options.threads == 0 ? " (one per logical processor, at most 32)" : "");

  OutputFolder output(options.outputFolder);
  const std::string unwritable = output.prepare();
  if (!unwritable.empty()) {
    std::fprintf(stderr, "brellix-decode: cannot write %s: %s\n", options.outputFolder.c_str(), unwritable.c_str());
    return 1;
  }

  BRLX_Handle decoder = nullptr;
  int32_t code = BRLX_Create(&decoder, static_cast<int32_t>(createFlags), options.threads);
  if (code != BRLX_OK) {
    std::fprintf(stderr, "brellix-decode: cannot start the decoder: BRLX_Create failed with code %d (%s)\n", code,
                 describe(code));
    return 1;
  }

  uint64_t frames = 0;
  uint64_t points = 0;
  double seconds = 0;
  int status = 0;
  for (const SampleStreamGroup& group : listGroups(stream)) {
    const size_t lastUnit = group.firstUnit + group.unitCount - 1;
    // A cut unit cannot decode: the library would only refuse the group.
    if (stream.truncated && lastUnit == stream.list.size() - 1) {
      std::fprintf(stderr, "brellix-decode: cannot decode %s: %s\n", input, describeCutUnit(stream).c_str());
      status = 1;
      break;
    }
    if (group.unitCount > UINT16_MAX || group.size > 0x7FFFFFFFu) {
      std::fprintf(stderr, "brellix-decode: cannot decode %s: the group of V3C units %zu to %zu, %zu bytes, is too "
                   "large for one call\n", input, group.firstUnit, lastUnit, group.size);
      status = 1;
      break;
    }
    BRLX_Bitstream bitstream{};
    bitstream.unitSizePrecision = static_cast<uint16_t>(stream.unitSizePrecision);
    bitstream.unitCount = static_cast<uint16_t>(group.unitCount);
    bitstream.size = static_cast<uint32_t>(group.size);
    bitstream.data = stream.units.data() + group.offset;

    const auto start = std::chrono::steady_clock::now();
    code = BRLX_DecodeFrames(decoder, &bitstream);
    std::vector<BRLX_Frame> decoded;
    BRLX_Frame frame;
    while (code == BRLX_OK && BRLX_GetFrame(decoder, &frame) == BRLX_OK) {
      decoded.push_back(frame);
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (code != BRLX_OK) {
      std::fprintf(stderr, "brellix-decode: cannot decode %s: V3C units %zu to %zu: BRLX_DecodeFrames failed with "
                   "code %d (%s)\n", input, group.firstUnit, lastUnit, code, describe(code));
      status = 1;
      break;
    }
    for (const BRLX_Frame& f : decoded) {
      // A frame the library hands out lies in its geometry range; one that
      // does not is an error of the library, and is not written.
      const uint64_t outside = pointsOutsideRange(f);
      if (outside != 0) {
        std::fprintf(stderr,
                     "brellix-decode: frame %llu holds %llu of its %u points outside its %u-bit geometry range\n",
                     static_cast<unsigned long long>(frames), static_cast<unsigned long long>(outside), f.pointCount,
                     f.geometryBitDepth);
        status = 1;
        break;
      }
      char name[32];
      std::snprintf(name, sizeof(name), "frame_%04llu.ply", static_cast<unsigned long long>(frames));
      const std::filesystem::path path = output.path() / name;
      const std::string problem = writePly(path, f);
      if (!problem.empty()) {
        std::fprintf(stderr, "brellix-decode: cannot write %s: %s\n", path.c_str(), problem.c_str());
        status = 1;
        break;
      }
      output.markWritten();
      std::printf("frame %llu: %u points, %s -> %s\n", static_cast<unsigned long long>(frames), f.pointCount,
                  f.colors != nullptr ? (std::to_string(f.colorBitDepth) + "-bit colours").c_str() : "no colours",
                  path.c_str());
      ++frames;
      points += f.pointCount;
    }
    if (status != 0) {
      break;
    }
  }
  BRLX_Destroy(&decoder);

  // The summary stands for a whole decode: a failed one has its frame lines.
  if (status == 0) {
    std::printf("%llu frames, %llu points, %.3f s, %.2f frames per second\n", static_cast<unsigned long long>(frames),
                static_cast<unsigned long long>(points), seconds, seconds > 0 ? double(frames) / seconds : 0.0);
  }
  return status;
}
