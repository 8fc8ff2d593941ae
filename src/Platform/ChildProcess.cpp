/*
 * Turns a command line into an argument vector and launches a program from such a vector. The
 * splitter makes one left-to-right pass with a single index, handling the program name apart from
 * the later arguments because backslashes are plain there. The launcher prepares the
 * descriptor-closing actions first and gives up before spawning if they cannot be set up, so no
 * child starts with extra descriptors.
 */
#include "Platform/ChildProcess.h"

#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace pcc {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The file actions of one spawn: every descriptor above standard error is
// closed in the child, so it inherits no handle but the three standard ones.
class SpawnFileActions {
 public:
  // m_ready ends true only when both calls succeed; when the second fails, the actions are
  // destroyed here and the destructor leaves them alone.
  SpawnFileActions() {
    m_ready = posix_spawn_file_actions_init(&m_actions) == 0;
    if (m_ready && posix_spawn_file_actions_addclosefrom_np(&m_actions, STDERR_FILENO + 1) != 0) {
      posix_spawn_file_actions_destroy(&m_actions);
      m_ready = false;
    }
  }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  ~SpawnFileActions() {
    if (m_ready) {
      posix_spawn_file_actions_destroy(&m_actions);
    }
  }
  bool ready() const { return m_ready; }
  const posix_spawn_file_actions_t* get() const { return &m_actions; }

 private:
  posix_spawn_file_actions_t m_actions;
  bool m_ready = false;
};

}  // namespace

std::vector<std::string> splitCommandLine(std::string_view commandLine) {
  std::vector<std::string> arguments;
  const size_t n = commandLine.size();
  size_t i = 0;
  while (i < n && isBlank(commandLine[i])) {
    ++i;
  }
  if (i == n) {
    return arguments;
  }

  // The program name: quotes group, backslashes are plain characters.
  std::string program;
  for (bool quoted = false; i < n; ++i) {
    const char c = commandLine[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && isBlank(c)) {
      break;
    } else {
      program += c;
    }
  }
  arguments.push_back(std::move(program));

  while (true) {
    while (i < n && isBlank(commandLine[i])) {
      ++i;
    }
    if (i == n) {
      break;
    }
    std::string argument;
    bool quoted = false;
    // An unclosed quote is no error: the argument then runs to the end of the line.
    while (i < n) {
      const char c = commandLine[i];
      if (c == '\\') {
        size_t end = i;
        while (end < n && commandLine[end] == '\\') {
          ++end;
        }
        // Three backslashes and a quote append one backslash and a literal quote, and end steps
        // past that quote. With two, one backslash is appended and end stays on the quote, which
        // the next turn of the loop interprets.
        const size_t count = end - i;
        if (end < n && commandLine[end] == '"') {
          argument.append(count / 2, '\\');
          if (count % 2 == 1) {
            argument += '"';
            ++end;
          }
        } else {
          argument.append(count, '\\');
        }
        i = end;
      } else if (c == '"') {
        if (quoted && i + 1 < n && commandLine[i + 1] == '"') {
          argument += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else if (!quoted && isBlank(c)) {
        break;
      } else {
        argument += c;
        ++i;
      }
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

int startChildProcess(const std::vector<std::string>& arguments) {
  if (arguments.empty()) {
    return -1;
  }
  SpawnFileActions actions;
  if (!actions.ready()) {
    return -1;
  }
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) {
    // The pointers borrow the strings of arguments, which must stay unchanged until the spawn
    // returns.
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], actions.get(), nullptr, argv.data(), environ) != 0) {
    return -1;
  }
  return int(pid);
}

}  // namespace pcc
