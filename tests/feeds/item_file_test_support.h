// Shared by the tests of the item file (here) and of a channel loading its own item file
// (tests/subscriptions/channel_item_file_test.cpp): the fixture feeds of tests/feeds/data, and the
// field-by-field comparison of a reloaded list with the list that was written.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "feeds/feed_parser.h"
#include "feeds/item_list.h"
#include "platform/utf.h"

namespace nubrel::testing {

// The bytes of a feed in tests/feeds/data (from any test folder beside tests/feeds).
inline std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(NUBREL_TEST_DIR) + "/../feeds/data/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string U8(const OptionalText& text) {
  return text ? platform::ToUtf8(*text) : "<null>";
}

inline uint32_t ServiceRead(const FeedItem& item) {
  return (item.flags & kServiceReadMask) >> kServiceReadShift;
}

// Compares a reloaded list with the list that was written, field by field, as the reload table
// promises: what the dialect stores comes back, what it does not store comes back absent.
inline void ExpectReloaded(const ItemList& written, const ItemList& reloaded) {
  const bool atom = written.kind == kFeedAtom;
  EXPECT_EQ(reloaded.kind, written.kind == kFeedRssUnknown ? kFeedRss092 : written.kind);
  EXPECT_FALSE(reloaded.dirty);
  EXPECT_EQ(U8(reloaded.title), U8(written.title));
  EXPECT_EQ(U8(reloaded.link), U8(written.link));
  EXPECT_EQ(U8(reloaded.description), U8(written.description));
  EXPECT_EQ(U8(reloaded.language), U8(written.language));
  EXPECT_EQ(U8(reloaded.copyright), U8(written.copyright));
  EXPECT_EQ(U8(reloaded.managingEditor), U8(written.managingEditor));
  EXPECT_EQ(U8(reloaded.webMaster), U8(written.webMaster));
  EXPECT_EQ(U8(reloaded.imageUrl), U8(written.imageUrl));
  EXPECT_EQ(U8(reloaded.updatePeriod), U8(written.updatePeriod));
  EXPECT_EQ(U8(reloaded.updateFrequency), U8(written.updateFrequency));
  EXPECT_EQ(reloaded.date, written.date);
  EXPECT_EQ(reloaded.skipDays, written.skipDays);
  EXPECT_EQ(reloaded.skipHours, written.skipHours);
  ASSERT_EQ(reloaded.totalCount, written.totalCount);
  const FeedItem* w = written.first;
  const FeedItem* r = reloaded.first;
  for (int i = 0; w && r; ++i, w = w->next, r = r->next) {
    SCOPED_TRACE("item " + std::to_string(i));
    // Atom stores every field but the reading service's post id (an RSS service's).
    EXPECT_EQ(U8(r->title), U8(w->title));
    EXPECT_EQ(U8(r->link), U8(w->link));
    EXPECT_EQ(U8(r->content), U8(w->content));
    EXPECT_EQ(U8(r->subject), U8(w->subject));
    EXPECT_EQ(U8(r->guid), U8(w->guid));
    EXPECT_EQ(U8(r->description), U8(w->description));
    EXPECT_EQ(U8(r->author), U8(w->author));
    EXPECT_EQ(U8(r->postId), atom ? "<null>" : U8(w->postId));
    EXPECT_EQ(U8(r->userImage), U8(w->userImage));
    EXPECT_EQ(U8(r->department), U8(w->department));
    EXPECT_EQ(U8(r->diggCount), U8(w->diggCount));
    EXPECT_EQ(U8(r->duration), U8(w->duration));
    EXPECT_EQ(U8(r->commentCount), U8(w->commentCount));
    EXPECT_EQ(r->date, w->date);
    EXPECT_EQ(r->modified, atom ? w->modified : 0);
    EXPECT_EQ(r->flags & kReadStateMask,
              (w->flags & kReadStateMask) == kReadStateRead ? kReadStateRead : kReadStateUnread);
    EXPECT_EQ(r->flags & kItemLockedBit, w->flags & kItemLockedBit);
    if (atom) {
      EXPECT_EQ(r->flags & kItemNewBit, w->flags & kItemNewBit);
      EXPECT_EQ(ServiceRead(*r), 2u);
    } else {
      const bool readAtService = ServiceRead(*w) == 1;
      EXPECT_EQ(ServiceRead(*r), readAtService ? 1u : 0u);
      EXPECT_EQ((r->flags & kItemNewBit) != 0, !readAtService);
    }
    const bool enclosure = w->enclosure && w->enclosure->url;
    ASSERT_EQ(r->enclosure != nullptr, enclosure);
    if (enclosure) {
      EXPECT_EQ(U8(r->enclosure->url), U8(w->enclosure->url));
      EXPECT_EQ(r->enclosure->length, w->enclosure->length);
      EXPECT_EQ(U8(r->enclosure->type), U8(w->enclosure->type));
      EXPECT_EQ(r->enclosure->state, w->enclosure->state);
      EXPECT_EQ(U8(r->enclosure->stateText), U8(w->enclosure->stateText));
    }
  }
}

// A parsed fixture whose states are resolved as a refresh resolves them.
inline std::unique_ptr<ItemList> ParsedFixture(const std::string& name) {
  std::u16string error;
  auto list = parseFeed(nullptr, Fixture(name), 65001, true, &error);
  EXPECT_NE(list, nullptr) << name << ": " << platform::ToUtf8(error);
  if (list) finalizeStates(list.get(), false);
  return list;
}

}  // namespace nubrel::testing
