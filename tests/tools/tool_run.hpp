// Runs the quarrow tool as a map author does, from a shell in a given directory,
// and keeps its exit status, its standard output, and both streams together.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace tooltest {

struct ToolRun {
  int status;
  std::string out;  // standard output
  std::string all;  // standard output and error
};

inline std::string quote(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline ToolRun runTool(const std::string& args, const std::string& cwd = TEST_DATA_DIR) {
  auto capture = [&](const std::string& redirect, int* status) {
    std::string cmd = "cd " + quote(cwd) + " && " + quote(QUARROW_TOOL) + " " + args + " " + redirect;
    FILE* pipe = popen(cmd.c_str(), "r");
    std::string text;
    std::array<char, 4096> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) text.append(buf.data(), n);
    int raw = pclose(pipe);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return text;
  };
  ToolRun r{};
  int ignored = 0;
  r.out = capture("2>/dev/null", &r.status);
  r.all = capture("2>&1", &ignored);
  return r;
}

}  // namespace tooltest
