/*
 * Runs decodes in child processes: start() forks and executes the running program again with pipe
 * descriptor numbers among its arguments, and serveDecodes() turns those numbers back into
 * descriptors. decode() blocks until the report line for its single command byte arrives, so no
 * more than one request is pending per process. End of file on a pipe tells one side that the
 * other is gone, which is why each process must hold only its own pipe ends.
 */
#include "DecodingProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FfmpegAlone.h"
#include "LibraryDecode.h"

namespace brellix_bench {

namespace {

void closeFd(int& fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

// A pipe may take fewer bytes than offered, so the loop moves on by what was written; an
// interrupted call is repeated.
bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// Reads up to and without the next newline; false at the end of the pipe before one.
bool readLine(int fd, std::string& line) {
  // One byte per read, so that nothing past the newline is taken from the pipe and lost to the
  // next call.
  line.clear();
  char c = 0;
  while (true) {
    const ssize_t got = read(fd, &c, 1);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return false;
    }
    if (c == '\n') {
      return true;
    }
    line.push_back(c);
  }
}

}  // namespace

DecodingProcess::~DecodingProcess() { finish(); }

bool DecodingProcess::start(Decoder decoder, const std::string& path, uint32_t flags, uint32_t workers) {
  finish();
  int command[2] = {-1, -1};
  int report[2] = {-1, -1};
  // Close-on-exec keeps these descriptors out of other decoding processes started meanwhile: a
  // second holder of the command pipe's write end would keep its end of file from arriving, and
  // finish() would go on waiting.
  if (pipe2(command, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) {
    std::perror("brellix-bench: pipe");
    closeFd(command[0]);
    closeFd(command[1]);
    return false;
  }
  const std::vector<std::string> arguments = {"brellix-bench",
                                              SERVE_OPTION,
                                              decoder == Decoder::LIBRARY ? SERVE_LIBRARY : SERVE_FFMPEG,
                                              std::to_string(command[0]),
                                              std::to_string(report[1]),
                                              std::to_string(flags),
                                              std::to_string(workers),
                                              path};
  std::vector<char*> argv;
  // The pointers refer to the strings in arguments, which must stay alive and unchanged until
  // execv().
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  // Output still buffered here would come out after the child's lines: flush
  // it first, so that lines keep their order.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    // Only the child's two pipe ends survive the exec.
    fcntl(command[0], F_SETFD, 0);
    fcntl(report[1], F_SETFD, 0);
    execv("/proc/self/exe", argv.data());
    // _exit() skips the stdio cleanup inherited from the parent; status 127 makes finish() return
    // false.
    _exit(127);
  }
  // Without closing its copy of the write end, the parent would not see end of file on the report
  // pipe after the child dies.
  close(command[0]);
  close(report[1]);
  if (pid < 0) {
    std::perror("brellix-bench: fork");
    close(command[1]);
    close(report[0]);
    return false;
  }
  m_pid = pid;
  m_commandFd = command[1];
  m_reportFd = report[0];
  return true;
}

bool DecodingProcess::decode(Sample& sample) {
  std::string line;
  if (m_pid < 0 || !writeAll(m_commandFd, "d", 1) || !readLine(m_reportFd, line) || !parseSample(line, sample)) {
    std::fprintf(stderr, "brellix-bench: a decoding process failed its decode\n");
    return false;
  }
  return true;
}

bool DecodingProcess::finish() {
  if (m_pid < 0) {
    return true;
  }
  // Closing comes before the wait, because an idle child leaves its read only once the command
  // pipe ends.
  closeFd(m_commandFd);
  closeFd(m_reportFd);
  int status = 0;
  while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
  }
  m_pid = -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int serveDecodes(int argc, char** argv, int first) {
  if (argc - first != 6) {
    std::fprintf(stderr, "brellix-bench: %s takes six arguments\n", SERVE_OPTION);
    return 2;
  }
  const std::string kind = argv[first];
  const int commandFd = std::atoi(argv[first + 1]);
  const int reportFd = std::atoi(argv[first + 2]);
  const auto flags = static_cast<uint32_t>(std::strtoul(argv[first + 3], nullptr, 0));
  const auto workers = static_cast<uint32_t>(std::strtoul(argv[first + 4], nullptr, 0));
  const std::string path = argv[first + 5];
  // Only the decoder this process serves is made.
  LibraryDecode library;
  FfmpegAlone ffmpeg;
  const bool isLibrary = kind == SERVE_LIBRARY;
  if (!isLibrary && kind != SERVE_FFMPEG) {
    std::fprintf(stderr, "brellix-bench: no decoder '%s'\n", kind.c_str());
    return 2;
  }
  // A failed open is not reported here; it turns the first command into a "failed" line and exit
  // status 1.
  const bool opened = isLibrary ? library.open(path, flags, workers) : ffmpeg.open(path, workers);
  char command = 0;
  while (true) {
    const ssize_t got = read(commandFd, &command, 1);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return 0;
    }
    Sample sample;
    const bool decoded = opened && (isLibrary ? library.decode(sample) : ffmpeg.decode(sample));
    std::fflush(stdout);
    const std::string line = decoded ? formatSample(sample) : std::string("failed\n");
    if (!writeAll(reportFd, line.data(), line.size()) || !decoded) {
      return 1;
    }
  }
}

}  // namespace brellix_bench
