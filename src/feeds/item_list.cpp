// Item and list lifetimes, field accessors, identity, the flag setters with their counters, the
// enclosure accessors, the list's structure (insert, unlink, delete, mark all, walks, copies) and
// the hooks through which items reach their channel and their files. Resolving states and
// merging are item_merge.cpp; expiry item_expiry.cpp; sorting, views, channel texts and the
// update period item_views.cpp.
//
// Map: Hooks / Lifetimes / Shared helpers / Accessors / Identity / Flags / Enclosures / Structure
#include "feeds/item_list.h"

#include <new>

#include "core/date_text.h"
#include "feeds/item_list_internal.h"
#include "shared/crc32.h"

namespace nubrel {

// ---- Hooks ----

namespace {

// Both hook sets sit in one object so that the setters and the readers below go through the same
// instance; each field is replaced as a whole by its setter.
struct Hooks {
  ItemChannelHooks channel;  // written before workers run (see item_list.h); read after
  ItemFileHooks files;       // the same
};

// A function-local static, built on the first call from any of the functions below, so a hook can
// be set or read before any other static of the program has run.
Hooks& GlobalHooks() {
  static Hooks hooks;
  return hooks;
}

}  // namespace

void SetItemChannelHooks(ItemChannelHooks hooks) { GlobalHooks().channel = std::move(hooks); }
// Resetting gives empty hooks: every caller below tests a hook before calling it, so counts and
// file deletions then reach nobody.
void ResetItemChannelHooks() { GlobalHooks().channel = ItemChannelHooks{}; }
const ItemChannelHooks& CurrentItemChannelHooks() { return GlobalHooks().channel; }

void SetItemFileHooks(ItemFileHooks hooks) { GlobalHooks().files = std::move(hooks); }
void ResetItemFileHooks() { GlobalHooks().files = ItemFileHooks{}; }
const ItemFileHooks& CurrentItemFileHooks() { return GlobalHooks().files; }

// ---- Lifetimes ----

FeedItem::~FeedItem() { delete enclosure; }

// The next pointer is saved before each delete because the freed item can no longer be read; each
// item's own destructor frees its enclosure.
ItemList::~ItemList() {
  FeedItem* item = first;
  first = nullptr;
  while (item) {
    FeedItem* next = item->next;
    delete item;
    item = next;
  }
}

// ---- Shared helpers ----

namespace item_detail {

// An item that belongs to no list (list is null) changes nothing.
void markDirty(FeedItem* item) {
  if (item && item->list) item->list->dirty = true;
}

// Only the unread and new counts reach the channel; total and locked counts stay inside the list.
void updateChannelCounts(ItemList* list) {
  if (!list || !list->channel) return;
  const ItemChannelHooks& hooks = CurrentItemChannelHooks();
  if (hooks.countsChanged) hooks.countsChanged(list->channel, list->unreadCount, list->newCount);
}

// The channel is passed apart from the item because callers run this before detaching, while the
// item can still find it; after detachAt the item's list is null.
void deleteFilesOf(FeedItem* item, ChannelNode* channel) {
  const ItemFileHooks& hooks = CurrentItemFileHooks();
  if (hooks.deleteFiles) hooks.deleteFiles(item, channel);
}

// countItem and uncountItem read the flags as they are now, so any flag change made while the item
// is in a list must adjust the counters itself, as the setters below do, or the counts drift.
void countItem(ItemList* list, const FeedItem* item) {
  ++list->totalCount;
  if (countsUnread(item)) ++list->unreadCount;
  if (hasLockedBit(item)) ++list->lockedCount;
  if (hasNewBit(item)) ++list->newCount;
}

void uncountItem(ItemList* list, const FeedItem* item) {
  --list->totalCount;
  if (countsUnread(item)) --list->unreadCount;
  if (hasLockedBit(item)) --list->lockedCount;
  if (hasNewBit(item)) --list->newCount;
}

// `link` is the pointer that holds the item (list->first or the previous item's next) and
// `previous` is the item before it, or null at the head. Neither dirty nor the channel counts are
// touched here; unlinkItem and expire see to that.
FeedItem* detachAt(ItemList* list, FeedItem** link, FeedItem* previous) {
  FeedItem* item = *link;
  *link = item->next;
  // Removing the tail makes the previous item the tail; the date floor is left as it was, which
  // still lies at or below every remaining date because the chain runs newest first.
  if (list->lastItemHint == item) list->lastItemHint = previous;
  if (!list->first) list->lastItemHint = nullptr;
  uncountItem(list, item);
  item->next = nullptr;
  // Clearing the list pointer keeps the setters from changing this list's counters through an item
  // it no longer holds.
  item->list = nullptr;
  return item;
}

// Positions count from 0 in chain order: a chain of three gets 0, 1, 2.
void renumber(ItemList* list) {
  int32_t position = 0;
  for (FeedItem* item = list->first; item; item = item->next) item->sequence = position++;
}

}  // namespace item_detail

using namespace item_detail;

namespace {

// The pointer aims into the field itself and stays valid only until that field is assigned again.
const std::u16string* textOf(const OptionalText& text) { return text ? &*text : nullptr; }

OptionalText copyText(const OptionalText& text) {
  if (!text) return std::nullopt;
  try {
    return *text;
  } catch (const std::bad_alloc&) {
    return std::nullopt;  // a copy that cannot be made leaves the field absent
  }
}

}  // namespace

// ---- Accessors ----

const std::u16string* title(const FeedItem* item) { return item ? textOf(item->title) : nullptr; }
const std::u16string* subject(const FeedItem* item) {
  return item ? textOf(item->subject) : nullptr;
}
const std::u16string* description(const FeedItem* item) {
  return item ? textOf(item->description) : nullptr;
}
const std::u16string* content(const FeedItem* item) {
  return item ? textOf(item->content) : nullptr;
}
const std::u16string* guid(const FeedItem* item) { return item ? textOf(item->guid) : nullptr; }
const std::u16string* author(const FeedItem* item) {
  return item ? textOf(item->author) : nullptr;
}
const std::u16string* department(const FeedItem* item) {
  return item ? textOf(item->department) : nullptr;
}
const std::u16string* commentCount(const FeedItem* item) {
  return item ? textOf(item->commentCount) : nullptr;
}
const std::u16string* diggCount(const FeedItem* item) {
  return item ? textOf(item->diggCount) : nullptr;
}
const std::u16string* duration(const FeedItem* item) {
  return item ? textOf(item->duration) : nullptr;
}
const std::u16string* userImage(const FeedItem* item) {
  return item ? textOf(item->userImage) : nullptr;
}
const std::u16string* postId(const FeedItem* item) {
  return item ? textOf(item->postId) : nullptr;
}

// A present content wins even when it is an empty text; the description is used only when content
// is absent.
const std::u16string* contentOrDescription(const FeedItem* item) {
  if (!item) return nullptr;
  return item->content ? &*item->content : textOf(item->description);
}

const std::u16string* linkOrGuid(const FeedItem* item) {
  if (!item) return nullptr;
  return item->link ? &*item->link : textOf(item->guid);
}

// An item dated 0 shows its list's date instead.
std::u16string itemDateText(const FeedItem* item, bool relative) {
  if (!item) return {};
  platform::FileTime when = item->date;
  if (when == 0 && item->list) when = item->list->date;
  return DateText(when, relative, /*withSeconds=*/false);
}

ChannelNode* channelOf(const FeedItem* item) {
  return item && item->list ? item->list->channel : nullptr;
}

// ---- Identity ----

uint32_t itemKey(const FeedItem* item) {
  // The guid's CRC, else the title's, else 0. Different texts can share a key, so findByKey
  // returns the first item in chain order that carries it.
  if (!item) return 0;
  if (item->guid) return Crc32OfText(*item->guid, kCrc32StandardStart);
  if (item->title) return Crc32OfText(*item->title, kCrc32StandardStart);
  return 0;
}

FeedItem* findByKey(ItemList* list, uint32_t key) {
  if (!list) return nullptr;
  for (FeedItem* item = list->first; item; item = item->next) {
    if (itemKey(item) == key) return item;
  }
  return nullptr;
}

namespace {

// The link and title rules: both present and different, or present on one side only, tells
// the items apart.
bool textsTellApart(const OptionalText& a, const OptionalText& b) {
  if (a.has_value() != b.has_value()) return true;
  return a && *a != *b;
}

}  // namespace

// Guids on both sides decide alone. Otherwise a link or title present on one side only, or
// different on both, tells the items apart. Example: an item stored with guid "a" and date 100
// against an incoming one with the same link and title, no guid and date 200 is a different item;
// with incoming date 0 it is the same.
bool sameItem(const FeedItem* existing, const FeedItem* incoming) {
  if (!existing || !incoming) return false;
  if (existing->guid && incoming->guid) return *existing->guid == *incoming->guid;
  if (textsTellApart(existing->link, incoming->link)) return false;
  if (textsTellApart(existing->title, incoming->title)) return false;
  if (existing->guid.has_value() != incoming->guid.has_value()) {
    // A feed that added guids later: the dates decide, when both are known.
    return existing->date == 0 || incoming->date == 0 || existing->date == incoming->date;
  }
  return true;
}

// ---- Flags ----

bool isRead(const FeedItem* item) { return item && readState(item) == kReadStateRead; }

// Returns whether the item was read before. Any state other than read counts as unread for the
// counter: undetermined to read lowers unreadCount by one, undetermined to unread changes only the
// flags, dirty and the channel.
bool setRead(FeedItem* item, bool read) {
  if (!item) return false;
  const uint32_t oldState = readState(item);
  const uint32_t newState = read ? kReadStateRead : kReadStateUnread;
  item->flags = (item->flags & ~kReadStateMask) | newState;
  if (oldState != newState && item->list) {
    ItemList* list = item->list;
    const bool wasUnread = oldState != kReadStateRead;
    if (wasUnread != !read) list->unreadCount += read ? -1 : 1;
    list->dirty = true;
    updateChannelCounts(list);
  }
  return oldState == kReadStateRead;
}

bool isNew(const FeedItem* item) { return item && hasNewBit(item); }

// The bit is flipped only when it differs from the wanted value, so a repeated call leaves counts
// and dirty alone; returns the previous value.
bool setNew(FeedItem* item, bool isNewItem) {
  if (!item) return false;
  const bool previous = hasNewBit(item);
  if (previous == isNewItem) return previous;
  item->flags ^= kItemNewBit;
  if (ItemList* list = item->list) {
    list->newCount += isNewItem ? 1 : -1;
    list->dirty = true;
    updateChannelCounts(list);
  }
  return previous;
}

bool isLocked(const FeedItem* item) { return item && hasLockedBit(item); }

// The channel is not told, as it hears only unread and new counts.
bool setLocked(FeedItem* item, bool locked) {
  if (!item) return false;
  const bool previous = hasLockedBit(item);
  if (previous == locked) return previous;
  item->flags ^= kItemLockedBit;
  if (ItemList* list = item->list) {
    list->lockedCount += locked ? 1 : -1;
    list->dirty = true;
  }
  return previous;
}

bool serviceRead(const FeedItem* item) { return item && serviceReadValue(item) == 1; }

// The field is written every time, so a stored value other than 0 or 1, which reads as not read,
// becomes 0 on a false call; dirty only when the read answer changes.
bool setServiceRead(FeedItem* item, bool read) {
  if (!item) return false;
  const bool previous = serviceReadValue(item) == 1;
  item->flags = (item->flags & ~kServiceReadMask) | ((read ? 1u : 0u) << kServiceReadShift);
  if (previous != read) markDirty(item);
  return previous;
}

// ---- Enclosures ----

bool hasEnclosure(const FeedItem* item) {
  return item && item->enclosure && item->enclosure->url.has_value();
}

EnclosureState getEnclosureState(const FeedItem* item) {
  return item && item->enclosure ? item->enclosure->state : kEnclosureNotRetrieved;
}

// A state outside the enum's range from not retrieved to error is ignored and the current one
// returned; an item without an enclosure reports not retrieved and keeps none.
EnclosureState setEnclosureState(FeedItem* item, EnclosureState state) {
  if (!item || !item->enclosure) return kEnclosureNotRetrieved;
  const EnclosureState previous = item->enclosure->state;
  if (state < kEnclosureNotRetrieved || state > kEnclosureError) return previous;
  if (previous != state) {
    item->enclosure->state = state;
    markDirty(item);
  }
  return previous;
}

// Marks the list dirty even when the text is unchanged; a text that cannot be allocated leaves the
// field empty.
void setEnclosureStateText(FeedItem* item, std::optional<std::u16string_view> text) {
  if (!item || !item->enclosure) return;
  try {
    item->enclosure->stateText = text ? OptionalText(std::u16string(*text)) : std::nullopt;
  } catch (const std::bad_alloc&) {
    item->enclosure->stateText.reset();
  }
  markDirty(item);
}

// "audio/mpeg" gives "audio"; a type without a slash comes back whole, since find returns npos.
OptionalText enclosureMajorType(const FeedItem* item) {
  if (!item || !item->enclosure || !item->enclosure->type) return std::nullopt;
  const std::u16string& type = *item->enclosure->type;
  return type.substr(0, type.find(u'/'));
}

int32_t enclosureLength(const FeedItem* item) {
  return item && item->enclosure ? item->enclosure->length : -1;
}

// False when no hook is set.
bool enclosureRetrieved(const FeedItem* item) {
  const ItemFileHooks& hooks = CurrentItemFileHooks();
  return hooks.enclosureStored && hooks.enclosureStored(item);
}

bool webContentCached(const FeedItem* item) {
  const ItemFileHooks& hooks = CurrentItemFileHooks();
  return hooks.webContentStored && hooks.webContentStored(item);
}

// ---- Structure ----

std::unique_ptr<ItemList> newList(ChannelNode* channel, FeedKind kind) {
  // Null on allocation failure rather than an exception.
  std::unique_ptr<ItemList> list(new (std::nothrow) ItemList);
  if (!list) return nullptr;
  list->channel = channel;
  list->kind = kind;
  return list;
}

// Keeps the chain sorted newest first, each item placed after every item of equal or newer date,
// so equal dates keep their arrival order. Example: dates 30, 20, 10 with floor 10; inserting 5
// takes the tail shortcut, inserting 20 walks past 30 and 20 and lands before 10.
FeedItem* insertItem(ItemList* list, std::unique_ptr<FeedItem> owned) {
  if (!list || !owned) return nullptr;
  // The caller's owner is released so the item is not freed; it stays where it was and null is
  // returned.
  if (owned->list) {
    // Still in some list, which owns it: freeing it here would free it twice.
    (void)owned.release();
    return nullptr;
  }
  FeedItem* item = owned.release();
  FeedItem* last = list->lastItemHint;
  // The hint is trusted only while it still belongs to this list and is the tail.
  const bool hintUsable = last && last->list == list && !last->next;
  if (!list->first) {
    list->first = item;
    list->lastItemHint = item;
    list->dateFloorHint = item->date;
  } else if (hintUsable && item->date <= list->dateFloorHint) {
    // Not newer than any item: the walk below would end at the tail.
    last->next = item;
    list->lastItemHint = item;
    list->dateFloorHint = item->date;
  } else {
    FeedItem** link = &list->first;
    platform::FileTime lowest = item->date;
    while (*link && item->date <= (*link)->date) {
      if ((*link)->date < lowest) lowest = (*link)->date;
      link = &(*link)->next;
    }
    item->next = *link;
    *link = item;
    if (!item->next) {
      // The whole chain was seen: both hints can be trusted from here on.
      list->lastItemHint = item;
      list->dateFloorHint = lowest;
    } else if (hintUsable && item->date < list->dateFloorHint) {
      list->dateFloorHint = item->date;
    }
  }
  item->list = list;
  countItem(list, item);
  list->dirty = true;
  updateChannelCounts(list);
  return item;
}

// A linear search from the head; an item its list does not actually hold gives null and is left
// untouched. The caller owns the result.
std::unique_ptr<FeedItem> unlinkItem(FeedItem* item) {
  if (!item || !item->list) return nullptr;
  ItemList* list = item->list;
  FeedItem** link = &list->first;
  FeedItem* previous = nullptr;
  while (*link && *link != item) {
    previous = *link;
    link = &(*link)->next;
  }
  if (!*link) return nullptr;
  std::unique_ptr<FeedItem> owned(detachAt(list, link, previous));
  list->dirty = true;
  updateChannelCounts(list);
  return owned;
}

void deleteItem(FeedItem* item) {
  if (!item || !item->list) return;
  // Files go first, while the item still knows its channel.
  deleteFilesOf(item, channelOf(item));
  (void)unlinkItem(item);  // the returned owner, dropped at once, frees it
}

bool markAll(ItemList* list, bool read) {
  if (!list) return false;
  const uint32_t wanted = read ? kReadStateRead : kReadStateUnread;
  bool changed = false;
  for (FeedItem* item = list->first; item; item = item->next) {
    if (readState(item) != wanted) {
      item->flags = (item->flags & ~kReadStateMask) | wanted;
      changed = true;
    }
  }
  if (changed) {
    // Every item now has the wanted state, so unread is all items or none; new counts are
    // untouched.
    list->unreadCount = read ? 0 : list->totalCount;
    list->dirty = true;
    updateChannelCounts(list);
  }
  return changed;
}

// Counts from 1: n of 1 is the first item, n past the end gives null.
FeedItem* nthItem(ItemList* list, int32_t n) {
  if (!list || n < 1) return nullptr;
  FeedItem* item = list->first;
  while (item && --n > 0) item = item->next;
  return item;
}

// A visitor stops the walk by returning 0; the result is the last visitor's answer, or 1 for a
// null or empty list.
int forEachItem(ItemList* list, ItemVisitor visit, void* context) {
  int result = 1;
  if (!list || !visit) return result;
  for (FeedItem* item = list->first; item;) {
    FeedItem* next = item->next;  // the visitor may not remove items, but may read on
    result = visit(item, context);
    if (result == 0) break;
    item = next;
  }
  return result;
}

// The copy is in no list: list and next are not copied, so it can go to insertItem. A text that
// cannot be copied stays absent, and an enclosure that cannot be allocated leaves the copy without
// one.
std::unique_ptr<FeedItem> copyItem(const FeedItem* item) {
  if (!item) return nullptr;
  std::unique_ptr<FeedItem> copy(new (std::nothrow) FeedItem);
  if (!copy) return nullptr;
  copy->flags = item->flags;
  copy->title = copyText(item->title);
  copy->link = copyText(item->link);
  copy->description = copyText(item->description);
  copy->subject = copyText(item->subject);
  copy->content = copyText(item->content);
  copy->author = copyText(item->author);
  copy->department = copyText(item->department);
  copy->commentCount = copyText(item->commentCount);
  copy->diggCount = copyText(item->diggCount);
  copy->duration = copyText(item->duration);
  copy->userImage = copyText(item->userImage);
  copy->postId = copyText(item->postId);
  copy->date = item->date;
  copy->modified = item->modified;
  copy->guid = copyText(item->guid);
  copy->sequence = item->sequence;
  if (item->enclosure) {
    copy->enclosure = new (std::nothrow) Enclosure;
    if (copy->enclosure) {
      copy->enclosure->state = item->enclosure->state;
      copy->enclosure->stateText = copyText(item->enclosure->stateText);
      copy->enclosure->url = copyText(item->enclosure->url);
      copy->enclosure->length = item->enclosure->length;
      copy->enclosure->type = copyText(item->enclosure->type);
    }
  }
  return copy;
}

// Deleting frees every item through the list's destructor; a null list does nothing.
void freeList(ItemList* list) { delete list; }

}  // namespace nubrel
