// The registry service: typed values, names without case, key trees, several processes and
// threads on one database, the host's MIME and cradle answers, and a corrupt database file.
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "platform/device.h"
#include "platform/utf.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Tab-separated lines in the mime.types layout, each a type followed by its extensions. The '#'
// line is a heading. audio/x-nothing has no extension, so the MIME test expects that type to be
// missing.
constexpr const char* kMimeFixture =
    "# MIME type\t\t\tExtensions\n"
    "audio/mpeg\t\t\tmp3 mpga\n"
    "audio/x-nothing\n"
    "video/mp4\t\t\tmp4 mp4v\n"
    "audio/mpeg\t\t\tmpx\n";  // a type listed again keeps its first extension

// Copies the file byte for byte. A file that cannot be opened gives an empty string.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Replaces the file's content. Missing parent folders are made first, so a path such as
// power-3/AC/online can be written in one call.
void WriteWholeFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Writes each UTF-16 code unit low byte first, the layout the registry's text values use. For
// example, 0x20AC gives AC 20, and a six-character text with its terminator gives 6×2+2 = 14
// bytes.
std::vector<uint8_t> Utf16Bytes(std::u16string_view text, bool terminator) {
  std::vector<uint8_t> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  if (terminator) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// A device root of its own, a MIME table and power supplies of the test's making.
class RegistryTest : public ::testing::Test {
 protected:
  // Each test gets its own folder from mkdtemp, which replaces the XXXXXX in place. The device
  // config points at that folder, so the database and the power supplies live under it.
  void SetUp() override {
    char pattern[] = "/tmp/nubrel-registry-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    DeviceConfig config;
    config.root = root_;
    config.powerSupplyFolder = root_ + "/power_supply";
    // The supplies folder exists but is empty, so by default no power supply is present.
    fs::create_directories(config.powerSupplyFolder);
    SetDeviceConfig(config);
    WriteWholeFile(root_ + "/mime.types", kMimeFixture);
    // MIME answers come from the fixture table written just above.
    SetRegistryMimeTypesFile(root_ + "/mime.types");
  }
  // Closes the connection before deleting the folder that holds its database. It also points the
  // MIME table back at the system path, so the fixture does not outlive the test.
  void TearDown() override {
    CloseRegistry();
    SetRegistryMimeTypesFile("/etc/mime.types");
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // The database file the registry opens. The database tests read and overwrite it directly.
  std::string DatabasePath() const { return DevicePrivateFolder() + "/registry.db"; }

  // Creates the key or opens it if it exists. EXPECT is used rather than ASSERT because a fatal
  // assertion cannot be used in a function that returns a value.
  RegistryKey MakeKey(RegistryRoot root, std::u16string_view path) {
    RegistryKey key;
    EXPECT_EQ(RegistryCreateKey(root, path, key), kErrorSuccess);
    return key;
  }

  std::string root_;
};

// Suites by behaviour, one fixture.
using RegistryValues = RegistryTest;
using RegistryKeys = RegistryTest;
using RegistrySharing = RegistryTest;
using RegistryHost = RegistryTest;
using RegistryDatabase = RegistryTest;

// A fork()ed child that runs work once released, and whose end the parent awaits for a bounded
// time. The parent must hold no registry connection at Start.
class ChildProcess {
 public:
  // The child waits on the pipe before doing any work, so the parent can prepare the database
  // after the fork and release the child later. If pipe fails, pid_ stays -1 and Started reports
  // false.
  explicit ChildProcess(std::function<int()> work) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    // In the child, the write end is closed so that the parent's close is the last one and the
    // read below sees end of file.
    if (pid_ == 0) {
      ::close(fds[1]);
      pollfd wait{fds[0], POLLIN, 0};
      char go = 0;
      // Exit code 90 marks a child that was never released. Either 30 seconds passed, or read
      // returned 0 because the parent closed the pipe without writing.
      if (::poll(&wait, 1, 30000) != 1 || ::read(fds[0], &go, 1) != 1) _exit(90);
      // _exit skips the atexit handlers and static destructors copied from the parent, gtest's
      // among them.
      _exit(work());
    }
    ::close(fds[0]);
    // The parent keeps only the write end. Writing one byte is what releases the child.
    go_ = fds[1];
  }
  // Closing the pipe first lets an unreleased child exit with 90. Wait(0) then reaps it, or kills
  // it if it is still running, so no child is left behind.
  ~ChildProcess() {
    if (go_ >= 0) ::close(go_);
    if (pid_ > 0) Wait(0);
  }
  bool Started() const { return pid_ > 0; }
  // The byte's value does not matter; only its arrival does.
  void Release() {
    char go = 1;
    EXPECT_EQ(::write(go_, &go, 1), 1);
  }
  // The child's exit code, or -1 when it had to be killed after the time-out.
  int Wait(int seconds) {
    // Polls with WNOHANG every 10 ms until the deadline. With 0 seconds it checks once, then kills
    // a child that is still running.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    for (;;) {
      pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        // Marks the child as reaped so the destructor does not wait on it a second time.
        pid_ = -1;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    // A child ended by a signal also yields -1, the same as a killed one.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
};

// ---- Values of each type ----

TEST_F(RegistryValues, KeepTypeAndBytesExactly) {
  // Text rows are given as raw bytes, so the presence or absence of the terminator is part of what
  // must come back.
  struct Row {
    const char* label;
    uint32_t type;
    std::vector<uint8_t> bytes;
  };
  // Type 11 is not one of the named constants. Its bytes must still round-trip untouched, with the
  // type number kept.
  const Row rows[] = {
      {"dword", kRegistryTypeDword, {0x78, 0x56, 0x34, 0x12}},
      {"text with terminator", kRegistryTypeText, Utf16Bytes(u"caf\u00e9 \u20ac", true)},
      {"text without terminator", kRegistryTypeText, Utf16Bytes(u"raw", false)},
      {"binary with zeros", kRegistryTypeBinary, {0x00, 0xFF, 0x00, 0x10}},
      {"empty binary", kRegistryTypeBinary, {}},
      {"opaque type", 11, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  RegistryKey key = MakeKey(RegistryRoot::kCurrentUser, u"Software\\nubrel");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::u16string name = FromUtf8(row.label);
    // Each value is named after its label, so all six values share one key.
    ASSERT_EQ(RegistrySetValue(key, name, row.type, row.bytes.data(), row.bytes.size()), kErrorSuccess);
  }
  // Read back through a fresh connection, so the bytes came from the file.
  CloseRegistry();
  RegistryKey reopened;
  ASSERT_EQ(RegistryOpenKey(RegistryRoot::kCurrentUser, u"Software\\nubrel", reopened), kErrorSuccess);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::u16string name = FromUtf8(row.label);
    uint32_t type = 0;
    uint32_t size = 0;
    // With a null data pointer, only the type and the byte count are reported.
    ASSERT_EQ(RegistryQueryValue(reopened, name, &type, nullptr, &size), kErrorSuccess);
    EXPECT_EQ(type, row.type);
    EXPECT_EQ(size, row.bytes.size());
    // The buffer is four bytes larger than needed and filled with 0xEE. A successful call must
    // shrink size to the stored count, which is 0 for the empty binary row.
    std::vector<uint8_t> buffer(row.bytes.size() + 4, 0xEE);
    size = static_cast<uint32_t>(buffer.size());
    ASSERT_EQ(RegistryQueryValue(reopened, name, nullptr, buffer.data(), &size), kErrorSuccess);
    ASSERT_EQ(size, row.bytes.size());
    // Only the first size bytes are compared; the padding after them is not checked.
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + size), row.bytes);
  }
}

TEST_F(RegistryValues, TypedHelpersRoundTripAndCheckTheType) {
  RegistryKey key = MakeKey(RegistryRoot::kCurrentUser, u"Software\\nubrel");
  // 0xFFFFFFFF checks that the whole unsigned range survives.
  ASSERT_EQ(RegistryWriteDword(key, u"checkNewInterval", 0xFFFFFFFFu), kErrorSuccess);
  ASSERT_EQ(RegistryWriteText(key, u"storagePath", u"\\My Documents\\Channels\\"), kErrorSuccess);
  ASSERT_EQ(RegistryWriteText(key, u"empty", u""), kErrorSuccess);
  const uint8_t cipher[] = {9, 0, 8, 0, 7, 0, 6, 0};
  ASSERT_EQ(RegistryWriteBinary(key, u"proxyPassword", cipher, sizeof cipher), kErrorSuccess);
  // A null pointer with a length of zero is accepted and stores an empty binary value.
  ASSERT_EQ(RegistryWriteBinary(key, u"nothing", nullptr, 0), kErrorSuccess);

  uint32_t dword = 0;
  EXPECT_EQ(RegistryReadDword(key, u"checkNewInterval", dword), kErrorSuccess);
  EXPECT_EQ(dword, 0xFFFFFFFFu);
  std::u16string text;
  // 261 is a capacity in characters, terminator included.
  EXPECT_EQ(RegistryReadText(key, u"storagePath", text, 261), kErrorSuccess);
  EXPECT_EQ(text, u"\\My Documents\\Channels\\");
  // The stored byte count includes the terminator.
  uint32_t size = 0;
  ASSERT_EQ(RegistryQueryValue(key, u"storagePath", nullptr, nullptr, &size), kErrorSuccess);
  // The path has 23 characters. With the terminator, two bytes each, that is (23 + 1) × 2 = 48
  // bytes.
  EXPECT_EQ(size, (text.size() + 1) * 2);
  // A capacity of one character holds the terminator alone, which is enough for empty text.
  EXPECT_EQ(RegistryReadText(key, u"empty", text, 1), kErrorSuccess);
  EXPECT_EQ(text, u"");
  std::vector<uint8_t> binary;
  EXPECT_EQ(RegistryReadBinary(key, u"proxyPassword", binary), kErrorSuccess);
  EXPECT_EQ(binary, std::vector<uint8_t>(cipher, cipher + sizeof cipher));
  // The vector is filled first, so an empty result proves it was cleared rather than left alone.
  binary.assign(3, 1);
  EXPECT_EQ(RegistryReadBinary(key, u"nothing", binary), kErrorSuccess);
  EXPECT_TRUE(binary.empty());

  // A value of another type is refused and leaves the output alone.
  struct Mismatch {
    const char* label;
    std::function<DeviceError()> read;
  } mismatches[] = {
      {"dword from text", [&] { return RegistryReadDword(key, u"storagePath", dword); }},
      {"dword from 8 bytes", [&] { return RegistryReadDword(key, u"proxyPassword", dword); }},
      {"text from dword", [&] { return RegistryReadText(key, u"checkNewInterval", text, 261); }},
      {"binary from text", [&] { return RegistryReadBinary(key, u"storagePath", binary); }},
  };
  // Sentinels are set after the successful reads. Each must survive every refused read below.
  dword = 7;
  text = u"kept";
  binary = {42};
  for (const auto& row : mismatches) {
    SCOPED_TRACE(row.label);
    // The 8-byte value is binary, so reading it as a dword is refused on its type, like the other
    // rows.
    EXPECT_EQ(row.read(), kErrorUnsupportedType);
  }
  EXPECT_EQ(dword, 7u);
  EXPECT_EQ(text, u"kept");
  EXPECT_EQ(binary, std::vector<uint8_t>{42});
}

TEST_F(RegistryValues, TooLargeForTheBufferAnswerMoreDataAndTheSize) {
  RegistryKey key = MakeKey(RegistryRoot::kCurrentUser, u"Software\\nubrel");
  // Six characters plus the terminator is (6 + 1) × 2 = 14 bytes.
  ASSERT_EQ(RegistryWriteText(key, u"userAgent", u"Nubrel"), kErrorSuccess);  // 14 bytes
  uint8_t buffer[14];
  std::memset(buffer, 0xEE, sizeof buffer);
  // The capacity is one byte short of the 14 needed.
  uint32_t size = 13;
  uint32_t type = 0;
  // The call is refused with more-data, and size is rewritten to the 14 bytes needed, so the
  // caller can retry with that size.
  EXPECT_EQ(RegistryQueryValue(key, u"userAgent", &type, buffer, &size), kErrorMoreData);
  EXPECT_EQ(size, 14u);
  size = 14;
  EXPECT_EQ(RegistryQueryValue(key, u"userAgent", &type, buffer, &size), kErrorSuccess);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 14), Utf16Bytes(u"Nubrel", true));
  // A data buffer passed without a size pointer is refused.
  EXPECT_EQ(RegistryQueryValue(key, u"userAgent", &type, buffer, nullptr), kErrorInvalidParameter);

  // The text helper reads as into a buffer of that many characters, terminator included.
  std::u16string text = u"before";
  // A capacity of 6 characters leaves no room for the terminator, so 7 is the least that fits. On
  // refusal the output keeps its previous text.
  EXPECT_EQ(RegistryReadText(key, u"userAgent", text, 6), kErrorMoreData);
  EXPECT_EQ(text, u"before");
  EXPECT_EQ(RegistryReadText(key, u"userAgent", text, 7), kErrorSuccess);
  EXPECT_EQ(text, u"Nubrel");
}

// ---- Names ----

TEST_F(RegistryKeys, NamesMatchWithoutCaseAndKeepTheirFirstCase) {
  // Case matching covers non-ASCII letters too: é and É, and the lower- and upper-case Cyrillic
  // letters, name the same key.
  bool created = false;
  RegistryKey first;
  ASSERT_EQ(RegistryCreateKey(RegistryRoot::kCurrentUser, u"Software\\Nubrel\\Caf\u00e9 \u041a\u043b\u044e\u0447",
                              first, &created),
            kErrorSuccess);
  EXPECT_TRUE(created);
  RegistryKey second;
  ASSERT_EQ(RegistryCreateKey(RegistryRoot::kCurrentUser, u"SOFTWARE\\nubrel\\CAF\u00c9 \u041a\u041b\u042e\u0427",
                              second, &created),
            kErrorSuccess);
  // The upper-case path found the existing key, so created comes back false.
  EXPECT_FALSE(created);

  ASSERT_EQ(RegistryWriteDword(first, u"markReadInterval", 2), kErrorSuccess);
  // The other handle and another spelling reach the same value and replace 2 with 5.
  ASSERT_EQ(RegistryWriteDword(second, u"MARKREADINTERVAL", 5), kErrorSuccess);
  // An empty name is the key's default value.
  ASSERT_EQ(RegistryWriteText(second, u"", u"default"), kErrorSuccess);
  uint32_t value = 0;
  EXPECT_EQ(RegistryReadDword(first, u"MarkReadInterval", value), kErrorSuccess);
  EXPECT_EQ(value, 5u);

  std::u16string name;
  // Enumeration gives names in their first spelling and in creation order. The default value was
  // written last, so it sits at index 1.
  ASSERT_EQ(RegistryEnumValue(first, 0, name), kErrorSuccess);
  EXPECT_EQ(name, u"markReadInterval");
  ASSERT_EQ(RegistryEnumValue(first, 1, name), kErrorSuccess);
  EXPECT_EQ(name, u"");  // the default value
  EXPECT_EQ(RegistryEnumValue(first, 2, name), kErrorNoMoreItems);

  RegistryKey software;
  ASSERT_EQ(RegistryOpenKey(RegistryRoot::kCurrentUser, u"software\\NUBREL", software), kErrorSuccess);
  ASSERT_EQ(RegistryEnumKey(software, 0, name), kErrorSuccess);
  // The key name keeps the spelling it was created with, not the later upper-case one.
  EXPECT_EQ(name, u"Caf\u00e9 \u041a\u043b\u044e\u0447");
  // Roots are apart: the same path under another root does not exist.
  RegistryKey other;
  EXPECT_EQ(RegistryOpenKey(RegistryRoot::kLocalMachine, u"Software\\Nubrel", other), kErrorFileNotFound);
}

// ---- Errors ----

TEST_F(RegistryKeys, MissingThingsAndBadInputAnswerClearErrors) {
  // The key starts with exactly one value and no subkeys, so the checks after the table can detect
  // anything a refused call left behind.
  RegistryKey key = MakeKey(RegistryRoot::kCurrentUser, u"Software\\nubrel");
  ASSERT_EQ(RegistryWriteText(key, u"text", u"x"), kErrorSuccess);
  RegistryKey out;
  // Never opened, so it stands in the table for a handle that is not valid.
  RegistryKey closed;
  uint32_t size = 0;
  const std::u16string longName(256, u'k');
  // The explicit length 3 keeps the embedded zero. Built from the literal alone, the string would
  // stop at it.
  const std::u16string withZero(u"a\0b", 3);
  // A high surrogate with no low surrogate after it is not valid UTF-16.
  const std::u16string loneSurrogate(1, char16_t(0xD800));
  struct Row {
    const char* label;
    std::function<DeviceError()> call;
    DeviceError expected;
  } rows[] = {
      {"open missing key", [&] { return RegistryOpenKey(key, u"missing", out); }, kErrorFileNotFound},
      {"open missing deeper", [&] { return RegistryOpenKey(key, u"a\\b\\c", out); }, kErrorFileNotFound},
      {"query missing value",
       [&] { return RegistryQueryValue(key, u"none", nullptr, nullptr, &size); }, kErrorFileNotFound},
      {"delete missing value", [&] { return RegistryDeleteValue(key, u"none"); }, kErrorFileNotFound},
      {"delete missing key", [&] { return RegistryDeleteKey(key, u"none"); }, kErrorFileNotFound},
      {"delete with empty path", [&] { return RegistryDeleteKey(key, u""); }, kErrorInvalidParameter},
      {"doubled backslash", [&] { return RegistryCreateKey(key, u"a\\\\b", out); }, kErrorInvalidParameter},
      {"leading backslash", [&] { return RegistryCreateKey(key, u"\\a", out); }, kErrorInvalidParameter},
      {"trailing backslash", [&] { return RegistryCreateKey(key, u"a\\", out); }, kErrorInvalidParameter},
      {"key name too long", [&] { return RegistryCreateKey(key, longName, out); }, kErrorInvalidParameter},
      {"zero in key name", [&] { return RegistryCreateKey(key, withZero, out); }, kErrorInvalidParameter},
      {"broken surrogate", [&] { return RegistryCreateKey(key, loneSurrogate, out); }, kErrorInvalidParameter},
      {"zero in value name", [&] { return RegistryWriteDword(key, withZero, 1); }, kErrorInvalidParameter},
      {"null data with a size", [&] { return RegistrySetValue(key, u"v", 3, nullptr, 4); }, kErrorInvalidParameter},
      {"oversized data",
       [&] {
         // One byte over kRegistryMaxValueBytes is refused.
         std::vector<uint8_t> big(kRegistryMaxValueBytes + 1);
         return RegistrySetValue(key, u"v", 3, big.data(), big.size());
       },
       kErrorInvalidParameter},
      {"closed handle", [&] { return RegistryWriteDword(closed, u"v", 1); }, kErrorInvalidHandle},
      {"text of zero characters", [&] {
         // A capacity of zero characters leaves no room even for the terminator.
         std::u16string text;
         return RegistryReadText(key, u"text", text, 0);
       }, kErrorInvalidParameter},
  };
  // Rows run in order against the same key. None of them changes what a later row sees.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(row.call(), row.expected);
  }
  // None of the refused calls made anything.
  std::u16string name;
  // Refused paths such as "a\\\\b" and "\\a" created no key, not even their first part.
  EXPECT_EQ(RegistryEnumKey(key, 0, name), kErrorNoMoreItems);
  // Index 0 is the value written above. Nothing follows it, so the refused writes of "v" and of
  // the name with a zero stored nothing.
  ASSERT_EQ(RegistryEnumValue(key, 0, name), kErrorSuccess);
  EXPECT_EQ(RegistryEnumValue(key, 1, name), kErrorNoMoreItems);
}

// ---- Key trees ----

TEST_F(RegistryKeys, DeleteTakesTheSubtreeAndItsHandlesStayDeleted) {
  // The deleted keys are the newest, so a store that handed out their ids again would show.
  RegistryKey sibling = MakeKey(RegistryRoot::kCurrentUser, u"Software\\nubrel\\a2");
  // Making the deepest path also makes a and a\b. The next call then just opens the existing a\b.
  RegistryKey deep = MakeKey(RegistryRoot::kCurrentUser, u"Software\\nubrel\\a\\b\\c");
  RegistryKey middle = MakeKey(RegistryRoot::kCurrentUser, u"Software\\nubrel\\a\\b");
  ASSERT_EQ(RegistryWriteDword(deep, u"v", 1), kErrorSuccess);
  ASSERT_EQ(RegistryWriteDword(middle, u"v", 2), kErrorSuccess);
  ASSERT_EQ(RegistryWriteDword(sibling, u"v", 3), kErrorSuccess);

  RegistryKey nubrel;
  ASSERT_EQ(RegistryOpenKey(RegistryRoot::kCurrentUser, u"Software\\nubrel", nubrel), kErrorSuccess);
  // "A" differs in case from the stored "a" and still matches. The whole subtree below it goes
  // too.
  ASSERT_EQ(RegistryDeleteKey(nubrel, u"A"), kErrorSuccess);
  RegistryKey out;
  for (const char16_t* path : {u"a", u"a\\b", u"a\\b\\c"}) {
    SCOPED_TRACE(ToUtf8(path));
    EXPECT_EQ(RegistryOpenKey(nubrel, path, out), kErrorFileNotFound);
  }
  uint32_t value = 0;
  // a2 shares the letter "a" but is a separate key, so it survives.
  EXPECT_EQ(RegistryReadDword(sibling, u"v", value), kErrorSuccess);
  EXPECT_EQ(value, 3u);

  // A key made again under the old name is a new key: old handles stay deleted, old values gone.
  RegistryKey remade = MakeKey(RegistryRoot::kCurrentUser, u"Software\\nubrel\\a\\b");
  std::u16string name;
  struct Row {
    const char* label;
    std::function<DeviceError()> call;
  } rows[] = {
      {"read", [&] { return RegistryReadDword(middle, u"v", value); }},
      {"write", [&] { return RegistryWriteDword(middle, u"v", 9); }},
      {"delete value", [&] { return RegistryDeleteValue(middle, u"v"); }},
      {"enum keys", [&] { return RegistryEnumKey(middle, 0, name); }},
      {"enum values", [&] { return RegistryEnumValue(middle, 0, name); }},
      {"open below", [&] { return RegistryOpenKey(middle, u"c", out); }},
      {"create below", [&] { return RegistryCreateKey(middle, u"c", out); }},
      {"deep read", [&] { return RegistryReadDword(deep, u"v", value); }},
  };
  // Every call through the old handles answers key-deleted, even though a key at the same path
  // exists again. The handles refer to the deleted key, not to its path.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(row.call(), kErrorKeyDeleted);
  }
  // The remade key has neither the old value nor the old child c.
  EXPECT_EQ(RegistryReadDword(remade, u"v", value), kErrorFileNotFound);
  EXPECT_EQ(RegistryOpenKey(remade, u"c", out), kErrorFileNotFound);
}

TEST_F(RegistryKeys, EnumerationFollowsCreationOrderAndIsStable) {
  RegistryKey key = MakeKey(RegistryRoot::kCurrentUser, u"Software\\order");
  for (const char16_t* sub : {u"zeta", u"Alpha", u"mid"}) {
    RegistryKey child;
    ASSERT_EQ(RegistryCreateKey(key, sub, child), kErrorSuccess);
  }
  // Values are written in the order b, A, c.
  for (const char16_t* value : {u"b", u"A", u"c"}) ASSERT_EQ(RegistryWriteDword(key, value, 1), kErrorSuccess);
  // "B" matches "b", replacing its data with 2 while keeping its index.
  ASSERT_EQ(RegistryWriteDword(key, u"B", 2), kErrorSuccess);  // rewriting keeps its place
  // "a" removes "A", and "ALPHA" next removes the key Alpha.
  ASSERT_EQ(RegistryDeleteValue(key, u"a"), kErrorSuccess);
  ASSERT_EQ(RegistryDeleteKey(key, u"ALPHA"), kErrorSuccess);

  // Counts up from 0 until the first call that does not succeed, normally at no-more-items.
  auto listKeys = [&] {
    std::vector<std::u16string> names;
    std::u16string name;
    for (uint32_t i = 0; RegistryEnumKey(key, i, name) == kErrorSuccess; ++i) names.push_back(name);
    return names;
  };
  auto listValues = [&] {
    std::vector<std::u16string> names;
    std::u16string name;
    for (uint32_t i = 0; RegistryEnumValue(key, i, name) == kErrorSuccess; ++i) names.push_back(name);
    return names;
  };
  // Deleted entries leave no gap: zeta and mid sit at indices 0 and 1.
  const std::vector<std::u16string> expectedKeys = {u"zeta", u"mid"};
  const std::vector<std::u16string> expectedValues = {u"b", u"c"};
  EXPECT_EQ(listKeys(), expectedKeys);
  EXPECT_EQ(listValues(), expectedValues);
  // After closing, the same handle works on a fresh connection, and the order read back from the
  // file is unchanged.
  CloseRegistry();
  EXPECT_EQ(listKeys(), expectedKeys);
  EXPECT_EQ(listValues(), expectedValues);
  std::u16string name;
  EXPECT_EQ(RegistryEnumKey(key, 2, name), kErrorNoMoreItems);
  EXPECT_EQ(RegistryEnumValue(key, 2, name), kErrorNoMoreItems);
  uint32_t type = 0;
  std::vector<uint8_t> data;
  // Index 0 is "b", whose data is 2 as four little-endian bytes.
  ASSERT_EQ(RegistryEnumValue(key, 0, name, &type, &data), kErrorSuccess);
  EXPECT_EQ(type, kRegistryTypeDword);
  EXPECT_EQ(data, (std::vector<uint8_t>{2, 0, 0, 0}));
}

// ---- Several processes and threads ----

TEST_F(RegistrySharing, OpenConnectionSeesAnotherProcessWritesAndDeletes) {
  CloseRegistry();  // the child must not inherit a connection
  // Each step returns its own exit code from 1 to 4, so a failure names its step. A nonzero
  // DeviceError counts as failure.
  ChildProcess writer([] {
    RegistryKey key;
    // The child reaches this only after Release, by which time the parent has made the key.
    if (RegistryOpenKey(RegistryRoot::kCurrentUser, u"Software\\shared", key)) return 1;
    if (RegistryWriteDword(key, u"counter", 2)) return 2;
    if (RegistryWriteText(key, u"fromChild", u"hello")) return 3;
    if (RegistryDeleteKey(RegistryRoot::kCurrentUser, u"Software\\doomed")) return 4;
    return 0;
  });
  ASSERT_TRUE(writer.Started());

  // These keys are made after the fork. The child sees them because it runs only once released.
  RegistryKey shared = MakeKey(RegistryRoot::kCurrentUser, u"Software\\shared");
  RegistryKey doomed = MakeKey(RegistryRoot::kCurrentUser, u"Software\\doomed");
  ASSERT_EQ(RegistryWriteDword(shared, u"counter", 1), kErrorSuccess);
  ASSERT_EQ(RegistryWriteDword(doomed, u"v", 1), kErrorSuccess);
  uint32_t value = 0;
  // The parent reads counter before the child writes. The later read then shows whether the
  // already open connection picks up another process's write.
  ASSERT_EQ(RegistryReadDword(shared, u"counter", value), kErrorSuccess);
  ASSERT_EQ(value, 1u);

  writer.Release();
  // Allows up to 60 seconds. -1 means the child was killed; any other nonzero code is a step
  // number, or 90 if the child was never released.
  ASSERT_EQ(writer.Wait(60), 0);

  EXPECT_EQ(RegistryReadDword(shared, u"counter", value), kErrorSuccess);
  EXPECT_EQ(value, 2u);
  std::u16string text;
  EXPECT_EQ(RegistryReadText(shared, u"fromChild", text, 16), kErrorSuccess);
  EXPECT_EQ(text, u"hello");
  // This handle was opened before the other process deleted the key. It now answers key-deleted
  // for reads and writes alike.
  EXPECT_EQ(RegistryReadDword(doomed, u"v", value), kErrorKeyDeleted);
  EXPECT_EQ(RegistryWriteDword(doomed, u"v", 5), kErrorKeyDeleted);
}

TEST_F(RegistrySharing, ConcurrentProcessesWritingOneKeyAllArrive) {
  constexpr int kProcesses = 4;
  constexpr int kValuesEach = 40;
  // The key is made and the connection closed before any fork. The children find the key in the
  // file and inherit no connection.
  MakeKey(RegistryRoot::kCurrentUser, u"Software\\stress");
  CloseRegistry();
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int p = 0; p < kProcesses; ++p) {
    // Each child writes 40 values named p<p>-<n>, each holding p×1000+n. For example, p 2 and n 7
    // give "p2-7" holding 2007.
    children.push_back(std::make_unique<ChildProcess>([p] {
      RegistryKey key;
      if (RegistryOpenKey(RegistryRoot::kCurrentUser, u"Software\\stress", key)) return 1;
      for (int n = 0; n < kValuesEach; ++n) {
        std::u16string name = FromUtf8("p" + std::to_string(p) + "-" + std::to_string(n));
        if (DeviceError error = RegistryWriteDword(key, name, static_cast<uint32_t>(p * 1000 + n))) {
          // A failed write becomes exit code 10 plus the error modulo 100, a number that fits an
          // exit status and is never 0 or 1.
          return static_cast<int>(10 + error % 100);
        }
      }
      return 0;
    }));
    ASSERT_TRUE(children.back()->Started());
  }
  // Released together, only after every child is forked, so their writes contend for the database.
  for (auto& child : children) child->Release();  // all start together
  for (int p = 0; p < kProcesses; ++p) {
    SCOPED_TRACE(p);
    // Each child is given up to 90 seconds.
    EXPECT_EQ(children[p]->Wait(90), 0);
  }

  RegistryKey key;
  ASSERT_EQ(RegistryOpenKey(RegistryRoot::kCurrentUser, u"Software\\stress", key), kErrorSuccess);
  for (int p = 0; p < kProcesses; ++p) {
    for (int n = 0; n < kValuesEach; ++n) {
      std::string name = "p" + std::to_string(p) + "-" + std::to_string(n);
      SCOPED_TRACE(name);
      uint32_t value = 0;
      ASSERT_EQ(RegistryReadDword(key, FromUtf8(name), value), kErrorSuccess);
      EXPECT_EQ(value, static_cast<uint32_t>(p * 1000 + n));
    }
  }
  std::u16string name;
  // 4 × 40 = 160 values fill indices 0 to 159. Index 160 must be past the end, so nothing was
  // added twice and, with the reads above, nothing was lost.
  EXPECT_EQ(RegistryEnumValue(key, kProcesses * kValuesEach, name), kErrorNoMoreItems);
}

TEST_F(RegistrySharing, ThreadsOfOneProcessInterleaveSafely) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 50;
  RegistryKey key = MakeKey(RegistryRoot::kCurrentUser, u"Software\\threads");
  // One slot per thread, written only by its own thread and read by the main thread after join.
  std::vector<DeviceError> failures(kThreads, kErrorSuccess);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread also makes and drops keys, so value writes and tree changes interleave.
      auto round = [&](int n) -> DeviceError {
        // A thread's first round also creates its parent t<t>. Threads work only in their own
        // subtree, beneath the one shared key handle.
        std::u16string sub = FromUtf8("t" + std::to_string(t) + "\\n" + std::to_string(n));
        RegistryKey child;
        uint32_t back = 0;
        if (DeviceError e = RegistryCreateKey(key, sub, child)) return e;
        if (DeviceError e = RegistryWriteDword(child, u"n", static_cast<uint32_t>(n))) return e;
        if (DeviceError e = RegistryReadDword(child, u"n", back)) return e;
        // A wrong number read back is reported as kErrorInvalidFunction so the round counts as
        // failed.
        if (back != static_cast<uint32_t>(n)) return kErrorInvalidFunction;
        // Odd rounds delete their key and even rounds keep it, so of n from 0 to 49 the 25 even
        // keys stay.
        return n % 2 == 1 ? RegistryDeleteKey(key, sub) : kErrorSuccess;
      };
      // Stops at the first failure, so that failure's error is the one kept.
      for (int n = 0; n < kRounds && failures[t] == kErrorSuccess; ++n) failures[t] = round(n);
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(failures[t], kErrorSuccess);
    RegistryKey parent;
    ASSERT_EQ(RegistryOpenKey(key, FromUtf8("t" + std::to_string(t)), parent), kErrorSuccess);
    std::u16string name;
    std::set<std::u16string> left;
    for (uint32_t i = 0; RegistryEnumKey(parent, i, name) == kErrorSuccess; ++i) left.insert(name);
    // kRounds / 2 = 25 keys stay per thread: n0, n2, … n48.
    EXPECT_EQ(left.size(), static_cast<size_t>(kRounds / 2));
    EXPECT_TRUE(left.count(u"n0"));
    EXPECT_FALSE(left.count(u"n1"));
  }
}

// ---- Host answers: MIME ----

// The reader's lookup: type -> extension -> file type -> the file type's key with a suffix.
DeviceError MimeCommand(std::u16string_view mimeType, std::u16string_view suffix,
                        std::u16string& result) {
  RegistryKey key;
  std::u16string extension, fileType;
  // An empty type leaves the path ending in a backslash, which key paths refuse. That is why the
  // empty row answers invalid-parameter.
  std::u16string path = u"MIME\\Database\\Content Type\\" + std::u16string(mimeType);
  // Each step returns the first error it meets, so a missing link anywhere gives that step's
  // file-not-found.
  if (DeviceError e = RegistryOpenKey(RegistryRoot::kClassesRoot, path, key)) return e;
  if (DeviceError e = RegistryReadText(key, u"Extension", extension, 256)) return e;
  // The extension, such as ".mp3", is itself a key name under the classes root.
  if (DeviceError e = RegistryOpenKey(RegistryRoot::kClassesRoot, extension, key)) return e;
  // The extension key's default value names the file type.
  if (DeviceError e = RegistryReadText(key, u"", fileType, 256)) return e;
  if (DeviceError e = RegistryOpenKey(RegistryRoot::kClassesRoot, fileType + std::u16string(suffix), key)) {
    return e;
  }
  // 256 is a capacity in characters, terminator included.
  return RegistryReadText(key, u"", result, 256);
}

TEST_F(RegistryHost, MimeLookupsAreAnsweredFromTheHostTable) {
  struct Row {
    const char16_t* type;
    DeviceError expected;
  } rows[] = {
      {u"audio/mpeg", kErrorSuccess},
      {u"AUDIO/MPEG", kErrorSuccess},
      {u"video/mp4", kErrorSuccess},
      {u"audio/x-nothing", kErrorFileNotFound},  // listed without an extension
      {u"audio/unknown", kErrorFileNotFound},
      {u"", kErrorInvalidParameter},
  };
  // Each row runs the whole chain. For audio/mpeg it goes to .mp3, then mp3_auto_file, then that
  // type's Shell\Open\Command default value.
  for (const Row& row : rows) {
    SCOPED_TRACE(ToUtf8(row.type));
    std::u16string command;
    ASSERT_EQ(MimeCommand(row.type, u"\\Shell\\Open\\Command", command), row.expected);
    if (row.expected == kErrorSuccess) {
      // Every type the host knows opens with the same command.
      EXPECT_EQ(command, u"xdg-open \"%1\"");
    }
  }

  RegistryKey key;
  std::u16string text;
  ASSERT_EQ(RegistryOpenKey(RegistryRoot::kClassesRoot, u"MIME\\Database\\Content Type\\audio/mpeg", key),
            kErrorSuccess);
  // The value name "extension" in lower case still finds "Extension".
  ASSERT_EQ(RegistryReadText(key, u"extension", text, 256), kErrorSuccess);
  EXPECT_EQ(text, u".mp3");  // the first extension of the first line for the type
  // Extension keys match without case too.
  ASSERT_EQ(RegistryOpenKey(RegistryRoot::kClassesRoot, u".MP3", key), kErrorSuccess);
  ASSERT_EQ(RegistryReadText(key, u"", text, 256), kErrorSuccess);
  EXPECT_EQ(text, u"mp3_auto_file");
  std::u16string viaOtherExtension;
  ASSERT_EQ(RegistryOpenKey(RegistryRoot::kClassesRoot, u".mpga", key), kErrorSuccess);
  ASSERT_EQ(RegistryReadText(key, u"", viaOtherExtension, 256), kErrorSuccess);
  // Each extension gets its own file type, so .mpga's differs from the one .mp3 gave.
  EXPECT_NE(viaOtherExtension, text);

  // Unknown extensions and file types are missing; the host's answers cannot be changed.
  struct Refusal {
    const char* label;
    std::function<DeviceError()> call;
    DeviceError expected;
  } refusals[] = {
      {"unknown extension", [&] { return RegistryOpenKey(RegistryRoot::kClassesRoot, u".xyz", key); },
       kErrorFileNotFound},
      {"unknown file type",
       [&] { return RegistryOpenKey(RegistryRoot::kClassesRoot, u"xyz_auto_file\\Shell\\Open\\Command", key); },
       kErrorFileNotFound},
      {"other verb", [&] { return RegistryOpenKey(RegistryRoot::kClassesRoot, u"mp3_auto_file\\Shell\\Print", key); },
       kErrorFileNotFound},
      {"write into host key", [&] {
         // This row reopens .mp3 into key. The next row deletes through key, so it targets that
         // host key, and the row order matters.
         EXPECT_EQ(RegistryOpenKey(RegistryRoot::kClassesRoot, u".mp3", key), kErrorSuccess);
         return RegistryWriteText(key, u"", u"mine");
       }, kErrorAccessDenied},
      {"delete host value", [&] { return RegistryDeleteValue(key, u""); }, kErrorAccessDenied},
      {"delete host key", [&] { return RegistryDeleteKey(RegistryRoot::kClassesRoot, u".mp3"); },
       kErrorAccessDenied},
  };
  for (const auto& row : refusals) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(row.call(), row.expected);
  }
}

TEST_F(RegistryHost, StoredClassesKeysWinOverTheHost) {
  // A stored key under the classes root, at the same path as one of the host's answers.
  RegistryKey key = MakeKey(RegistryRoot::kClassesRoot, u"MIME\\Database\\Content Type\\audio/mpeg");
  ASSERT_EQ(RegistryWriteText(key, u"Extension", u".mpx"), kErrorSuccess);
  key = MakeKey(RegistryRoot::kClassesRoot, u".mpx");
  ASSERT_EQ(RegistryWriteText(key, u"", u"Player.Audio"), kErrorSuccess);
  key = MakeKey(RegistryRoot::kClassesRoot, u"Player.Audio\\Shell\\Open\\Command");
  ASSERT_EQ(RegistryWriteText(key, u"", u"player.exe %1"), kErrorSuccess);

  std::u16string command;
  ASSERT_EQ(MimeCommand(u"audio/mpeg", u"\\Shell\\Open\\Command", command), kErrorSuccess);
  // Every link now comes from stored keys: audio/mpeg, then .mpx, then Player.Audio, then its
  // stored command.
  EXPECT_EQ(command, u"player.exe %1");
  // Beside the stored key, the host still answers for the types it alone knows.
  ASSERT_EQ(MimeCommand(u"video/mp4", u"\\Shell\\Open\\Command", command), kErrorSuccess);
  EXPECT_EQ(command, u"xdg-open \"%1\"");
  // A stored key hides the host's values of the same key entirely.
  key = MakeKey(RegistryRoot::kClassesRoot, u".mp4");
  std::u16string text;
  // The stored .mp4 key has no default value, and the host's value for .mp4 is not merged in.
  EXPECT_EQ(RegistryReadText(key, u"", text, 256), kErrorFileNotFound);
  // The chain for video/mp4 therefore now stops at reading .mp4's file type.
  EXPECT_EQ(MimeCommand(u"video/mp4", u"\\Shell\\Open\\Command", command), kErrorFileNotFound);
}

// ---- Host answers: cradle ----

TEST_F(RegistryHost, CradledFollowsThePowerSupplyUnlessPinned) {
  struct Supply {
    const char* name;
    const char* type;
    const char* online;  // null: no online file
    const char* scope = nullptr;  // "Device": a peripheral's battery
  };
  struct Row {
    const char* label;
    // -1 follows the supplies. 0 or 1 is copied into config.cradled and answered whatever the
    // supplies show.
    int pinned;
    std::vector<Supply> supplies;
    uint32_t expected;
  } rows[] = {
      {"no supplies: a desktop", -1, {}, 1},
      {"only a mouse's battery", -1, {{"hid-mouse", "Battery", nullptr, "Device"}}, 1},
      {"a battery and a mouse's", -1, {{"BAT0", "Battery", nullptr}, {"hid-mouse", "Battery", nullptr, "Device"}}, 0},
      {"mains online", -1, {{"AC", "Mains", "1"}, {"BAT0", "Battery", nullptr}}, 1},
      {"mains offline", -1, {{"AC", "Mains", "0"}, {"BAT0", "Battery", nullptr}}, 0},
      {"usb online", -1, {{"usb", "USB", "1"}}, 1},
      {"battery only", -1, {{"BAT0", "Battery", "1"}}, 0},
      {"pinned 0 beside mains", 0, {{"AC", "Mains", "1"}}, 0},
      {"pinned 0 on a desktop", 0, {}, 0},
      {"pinned 1 without supply", 1, {}, 1},
  };
  // In this table, no supply or only a peripheral's battery gives 1, and an online Mains or USB
  // supply gives 1. A system battery with no such supply online gives 0, and a battery's own
  // online file does not count.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Each row gets its own folder, power-<row index>, so files from earlier rows do not carry
    // over.
    std::string folder = root_ + "/power-" + std::to_string(&row - rows);
    fs::create_directories(folder);
    for (const Supply& supply : row.supplies) {
      WriteWholeFile(folder + "/" + supply.name + "/type", std::string(supply.type) + "\n");
      if (supply.online) WriteWholeFile(folder + "/" + supply.name + "/online", std::string(supply.online) + "\n");
      if (supply.scope) WriteWholeFile(folder + "/" + supply.name + "/scope", std::string(supply.scope) + "\n");
    }
    // Starts from the current config, so the root set in SetUp is kept and only two fields change.
    DeviceConfig config = Device();
    config.cradled = row.pinned;
    config.powerSupplyFolder = folder;
    SetDeviceConfig(config);
    RegistryKey key;
    ASSERT_EQ(RegistryOpenKey(RegistryRoot::kLocalMachine, u"System\\State\\Hardware", key), kErrorSuccess);
    uint32_t cradled = 99;
    // The value is read after the config changes, with no reconnect, so it reflects the current
    // supplies.
    ASSERT_EQ(RegistryReadDword(key, u"Cradled", cradled), kErrorSuccess);
    EXPECT_EQ(cradled, row.expected);
  }
}

TEST_F(RegistryHost, CradledIsLiveAndReadOnlyEvenOnAStoredKey) {
  // Uses the default supplies folder made in SetUp.
  std::string ac = root_ + "/power_supply/AC";
  WriteWholeFile(ac + "/type", "Mains\n");
  WriteWholeFile(ac + "/online", "0\n");
  WriteWholeFile(root_ + "/power_supply/BAT0/type", "Battery\n");  // a laptop, unplugged
  // A stored key at the same path in another case. The host still answers Cradled on it.
  RegistryKey hardware = MakeKey(RegistryRoot::kLocalMachine, u"SYSTEM\\state\\hardware");
  ASSERT_EQ(RegistryWriteDword(hardware, u"Other", 7), kErrorSuccess);
  uint32_t cradled = 99;
  // With AC offline and a battery present the value is 0. After online is rewritten to 1, the next
  // read gives 1 with nothing else changed.
  ASSERT_EQ(RegistryReadDword(hardware, u"cradled", cradled), kErrorSuccess);
  EXPECT_EQ(cradled, 0u);
  WriteWholeFile(ac + "/online", "1\n");
  ASSERT_EQ(RegistryReadDword(hardware, u"Cradled", cradled), kErrorSuccess);
  EXPECT_EQ(cradled, 1u);

  // Cradled cannot be written or deleted, in any case of its name, even on this stored key.
  EXPECT_EQ(RegistryWriteDword(hardware, u"Cradled", 0), kErrorAccessDenied);
  EXPECT_EQ(RegistryDeleteValue(hardware, u"CRADLED"), kErrorAccessDenied);
  std::u16string name;
  std::vector<uint8_t> data;
  // Stored values come first, then Cradled at index 1 with its current value, 1, as four
  // little-endian bytes.
  ASSERT_EQ(RegistryEnumValue(hardware, 0, name), kErrorSuccess);
  EXPECT_EQ(name, u"Other");
  ASSERT_EQ(RegistryEnumValue(hardware, 1, name, nullptr, &data), kErrorSuccess);
  EXPECT_EQ(name, u"Cradled");
  EXPECT_EQ(data, (std::vector<uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(RegistryEnumValue(hardware, 2, name), kErrorNoMoreItems);
}

// ---- A damaged database ----

TEST_F(RegistryDatabase, CorruptFileIsSetAsideAndAFreshOneMade) {
  // A real database with pages overwritten past its header.
  MakeKey(RegistryRoot::kCurrentUser, u"Software\\nubrel\\deep\\tree");
  // Closed first, so the file read back is the one the registry left on disk.
  CloseRegistry();
  std::string made = ReadWholeFile(DatabasePath());
  // The file must be larger than 4096 bytes for damagedPages to have anything past the kept part
  // to overwrite.
  ASSERT_GT(made.size(), 4096u);
  // Keeps the first 4096 bytes, SQLite header included, and fills the rest with 0xA5, so the file
  // still starts like a database.
  std::string damagedPages = made.substr(0, 4096) + std::string(made.size() - 4096, '\xA5');

  struct Row {
    const char* label;
    std::string bytes;
  } rows[] = {
      {"not a database at all", std::string(5000, 'x') + "\nsettings=1\n"},
      {"header only", made.substr(0, 100)},
      {"damaged pages", damagedPages},
  };
  // The three files fail at different depths: no SQLite header at all, a header with nothing after
  // it, and a header followed by unreadable pages.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    CloseRegistry();
    WriteWholeFile(DatabasePath(), row.bytes);
    // An older .corrupt file is present each time, so the checks below show it being replaced.
    WriteWholeFile(DatabasePath() + ".corrupt", "an older bad file");

    RegistryKey key;
    // The bad file was set aside and a fresh, empty one made, so the key is simply missing instead
    // of the call failing.
    EXPECT_EQ(RegistryOpenKey(RegistryRoot::kCurrentUser, u"Software\\nubrel", key), kErrorFileNotFound);
    // The set-aside copy holds exactly the bad bytes, in place of the older file.
    EXPECT_EQ(ReadWholeFile(DatabasePath() + ".corrupt"), row.bytes);
    key = MakeKey(RegistryRoot::kCurrentUser, u"Software\\nubrel");
    ASSERT_EQ(RegistryWriteDword(key, u"fresh", 1), kErrorSuccess);
    // After closing, the same handle reopens on the new file and finds the value there.
    CloseRegistry();
    uint32_t value = 0;
    EXPECT_EQ(RegistryReadDword(key, u"fresh", value), kErrorSuccess);
    EXPECT_EQ(value, 1u);
  }
}

TEST_F(RegistryDatabase, FileOfANewerVersionIsLeftAlone) {
  MakeKey(RegistryRoot::kCurrentUser, u"Software\\nubrel");
  CloseRegistry();
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(DatabasePath().c_str(), &raw), SQLITE_OK);
  // A user_version above any the registry writes marks the file as coming from a newer version.
  EXPECT_EQ(sqlite3_exec(raw, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(raw);

  RegistryKey key;
  // Both reads and writes are refused with bad-configuration instead of the file being treated as
  // corrupt.
  EXPECT_EQ(RegistryOpenKey(RegistryRoot::kCurrentUser, u"Software\\nubrel", key), kErrorBadConfiguration);
  EXPECT_EQ(RegistryCreateKey(RegistryRoot::kCurrentUser, u"Software\\other", key), kErrorBadConfiguration);
  // No .corrupt file appears, so the newer file was not set aside.
  EXPECT_FALSE(fs::exists(DatabasePath() + ".corrupt"));
  ASSERT_EQ(sqlite3_open(DatabasePath().c_str(), &raw), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  // Counting the rows after the refused calls shows the file was not written to.
  ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT COUNT(*) FROM keys", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 5);  // three roots, Software, nubrel: nothing added
  sqlite3_finalize(stmt);
  sqlite3_close(raw);
}

}  // namespace
}  // namespace platform
