// The subscription list file "myChannels.opml": the reader that turns any OPML document (the
// list, a state file, an import) into a channel tree, the writer with its exact bytes, save and
// export with their error report, and setting aside a list that cannot be read. Passwords inside
// the list are password_scramble.h; the per-channel state files are channel_state_file.h; the
// tree itself is channel_tree.h. Reading and writing run on the interface thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/device_errors.h"
#include "shared/buffered_file_writer.h"
#include "subscriptions/channel_node.h"

namespace nubrel {

// The code page every file of ours is written in, and the default for reading them.
inline constexpr int32_t kOutlineUtf8 = 65001;

// ---- Reading ----

// Builds a tree from an OPML document. The bytes end at their first zero byte. The document's
// own declared encoding wins over defaultCodePage. With markClean, every node (and the root's
// keywords) is clean afterwards. Returns the root (made at "head" or "body"), or null: when the
// document does not parse, *errorText (optional) receives "Unable to parse OPML : <reason>
// (Line: L  Col: C)"; a document that parses but has neither head nor body gives null with no text.
// Text after the end of the opml element, or after another document element, is ignored.
// A document Expat refuses is read once more through the repair pass of feeds/xml_repair.h (a
// bare "&" becomes "&amp;", HTML entities are known, bytes the charset refuses are windows-1252,
// a list cut short ends after its last whole outline, ...); when that reading gives a root it is
// the result, and *repaired (optional) tells whether the document had to be mended. Otherwise
// the error text is the first reading's, word for word. Linear in the document's size.
ChannelNode* ParseOutlineDocument(std::string_view bytes, int32_t defaultCodePage, bool markClean,
                                  std::u16string* errorText = nullptr, bool* repaired = nullptr);

// Reads a whole file (device path; existing files only, no sharing) and parses it. Null when the
// file cannot be opened or read (no text then) or does not parse (text as above).
ChannelNode* ReadOutlineFile(std::u16string_view path, int32_t defaultCodePage, bool markClean,
                             std::u16string* errorText = nullptr, bool* repaired = nullptr);

// What LoadSubscriptionList found.
enum class ListLoadResult {
  kRead,        // the list was read
  kMissing,     // no file (or no folder): the empty root stands in
  kUnreadable,  // the file could not be opened or read (held by another program, access denied,
                // I/O error): left where it is, and guarded (kErrorListNotRead)
  kUnparsed,    // the file was read but did not parse: the empty root stands in
};

struct ListLoadOutcome {
  ListLoadResult result = ListLoadResult::kMissing;
  platform::DeviceError error = 0;  // kMissing, kUnreadable: the open's or read's error (32 when
                                    // another program holds the file); kRead when repaired: 0 or
                                    // why no copy could be kept
  std::u16string errorText;         // kUnparsed: the parse error (empty when no head or body)
  bool setAside = false;            // kUnparsed: the file now is "<name>.bad"; kRead when
                                    // repaired: a copy of the file as it was is "<name>.bad"
  // kRead: the file had to be mended to be read (ParseOutlineDocument's repaired). A copy of the
  // file as it was is kept as "<name>.bad" and the root is dirty, so the next save writes the
  // list well-formed; when no copy could be kept (error: why), the tree is guarded instead.
  bool repaired = false;
  // The empty root stands in for a file that is still there unread (kUnreadable, or kUnparsed
  // when setting it aside failed), or the repaired tree could not keep a copy of the file:
  // saving it over that file is refused, so the reader should tell the user that changes will
  // not be saved.
  bool guarded = false;
};

// What a save answers instead of writing an empty stand-in root over a list file that is there
// but was never read (ListLoadOutcome::guarded): "The file exists."
inline constexpr platform::DeviceError kErrorListNotRead = platform::kErrorFileExists;

// The channel storage folder + "myChannels.opml".
std::u16string SubscriptionListPath();

// Reads the list at `path` (empty: SubscriptionListPath()), then every node's state file. When
// nothing can be read, an empty root titled "My Channels" is returned instead: dirty when there
// was no file; for a file that exists but does not parse, dirty once the file is set aside
// (SetAsideUnreadableList); for a file that exists but cannot be read, or that could not be set
// aside, clean and guarded, so that nothing the user's subscriptions are in is ever replaced by
// it. A list that had to be repaired is read, its file copied to "<name>.bad" and the root made
// dirty; clean and guarded when the copy cannot be made. Null only without memory.
ChannelNode* LoadSubscriptionList(std::u16string_view path, bool markClean,
                                  ListLoadOutcome* outcome = nullptr);

// Renames the file to the same name + ".bad", replacing an older one. Returns 0 or the error
// (a read-only mount refuses with 5; the file then stays where it is).
platform::DeviceError SetAsideUnreadableList(std::u16string_view path);

// ---- Writing ----

// Writes the tree as the subscription list document. Unless exporting, a tree in which no node
// and not the keywords are dirty is not written (0), and on success the root and its keywords
// are clean; the nodes are cleaned as they are written. The file is written through the
// BufferedFileWriter, so a failure leaves the previous file whole, and it leaves the root dirty
// so that the next save writes again. A root without dateCreated gets the current UTC time.
// A guarded root (standing in for a list that was not read) is not saved over an existing file:
// kErrorListNotRead, the file untouched. With a batch the file joins it; the root counts as
// written and is marked dirty again should the batch's commit fail for the file.
// Returns 0 or the first error (258 when a node's lock could not be had).
platform::DeviceError WriteSubscriptionList(std::u16string_view path, ChannelNode* root,
                                            bool exporting, FileWriteBatch* batch = nullptr);

// Writes the outline elements of the node, its later siblings and everything below them.
// Unless exporting, each node is marked clean as it is written. Returns 0 or the first error.
platform::DeviceError WriteOutlines(BufferedFileWriter& file, ChannelNode* node, bool exporting);

// The bytes an export of the tree would write (what `nbtool read-opml --write` stores).
std::string FormatSubscriptionList(ChannelNode* root);

// Saves (empty path: SubscriptionListPath(), only when something changed) or exports (a path:
// always). A failure is reported through the save error reporter with "Unable to save OPML file
// : %s" and the system's text for the error. After an export the list-replaced flag is set.
// Returns the writer's result; the report is already made, so callers need not act on it.
// With a batch, a failure of the batch's commit for the list is reported when it happens.
platform::DeviceError SaveSubscriptionList(ChannelNode* root, std::u16string_view path = {},
                                           FileWriteBatch* batch = nullptr);

// ---- Save error report and the list-replaced flag ----

// The interface installs a reporter that shows the message in a box (stop icon, caption
// "Nubrel", no owner). Without one the message is only kept (LastSaveErrorText).
using SaveErrorReporter = std::function<void(const std::u16string& message)>;

// Process-wide. The reporter and the last message are set on the interface thread; the flag is
// read and cleared by the main window's answer to other programs' query.
struct SubscriptionListState {
  std::mutex lock;                       // guards reporter and lastSaveError
  SaveErrorReporter reporter;            // the interface's error box; empty until it sets one
  std::u16string lastSaveError;          // the last save failure's message; empty when none yet
  std::atomic<bool> listReplaced{false};  // set by exports and reloads; read-and-cleared by 1125
};

// Installs the reporter (empty: none); returns the previous one.
SaveErrorReporter SetSaveErrorReporter(SaveErrorReporter reporter);
std::u16string LastSaveErrorText();
void SetListReplaced();
// Reads and clears the flag.
bool TakeListReplaced();
// Tests: no reporter, no message, flag clear.
void ResetSubscriptionListState();

}  // namespace nubrel
