// The settings store against a throw-away registry: defaults of an empty or missing key, stored
// values checked against their ranges, wrong types and sizes, the legacy "expire", the proxy
// defaults and the enciphered password (with its key pinned), the setters' check-only flag, and
// a save that lists every value in its order and loads back unchanged.
#include "core/settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/utf.h"
#include "shared/temp_device.h"

namespace nubrel {
namespace {

using platform::RegistryKey;
using platform::RegistryRoot;

// ---- Registry data ----

struct Stored {
  // Registry type code handed unchanged to RegistrySetValue by Put, so a case can store a value
  // under a type its setter would never use.
  uint32_t type;
  // The value's data byte for byte, which lets a case store a size the program never writes, such
  // as a 2-byte number or a 7-byte password.
  std::vector<uint8_t> bytes;
};

// The number is split low byte first whatever the host's byte order, so 1440 (0x5A0) is stored as
// {0xA0, 0x05, 0, 0}.
Stored Dword(uint32_t value) {
  return {platform::kRegistryTypeDword,
          {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
           static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)}};
}

// Each UTF-16 unit is written low byte first, so "ab" gives {0x61, 0, 0x62, 0}. withZero adds the
// two-byte terminator, for six bytes in all.
std::vector<uint8_t> Utf16Bytes(std::u16string_view text, bool withZero) {
  std::vector<uint8_t> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  // The terminator is optional because text values carry it but the password comparison wants the
  // bare text, padded separately.
  if (withZero) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// A text value always ends in its zero, the form the save test also expects for pathSpec,
// proxyAddress and sortOrder.
Stored Text(std::u16string_view text) {
  return {platform::kRegistryTypeText, Utf16Bytes(text, true)};
}
// Type and bytes are taken as given, with no check that they fit each other.
Stored Raw(uint32_t type, std::vector<uint8_t> bytes) { return {type, std::move(bytes)}; }

// ---- Reading the record back as text ----

std::string Num(int64_t value) { return std::to_string(value); }
// Prints at least six upper-case hex digits, so 0xFFFFFF reads "0xFFFFFF" and 0 reads "0x000000".
// A wider value prints in full, so 0x80000001 still differs from a six-digit default.
std::string Hex(uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%06X", value);
  return buffer;
}
// Texts are compared as UTF-8, so a failure message shows readable characters.
std::string Str(const std::u16string& text) { return platform::ToUtf8(text); }
// Joins the three keys with commas and no spaces, the same form sortOrder is stored in. {16386, 3,
// 0} gives "16386,3,0".
std::string Keys(const SortKeys& keys) {
  return Num(keys[0]) + "," + Num(keys[1]) + "," + Num(keys[2]);
}

// Every value through its public getter, by registry name.
std::vector<std::pair<std::string, std::string>> Snapshot() {
  // Entries are in the same order as kDefaults. One test compares the two vectors whole and
  // another compares them index by index, so a new setting needs a row at the same position in
  // both. retrievalFolder is read from the record directly because RetrievalFolder() takes an
  // argument and can replace a stored zero.
  return {
      {"markReadInterval", Num(MarkReadInterval())},
      {"expandReadInterval", Num(ExpandReadInterval())},
      {"linesToAdvance", Num(LinesToAdvance())},
      {"checkNewInterval", Num(CheckNewInterval())},
      {"storagePath", Str(StoragePath())},
      {"expireUnread", Str(ExpireUnread())},
      {"expireRead", Str(ExpireRead())},
      {"enclosureStoragePath", Str(EnclosureStoragePath())},
      {"enclosureExpire", Str(EnclosureExpire())},
      {"htmlExpire", Str(HtmlExpire())},
      {"showTotalCount", Num(ShowTotalCount())},
      {"hideZeroUnreadCount", Num(HideZeroUnreadCount())},
      {"cacheItemImage", Num(CacheItemImage())},
      {"showFilter", Hex(ShowFilter())},
      {"channelFilter", Hex(ChannelFilter())},
      {"showCollapsedTime", Num(ShowCollapsedTime())},
      {"showRelativeDates", Num(ShowRelativeDates())},
      {"markAllReadOnLeave", Num(MarkAllReadOnLeave())},
      {"channelUpToRoot", Num(ChannelUpToRoot())},
      {"autoUpdateType", Num(AutoUpdateType())},
      {"cacheOptions", Num(CacheOptions())},
      {"updateHours", Hex(UpdateHours())},
      {"retrievalFolder", Hex(GetSettings().retrievalFolder.load())},
      {"selectFirstItem", Num(SelectFirstItem())},
      {"truncateItemTitle", Num(TruncateItemTitle())},
      {"webBrowser", Str(WebBrowser())},
      {"itemBackgroundColor", Hex(ItemBackgroundColor())},
      {"selectedItemBackgroundColor", Hex(SelectedItemBackgroundColor())},
      {"backgroundColor", Hex(BackgroundColor())},
      {"selectedItemHighlightColor", Hex(SelectedItemHighlightColor())},
      {"itemHighlightColor", Hex(ItemHighlightColor())},
      {"titleFontFace", Str(TitleFontFace())},
      {"titleFontSize", Num(TitleFontSize())},
      {"titleFontColor", Hex(TitleFontColor())},
      {"inactiveTitleFontColor", Hex(InactiveTitleFontColor())},
      {"timestampFontFace", Str(TimestampFontFace())},
      {"timestampFontSize", Num(TimestampFontSize())},
      {"timestampFontColor", Hex(TimestampFontColor())},
      {"inactiveTimestampFontColor", Hex(InactiveTimestampFontColor())},
      {"summaryFontFace", Str(SummaryFontFace())},
      {"summaryFontSize", Num(SummaryFontSize())},
      {"summaryFontColor", Hex(SummaryFontColor())},
      {"hyperlinkFontColor", Hex(HyperlinkFontColor())},
      {"headerBackgroundColor", Hex(HeaderBackgroundColor())},
      {"selectedHeaderBackgroundColor", Hex(SelectedHeaderBackgroundColor())},
      {"selectedHeaderHighlightColor", Hex(SelectedHeaderHighlightColor())},
      {"headerHighlightColor", Hex(HeaderHighlightColor())},
      {"headerFontColor", Hex(HeaderFontColor())},
      {"inactiveHeaderFontColor", Hex(InactiveHeaderFontColor())},
      {"channelMenuFontFace", Str(ChannelMenuFontFace())},
      {"channelMenuFontSize", Num(ChannelMenuFontSize())},
      {"clearType", Num(ClearType())},
      {"userAgent", Str(UserAgent())},
      {"htmlOptimizer", Str(HtmlOptimizer())},
      {"importOpmlURL", Str(ImportOpmlURL())},
      {"autoGeneratePlaylists", Num(AutoGeneratePlaylists())},
      {"playlistFormat", Num(PlaylistFormat())},
      {"internalHTMLView", Num(InternalHTMLView())},
      {"proxyEnabled", Num(ProxyEnabled())},
      {"proxyAddress", Str(ProxyAddress())},
      {"proxyUser", Str(ProxyUser())},
      {"proxyPassword", Str(ProxyPassword())},
      {"bloglinesAddress", Str(BloglinesAddress())},
      {"newsGatorAddress", Str(NewsGatorAddress())},
      {"sortOrder", Keys(SortOrder())},
      {"htmlFitToScreen", Num(HtmlFitToScreen())},
      {"htmlShowImages", Num(HtmlShowImages())},
      {"htmlClearType", Num(HtmlClearType())},
      {"htmlTextSize", Num(HtmlTextSize())},
      {"notifyNewItems", Num(NotifyNewItems())},
  };
}

// One value of Snapshot() by its registry name.
std::string Current(const std::string& name) {
  // Each call takes a fresh snapshot, so the value reflects the latest load or setter.
  for (const auto& [valueName, value] : Snapshot()) {
    if (valueName == name) return value;
  }
  // An unknown name fails the test but still returns an empty string, so the caller's own
  // comparison reports too.
  ADD_FAILURE() << "no getter for " << name;
  return {};
}

// The settings table's defaults, written out independently of the record's initialisers.
const std::vector<std::pair<std::string, std::string>> kDefaults = {
    {"markReadInterval", "2"},
    {"expandReadInterval", "0"},
    {"linesToAdvance", "1"},
    {"checkNewInterval", "60"},
    {"storagePath", "\\My Documents\\Channels\\"},
    {"expireUnread", "15i"},
    {"expireRead", "15i"},
    {"enclosureStoragePath", "\\My Documents\\Channels\\"},
    {"enclosureExpire", "2i"},
    {"htmlExpire", "2d"},
    {"showTotalCount", "0"},
    {"hideZeroUnreadCount", "1"},
    {"cacheItemImage", "1"},
    {"showFilter", "0x000001"},
    {"channelFilter", "0x000001"},
    {"showCollapsedTime", "1"},
    {"showRelativeDates", "1"},
    {"markAllReadOnLeave", "0"},
    {"channelUpToRoot", "0"},
    {"autoUpdateType", "2"},
    {"cacheOptions", "0"},
    {"updateHours", "0xFFFFFF"},
    {"retrievalFolder", "0x000000"},
    {"selectFirstItem", "1"},
    {"truncateItemTitle", "1"},
    {"webBrowser", "\\windows\\iexplore.exe"},
    {"itemBackgroundColor", "0xE0E0E0"},
    {"selectedItemBackgroundColor", "0xC0F0C0"},
    {"backgroundColor", "0xB0B0B0"},
    {"selectedItemHighlightColor", "0x000000"},
    {"itemHighlightColor", "0x404040"},
    {"titleFontFace", "Tahoma"},
    {"titleFontSize", "90"},
    {"titleFontColor", "0x000000"},
    {"inactiveTitleFontColor", "0x404040"},
    {"timestampFontFace", "Tahoma"},
    {"timestampFontSize", "80"},
    {"timestampFontColor", "0x000000"},
    {"inactiveTimestampFontColor", "0x404040"},
    {"summaryFontFace", "Tahoma"},
    {"summaryFontSize", "90"},
    {"summaryFontColor", "0x000000"},
    {"hyperlinkFontColor", "0x000000"},
    {"headerBackgroundColor", "0xB0B0B0"},
    {"selectedHeaderBackgroundColor", "0xC0F0C0"},
    {"selectedHeaderHighlightColor", "0xC0F0C0"},
    {"headerHighlightColor", "0xB0B0B0"},
    {"headerFontColor", "0x000000"},
    {"inactiveHeaderFontColor", "0x404040"},
    {"channelMenuFontFace", "Tahoma"},
    {"channelMenuFontSize", "80"},
    {"clearType", "0"},
    {"userAgent", "Nubrel"},
    {"htmlOptimizer", "None"},
    {"importOpmlURL", "http://"},
    {"autoGeneratePlaylists", "0"},
    {"playlistFormat", "0"},
    {"internalHTMLView", "1"},
    {"proxyEnabled", "0"},
    {"proxyAddress", ""},
    {"proxyUser", ""},
    {"proxyPassword", ""},
    {"bloglinesAddress", ""},
    {"newsGatorAddress", ""},
    {"sortOrder", "16385,0,0"},
    {"htmlFitToScreen", "1"},
    {"htmlShowImages", "1"},
    {"htmlClearType", "0"},
    {"htmlTextSize", "2"},
    {"notifyNewItems", "1"},
};

// ---- Fixture ----

// One stored value and what the record holds for it after LoadSettings.
struct LoadCase {
  // Passed to SCOPED_TRACE, so a failure names its row.
  const char* label;
  // Used both as the registry value name and, through Str, as the Snapshot name, so it must be
  // spelled exactly as in Snapshot.
  std::u16string name;
  // Written as given, so wrong types and sizes can be stored on purpose.
  Stored stored;
  // When the stored value is rejected, this is the default from kDefaults.
  std::string expected;  // the value's getter afterwards, as Snapshot() shows it
};

// Each test gets its own TempDevice. device_ is built before SetUp runs and destroyed after
// TearDown.
class SettingsTest : public ::testing::Test {
 protected:
  // Without a valid temporary device root, the registry would have nowhere to live for this test.
  void SetUp() override {
    ASSERT_TRUE(device_.valid());
    // Closing first makes the next registry call open on this test's root instead of a handle left
    // from an earlier test. ResetSettings then drops values an earlier test put in the record.
    platform::CloseRegistry();  // reopen on this test's device root
    ResetSettings();
  }
  // Resets the same way on the way out, so the registry is closed before device_ removes its root.
  void TearDown() override {
    platform::CloseRegistry();
    ResetSettings();
  }

  // Creates the key, or opens it if it is already there. Tests call this again and again within a
  // single run, including after SaveSettings has filled the key.
  RegistryKey CreateSettingsKey() {
    RegistryKey key;
    // EXPECT rather than ASSERT because the helper must return a key. After a failure, the later
    // registry calls on that key fail and report.
    EXPECT_EQ(platform::RegistryCreateKey(RegistryRoot::kCurrentUser, u"Software\\nubrel", key),
              0u);
    return key;
  }

  // An ASSERT failure inside a helper only returns from the helper, so the calling test goes on
  // and its later checks also report.
  void Put(const RegistryKey& key, std::u16string_view name, const Stored& value) {
    ASSERT_EQ(
        platform::RegistrySetValue(key, name, value.type, value.bytes.data(), value.bytes.size()),
        0u);
  }

  // Every stored value of the key, in enumeration (first-set) order.
  struct Value {
    // Converted to UTF-8 so the list compares directly with the expected names.
    std::string name;
    // The registry type code, checked against kD, kT and kB in the save test.
    uint32_t type;
    // Raw data, read back by the save test's data lambda.
    std::vector<uint8_t> data;
  };
  // Reads values by index from 0 upward. The order they come back in is what
  // SaveWritesEveryValueInTheTableOrder checks.
  std::vector<Value> StoredValues() {
    std::vector<Value> values;
    RegistryKey key = CreateSettingsKey();
    for (uint32_t i = 0;; ++i) {
      std::u16string name;
      uint32_t type = 0;
      std::vector<uint8_t> data;
      // The first non-zero result ends the list, whatever the reason for it.
      if (platform::RegistryEnumValue(key, i, name, &type, &data) != 0) break;
      values.push_back({Str(name), type, data});
    }
    return values;
  }

  // After a failed read, the result is whatever data holds, with the failure already recorded.
  std::vector<uint8_t> StoredBinary(std::u16string_view name) {
    std::vector<uint8_t> data;
    EXPECT_EQ(platform::RegistryReadBinary(CreateSettingsKey(), name, data), 0u);
    return data;
  }

  // Each row alone in the key: stored, loaded, read, removed again.
  void RunLoadCases(const std::vector<LoadCase>& cases) {
    // Each row is stored alone and deleted afterwards, so at each load only that one value is
    // present and every other value comes from the defaults.
    for (const LoadCase& row : cases) {
      SCOPED_TRACE(row.label);
      RegistryKey key = CreateSettingsKey();
      Put(key, row.name, row.stored);
      // No ResetSettings between rows: a load must itself replace a value the previous row loaded,
      // as EmptyOrMissingKeyLoadsExactlyTheDefaults requires.
      LoadSettings();
      EXPECT_EQ(Current(Str(row.name)), row.expected);
      // Deleting here keeps the next row's load from seeing this row's value.
      ASSERT_EQ(platform::RegistryDeleteValue(key, row.name), 0u);
    }
  }

  // The temporary device root, holding this test's registry.
  testing::TempDevice device_;
};

// ---- Defaults ----

TEST_F(SettingsTest, EmptyOrMissingKeyLoadsExactlyTheDefaults) {
  // The first pass runs on a fresh device where the key was never created. The second pass creates
  // the key but leaves it empty.
  for (bool keyExists : {false, true}) {
    SCOPED_TRACE(keyExists ? "empty key" : "no key");
    if (keyExists) CreateSettingsKey();
    // Values left over from before the load must not survive it.
    ASSERT_TRUE(SetProxyEnabled(true, false));
    ASSERT_TRUE(SetCheckNewInterval(30, false));
    ASSERT_TRUE(SetUserAgent(u"Other", false));
    LoadSettings();
    EXPECT_EQ(Snapshot(), kDefaults);
  }
}

// ---- Loading stored values ----

TEST_F(SettingsTest, StoredValuesOutsideTheirRangeLoadAsTheDefault) {
  // One unit under kSettingTextChars is the longest text a load accepts. One unit more falls back
  // to the default, as the last two cases show.
  const std::u16string longText(kSettingTextChars - 1, u'x');
  // A loaded value is accepted only within its range: font sizes 60 to 160, hours within 24 bits,
  // intervals from 15 up to 1440 or all ones (read as -1), and retentions up to 31 days or 999
  // items. Storage paths must end in a backslash. Sort keys "16386,3" gain a third key of 0.
  // 4294967297 is 2^32+1, and it is rejected rather than wrapped to 1.
  const std::vector<LoadCase> cases = {
      {"font size in points", u"titleFontSize", Dword(9), "90"},
      {"font size too large", u"titleFontSize", Dword(170), "90"},
      {"font size smallest", u"titleFontSize", Dword(60), "60"},
      {"font size largest", u"summaryFontSize", Dword(160), "160"},
      {"font points too small", u"timestampFontSize", Dword(5), "80"},
      {"font tenths too small", u"channelMenuFontSize", Dword(16), "80"},
      {"hours with bit 24", u"updateHours", Dword(16777216), "0xFFFFFF"},
      {"no hours", u"updateHours", Dword(0), "0x000000"},
      {"interval too short", u"checkNewInterval", Dword(10), "60"},
      {"interval never", u"checkNewInterval", Dword(0xFFFFFFFF), "-1"},
      {"interval a day", u"checkNewInterval", Dword(1440), "1440"},
      {"interval over a day", u"checkNewInterval", Dword(1441), "60"},
      {"mark read never", u"markReadInterval", Dword(0xFFFFFFFF), "-1"},
      {"mark read -2", u"markReadInterval", Dword(0xFFFFFFFE), "2"},
      {"expand 61 s", u"expandReadInterval", Dword(61), "0"},
      {"no lines", u"linesToAdvance", Dword(0), "1"},
      {"21 lines", u"linesToAdvance", Dword(21), "1"},
      {"update type 4", u"autoUpdateType", Dword(4), "2"},
      {"cache options 2", u"cacheOptions", Dword(2), "0"},
      {"playlist format 2", u"playlistFormat", Dword(2), "0"},
      {"text size 5", u"htmlTextSize", Dword(5), "2"},
      {"flag 5 is set", u"showTotalCount", Dword(5), "1"},
      {"flag 0 is clear", u"notifyNewItems", Dword(0), "0"},
      {"path without backslash", u"storagePath", Text(u"\\Data\\Feeds"),
       "\\My Documents\\Channels\\"},
      {"path with backslash", u"enclosureStoragePath", Text(u"\\Data\\Feeds\\"), "\\Data\\Feeds\\"},
      {"31 days", u"expireUnread", Text(u"31d"), "31d"},
      {"32 days", u"expireUnread", Text(u"32d"), "15i"},
      {"999 items", u"expireRead", Text(u"999i"), "999i"},
      {"1000 items", u"expireRead", Text(u"1000i"), "15i"},
      {"0 items", u"enclosureExpire", Text(u"0i"), "2i"},
      {"no number", u"enclosureExpire", Text(u"i"), "2i"},
      {"page days 31", u"htmlExpire", Text(u"31d"), "31d"},
      {"page days 32", u"htmlExpire", Text(u"32d"), "2d"},
      {"optimiser in lower case", u"htmlOptimizer", Text(u"skweezer"), "skweezer"},
      {"unknown optimiser", u"htmlOptimizer", Text(u"Opera"), "None"},
      {"empty browser", u"webBrowser", Text(u""), "\\windows\\iexplore.exe"},
      {"empty proxy", u"proxyAddress", Text(u""), ""},
      {"sort keys 16386,3", u"sortOrder", Text(u"16386,3"), "16386,3,0"},
      {"sort keys 0,1,2", u"sortOrder", Text(u"0,1,2"), "16385,0,0"},
      {"sort keys 1,0,2", u"sortOrder", Text(u"1,0,2"), "16385,0,0"},
      {"sort keys 7,16391,1", u"sortOrder", Text(u"7,16391,1"), "7,16391,1"},
      {"sort key 8", u"sortOrder", Text(u"8"), "16385,0,0"},
      {"sort key huge", u"sortOrder", Text(u"4294967297"), "16385,0,0"},
      {"text of 260", u"userAgent", Text(longText), Str(longText)},
      {"text of 261", u"userAgent", Text(longText + u"y"), "Nubrel"},
  };
  // Each row is stored, loaded, compared and then deleted on its own.
  RunLoadCases(cases);
}

// A number must be stored as a 4-byte number, a text as text, and the password as binary. Anything
// else counts as missing, so its default applies.
TEST_F(SettingsTest, ValuesOfTheWrongTypeOrSizeCountAsMissing) {
  // Passwords are stored in whole 8-byte blocks (see the password test below). So 7 bytes, or no
  // bytes at all, read back as an empty password.
  const std::vector<LoadCase> cases = {
      {"number as text", u"checkNewInterval", Text(u"30"), "60"},
      {"2-byte number", u"checkNewInterval", Raw(platform::kRegistryTypeDword, {30, 0}), "60"},
      {"8-byte number", u"linesToAdvance",
       Raw(platform::kRegistryTypeDword, {5, 0, 0, 0, 0, 0, 0, 0}), "1"},
      {"number as binary", u"updateHours", Raw(platform::kRegistryTypeBinary, {1, 0, 0, 0}),
       "0xFFFFFF"},
      {"flag as text", u"hideZeroUnreadCount", Text(u"0"), "1"},
      {"text as number", u"userAgent", Dword(0x41), "Nubrel"},
      {"text as binary", u"storagePath",
       Raw(platform::kRegistryTypeBinary, Utf16Bytes(u"\\A\\", true)),
       "\\My Documents\\Channels\\"},
      {"sort keys as number", u"sortOrder", Dword(3), "16385,0,0"},
      {"password as text", u"proxyPassword", Text(u"secret"), ""},
      {"password of 7 bytes", u"proxyPassword",
       Raw(platform::kRegistryTypeBinary, {1, 2, 3, 4, 5, 6, 7}), ""},
      {"password of no bytes", u"proxyPassword", Raw(platform::kRegistryTypeBinary, {}), ""},
  };
  // Same procedure as the range cases, one value in the key at a time.
  RunLoadCases(cases);
}

// A valid legacy expire stands in for whichever of expireUnread and expireRead has no valid value
// of its own. An invalid expire leaves both at 15i.
TEST_F(SettingsTest, LegacyExpireSeedsBothRetentionsUnlessTheirOwnValuesAreValid) {
  struct Row {
    const char* label;
    // Each of the three texts is written only when it is non-null.
    const char16_t* expire;  // nullptr: absent
    const char16_t* expireUnread;
    const char16_t* expireRead;
    std::string unread;
    std::string read;
  };
  // For "invalid own read keeps expire": 40d is over 31 days, so expireRead is rejected and
  // expire's 30d applies. For "invalid expire": 99d is rejected, so both keep 15i.
  const Row rows[] = {
      {"expire alone", u"30d", nullptr, nullptr, "30d", "30d"},
      {"nothing stored", nullptr, nullptr, nullptr, "15i", "15i"},
      {"own unread wins", u"30d", u"5i", nullptr, "5i", "30d"},
      {"invalid own read keeps expire", u"30d", nullptr, u"40d", "30d", "30d"},
      {"invalid expire", u"99d", nullptr, nullptr, "15i", "15i"},
      {"own values without expire", nullptr, u"100i", u"7d", "100i", "7d"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Absent at first.
    (void)platform::RegistryDeleteKey(RegistryRoot::kCurrentUser, u"Software\\nubrel");
    RegistryKey key = CreateSettingsKey();
    if (row.expire) Put(key, u"expire", Text(row.expire));
    if (row.expireUnread) Put(key, u"expireUnread", Text(row.expireUnread));
    if (row.expireRead) Put(key, u"expireRead", Text(row.expireRead));
    // Only the two retentions are checked. The other values load as defaults.
    LoadSettings();
    EXPECT_EQ(Str(ExpireUnread()), row.unread);
    EXPECT_EQ(Str(ExpireRead()), row.read);
  }
}

// With no proxyEnabled stored, the proxy counts as enabled exactly when a non-empty address is
// stored. A stored flag wins, even a 0 beside an address.
TEST_F(SettingsTest, ProxyEnabledDefaultsToWhetherAnAddressIsStored) {
  struct Row {
    const char* label;
    const char16_t* address;  // nullptr: absent
    // A flag of -1 means no proxyEnabled value is written. Any other flag is written as a number.
    int enabled;              // -1: absent
    bool expected;
  };
  const Row rows[] = {
      {"address, no flag", u"proxy:8080", -1, true},
      {"address, flag 0", u"proxy:8080", 0, false},
      {"empty address, no flag", u"", -1, false},
      {"no address, flag 1", nullptr, 1, true},
      {"nothing", nullptr, -1, false},
  };
  // Each row runs on a freshly deleted and recreated key.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Absent at first.
    (void)platform::RegistryDeleteKey(RegistryRoot::kCurrentUser, u"Software\\nubrel");
    RegistryKey key = CreateSettingsKey();
    if (row.address) Put(key, u"proxyAddress", Text(row.address));
    // The cast makes 0 and 1 into the 4-byte numbers that Dword writes.
    if (row.enabled >= 0) Put(key, u"proxyEnabled", Dword(static_cast<uint32_t>(row.enabled)));
    LoadSettings();
    EXPECT_EQ(ProxyEnabled(), row.expected);
  }
}

// ---- Proxy password ----

TEST_F(SettingsTest, ProxyPasswordIsStoredEncipheredInWholeBlocksAndReadBack) {
  // The stored size is the UTF-16 bytes plus the 2-byte zero, rounded up to 8. "abcd" gives 8 + 2
  // = 10, stored as 16. "12345678" gives 18, stored as 24. The empty password gives 2, still
  // stored as 8.
  struct Row {
    std::u16string password;
    size_t bytes;
  };
  const Row rows[] = {
      {u"", 8},         {u"abc", 8},       {u"abcd", 16},
      {u"1234567", 16}, {u"12345678", 24}, {u"p\u00E4ss w\u20ACrd", 24},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Str(row.password));
    ASSERT_TRUE(SetProxyPassword(row.password, false));
    // The argument is written as itemsUnRead (see the save test). It has no effect on the
    // password.
    ASSERT_TRUE(SaveSettings(0));
    const std::vector<uint8_t> stored = StoredBinary(u"proxyPassword");
    EXPECT_EQ(stored.size(), row.bytes);
    // Not the plain UTF-16 with its zeros: the bytes are enciphered.
    std::vector<uint8_t> plain = Utf16Bytes(row.password, false);
    plain.resize(row.bytes, 0);
    EXPECT_NE(stored, plain);
    // Resetting first makes the password that is read back come from the registry and not from the
    // record.
    ResetSettings();
    LoadSettings();
    EXPECT_EQ(ProxyPassword(), row.password);
  }
}

// A password written under the program's key must stay readable by every later version. These
// are "secret" as the program writes it (12 bytes of UTF-16LE and 4 zero bytes, enciphered; the
// bytes were checked against a separate TEA computation), so any change of key, block layout or
// byte order breaks them.
const std::vector<uint8_t> kPinnedSecret = {0xB7, 0x60, 0x8D, 0x11, 0xE2, 0x67, 0xF0, 0xE1,
                                            0xC1, 0xE3, 0x15, 0x85, 0x62, 0x76, 0x52, 0xA3};

// Checks both directions: the pinned bytes load as "secret", and saving "secret" writes exactly
// those bytes back. The second check also shows that enciphering the same text twice gives the
// same bytes.
TEST_F(SettingsTest, ProxyPasswordKeyIsPinned) {
  Put(CreateSettingsKey(), u"proxyPassword", Raw(platform::kRegistryTypeBinary, kPinnedSecret));
  LoadSettings();
  EXPECT_EQ(ProxyPassword(), u"secret");

  // Clears the password just loaded, so the saved bytes come from the setter alone.
  ResetSettings();
  ASSERT_TRUE(SetProxyPassword(u"secret", false));
  ASSERT_TRUE(SaveSettings(0));
  EXPECT_EQ(StoredBinary(u"proxyPassword"), kPinnedSecret);
}

// ---- Setters ----

TEST_F(SettingsTest, SettersCheckOnlyOrStoreValidValues) {
  // Each row is run twice, once only checking and once storing.
  struct Row {
    const char* label;
    // The bool passed in is checkOnly.
    std::function<bool(bool)> set;  // the setter with its value, given checkOnly
    bool valid;
    // The Snapshot name used to read the value before and after the calls.
    std::string name;        // which value the setter changes
    // For the "path without backslash is kept" row, the setter reports invalid yet stores the
    // path. Every other invalid row leaves its default.
    std::string afterStore;  // the value once the setter ran with checkOnly false
  };
  // kSettingTextChars units is one more than the longest text a load accepts, so the setter must
  // refuse it.
  const std::u16string tooLong(kSettingTextChars, u'x');
  // "font size in points": 7 is accepted and read back as 70, while 59 and -5 are refused.
  // Intervals start at 15. Hours must fit in 24 bits. Optimiser names are matched without regard
  // to case.
  const Row rows[] = {
      {"font size in points", [](bool c) { return SetTitleFontSize(7, c); }, true, "titleFontSize",
       "70"},
      {"font size 59", [](bool c) { return SetTitleFontSize(59, c); }, false, "titleFontSize",
       "90"},
      {"font size -5", [](bool c) { return SetTitleFontSize(-5, c); }, false, "titleFontSize",
       "90"},
      {"interval 15", [](bool c) { return SetCheckNewInterval(15, c); }, true, "checkNewInterval",
       "15"},
      {"interval 14", [](bool c) { return SetCheckNewInterval(14, c); }, false, "checkNewInterval",
       "60"},
      {"hours 24 bits", [](bool c) { return SetUpdateHours(0xFFFFFF, c); }, true, "updateHours",
       "0xFFFFFF"},
      {"hours bit 31", [](bool c) { return SetUpdateHours(0x80000000u, c); }, false, "updateHours",
       "0xFFFFFF"},
      {"path without backslash is kept", [](bool c) { return SetStoragePath(u"\\Data", c); }, false,
       "storagePath", "\\Data"},
      {"path with backslash", [](bool c) { return SetEnclosureStoragePath(u"\\Data\\", c); }, true,
       "enclosureStoragePath", "\\Data\\"},
      {"optimiser mixed case", [](bool c) { return SetHtmlOptimizer(u"GOOGLE mobile", c); }, true,
       "htmlOptimizer", "GOOGLE mobile"},
      {"optimiser unknown", [](bool c) { return SetHtmlOptimizer(u"Google", c); }, false,
       "htmlOptimizer", "None"},
      {"empty face", [](bool c) { return SetSummaryFontFace(u"", c); }, false, "summaryFontFace",
       "Tahoma"},
      {"text over 260", [tooLong](bool c) { return SetProxyAddress(tooLong, c); }, false,
       "proxyAddress", ""},
      {"text with a zero", [](bool c) { return SetUserAgent(std::u16string(u"a\0b", 3), c); },
       false, "userAgent", "Nubrel"},
      {"sort keys valid",
       [](bool c) {
         // All three keys are present, so the order is accepted.
         return SetSortOrder({16391, 1, 0}, c);
       },
       true, "sortOrder", "16391,1,0"},
      {"sort tertiary without secondary",
       [](bool c) {
         // A third key without a second key is refused.
         return SetSortOrder({1, 0, 2}, c);
       },
       false, "sortOrder", "16385,0,0"},
      {"sort key with other flag",
       [](bool c) {
         // A key with 0x8001 is refused.
         return SetSortOrder({0x8001, 0, 0}, c);
       },
       false, "sortOrder", "16385,0,0"},
  };
  // Every row starts from the defaults and checks the check-only call before the storing one.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Resetting before each row makes "before" the default, whatever earlier rows stored.
    ResetSettings();
    const std::string before = Current(row.name);
    // A check-only call must give the same verdict as a storing call and must leave the value
    // unchanged.
    EXPECT_EQ(row.set(true), row.valid);
    EXPECT_EQ(Current(row.name), before) << "check-only stored something";
    // Stores when valid, and for the path row also when invalid.
    EXPECT_EQ(row.set(false), row.valid);
    EXPECT_EQ(Current(row.name), row.afterStore);
  }
}

// ParseRetention reads the leading number as the count and a trailing "i" as counting items. "7",
// with no suffix, is 7 not in items, and "" is 0 not in items.
TEST_F(SettingsTest, RetentionAndOptimiserTextsAreReadAsChoices) {
  struct Row {
    std::u16string text;
    int32_t count;
    bool inItems;
  };
  // "2d" is read the same as "7": a count with inItems false.
  const Row rows[] = {{u"15i", 15, true}, {u"2d", 2, false}, {u"7", 7, false}, {u"", 0, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(Str(row.text));
    const Retention retention = ParseRetention(row.text);
    EXPECT_EQ(retention.count, row.count);
    EXPECT_EQ(retention.inItems, row.inItems);
  }
  // Each choice is spelled in a different case, so the match to a kind must ignore case.
  const std::pair<std::u16string, HtmlOptimizerKind> choices[] = {
      {u"none", HtmlOptimizerKind::kNone},
      {u"Google Mobile", HtmlOptimizerKind::kGoogleMobile},
      {u"SKWEEZER", HtmlOptimizerKind::kSkweezer},
  };
  for (const auto& [text, kind] : choices) {
    SCOPED_TRACE(Str(text));
    // Stores the text. HtmlOptimizerChoice then reads the kind from it.
    ASSERT_TRUE(SetHtmlOptimizer(text, false));
    EXPECT_EQ(HtmlOptimizerChoice(), kind);
  }
}

// A stored zero is replaced by the argument of the first RetrievalFolder call. Later calls return
// that value, and the next save writes it.
TEST_F(SettingsTest, RetrievalFolderZeroBecomesTheRootOnceRead) {
  Put(CreateSettingsKey(), u"retrievalFolder", Dword(0));
  LoadSettings();
  // The stored zero is replaced here by 0x1234ABCD.
  EXPECT_EQ(RetrievalFolder(0x1234ABCD), 0x1234ABCDu);
  // The folder is no longer zero, so the 0x99 offered now is ignored.
  EXPECT_EQ(RetrievalFolder(0x99), 0x1234ABCDu) << "a chosen folder is not replaced";
  // The replaced folder is in the record, so the save writes it instead of the zero that was
  // loaded.
  ASSERT_TRUE(SaveSettings(0));
  uint32_t stored = 0;
  ASSERT_EQ(platform::RegistryReadDword(CreateSettingsKey(), u"retrievalFolder", stored), 0u);
  EXPECT_EQ(stored, 0x1234ABCDu);
}

// ---- Saving ----

TEST_F(SettingsTest, SaveWritesEveryValueInTheTableOrder) {
  // A non-empty address and a non-default sort order make those saved bytes worth checking.
  ASSERT_TRUE(SetProxyAddress(u"proxy:3128", false));
  ASSERT_TRUE(SetSortOrder({3, 16386, 0}, false));
  // 42 should come back as itemsUnRead.
  ASSERT_TRUE(SaveSettings(42));

  // Short names keep the long expected table readable.
  constexpr uint32_t kD = platform::kRegistryTypeDword;
  constexpr uint32_t kT = platform::kRegistryTypeText;
  constexpr uint32_t kB = platform::kRegistryTypeBinary;
  // pathSpec and itemsUnRead are written first and have no getter. The rest follow the same order
  // as Snapshot and kDefaults. Every value is written, defaults included.
  const std::vector<std::pair<std::string, uint32_t>> expected = {
      {"pathSpec", kT},
      {"itemsUnRead", kD},
      {"markReadInterval", kD},
      {"expandReadInterval", kD},
      {"linesToAdvance", kD},
      {"checkNewInterval", kD},
      {"storagePath", kT},
      {"expireUnread", kT},
      {"expireRead", kT},
      {"enclosureStoragePath", kT},
      {"enclosureExpire", kT},
      {"htmlExpire", kT},
      {"showTotalCount", kD},
      {"hideZeroUnreadCount", kD},
      {"cacheItemImage", kD},
      {"showFilter", kD},
      {"channelFilter", kD},
      {"showCollapsedTime", kD},
      {"showRelativeDates", kD},
      {"markAllReadOnLeave", kD},
      {"channelUpToRoot", kD},
      {"autoUpdateType", kD},
      {"cacheOptions", kD},
      {"updateHours", kD},
      {"retrievalFolder", kD},
      {"selectFirstItem", kD},
      {"truncateItemTitle", kD},
      {"webBrowser", kT},
      {"itemBackgroundColor", kD},
      {"selectedItemBackgroundColor", kD},
      {"backgroundColor", kD},
      {"selectedItemHighlightColor", kD},
      {"itemHighlightColor", kD},
      {"titleFontFace", kT},
      {"titleFontSize", kD},
      {"titleFontColor", kD},
      {"inactiveTitleFontColor", kD},
      {"timestampFontFace", kT},
      {"timestampFontSize", kD},
      {"timestampFontColor", kD},
      {"inactiveTimestampFontColor", kD},
      {"summaryFontFace", kT},
      {"summaryFontSize", kD},
      {"summaryFontColor", kD},
      {"hyperlinkFontColor", kD},
      {"headerBackgroundColor", kD},
      {"selectedHeaderBackgroundColor", kD},
      {"selectedHeaderHighlightColor", kD},
      {"headerHighlightColor", kD},
      {"headerFontColor", kD},
      {"inactiveHeaderFontColor", kD},
      {"channelMenuFontFace", kT},
      {"channelMenuFontSize", kD},
      {"clearType", kD},
      {"userAgent", kT},
      {"htmlOptimizer", kT},
      {"importOpmlURL", kT},
      {"autoGeneratePlaylists", kD},
      {"playlistFormat", kD},
      {"internalHTMLView", kD},
      {"proxyEnabled", kD},
      {"proxyAddress", kT},
      {"proxyUser", kT},
      {"proxyPassword", kB},
      {"bloglinesAddress", kT},
      {"newsGatorAddress", kT},
      {"sortOrder", kT},
      {"htmlFitToScreen", kD},
      {"htmlShowImages", kD},
      {"htmlClearType", kD},
      {"htmlTextSize", kD},
      {"notifyNewItems", kD},
  };
  // Read back in enumeration order, which this test expects to be the order the save wrote them.
  const std::vector<Value> values = StoredValues();
  std::vector<std::pair<std::string, uint32_t>> saved;
  for (const Value& value : values) saved.emplace_back(value.name, value.type);
  EXPECT_EQ(saved, expected);

  // A missing value yields no bytes, so the comparisons below report it.
  auto data = [&](const std::string& name) {
    for (const Value& value : values) {
      if (value.name == name) return value.data;
    }
    return std::vector<uint8_t>();
  };
  // pathSpec holds the program's own path as text with its zero.
  EXPECT_EQ(data("pathSpec"), Utf16Bytes(platform::OwnProgramPath(), true));
  // The number passed to SaveSettings, as a 4-byte little-endian number.
  EXPECT_EQ(data("itemsUnRead"), Dword(42).bytes);
  EXPECT_EQ(data("hideZeroUnreadCount"), Dword(1).bytes);
  EXPECT_EQ(data("showTotalCount"), Dword(0).bytes);
  EXPECT_EQ(data("checkNewInterval"), Dword(60).bytes);
  EXPECT_EQ(data("proxyAddress"), Utf16Bytes(u"proxy:3128", true));
  // An unset user is still written, as a text holding only its zero.
  EXPECT_EQ(data("proxyUser"), Utf16Bytes(u"", true)) << "an absent user is an empty text";
  EXPECT_EQ(data("sortOrder"), Utf16Bytes(u"3,16386,0", true));
}

// Every setter runs once, in order, while the array is built. Each value is chosen to differ from
// its default and to be accepted.
TEST_F(SettingsTest, SavedValuesLoadBackUnchanged) {
  const std::pair<const char*, bool> sets[] = {
      {"markReadInterval", SetMarkReadInterval(-1, false)},
      {"expandReadInterval", SetExpandReadInterval(5, false)},
      {"linesToAdvance", SetLinesToAdvance(20, false)},
      {"checkNewInterval", SetCheckNewInterval(1440, false)},
      {"storagePath", SetStoragePath(u"\\StorageCard\\Feeds\\", false)},
      {"expireUnread", SetExpireUnread(u"30d", false)},
      {"expireRead", SetExpireRead(u"999i", false)},
      {"enclosureStoragePath", SetEnclosureStoragePath(u"\\StorageCard\\Podcasts\\", false)},
      {"enclosureExpire", SetEnclosureExpire(u"7d", false)},
      {"htmlExpire", SetHtmlExpire(u"31d", false)},
      {"showTotalCount", SetShowTotalCount(true, false)},
      {"hideZeroUnreadCount", SetHideZeroUnreadCount(false, false)},
      {"cacheItemImage", SetCacheItemImage(false, false)},
      {"showFilter", SetShowFilter(4, false)},
      {"channelFilter", SetChannelFilter(0x80000001u, false)},
      {"showCollapsedTime", SetShowCollapsedTime(false, false)},
      {"showRelativeDates", SetShowRelativeDates(false, false)},
      {"markAllReadOnLeave", SetMarkAllReadOnLeave(true, false)},
      {"channelUpToRoot", SetChannelUpToRoot(true, false)},
      {"autoUpdateType", SetAutoUpdateType(3, false)},
      {"cacheOptions", SetCacheOptions(1, false)},
      {"updateHours", SetUpdateHours(0x00F0F0, false)},
      {"retrievalFolder", SetRetrievalFolder(0xDEADBEEF, false)},
      {"selectFirstItem", SetSelectFirstItem(false, false)},
      {"truncateItemTitle", SetTruncateItemTitle(false, false)},
      {"webBrowser", SetWebBrowser(u"\\Windows\\opera.exe", false)},
      {"itemBackgroundColor", SetItemBackgroundColor(0x000011, false)},
      {"selectedItemBackgroundColor", SetSelectedItemBackgroundColor(0x000022, false)},
      {"backgroundColor", SetBackgroundColor(0x000033, false)},
      {"selectedItemHighlightColor", SetSelectedItemHighlightColor(0x000044, false)},
      {"itemHighlightColor", SetItemHighlightColor(0x000055, false)},
      {"titleFontFace", SetTitleFontFace(u"Courier", false)},
      {"titleFontSize", SetTitleFontSize(7, false)},
      {"titleFontColor", SetTitleFontColor(0x000066, false)},
      {"inactiveTitleFontColor", SetInactiveTitleFontColor(0x000077, false)},
      {"timestampFontFace", SetTimestampFontFace(u"Verdana", false)},
      {"timestampFontSize", SetTimestampFontSize(160, false)},
      {"timestampFontColor", SetTimestampFontColor(0x000088, false)},
      {"inactiveTimestampFontColor", SetInactiveTimestampFontColor(0x000099, false)},
      {"summaryFontFace", SetSummaryFontFace(u"Arial", false)},
      {"summaryFontSize", SetSummaryFontSize(60, false)},
      {"summaryFontColor", SetSummaryFontColor(0x0000AA, false)},
      {"hyperlinkFontColor", SetHyperlinkFontColor(0x0000BB, false)},
      {"headerBackgroundColor", SetHeaderBackgroundColor(0x0000CC, false)},
      {"selectedHeaderBackgroundColor", SetSelectedHeaderBackgroundColor(0x0000DD, false)},
      {"selectedHeaderHighlightColor", SetSelectedHeaderHighlightColor(0x0000EE, false)},
      {"headerHighlightColor", SetHeaderHighlightColor(0x001100, false)},
      {"headerFontColor", SetHeaderFontColor(0x002200, false)},
      {"inactiveHeaderFontColor", SetInactiveHeaderFontColor(0x003300, false)},
      {"channelMenuFontFace", SetChannelMenuFontFace(u"Georgia", false)},
      {"channelMenuFontSize", SetChannelMenuFontSize(100, false)},
      {"clearType", SetClearType(true, false)},
      {"userAgent", SetUserAgent(u"Nubrel/2.0 (Linux)", false)},
      {"htmlOptimizer", SetHtmlOptimizer(u"google mobile", false)},
      {"importOpmlURL", SetImportOpmlURL(u"http://example.org/list.opml", false)},
      {"autoGeneratePlaylists", SetAutoGeneratePlaylists(true, false)},
      {"playlistFormat", SetPlaylistFormat(1, false)},
      {"internalHTMLView", SetInternalHTMLView(false, false)},
      {"proxyEnabled", SetProxyEnabled(true, false)},
      {"proxyAddress", SetProxyAddress(u"proxy.example:8080", false)},
      {"proxyUser", SetProxyUser(u"ann", false)},
      {"proxyPassword", SetProxyPassword(u"p\u00E4ss w\u20ACrd", false)},
      {"bloglinesAddress", SetBloglinesAddress(u"http://bl.example", false)},
      {"newsGatorAddress", SetNewsGatorAddress(u"https://ng.example/api", false)},
      {"sortOrder", SetSortOrder({16387, 2, 16391}, false)},
      {"htmlFitToScreen", SetHtmlFitToScreen(false, false)},
      {"htmlShowImages", SetHtmlShowImages(false, false)},
      {"htmlClearType", SetHtmlClearType(true, false)},
      {"htmlTextSize", SetHtmlTextSize(4, false)},
      {"notifyNewItems", SetNotifyNewItems(false, false)},
  };
  // A refused value would make the round trip below compare defaults.
  for (const auto& [name, accepted] : sets) EXPECT_TRUE(accepted) << name;

  // The snapshot taken after the setters ran, compared against the reloaded values at the end.
  const auto chosen = Snapshot();
  // Every value differs from its default, so a value that is not saved or not loaded shows.
  ASSERT_EQ(chosen.size(), kDefaults.size());
  // Compared by index, which relies on Snapshot and kDefaults being in the same order.
  for (size_t i = 0; i < chosen.size(); ++i) {
    EXPECT_NE(chosen[i].second, kDefaults[i].second) << chosen[i].first;
  }
  // Resetting and then loading makes every value that is compared come from the registry.
  ASSERT_TRUE(SaveSettings(7));
  ResetSettings();
  LoadSettings();
  EXPECT_EQ(Snapshot(), chosen);
}

// ---- Threads ----

TEST_F(SettingsTest, WorkersReadWholeTextsWhileTheInterfaceReplacesThem) {
  // Two texts of different lengths, so a read that mixed the two would match neither.
  const std::u16string a(200, u'a');
  const std::u16string b(250, u'b');
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!stop.load()) {
      const std::u16string seen = UserAgent();
      // Anything other than a, b or the default "Nubrel" counts as torn. "Nubrel" is accepted
      // because the reader can start before the first set.
      if (seen != a && seen != b && seen != u"Nubrel") torn.fetch_add(1);
    }
  });
  // The test thread plays the interface and replaces the text 20000 times, alternating a and b.
  // The setters' results are not checked.
  for (int i = 0; i < 20000; ++i) SetUserAgent(i % 2 ? a : b, false);
  stop.store(true);
  reader.join();
  // Stopped and joined before this check, so every read the worker made has been counted.
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace nubrel
