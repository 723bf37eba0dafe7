// The work of the web page, enclosure and image tasks: fetching into the channel's folders with
// the offline code's naming and rewriting, the item's enclosure state kept up to date, and a
// little politeness towards the hosts pages and pictures come from.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nubrel {

struct RetrievalTask;

// kTaskWebPage: the class 2 file of the label (its extension replaced by the task's, if any);
// a conditional task whose file exists only renews the file's times. A page with a depth of 0 or
// more is rewritten (page_rewriter.h), one with a negative depth stored as fetched. Posts the
// page-stored message for a task with an item key. Returns the transfer's code.
[[nodiscard]] int32_t RunWebPageTask(RetrievalTask& task);

// kTaskEnclosure (class 1, the parameter a size limit in MB) and kTaskImage (class 0). The file
// is written under a temporary name beside the final one and renamed into place only when whole,
// so a failed or interrupted download never leaves a partial file under the final name. The
// item's state follows (R on success, E with the reason on failure, including a file that
// cannot be created) with the enclosure-changed message. Returns the transfer's code, or the
// file system's error.
[[nodiscard]] int32_t RunDownloadTask(RetrievalTask& task);

// How many requests the page and image tasks have open to one host at most; further ones wait.
inline constexpr int kRequestsPerHost = 2;
// Pictures have no size limit of their own; this one keeps a hostile one from filling the card.
inline constexpr int32_t kImageSizeLimitMB = 32;

// The host part of an address ("http://a.b:8080/x" -> "a.b:8080", lower case); empty for none.
std::u16string RequestHostOf(std::u16string_view url);

// Fills in whichever of runWebPage, runDownload and pruneWebCache of the retrieval work is not
// set yet (a test or the reader may have put its own there). Called by InitRetrieval.
void InstallOfflineWork();

}  // namespace nubrel
