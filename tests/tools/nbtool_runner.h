// Running the real nbtool program on a device root, as a person or a script would.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace nbtool_test {

struct ToolRun {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

inline std::string Quote(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs nbtool --root ROOT ARGS (already quoted where needed) with standard error kept apart.
inline ToolRun RunTool(const std::string& root, const std::string& args) {
  const std::string errFile = root + "/.nbtool-stderr";
  std::string command = std::string(NBTOOL_EXE) + " --root " + Quote(root) + " " + args + " 2>" +
                        Quote(errFile);
  ToolRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.out.append(buffer.data(), n);
  int status = ::pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (FILE* err = std::fopen(errFile.c_str(), "r")) {
    while ((n = std::fread(buffer.data(), 1, buffer.size(), err)) > 0) run.err.append(buffer.data(), n);
    std::fclose(err);
    std::remove(errFile.c_str());
  }
  return run;
}

}  // namespace nbtool_test
