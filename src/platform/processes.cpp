// Device programs on the host: path mapping, command-line splitting, the shell's targets, and
// detached starts through posix_spawn; see processes.h. File system mapping is files.cpp's.
//
// Map:
//   ---- Text helpers ----        case folding, trimming, percent-encoding for file addresses
//   ---- Host tools ----          overrides and the PATH search
//   ---- Own path ----            host executable name -> device path
//   ---- Resolving programs ----  device path -> host executable and kind
//   ---- Command lines ----       the C runtime splitting rules, mail options
//   ---- Shell targets ----       which addresses and files the shell may open
//   ---- Starting ----            posix_spawn and the reaping of children
#include "platform/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/device.h"
#include "platform/files.h"
#include "platform/utf.h"

// The process environment; SpawnDetached copies it into each child, with NUBREL_ROOT replaced.
extern char** environ;

namespace platform {

namespace {

// ---- Text helpers ----

char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// Folds only the ASCII letters A-Z. Every other code unit is kept as it is, so non-ASCII names
// keep their case.
std::u16string LowerCase(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = AsciiLower(c);
  return out;
}

// Case-insensitive match for ASCII letters only. Lengths are compared first, so "A" and "a " never
// match.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// The byte-string twin, used to match folder entries in FindInProgramBinDir. UTF-8 bytes beyond
// ASCII must match exactly.
bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Strips spaces, tabs, CR and LF from both ends. The result is a view into the caller's text, so
// that text must outlive it.
std::u16string_view Trim(std::u16string_view text) {
  while (!text.empty() && (IsBlank(text.front()) || text.front() == u'\r' || text.front() == u'\n'))
    text.remove_prefix(1);
  while (!text.empty() && (IsBlank(text.back()) || text.back() == u'\r' || text.back() == u'\n'))
    text.remove_suffix(1);
  return text;
}

// Counts a tab as a control character too, so a tab inside a target is refused; Trim has already
// removed tabs at the ends.
bool HasControlCharacter(std::u16string_view text) {
  for (char16_t c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// Percent-encodes everything but the unreserved characters (and "/" in a path), so that a host
// path with spaces or "#" in a name survives as one file address.
std::string PercentEncode(const std::string& bytes, bool keepSlash) {
  // Each unsafe byte becomes "%" plus two upper-case hex digits, high nibble first. For example, a
  // space (0x20) becomes "%20" and "#" (0x23) becomes "%23".
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~' || (keepSlash && c == '/');
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string FileAddressFor(const std::string& hostPath) { return "file://" + PercentEncode(hostPath, true); }

// A regular file that the process may execute. A folder with the execute bit does not count.
bool IsExecutableFile(const std::string& hostPath) {
  struct stat st {};
  return ::stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(hostPath.c_str(), X_OK) == 0;
}

// Any kind of entry counts, and a symbolic link is followed.
bool Exists(const std::string& hostPath) {
  struct stat st {};
  return ::stat(hostPath.c_str(), &st) == 0;
}

// ---- Host tools ----

// Tools replaced by tests. Guarded by its own lock; written only by SetHostToolOverride.
struct HostToolOverrides {
  std::mutex lock;
  // std::less<> lets find() take a string_view without building a std::string.
  std::map<std::string, std::string, std::less<>> paths;  // tool name -> host executable
};

HostToolOverrides& Overrides() {
  static HostToolOverrides overrides;
  return overrides;
}

}  // namespace

// A name with "/" is never treated as a tool, so a caller cannot reach an arbitrary path this way.
// A test override wins over PATH. An empty result means "not found".
std::string FindHostTool(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos) return {};
  {
    HostToolOverrides& o = Overrides();
    std::lock_guard<std::mutex> guard(o.lock);
    auto it = o.paths.find(name);
    if (it != o.paths.end()) return it->second;
  }
  const char* path = std::getenv("PATH");
  // Used only when PATH is unset; a PATH that is set but empty is searched as one empty entry and
  // finds nothing.
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // The "<=" lets a trailing ":" produce a last, empty entry. After the final entry, end is the
  // size and start goes one past it, which ends the loop. For PATH "/usr/bin::bin", only
  // "/usr/bin" is searched, because the empty entry and the relative "bin" are skipped.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    // An empty entry would mean the current folder: never search it for a tool.
    if (!dir.empty() && dir[0] == '/') {
      std::string candidate = dir + "/" + std::string(name);
      if (IsExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

// An empty executable removes the override, and FindHostTool then falls back to PATH. Any other
// value adds or replaces the override.
void SetHostToolOverride(std::string_view name, const std::string& hostExecutable) {
  HostToolOverrides& o = Overrides();
  std::lock_guard<std::mutex> guard(o.lock);
  if (hostExecutable.empty()) {
    auto it = o.paths.find(name);
    if (it != o.paths.end()) o.paths.erase(it);
  } else {
    o.paths[std::string(name)] = hostExecutable;
  }
}

// ---- Own path ----

std::u16string DeviceProgramPathForHostName(std::string_view name) {
  // Names beginning with "nbinst" all map to the one library. Any unlisted name becomes a program
  // in the product folder; "nbtool", for example, becomes "\Program Files\Nubrel\nbtool.exe".
  if (name.empty()) return {};
  if (name == "nubrel") return u"\\Program Files\\Nubrel\\Nubrel.exe";
  if (name == "NubrelUpdate") return u"\\Windows\\NubrelUpdate.exe";
  if (name == "notifyd") return u"\\Windows\\notifyd.exe";
  if (name.substr(0, 6) == "nbinst") return u"\\Windows\\nbinst.dll";
  return u"\\Program Files\\Nubrel\\" + FromUtf8(name) + u".exe";
}

// Returns an empty path when the link cannot be read. readlink does not add a terminator, so only
// the n bytes it reports are used.
std::u16string OwnProgramPath() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string exe(buf, static_cast<size_t>(n));
  // The kernel marks an executable replaced while it runs (a reinstall); its name still counts.
  const std::string deleted = " (deleted)";
  if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
    exe.resize(exe.size() - deleted.size());
  // When the path has no "/", rfind gives npos, and npos + 1 wraps to 0, so the whole name is
  // used.
  return DeviceProgramPathForHostName(exe.substr(exe.rfind('/') + 1));
}

// ---- Resolving programs ----

namespace {

struct KnownProgram {
  // Stored in lower case because ResolveProgram compares it with the lower-cased request.
  std::u16string_view devicePath;  // lower case
  const char* hostName;            // the host executable or tool
  ProgramKind kind;
  bool ours;  // one of our own programs: looked for beside the reader before PATH
};

// Exact device paths that need more than a path mapping. Our own programs resolve to their
// binaries, and the browser, help viewer and mail client resolve to desktop tools.
constexpr KnownProgram kKnownPrograms[] = {
    {u"\\program files\\nubrel\\nubrel.exe", "nubrel", ProgramKind::kHostExecutable, true},
    {u"\\windows\\nubrelupdate.exe", "NubrelUpdate", ProgramKind::kHostExecutable, true},
    {u"\\windows\\notifyd.exe", "notifyd", ProgramKind::kHostExecutable, true},
    {u"\\windows\\iexplore.exe", "xdg-open", ProgramKind::kBrowser, false},
    {u"\\windows\\peghelp.exe", "xdg-open", ProgramKind::kHelpViewer, false},
    {u"\\windows\\tmail.exe", "xdg-email", ProgramKind::kMail, false},
};

// Lower case, matched against the lower-cased request.
constexpr std::u16string_view kProgramFolderPrefix = u"\\program files\\nubrel\\";

// A program of ours in the binaries folder, its name matched without regard to case since the
// device path of "nbtool" reads "nbtool.exe" and that of the reader "Nubrel.exe".
std::string FindInProgramBinDir(const std::string& stem) {
  // Empty when no binaries folder is configured, and then nothing is found here.
  const std::string& dir = Device().programBinDir;
  if (dir.empty() || stem.empty()) return {};
  // The exact name is tried first. After that, the first case-insensitive match in readdir's order
  // wins, and it must be executable. The unique_ptr closes the folder on every return.
  if (IsExecutableFile(dir + "/" + stem)) return dir + "/" + stem;
  std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(dir.c_str()), ::closedir);
  if (!folder) return {};
  while (dirent* entry = ::readdir(folder.get())) {
    std::string name = entry->d_name;
    if (EqualsNoCase(name, stem) && IsExecutableFile(dir + "/" + name)) return dir + "/" + name;
  }
  return {};
}

}  // namespace

// program is reset first, so a failure returns a default ResolvedProgram. The order is: bare
// names, then the table of known programs, then single-level programs in the product folder, and
// finally the mapped host file, which must be executable.
DeviceError ResolveProgram(std::u16string_view deviceProgramPath, ResolvedProgram& program) {
  program = ResolvedProgram{};
  std::u16string_view path = Trim(deviceProgramPath);
  if (path.empty()) return kErrorFileNotFound;
  std::u16string lower = LowerCase(path);

  if (lower.find(u'\\') == std::u16string::npos) {
    // Only the bare name "xdg-open", in any case, is the shell opener; it is looked up in PATH
    // alone.
    if (lower == u"xdg-open") {
      program.kind = ProgramKind::kShellOpener;
      program.hostExecutable = FindHostTool("xdg-open");
      return program.hostExecutable.empty() ? kErrorFileNotFound : kErrorSuccess;
    }
    // A bare name is taken from \Windows, and ".exe" is added when it has no dot. So "iexplore"
    // becomes "\Windows\iexplore.exe", which then matches the browser entry. The recursion ends
    // because the new path contains a backslash.
    std::u16string inWindows = u"\\Windows\\" + std::u16string(path);
    if (lower.find(u'.') == std::u16string::npos) inWindows += u".exe";
    return ResolveProgram(inWindows, program);
  }

  for (const KnownProgram& known : kKnownPrograms) {
    if (lower != known.devicePath) continue;
    program.kind = known.kind;
    // Our own programs are looked for beside the reader first, and then in PATH.
    if (known.ours) program.hostExecutable = FindInProgramBinDir(known.hostName);
    if (program.hostExecutable.empty()) program.hostExecutable = FindHostTool(known.hostName);
    return program.hostExecutable.empty() ? kErrorFileNotFound : kErrorSuccess;
  }

  // The "+ 4" keeps the stem non-empty. The stem comes from the original text, so its case is kept
  // for the exact-name try. A stem containing "\" or not found falls through to the plain mapping
  // below.
  if (lower.size() > kProgramFolderPrefix.size() + 4 && lower.starts_with(kProgramFolderPrefix) &&
      lower.ends_with(u".exe")) {
    std::u16string_view stem = path.substr(kProgramFolderPrefix.size(),
                                           path.size() - kProgramFolderPrefix.size() - 4);
    if (stem.find(u'\\') == std::u16string_view::npos) {
      program.hostExecutable = FindInProgramBinDir(ToUtf8(stem));
      if (!program.hostExecutable.empty()) return kErrorSuccess;
    }
  }

  std::string host;
  // A missing folder is reported like a missing file. Here kind keeps the value that
  // ResolvedProgram{} gave it.
  if (DeviceError err = HostPathFor(path, host)) return err == kErrorPathNotFound ? kErrorFileNotFound : err;
  if (!IsExecutableFile(host)) return kErrorFileNotFound;
  program.hostExecutable = host;
  return kErrorSuccess;
}

// ---- Command lines ----

bool SplitProgramFromCommandLine(std::u16string_view line, std::u16string& program,
                                 std::u16string& arguments) {
  // The first token is the program and the rest is kept verbatim. A quoted program ends at the
  // next quote, with no escapes, or at the end of the line if the quote is unmatched. For example,
  // "\"a b\\x.exe\" -y" splits into "a b\x.exe" and "-y". The function returns false for a blank
  // line or for "\"\"".
  program.clear();
  arguments.clear();
  size_t i = 0;
  const size_t n = line.size();
  while (i < n && IsBlank(line[i])) ++i;
  size_t end = i;
  if (i < n && line[i] == u'"') {
    ++i;
    end = line.find(u'"', i);
    if (end == std::u16string_view::npos) end = n;
    program.assign(line.substr(i, end - i));
    end = end < n ? end + 1 : n;
  } else {
    while (end < n && !IsBlank(line[end])) ++end;
    program.assign(line.substr(i, end - i));
  }
  if (program.empty()) return false;
  while (end < n && IsBlank(line[end])) ++end;
  arguments.assign(line.substr(end));
  return true;
}

// Follows the C runtime rules. Backslashes are literal unless a quote follows them. Before a
// quote, 2n backslashes give n backslashes and the quote toggles quoting; 2n+1 give n backslashes
// and a literal quote. For example, a\\"b c" d yields "a\b c" and "d". A bare "" yields one empty
// argument.
std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> args;
  size_t i = 0;
  const size_t n = line.size();
  for (;;) {
    while (i < n && IsBlank(line[i])) ++i;
    if (i >= n) break;
    std::u16string arg;
    bool quoted = false;
    while (i < n) {
      char16_t c = line[i];
      if (IsBlank(c) && !quoted) break;
      if (c == u'\\') {
        size_t run = 0;
        while (i + run < n && line[i + run] == u'\\') ++run;
        if (i + run < n && line[i + run] == u'"') {
          arg.append(run / 2, u'\\');
          if (run % 2 == 1) {
            arg += u'"';
            i += run + 1;
          } else {
            i += run;  // the quote groups; it is read next
          }
        } else {
          arg.append(run, u'\\');
          i += run;
        }
        continue;
      }
      if (c == u'"') {
        // Inside quotes, a doubled quote gives one literal quote and stays quoted, so "a""b"
        // yields a"b.
        if (quoted && i + 1 < n && line[i + 1] == u'"') {
          arg += u'"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
        continue;
      }
      arg += c;
      ++i;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

namespace {

// A device file that must exist, as a host path.
// host is left alone on failure.
[[nodiscard]] DeviceError ExistingHostFile(std::u16string_view devicePath, std::string& host) {
  std::string mapped;
  // Errors from HostPathFor are passed through unchanged. Only the existence check adds
  // kErrorFileNotFound.
  if (DeviceError err = HostPathFor(devicePath, mapped)) return err;
  if (!Exists(mapped)) return kErrorFileNotFound;
  host = std::move(mapped);
  return kErrorSuccess;
}

// Splits a -to, -cc or -bcc value into addresses; one that starts like an option is refused,
// since xdg-email would take it for one.
[[nodiscard]]
DeviceError AddAddresses(std::u16string_view value, std::vector<std::string>& addresses) {
  // Pieces are separated by ";" or ",". Empty pieces are skipped, so "a@x; ,b@y" gives two
  // addresses. Addresses are appended and never cleared. The "<=" lets a trailing separator end
  // the loop cleanly.
  size_t start = 0;
  while (start <= value.size()) {
    size_t end = value.find_first_of(u";,", start);
    if (end == std::u16string_view::npos) end = value.size();
    std::u16string_view address = Trim(value.substr(start, end - start));
    if (!address.empty()) {
      if (address.front() == u'-') return kErrorInvalidParameter;
      addresses.push_back(ToUtf8(address));
    }
    start = end + 1;
  }
  return kErrorSuccess;
}

}  // namespace

// Tokens are read as option/value pairs. A token that does not start with "-", or a last option
// without a value, is skipped. Unknown options, such as -service, use up their value. out is
// filled only after every option succeeds, so it stays empty on error.
DeviceError MailArgumentsFor(std::u16string_view commandLine, std::vector<std::string>& out) {
  out.clear();
  std::vector<std::u16string> tokens = SplitCommandLine(commandLine);
  std::vector<std::string> to, cc, bcc, attachments;
  std::u16string subject, body;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::u16string& option = tokens[i];
    if (option.empty() || option[0] != u'-' || i + 1 >= tokens.size()) continue;
    // The value is taken even when it starts with "-", so "-subject -x" gives the subject "-x".
    const std::u16string& value = tokens[++i];
    std::u16string name = LowerCase(option.substr(1));
    DeviceError err = kErrorSuccess;
    if (name == u"to") {
      err = AddAddresses(value, to);
    } else if (name == u"cc") {
      err = AddAddresses(value, cc);
    } else if (name == u"bcc") {
      err = AddAddresses(value, bcc);
    } else if (name == u"subject") {
      // A repeated -subject or -body keeps the last value; -to, -cc and -bcc accumulate instead.
      subject = value;
    } else if (name == u"body") {
      body = value;
    } else if (name == u"attach") {
      // An attachment must name an existing device file and is passed as its host path. An empty
      // value is ignored.
      if (!Trim(value).empty()) {
        std::string host;
        err = ExistingHostFile(Trim(value), host);
        if (!err) attachments.push_back(host);
      }
    }
    // -service names the mail account; the desktop's mail program has its own.
    if (err) return err;
  }
  // Options come first and recipients last, as plain arguments. For example, -to "a@x;b@y"
  // -subject Hi gives --subject Hi a@x b@y.
  for (const std::string& a : cc) out.insert(out.end(), {"--cc", a});
  for (const std::string& a : bcc) out.insert(out.end(), {"--bcc", a});
  if (!subject.empty()) out.insert(out.end(), {"--subject", ToUtf8(subject)});
  if (!body.empty()) out.insert(out.end(), {"--body", ToUtf8(body)});
  for (const std::string& a : attachments) out.insert(out.end(), {"--attach", a});
  out.insert(out.end(), to.begin(), to.end());
  return kErrorSuccess;
}

// ---- Shell targets ----

namespace {

// The scheme of an address ("http" in "http://x"), empty when the text does not start with one.
std::u16string_view SchemeOf(std::u16string_view text) {
  if (text.empty() || !((text[0] >= u'a' && text[0] <= u'z') || (text[0] >= u'A' && text[0] <= u'Z')))
    return {};
  size_t i = 1;
  while (i < text.size()) {
    char16_t c = text[i];
    bool schemeChar = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                      c == u'+' || c == u'-' || c == u'.';
    if (!schemeChar) break;
    ++i;
  }
  if (i >= text.size() || text[i] != u':') return {};
  return text.substr(0, i);
}

}  // namespace

// Four cases are allowed. A device path must exist and is returned as a host path, not as a file
// address. http, https and mailto pass through as they are. A file address to a device path is
// mapped and must exist. A file address to a host path passes through unchanged.
DeviceError ShellTargetFor(std::u16string_view target, std::string& hostTarget) {
  hostTarget.clear();
  std::u16string_view t = Trim(target);
  if (t.empty()) return kErrorInvalidParameter;
  if (HasControlCharacter(t)) return kErrorAccessDenied;

  if (t.front() == u'\\') return ExistingHostFile(t, hostTarget);

  std::u16string_view scheme = SchemeOf(t);
  if (EqualsNoCase(scheme, u"http") || EqualsNoCase(scheme, u"https") || EqualsNoCase(scheme, u"mailto")) {
    hostTarget = ToUtf8(t);
    return kErrorSuccess;
  }
  if (EqualsNoCase(scheme, u"file")) {
    // Five units skip "file:" (a four-letter scheme plus its colon), and an optional "//" follows.
    std::u16string_view rest = t.substr(5);
    if (rest.starts_with(u"//")) rest.remove_prefix(2);
    if (!rest.empty() && rest.front() == u'\\') {
      std::string host;
      if (DeviceError err = ExistingHostFile(rest, host)) return err;
      hostTarget = FileAddressFor(host);
      return kErrorSuccess;
    }
    if (!rest.empty() && rest.front() == u'/') {
      hostTarget = ToUtf8(t);
      return kErrorSuccess;
    }
  }
  // Everything else, a script address or text that is no address at all, could make the
  // desktop run something the user never chose.
  return kErrorAccessDenied;
}

// A name containing "\" must exist and is returned as given, after trimming. A bare name is looked
// for in \Windows and then in the product folder, and the first existing one wins.
// ExistingHostFile returns 0 on success, hence the "!".
DeviceError FindHelpFile(std::u16string_view file, std::u16string& devicePath) {
  devicePath.clear();
  file = Trim(file);
  if (file.empty()) return kErrorInvalidParameter;
  std::string host;
  if (file.find(u'\\') != std::u16string_view::npos) {
    if (DeviceError err = ExistingHostFile(file, host)) return err;
    devicePath = file;
    return kErrorSuccess;
  }
  for (std::u16string_view folder : {u"\\Windows\\", u"\\Program Files\\Nubrel\\"}) {
    std::u16string candidate = std::u16string(folder) + std::u16string(file);
    if (!ExistingHostFile(candidate, host)) {
      devicePath = std::move(candidate);
      return kErrorSuccess;
    }
  }
  return kErrorFileNotFound;
}

DeviceError HelpTargetFor(std::u16string_view helpFileAndTopic, std::string& hostTarget) {
  hostTarget.clear();
  std::u16string_view text = Trim(helpFileAndTopic);
  if (HasControlCharacter(text)) return kErrorInvalidParameter;
  size_t hash = text.find(u'#');
  std::u16string_view file = Trim(text.substr(0, hash));
  std::u16string_view topic = hash == std::u16string_view::npos ? std::u16string_view{} : text.substr(hash + 1);
  std::u16string devicePath;
  if (DeviceError err = FindHelpFile(file, devicePath)) return err;
  std::string host;
  // The file is mapped again here to get its host path; FindHelpFile returns only the device path.
  if (DeviceError err = ExistingHostFile(devicePath, host)) return err;
  hostTarget = FileAddressFor(host);
  if (!topic.empty()) hostTarget += "#" + PercentEncode(ToUtf8(topic), false);
  return kErrorSuccess;
}

// ---- Starting ----

namespace {

// Children whose reaper thread could not be started; each later start collects those that have
// ended. Guarded by its own lock.
struct UnreapedChildren {
  std::mutex lock;
  // Children whose reaper thread could not be started are added here. Only CollectEndedChildren
  // removes them.
  std::vector<pid_t> pids;  // started, not yet waited for
};

UnreapedChildren& Unreaped() {
  static UnreapedChildren children;
  return children;
}

// All signals are blocked on this thread, so signals sent to the process are handled elsewhere.
// The pid travels through the void* as an intptr_t. The wait is retried after EINTR, and the exit
// status is discarded.
void* ReapChild(void* arg) {
  // Signals meant for the program must not land on this thread.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  pid_t pid = static_cast<pid_t>(reinterpret_cast<intptr_t>(arg));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return nullptr;
}

// Does not block. A pid is dropped once it has ended, or once it is no longer our child (ECHILD);
// any other pid stays for a later start.
void CollectEndedChildren() {
  UnreapedChildren& u = Unreaped();
  std::lock_guard<std::mutex> guard(u.lock);
  std::erase_if(u.pids, [](pid_t pid) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    return r == pid || (r < 0 && errno == ECHILD);
  });
}

// Each child gets its own detached thread, which waits for it. If the thread cannot be created,
// the pid is queued, and the next spawn reaps it if it has ended.
void ReapInBackground(pid_t pid) {
  pthread_attr_t attr;
  bool started = false;
  if (pthread_attr_init(&attr) == 0) {
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    started = pthread_create(&thread, &attr, ReapChild, reinterpret_cast<void*>(static_cast<intptr_t>(pid))) == 0;
    pthread_attr_destroy(&attr);
  }
  if (!started) {
    UnreapedChildren& u = Unreaped();
    std::lock_guard<std::mutex> guard(u.lock);
    u.pids.push_back(pid);
  }
}

// ready records whether init succeeded, so the destructor destroys only an object that was
// initialized. actions is declared first, so it exists before ready's initializer runs.
struct SpawnActions {
  posix_spawn_file_actions_t actions;
  bool ready = posix_spawn_file_actions_init(&actions) == 0;
  ~SpawnActions() {
    if (ready) posix_spawn_file_actions_destroy(&actions);
  }
};

struct SpawnAttributes {
  posix_spawnattr_t attr;
  bool ready = posix_spawnattr_init(&attr) == 0;
  ~SpawnAttributes() {
    if (ready) posix_spawnattr_destroy(&attr);
  }
};

// posix_spawn returns the error number itself rather than setting errno. Errors not listed here go
// through the general conversion.
[[nodiscard]] DeviceError SpawnErrorToDevice(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR: return kErrorFileNotFound;
    case EACCES:
    case EPERM:
    case ENOEXEC: return kErrorAccessDenied;
    case ENOMEM:
    case EAGAIN: return kErrorNotEnoughMemory;
    default: return DeviceErrorFromErrno(err);
  }
}

}  // namespace

namespace {

// Starts a host executable detached (see StartHostProgram); the caller reaps it.
[[nodiscard]]
DeviceError SpawnDetached(const std::string& hostExecutable, const std::vector<std::string>& arguments,
                          pid_t& child) {
  // child is cleared first, so it is 0 on every failure. Ended children from earlier starts are
  // collected before the new child is started.
  child = 0;
  if (hostExecutable.empty()) return kErrorFileNotFound;
  CollectEndedChildren();

  std::vector<std::string> environment;
  for (char** e = environ; e && *e; ++e) {
    // The inherited NUBREL_ROOT is dropped. The current root is added back, so the child serves
    // the same device root. When no root is set, the child gets none.
    if (std::string_view(*e).starts_with("NUBREL_ROOT=")) continue;
    environment.emplace_back(*e);
  }
  if (!Device().root.empty()) environment.push_back("NUBREL_ROOT=" + Device().root);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(hostExecutable.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // envp points into environment's strings, which live until posix_spawn has returned.
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  SpawnActions actions;
  SpawnAttributes attributes;
  if (!actions.ready || !attributes.ready) return kErrorNotEnoughMemory;
  // The child must not hold our lock files (a named mutex lives in a descriptor's flock) nor
  // read the terminal we were started from.
  posix_spawn_file_actions_addopen(&actions.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Closes every descriptor above stderr in the child; this is a glibc extension.
  posix_spawn_file_actions_addclosefrom_np(&actions.actions, STDERR_FILENO + 1);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // Starts the child with nothing blocked and every signal at its default, whatever mask or
  // handlers the caller has.
  posix_spawnattr_setsigmask(&attributes.attr, &none);
  posix_spawnattr_setsigdefault(&attributes.attr, &all);
  // Its own session: closing our terminal or stopping our process group leaves it running.
  posix_spawnattr_setflags(&attributes.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

  int rc = posix_spawn(&child, hostExecutable.c_str(), &actions.actions, &attributes.attr, argv.data(),
                       envp.data());
  return rc == 0 ? kErrorSuccess : SpawnErrorToDevice(rc);
}

}  // namespace

// pid is zeroed first, so it reads 0 on any failure. On success the child is reaped in the
// background, or queued for reaping.
DeviceError StartHostProgram(const std::string& hostExecutable, const std::vector<std::string>& arguments,
                             int* pid) {
  if (pid) *pid = 0;
  pid_t child = 0;
  if (DeviceError err = SpawnDetached(hostExecutable, arguments, child)) return err;
  ReapInBackground(child);
  if (pid) *pid = static_cast<int>(child);
  return kErrorSuccess;
}

// Polls every 10 ms against the steady clock, so a change of wall-clock time does not move the
// deadline. A child killed by a signal reports 128 plus the signal, so SIGKILL (9) gives 137. On
// time-out exitCode stays -1 and the child keeps running. With timeoutMs 0, a child that has not
// yet exited times out after a single check.
DeviceError RunHostProgram(const std::string& hostExecutable, const std::vector<std::string>& arguments,
                           uint32_t timeoutMs, int& exitCode) {
  exitCode = -1;
  pid_t child = 0;
  if (DeviceError err = SpawnDetached(hostExecutable, arguments, child)) return err;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) {
      exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return kErrorSuccess;
    }
    if (done < 0 && errno != EINTR) return DeviceErrorFromErrno(errno);
    if (std::chrono::steady_clock::now() >= deadline) {
      ReapInBackground(child);  // it goes on without us, and leaves no zombie
      return kErrorTimeout;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}



namespace {

// The browser takes its whole command line as the address; quotes around it are the caller's.
std::u16string BrowserTarget(std::u16string_view commandLine) {
  std::u16string_view t = Trim(commandLine);
  if (!t.empty() && t.front() == u'"') {
    std::vector<std::u16string> args = SplitCommandLine(t);
    if (args.size() == 1) return args[0];
  }
  return std::u16string(t);
}

// The help viewer is given "file:<help file>#<topic>", the file name with spaces and unquoted.
std::u16string HelpViewerTarget(std::u16string_view commandLine) {
  std::u16string_view t = Trim(commandLine);
  if (t.size() >= 2 && t.front() == u'"' && t.back() == u'"') t = Trim(t.substr(1, t.size() - 2));
  if (StartsWithNoCase(t, u"file:")) {
    t.remove_prefix(5);
    if (t.starts_with(u"//")) t.remove_prefix(2);
  }
  return std::u16string(t);
}

}  // namespace

// Resolves the program, then builds its arguments by kind. Any error in either step returns before
// anything is spawned.
DeviceError StartProgram(std::u16string_view deviceProgramPath, std::u16string_view commandLine, int* pid) {
  if (pid) *pid = 0;
  ResolvedProgram program;
  if (DeviceError err = ResolveProgram(deviceProgramPath, program)) return err;

  std::vector<std::string> args;
  std::string target;
  DeviceError err = kErrorSuccess;
  switch (program.kind) {
    case ProgramKind::kHostExecutable:
      for (const std::u16string& a : SplitCommandLine(commandLine)) args.push_back(ToUtf8(a));
      break;
    case ProgramKind::kBrowser:
      err = ShellTargetFor(BrowserTarget(commandLine), target);
      args.push_back(target);
      break;
    case ProgramKind::kShellOpener: {
      std::vector<std::u16string> split = SplitCommandLine(commandLine);
      // The shell opener accepts exactly one target. Zero tokens, or several, are refused.
      err = split.size() == 1 ? ShellTargetFor(split[0], target) : kErrorInvalidParameter;
      args.push_back(target);
      break;
    }
    case ProgramKind::kHelpViewer:
      err = HelpTargetFor(HelpViewerTarget(commandLine), target);
      args.push_back(target);
      break;
    case ProgramKind::kMail:
      err = MailArgumentsFor(commandLine, args);
      break;
  }
  if (err) return err;
  return StartHostProgram(program.hostExecutable, args, pid);
}

DeviceError OpenWithShell(std::u16string_view target, std::u16string_view verb, int* pid) {
  if (pid) *pid = 0;
  // Only an empty verb or "open", in any case, is supported.
  if (!verb.empty() && !EqualsNoCase(verb, u"open")) return kErrorNotSupported;
  std::string hostTarget;
  if (DeviceError err = ShellTargetFor(target, hostTarget)) return err;
  std::string opener = FindHostTool("xdg-open");
  if (opener.empty()) return kErrorFileNotFound;
  return StartHostProgram(opener, {hostTarget}, pid);
}

// Builds the same target as the help-viewer path of StartProgram and hands it to xdg-open.
DeviceError OpenHelp(std::u16string_view helpFileAndTopic, int* pid) {
  if (pid) *pid = 0;
  std::string hostTarget;
  if (DeviceError err = HelpTargetFor(helpFileAndTopic, hostTarget)) return err;
  std::string opener = FindHostTool("xdg-open");
  if (opener.empty()) return kErrorFileNotFound;
  return StartHostProgram(opener, {hostTarget}, pid);
}

}  // namespace platform
