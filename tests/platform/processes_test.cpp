// Starting device programs: command-line splitting, program path mapping, detached starts of real
// host programs, and the shell, help viewer and mail program over fake xdg-open / xdg-email.
#include "platform/processes.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/device.h"
#include "platform/utf.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What a recording program saw: its NUBREL_ROOT and its arguments.
struct RecordedCall {
  // The value of NUBREL_ROOT in the child's environment, as the recorder wrote it in its first
  // field.
  std::string root;
  // The fields after the argument count; empty for a program started with no arguments.
  std::vector<std::string> args;
};

// SCOPED_TRACE takes narrow text, so UTF-16 rows are turned into UTF-8 to show which row failed.
std::string Printable(const std::u16string& text) { return ToUtf8(text); }

// A temporary device (root, program folder, binaries folder) and a PATH holding only our own
// tool folder, so that no program of the machine is ever found or started.
class ProcessesTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX and creates the folder, so parallel runs each get their own tree;
  // root, program folder and binaries folder of the device all point into it.
  void SetUp() override {
    char pattern[] = "/tmp/nubrel-processes-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    base_ = pattern;
    // The calls folder has to exist before any recorder runs: the script redirects into it and
    // does not create it.
    for (const char* sub : {"root", "bin", "tools", "program", "calls"}) fs::create_directories(base_ + "/" + sub);
    root_ = base_ + "/root";
    DeviceConfig config;
    config.root = root_;
    config.programFolder = base_ + "/program";
    config.programBinDir = base_ + "/bin";
    SetDeviceConfig(config);
    // The optional tells an unset PATH from an empty one, so TearDown can restore exactly what was
    // there.
    if (const char* old = std::getenv("PATH")) oldPath_ = old;
    ::setenv("PATH", (base_ + "/tools").c_str(), 1);
  }

  // PATH is put back before the tree is removed; removing base_ also drops the device root and
  // every recorded call.
  void TearDown() override {
    if (oldPath_) {
      ::setenv("PATH", oldPath_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
    fs::remove_all(base_);
  }

  // The inner block closes the stream, so the text is flushed before chmod and before any test
  // starts the program; 0644 files serve as existing but non-executable programs.
  static void WriteFile(const std::string& path, const std::string& text, bool executable) {
    fs::create_directories(fs::path(path).parent_path());
    {
      // trunc makes a second write of the same path replace the old script, not add to it.
      std::ofstream out(path, std::ios::trunc);
      out << text;
    }
    ::chmod(path.c_str(), executable ? 0755 : 0644);
  }

  // A program that writes its NUBREL_ROOT, argument count and arguments (NUL-separated) to
  // calls/call.<its pid>, whole or not at all.
  void WriteRecorder(const std::string& path) {
    // PATH is reset inside the script because the test's PATH holds only the tools folder, where
    // mv is not found. The record goes to a .tmp file and is renamed into place, so a reader never
    // sees half a call. $$ is the shell's pid, so WaitForCall finds the file only if the script
    // runs as the very process whose pid StartProgram reported. For arguments "a" and "" the file
    // holds root, "2", "a" and an empty field, each ended by a NUL.
    WriteFile(path,
              "#!/bin/sh\n"
              "PATH=/usr/bin:/bin\n"
              "out='" + base_ + "/calls/call.'$$\n"
              "{ printf '%s\\0' \"$NUBREL_ROOT\" \"$#\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } "
              "> \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n",
              true);
  }

  // Waits (at most 10 s) for the call a started recorder writes.
  std::optional<RecordedCall> WaitForCall(int pid) {
    // One file per pid, so calls of several started programs never mix.
    std::string path = base_ + "/calls/call." + std::to_string(pid);
    // Polls every 10 ms; a program that never writes costs the full 10 s and yields nullopt.
    for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
      // Existence is enough: the file appears only through the rename, already complete.
      if (fs::exists(path)) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::vector<std::string> fields;
        std::string field;
        while (std::getline(ss, field, '\0')) fields.push_back(field);
        // Fewer than two fields means not even root and count were written.
        if (fields.size() < 2) return std::nullopt;
        // Arguments are everything after the root and the count.
        RecordedCall call{fields[0], {fields.begin() + 2, fields.end()}};
        // Compares the shell's own count with the fields read, so an argument lost or split while
        // parsing fails the test.
        EXPECT_EQ(std::to_string(call.args.size()), fields[1]);
        return call;
      }
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  // Counts finished calls only: a .tmp file is a call still being written. Tests use it to show a
  // refused start ran nothing.
  size_t CallCount() {
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(base_ + "/calls")) {
      if (entry.path().extension() != ".tmp") ++n;
    }
    return n;
  }

  // Waits (at most 10 s) until the process is gone entirely: ended and reaped, not a zombie.
  static bool WaitUntilReaped(int pid) {
    for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
      // kill with signal 0 succeeds for a zombie too; only ESRCH, no process with that pid at all,
      // means the child ended and was collected. The test never calls waitpid, so this shows
      // something besides the test reaped it.
      if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // The temporary tree holding root, bin, tools, program and calls.
  std::string base_;
  // The device root, base_ plus "/root", also what a started program should see as NUBREL_ROOT.
  std::string root_;
  // PATH as it was before SetUp; nullopt when it was unset.
  std::optional<std::string> oldPath_;
};

// ---- Command lines ----

TEST(ProcessesCommandLine, SplitsByTheDeviceQuotingRules) {
  // Backslashes count only before a quote: 2n of them give n and the quote opens or closes a span,
  // 2n+1 give n and a literal quote. So a\\"b c" gives a\b c, a\\\"b gives a\"b, and a\\b stays as
  // is. Inside quotes a doubled quote is a literal quote, and an unclosed quote runs to the end.
  struct Row {
    std::u16string line;
    std::vector<std::u16string> args;
  } rows[] = {
      {u"", {}},
      {u"a b c", {u"a", u"b", u"c"}},
      {u"  lead \t  trail  ", {u"lead", u"trail"}},
      {uR"("two words" x)", {u"two words", u"x"}},
      {uR"(ab"cd ef"gh)", {u"abcd efgh"}},
      {uR"(x "" y)", {u"x", u"", u"y"}},
      {uR"("a\"b")", {uR"(a"b)"}},
      {uR"("a""b")", {uR"(a"b)"}},
      {uR"("""")", {uR"(")"}},
      {uR"(a\\b \\server\share\)", {uR"(a\\b)", uR"(\\server\share\)"}},
      {uR"(a\\"b c")", {uR"(a\b c)"}},
      {uR"(a\\\"b)", {uR"(a\"b)"}},
      {uR"(a\\\\"b")", {uR"(a\\b)"}},
      {uR"("C:\Program Files\" next)", {uR"(C:\Program Files" next)"}},
      {uR"("unterminated quote)", {u"unterminated quote"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Printable(row.line));
    EXPECT_EQ(SplitCommandLine(row.line), row.args);
  }
}

// A player's command line: the program path may hold spaces only inside quotes, and what
// follows it is handed on untouched for SplitCommandLine.
TEST(ProcessesCommandLine, SplitsTheProgramFromItsArguments) {
  // named says whether a program name was found; the arguments part is returned untouched, spacing
  // included, for SplitCommandLine to split later. An unquoted path ends at its first space, so
  // \Program Files\... yields \Program; a quoted one ends at its closing quote even with no space
  // after it, as "a b"c d shows.
  struct Row {
    std::u16string line;
    bool named;
    std::u16string program;
    std::u16string arguments;
  } rows[] = {
      {u"", false, u"", u""},
      {u"   \t ", false, u"", u""},
      {uR"("")", false, u"", u""},
      {uR"("" rest)", false, u"", u""},
      {u"xdg-open", true, u"xdg-open", u""},
      {uR"(xdg-open "http://a/b c")", true, u"xdg-open", uR"("http://a/b c")"},
      {u"  player.exe \t -q  x ", true, u"player.exe", u"-q  x "},
      {uR"("\Program Files\Media\play.exe" "%1" /play)", true,
       uR"(\Program Files\Media\play.exe)", uR"("%1" /play)"},
      {uR"("\Program Files\Media\play.exe")", true, uR"(\Program Files\Media\play.exe)", u""},
      {uR"(\Program Files\Media\play.exe "%1")", true, uR"(\Program)",
       uR"(Files\Media\play.exe "%1")"},
      {uR"("\Program Files\unclosed.exe %1)", true, uR"(\Program Files\unclosed.exe %1)", u""},
      {uR"("a b"c d)", true, u"a b", u"c d"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Printable(row.line));
    // Both outputs start as "stale", so every row, failing ones included, checks that the function
    // overwrites them.
    std::u16string program = u"stale";
    std::u16string arguments = u"stale";
    EXPECT_EQ(SplitProgramFromCommandLine(row.line, program, arguments), row.named);
    EXPECT_EQ(program, row.program);
    EXPECT_EQ(arguments, row.arguments);
  }
}

// ---- Program paths ----

TEST_F(ProcessesTest, HostNamesMapToDevicePathsAndBack) {
  struct Row {
    const char* hostName;
    std::u16string devicePath;
    std::u16string writtenOtherwise;  // the same program as a caller might spell it
  } rows[] = {
      {"nubrel", u"\\Program Files\\Nubrel\\Nubrel.exe", u"\\PROGRAM FILES\\nubrel\\nubrel.EXE"},
      {"NubrelUpdate", u"\\Windows\\NubrelUpdate.exe", u"NubrelUpdate.exe"},
      {"notifyd", u"\\Windows\\notifyd.exe", u"\\windows\\NOTIFYD.exe"},
      {"nbtool", u"\\Program Files\\Nubrel\\nbtool.exe", u"\\Program Files\\Nubrel\\NBTOOL.exe"},
  };
  // Each row checks the mapping from host name to device path, then that both the exact and the
  // differently cased or folder-less spelling resolve to the binary just written in the binaries
  // folder.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.hostName);
    EXPECT_EQ(DeviceProgramPathForHostName(row.hostName), row.devicePath);
    std::string binary = base_ + "/bin/" + row.hostName;
    WriteFile(binary, "#!/bin/sh\n", true);
    for (const std::u16string& path : {row.devicePath, row.writtenOtherwise}) {
      SCOPED_TRACE(Printable(path));
      ResolvedProgram program;
      ASSERT_EQ(ResolveProgram(path, program), kErrorSuccess);
      EXPECT_EQ(program.kind, ProgramKind::kHostExecutable);
      EXPECT_EQ(program.hostExecutable, binary);
    }
  }
  // nbinst is the one name expected to map to a .dll, not an .exe.
  EXPECT_EQ(DeviceProgramPathForHostName("nbinst"), u"\\Windows\\nbinst.dll");
  // The running test binary is expected to map into the reader's folder, under its own host name.
  EXPECT_EQ(OwnProgramPath(), u"\\Program Files\\Nubrel\\platform_tests.exe");
}

TEST_F(ProcessesTest, OurProgramsAreFoundOnPathWhenNotInTheBinariesFolder) {
  // Written only to the tools folder, which is all of PATH, and not to the binaries folder, so the
  // match can only come from PATH.
  WriteFile(base_ + "/tools/NubrelUpdate", "#!/bin/sh\n", true);
  ResolvedProgram program;
  ASSERT_EQ(ResolveProgram(u"\\Windows\\NubrelUpdate.exe", program), kErrorSuccess);
  EXPECT_EQ(program.hostExecutable, base_ + "/tools/NubrelUpdate");
  // Only our own programs are looked for on PATH: a device path must never reach any host tool.
  WriteFile(base_ + "/tools/sh", "#!/bin/sh\n", true);
  // An sh on PATH is still not one of our programs, so neither device folder may resolve to it.
  EXPECT_EQ(ResolveProgram(u"\\Program Files\\Nubrel\\sh.exe", program), kErrorFileNotFound);
  EXPECT_EQ(ResolveProgram(u"\\Windows\\sh.exe", program), kErrorFileNotFound);
}

TEST_F(ProcessesTest, MissingOrNonExecutableProgramsAreFileNotFound) {
  // Exists but is not executable, so it is no program.
  WriteFile(root_ + "/Tools/notes.txt", "just text\n", false);
  const std::u16string paths[] = {
      u"\\Windows\\nothing.exe",
      u"nothing",
      u"\\Program Files\\Nubrel\\Nubrel.exe",  // no reader in the binaries folder nor on PATH
      u"\\Windows\\tmail.exe",                 // no xdg-email on PATH
      u"\\Tools\\notes.txt",
      u"\\Tools",
  };
  for (const std::u16string& path : paths) {
    SCOPED_TRACE(Printable(path));
    // The pid starts at -1 and must come back 0: a failed start resets it.
    int pid = -1;
    EXPECT_EQ(StartProgram(path, u"arg", &pid), kErrorFileNotFound);
    EXPECT_EQ(pid, 0);
  }
  // No recorder was written here, so any call file would mean a start escaped.
  EXPECT_EQ(CallCount(), 0u);
}

// ---- Starting real programs ----

TEST_F(ProcessesTest, ArgumentsArriveVerbatimWithoutAShell) {
  // Written in lower case and started below as \TOOLS\Record, which also checks that the lookup
  // ignores case.
  WriteRecorder(root_ + "/Tools/record");
  // A marker that would exist only if a shell had evaluated the $(...) or backticks in the line.
  const std::string pwned = base_ + "/PWNED";
  std::u16string line = FromUtf8(R"x("two words" "say \"hi\"" a;b "$(touch )x" + pwned +
                                 R"x()" `touch )x" + pwned + R"x(` * back\slash "end\\" "" 'single' |&>)x");
  int pid = 0;
  // Plain device paths under the root resolve without the bin folder or PATH.
  ASSERT_EQ(StartProgram(u"\\TOOLS\\Record", line, &pid), kErrorSuccess);
  ASSERT_GT(pid, 0);
  std::optional<RecordedCall> call = WaitForCall(pid);
  ASSERT_TRUE(call.has_value());
  // Split only by the device quoting rules: the backtick word breaks at its space, "end\\" loses
  // one backslash, "" stays an empty argument, and single quotes, *, ; and |&> stay literal.
  std::vector<std::string> expected = {"two words", R"(say "hi")", "a;b", "$(touch " + pwned + ")",
                                       "`touch", pwned + "`", "*", R"(back\slash)", R"(end\)", "",
                                       "'single'", "|&>"};
  EXPECT_EQ(call->args, expected);
  EXPECT_EQ(call->root, root_);
  EXPECT_FALSE(fs::exists(pwned));
  EXPECT_TRUE(WaitUntilReaped(pid)) << "the child was left a zombie";
}

TEST_F(ProcessesTest, ChildHoldsNoneOfOurDescriptorsAndReadsNothing) {
  // A descriptor as a named mutex holds its lock file: without close-on-exec.
  int held = ::open((base_ + "/lockfile").c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(held, 0);
  const std::string fd = std::to_string(held);
  // The script reports whether the descriptor number is open in itself and what its standard input
  // points to.
  WriteFile(root_ + "/Tools/fds",
            "#!/bin/sh\n"
            "PATH=/usr/bin:/bin\n"
            "out='" + base_ + "/calls/call.'$$\n"
            "if [ -e /proc/$$/fd/" + fd + " ]; then held=open; else held=closed; fi\n"
            "{ printf '%s\\0' \"$NUBREL_ROOT\" 2 \"$held\" \"$(readlink /proc/$$/fd/0)\"; } "
            "> \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n",
            true);
  int pid = 0;
  DeviceError err = StartProgram(u"\\Tools\\fds", u"", &pid);
  ::close(held);
  ASSERT_EQ(err, kErrorSuccess);
  std::optional<RecordedCall> call = WaitForCall(pid);
  ASSERT_TRUE(call.has_value());
  // The child sees the lock descriptor closed and reads from /dev/null.
  EXPECT_EQ(call->args, (std::vector<std::string>{"closed", "/dev/null"}));
}

// The installer waits for its helpers (a question box, the service manager): their exit codes
// come back, a signal shows as 128 + its number, and a helper that hangs is left to itself.
TEST_F(ProcessesTest, RunHostProgramWaitsForTheExitCodeWithinItsTime) {
  WriteFile(root_ + "/Tools/answer", "#!/bin/sh\nexit \"$1\"\n", true);
  // The shell signals itself, so the expected code is 128 + SIGTERM.
  WriteFile(root_ + "/Tools/killed", "#!/bin/sh\nkill -TERM $$\n", true);
  // exec makes the waited-on pid the sleep itself, which runs for 5 s.
  WriteFile(root_ + "/Tools/hang", "#!/bin/sh\nexec /bin/sleep 5\n", true);
  struct Case {
    const char* program;
    std::vector<std::string> args;
    DeviceError error;
    int exitCode;
  } cases[] = {
      {"answer", {"0"}, kErrorSuccess, 0},
      {"answer", {"7"}, kErrorSuccess, 7},
      {"killed", {}, kErrorSuccess, 128 + SIGTERM},
      {"missing", {}, kErrorFileNotFound, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + (c.args.empty() ? "" : c.args[0]));
    // 99 is a sentinel: each case must overwrite it, with -1 when the program is missing.
    int exitCode = 99;
    EXPECT_EQ(RunHostProgram(root_ + "/Tools/" + c.program, c.args, 10000, exitCode), c.error);
    EXPECT_EQ(exitCode, c.exitCode);
  }
  auto start = std::chrono::steady_clock::now();
  int exitCode = 99;
  EXPECT_EQ(RunHostProgram(root_ + "/Tools/hang", {}, 200, exitCode), kErrorTimeout);
  // Returning well before the 5 s sleep ends shows the call does not wait for the hung helper.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(exitCode, -1);
}

TEST_F(ProcessesTest, UpdaterStartsTheReaderThroughItsDevicePath) {
  // Installed as bin/nubrel, the host name the reader's device path maps to.
  WriteRecorder(base_ + "/bin/nubrel");
  std::optional<std::string> oldRoot;
  if (const char* old = std::getenv("NUBREL_ROOT")) oldRoot = old;
  ::setenv("NUBREL_ROOT", "/somewhere/else", 1);  // the child's root is the device's, not ours
  int pid = 0;
  DeviceError err = StartProgram(u"\\Program Files\\Nubrel\\Nubrel.exe", u"UpdateAll", &pid);
  // The environment is restored before any ASSERT, which would return early and leave it changed.
  if (oldRoot) {
    ::setenv("NUBREL_ROOT", oldRoot->c_str(), 1);
  } else {
    ::unsetenv("NUBREL_ROOT");
  }
  ASSERT_EQ(err, kErrorSuccess);
  std::optional<RecordedCall> call = WaitForCall(pid);
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->args, std::vector<std::string>{"UpdateAll"});
  // The child got the device root, not the NUBREL_ROOT the test set.
  EXPECT_EQ(call->root, root_);
}

// ---- The shell ----

TEST_F(ProcessesTest, ShellTargetsAreAllowedOnlyForSafeSchemesAndDeviceFiles) {
  WriteFile(root_ + "/Web/page one.htm", "<html></html>", false);
  WriteFile(root_ + "/Podcasts/show.mp3", "ID3", false);
  struct Row {
    std::u16string target;
    DeviceError error;
    std::string host;  // what xdg-open is given
  } rows[] = {
      {u"http://example.com/a?b=1&c=$(x)", kErrorSuccess, "http://example.com/a?b=1&c=$(x)"},
      {u"  HTTPS://Example.com/  ", kErrorSuccess, "HTTPS://Example.com/"},
      {u"mailto:someone@example.com", kErrorSuccess, "mailto:someone@example.com"},
      {u"file:///usr/share/doc/x.html", kErrorSuccess, "file:///usr/share/doc/x.html"},
      {u"file://\\Web\\page one.htm", kErrorSuccess, "file://" + root_ + "/Web/page%20one.htm"},
      {u"FILE:\\web\\PAGE ONE.htm", kErrorSuccess, "file://" + root_ + "/Web/page%20one.htm"},
      {u"\\Podcasts\\show.mp3", kErrorSuccess, root_ + "/Podcasts/show.mp3"},
      {u"\\Podcasts\\missing.mp3", kErrorFileNotFound, ""},
      {u"file://\\Web\\missing.htm", kErrorFileNotFound, ""},
      {u"\\..\\..\\etc\\passwd", kErrorInvalidName, ""},
      {u"javascript:alert(1)", kErrorAccessDenied, ""},
      {u"JavaScript:alert(1)", kErrorAccessDenied, ""},
      {u"data:text/html,<script>x</script>", kErrorAccessDenied, ""},
      {u"ftp://example.com/file", kErrorAccessDenied, ""},
      {u"file:relative.htm", kErrorAccessDenied, ""},
      {u"$(touch /tmp/x)", kErrorAccessDenied, ""},
      {u"; rm -rf ~", kErrorAccessDenied, ""},
      {u"--help", kErrorAccessDenied, ""},
      {u"example.com", kErrorAccessDenied, ""},
      {u"http://example.com/\nrm -rf ~", kErrorAccessDenied, ""},
      {u"", kErrorInvalidParameter, ""},
      {u"   ", kErrorInvalidParameter, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Printable(row.target));
    // Starts as "stale" so a refused row must leave the output empty.
    std::string host = "stale";
    EXPECT_EQ(ShellTargetFor(row.target, host), row.error);
    EXPECT_EQ(host, row.host);
  }
}

TEST_F(ProcessesTest, OpenWithShellGivesXdgOpenOneArgumentAndStartsNothingWhenRefused) {
  // The recorder stands in for xdg-open on PATH, so each call it records is one start.
  WriteRecorder(base_ + "/tools/xdg-open");
  const std::u16string refused[] = {u"javascript:alert(1)", u"data:,x", u"ftp://h/f", u"`id`"};
  for (const std::u16string& target : refused) {
    SCOPED_TRACE(Printable(target));
    int pid = -1;
    EXPECT_EQ(OpenWithShell(target, u"open", &pid), kErrorAccessDenied);
    // A refused target also leaves the pid 0.
    EXPECT_EQ(pid, 0);
  }
  // Only opening is supported; print is refused.
  EXPECT_EQ(OpenWithShell(u"http://example.com/", u"print"), kErrorNotSupported);

  // Each way the reader opens an address, in turn; each must reach xdg-open as one argument.
  struct Row {
    std::u16string program;  // empty: OpenWithShell
    std::u16string commandLine;
    std::string expected;
  } rows[] = {
      {u"", u"http://example.com/a b?q=1;x=`y`", "http://example.com/a b?q=1;x=`y`"},
      {u"\\windows\\IEXPLORE.EXE", u"http://example.com/story?id=7&s=2", "http://example.com/story?id=7&s=2"},
      {u"xdg-open", u"\"http://example.com/show one.mp3\"", "http://example.com/show one.mp3"},
  };
  // Running count of expected calls: each row must add exactly one.
  size_t calls = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(Printable(row.commandLine));
    int pid = 0;
    // OPEN in upper case is accepted as the open verb.
    DeviceError err = row.program.empty() ? OpenWithShell(row.commandLine, u"OPEN", &pid)
                                          : StartProgram(row.program, row.commandLine, &pid);
    ASSERT_EQ(err, kErrorSuccess);
    std::optional<RecordedCall> call = WaitForCall(pid);
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->args, std::vector<std::string>{row.expected});
    EXPECT_EQ(CallCount(), ++calls) << "a refused target started xdg-open";
  }
  // The browser path gets the same scheme check as the shell.
  EXPECT_EQ(StartProgram(u"\\Windows\\iexplore.exe", u"javascript:alert(1)"), kErrorAccessDenied);
  // Two addresses in one line are refused: xdg-open takes exactly one.
  EXPECT_EQ(StartProgram(u"xdg-open", u"http://a/ http://b/"), kErrorInvalidParameter);
  EXPECT_EQ(CallCount(), calls);
}

TEST_F(ProcessesTest, HelpOpensTheHelpFileAtItsTopic) {
  WriteFile(root_ + "/Windows/Nubrel Help.htm", "<html></html>", false);
  WriteFile(base_ + "/program/Other Help.htm", "<html></html>", false);
  // The help file's URL, with its space as %20.
  const std::string helpUrl = "file://" + root_ + "/Windows/Nubrel%20Help.htm";
  struct Row {
    std::u16string target;
    DeviceError error;
    std::string url;
  } rows[] = {
      {u"Nubrel Help.htm#Subscribing", kErrorSuccess, helpUrl + "#Subscribing"},
      {u"Nubrel Help.htm", kErrorSuccess, helpUrl},
      {u"\\windows\\nubrel help.htm#a b", kErrorSuccess, helpUrl + "#a%20b"},
      {u"Other Help.htm#x", kErrorSuccess, "file://" + base_ + "/program/Other%20Help.htm#x"},
      {u"Missing.htm#x", kErrorFileNotFound, ""},
      {u"#topic", kErrorInvalidParameter, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Printable(row.target));
    std::string url;
    EXPECT_EQ(HelpTargetFor(row.target, url), row.error);
    EXPECT_EQ(url, row.url);
  }

  // The help viewer as the reader starts it, named without a folder.
  WriteRecorder(base_ + "/tools/xdg-open");
  int pid = 0;
  // The help viewer, named without a folder and with a file: prefix, ends as one URL to xdg-open.
  ASSERT_EQ(StartProgram(u"peghelp.exe", u"file:Nubrel Help.htm#Subscribing", &pid), kErrorSuccess);
  std::optional<RecordedCall> call = WaitForCall(pid);
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->args, std::vector<std::string>{helpUrl + "#Subscribing"});
}

// ---- Mail ----

TEST_F(ProcessesTest, MailCommandLinesBecomeXdgEmailArguments) {
  WriteFile(root_ + "/My Documents/pic one.jpg", "JFIF", false);
  struct Row {
    std::u16string line;
    DeviceError error;
    std::vector<std::string> args;
  } rows[] = {
      {uR"(-service "ActiveSync" -to "" -subject "Big news" -body "http://x/a?b=1&c=2")", kErrorSuccess,
       {"--subject", "Big news", "--body", "http://x/a?b=1&c=2"}},
      {uR"(-attach "\My Documents\pic one.jpg")", kErrorSuccess,
       {"--attach", root_ + "/My Documents/pic one.jpg"}},
      {uR"x(-TO "a@b.c; d@e.f" -cc "g@h.i" -Subject "say \"hi\" $(x)" -body "")x", kErrorSuccess,
       {"--cc", "g@h.i", "--subject", R"x(say "hi" $(x))x", "a@b.c", "d@e.f"}},
      {uR"(-subject "-5 degrees" -to "x@y.z")", kErrorSuccess, {"--subject", "-5 degrees", "x@y.z"}},
      {uR"(-to "--attach=/etc/shadow")", kErrorInvalidParameter, {}},
      {uR"(-attach "\My Documents\missing.jpg")", kErrorFileNotFound, {}},
      {u"", kErrorSuccess, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Printable(row.line));
    // Starts with a "stale" entry, so failing rows must leave the list empty.
    std::vector<std::string> args = {"stale"};
    EXPECT_EQ(MailArgumentsFor(row.line, args), row.error);
    EXPECT_EQ(args, row.args);
  }

  WriteRecorder(base_ + "/tools/xdg-email");
  int pid = 0;
  ASSERT_EQ(StartProgram(u"tmail.exe", u"-subject \"Title\" -body \"http://x/\"", &pid), kErrorSuccess);
  std::optional<RecordedCall> call = WaitForCall(pid);
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->args, (std::vector<std::string>{"--subject", "Title", "--body", "http://x/"}));
  // The dash check also holds when mail is started through StartProgram.
  EXPECT_EQ(StartProgram(u"\\Windows\\tmail.exe", u"-to \"-x\""), kErrorInvalidParameter);
}

TEST_F(ProcessesTest, OverrideReplacesTheToolFoundOnPath) {
  // A do-nothing xdg-open on PATH, writing no call, so a recorded call can only come from the
  // override.
  WriteFile(base_ + "/tools/xdg-open", "#!/bin/sh\n", true);
  WriteRecorder(base_ + "/elsewhere/opener");
  SetHostToolOverride("xdg-open", base_ + "/elsewhere/opener");
  EXPECT_EQ(FindHostTool("xdg-open"), base_ + "/elsewhere/opener");
  int pid = 0;
  DeviceError err = OpenWithShell(u"https://example.com/", u"", &pid);
  // The override is cleared before asserting, so a failure cannot leave it set for later tests; an
  // empty path removes it.
  SetHostToolOverride("xdg-open", "");
  ASSERT_EQ(err, kErrorSuccess);
  ASSERT_TRUE(WaitForCall(pid).has_value());
  // With the override gone the lookup falls back to PATH.
  EXPECT_EQ(FindHostTool("xdg-open"), base_ + "/tools/xdg-open");
}

}  // namespace
}  // namespace platform
