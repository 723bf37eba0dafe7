// Shared by the item tests here and above (tests/offline/): item builders, an independent
// recount of a list's counters (invariants 1 and 2 of feeds/item_list.h) and the CRC that keys
// items. A device with a channel for lists to belong to is tests/offline/channel_fixture.h's.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "feeds/item_list.h"
#include "platform/device_time.h"
#include "platform/utf.h"

namespace nubrel::testing {

// The CRC-32 register run bit by bit over UTF-16LE bytes (no table), standard start and final
// complement: an independent statement of the checksum item keys and file names use.
inline uint32_t BitwiseCrcOfText(std::u16string_view text) {
  uint32_t reg = 0xFFFFFFFFu;
  for (char16_t unit : text) {
    for (uint8_t byte : {static_cast<uint8_t>(unit & 0xFF), static_cast<uint8_t>(unit >> 8)}) {
      reg ^= byte;
      for (int bit = 0; bit < 8; ++bit) reg = (reg >> 1) ^ (0xEDB88320u & (0u - (reg & 1u)));
    }
  }
  return ~reg;
}

// A UTC file time from calendar fields.
inline platform::FileTime At(int year, int month, int day, int hour = 0, int minute = 0) {
  platform::SystemTime st;
  st.year = static_cast<uint16_t>(year);
  st.month = static_cast<uint16_t>(month);
  st.day = static_cast<uint16_t>(day);
  st.hour = static_cast<uint16_t>(hour);
  st.minute = static_cast<uint16_t>(minute);
  platform::FileTime t = 0;
  EXPECT_EQ(platform::SystemTimeToFileTime(st, t), 0);
  return t;
}

inline constexpr platform::FileTime kHour = 36000000000ULL;
inline constexpr platform::FileTime kDay = 24 * kHour;

// An item as tests need it: a title (also its identity), a date and flags.
inline std::unique_ptr<FeedItem> Item(std::u16string_view title, platform::FileTime date,
                                      uint32_t flags = kReadStateUnread) {
  auto item = std::make_unique<FeedItem>();
  item->title = std::u16string(title);
  item->date = date;
  item->flags = flags;
  return item;
}

inline std::string Utf8(const OptionalText& text) {
  return text ? platform::ToUtf8(*text) : std::string("(null)");
}

// Titles in list order, "a,b,c".
inline std::string Titles(const ItemList& list) {
  std::string out;
  for (const FeedItem* item = list.first; item; item = item->next) {
    if (!out.empty()) out += ",";
    out += Utf8(item->title);
  }
  return out;
}

// Reads a channel's cached unread and new counts; false when it keeps none. The channel tree is
// above feeds, so the fixture that gives lists a channel supplies the reading (ChannelTest).
using ChannelCountsReader =
    std::function<bool(ChannelNode* channel, int32_t& unread, int32_t& fresh)>;
inline ChannelCountsReader& ChannelCountsForTests() {
  static ChannelCountsReader reader;
  return reader;
}

// The four counters against a recount, every item's back link, and (unless another list of the
// same channel spoke last, as a parsed list before its merge) the channel's cached counts.
inline ::testing::AssertionResult CountsAreTrue(const ItemList& list, bool channelFollows = true) {
  int32_t total = 0, unread = 0, locked = 0, fresh = 0;
  for (const FeedItem* item = list.first; item; item = item->next) {
    if (item->list != &list) {
      return ::testing::AssertionFailure() << "item " << Utf8(item->title) << " has a wrong list";
    }
    if (++total > 100000) return ::testing::AssertionFailure() << "the chain does not end";
    if ((item->flags & kReadStateMask) != kReadStateRead) ++unread;
    if (item->flags & kItemLockedBit) ++locked;
    if (item->flags & kItemNewBit) ++fresh;
  }
  if (total != list.totalCount || unread != list.unreadCount || locked != list.lockedCount ||
      fresh != list.newCount) {
    return ::testing::AssertionFailure()
           << "counted total/unread/locked/new " << total << "/" << unread << "/" << locked << "/"
           << fresh << ", the list says " << list.totalCount << "/" << list.unreadCount << "/"
           << list.lockedCount << "/" << list.newCount;
  }
  int32_t shownUnread = 0, shownNew = 0;
  const ChannelCountsReader& reader = ChannelCountsForTests();
  if (channelFollows && list.channel && reader && reader(list.channel, shownUnread, shownNew) &&
      (shownUnread != unread || shownNew != fresh)) {
    return ::testing::AssertionFailure()
           << "the channel shows unread/new " << shownUnread << "/" << shownNew
           << ", the list has " << unread << "/" << fresh;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace nubrel::testing
