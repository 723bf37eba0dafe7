// nbtool parse-feed: parses a feed file as the reader parses a retrieved feed and prints the list
// and every item as one JSON document: the parser's status text and whether the feed had to be
// repaired, the channel's fields, each item's fields, its flags as the parser left them (read
// state 2 = not yet resolved), dates in ISO form and the enclosure. The parser itself is
// feeds/feed_parser.h; nothing here interprets the feed.
#include <cstdint>
#include <string>
#include <vector>

#include "feeds/dates.h"
#include "feeds/encodings.h"
#include "core/string_table.h"
#include "feeds/feed_parser.h"
#include "platform/utf.h"
#include "shared/text.h"
#include "tools/nbtool.h"
#include "tools/nbtool_feed_input.h"

namespace {

constexpr const char* kCommand = "parse-feed";

// A FileTime of 0 means no date and is written as null rather than formatted.
void Date(nbtool::JsonWriter& json, const char* key, platform::FileTime time) {
  json.Key(key);
  if (time == 0) {
    json.Null();
  } else {
    json.String(nubrel::formatIsoDate(time));
  }
}

// Any kind not listed here is named "RSS". The numeric kind is printed beside the name, so those
// cases can still be told apart.
const char* KindName(nubrel::FeedKind kind) {
  switch (kind) {
    case nubrel::kFeedRss091: return "RSS 0.91";
    case nubrel::kFeedRss092: return "RSS 0.92";
    case nubrel::kFeedRdf: return "RDF";
    case nubrel::kFeedRss20: return "RSS 2.0";
    case nubrel::kFeedAtom: return "Atom";
    default: return "RSS";
  }
}

void PrintEnclosure(nbtool::JsonWriter& json, const nubrel::Enclosure* enclosure) {
  json.Key("enclosure");
  if (!enclosure) {
    json.Null();
    return;
  }
  json.BeginObject();
  json.Key("url").StringOrNull(enclosure->url);
  json.Key("length").Number(enclosure->length);
  json.Key("type").StringOrNull(enclosure->type);
  // The enclosure state is written as a signed number through a cast to int32_t.
  json.Key("state").Number(static_cast<int32_t>(enclosure->state));
  json.Key("stateText").StringOrNull(enclosure->stateText);
  json.EndObject();
}

void PrintItem(nbtool::JsonWriter& json, const nubrel::FeedItem& item) {
  json.BeginObject();
  json.Key("sequence").Number(item.sequence);
  json.Key("flags").Unsigned(item.flags);
  // readState is the masked bits left unshifted, whereas serviceRead below is shifted down by
  // kServiceReadShift.
  json.Key("readState").Unsigned(item.flags & nubrel::kReadStateMask);
  // The masked value converts to bool, so any set bit gives true.
  json.Key("new").Bool(item.flags & nubrel::kItemNewBit);
  json.Key("locked").Bool(item.flags & nubrel::kItemLockedBit);
  json.Key("serviceRead").Unsigned((item.flags & nubrel::kServiceReadMask) >> nubrel::kServiceReadShift);
  json.Key("title").StringOrNull(item.title);
  json.Key("link").StringOrNull(item.link);
  json.Key("description").StringOrNull(item.description);
  json.Key("content").StringOrNull(item.content);
  json.Key("subject").StringOrNull(item.subject);
  json.Key("guid").StringOrNull(item.guid);
  json.Key("author").StringOrNull(item.author);
  json.Key("department").StringOrNull(item.department);
  json.Key("commentCount").StringOrNull(item.commentCount);
  json.Key("diggCount").StringOrNull(item.diggCount);
  json.Key("duration").StringOrNull(item.duration);
  json.Key("userImage").StringOrNull(item.userImage);
  json.Key("postId").StringOrNull(item.postId);
  Date(json, "date", item.date);
  Date(json, "modified", item.modified);
  PrintEnclosure(json, item.enclosure);
  json.EndObject();
}

void PrintList(const nubrel::ItemList& list, const std::u16string& status) {
  // Pretty output, so one indented document rather than a single line.
  nbtool::JsonWriter json(stdout, true);
  json.BeginObject();
  json.Key("status").String(status);
  // Set from the status text: true when it ends with the string table's repaired text, which the
  // parser is expected to append to its status.
  json.Key("repaired").Bool(
      status.ends_with(nubrel::LoadStringText(nubrel::kStringFeedRepaired)));
  json.Key("kind").Number(static_cast<int32_t>(list.kind));
  json.Key("kindName").String(KindName(list.kind));
  json.Key("title").StringOrNull(list.title);
  json.Key("link").StringOrNull(list.link);
  json.Key("description").StringOrNull(list.description);
  json.Key("language").StringOrNull(list.language);
  json.Key("copyright").StringOrNull(list.copyright);
  json.Key("managingEditor").StringOrNull(list.managingEditor);
  json.Key("webMaster").StringOrNull(list.webMaster);
  json.Key("imageUrl").StringOrNull(list.imageUrl);
  Date(json, "date", list.date);
  json.Key("updatePeriod").StringOrNull(list.updatePeriod);
  json.Key("updateFrequency").StringOrNull(list.updateFrequency);
  json.Key("skipDays").Unsigned(list.skipDays);
  json.Key("skipHours").Unsigned(list.skipHours);
  json.Key("totalCount").Number(list.totalCount);
  json.Key("unreadCount").Number(list.unreadCount);
  json.Key("lockedCount").Number(list.lockedCount);
  json.Key("newCount").Number(list.newCount);
  json.Key("items").BeginArray();
  // Items are printed in the order of the `next` chain, starting at `first`. An empty feed prints
  // "items": [].
  for (const nubrel::FeedItem* item = list.first; item; item = item->next) PrintItem(json, *item);
  json.EndArray();
  json.EndObject();
  json.EndLine();
}

int RunParseFeed(const std::vector<std::string>& args) {
  std::unique_ptr<nubrel::ItemList> list;
  std::u16string status;
  // A non-negative result is an exit code already reported. Only -1 reaches PrintList with a
  // parsed list.
  if (int exitCode = nbtool::ParseFeedArguments(kCommand, args, list, &status); exitCode >= 0) {
    return exitCode;
  }
  PrintList(*list, status);
  return 0;
}

}  // namespace

// Registers the command when the program starts, through the static the macro declares.
NBTOOL_COMMAND(kCommand, "FILE [--codepage N]",
               "Parse a feed file and print the channel and its items as JSON.", RunParseFeed);
