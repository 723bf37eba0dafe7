// Storing a fetched page for reading off-line: the page goes through the HTML scanner once and
// comes out as UTF-8 with its pictures, style sheets, frames and (to the chosen depth) linked
// pages pointing at their stored copies, which are queued for download as they are met.
//
// The work of a web page task around this (the fetch, the conditional check) is the retrieval
// code's; it reaches the queue for the linked files through OfflineTaskHooks::queueWebPage.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "offline/html_scanner.h"
#include "platform/device_errors.h"

namespace nubrel {

struct ChannelNode;

// ---- The depth a page task carries ----
//
// A page task's parameter holds the link depth (negative: store the bytes as fetched) and, for
// a page fetched as a frame, how deeply it is nested in frames. Frames keep the depth of their
// page, so a chain of distinct frame addresses would otherwise never end; past kMaxFrameNesting
// a frame is left pointing at the web.
inline constexpr int32_t kMaxFrameNesting = 3;
inline constexpr int32_t kFrameLevelUnit = 256;  // depth in the low byte, frame level above

int32_t PageTaskParameter(int32_t depth, int32_t frameLevel);
int32_t PageDepthOf(int32_t parameter);       // negative stays negative
int32_t PageFrameLevelOf(int32_t parameter);  // 0 for a negative parameter

// A page links to at most this many files fetched with it; later links stay on the web, so one
// page cannot flood the queue (which holds 10000 tasks for every channel together).
inline constexpr int32_t kMaxFetchedLinksPerPage = 500;

// ---- One page ----

struct PageRewrite {
  ChannelNode* channel = nullptr;  // names the stored files and the queued tasks
  int32_t depth = 0;               // 0: pictures, style sheets and frames; each more: links too
  int32_t frameLevel = 0;          // frames around this page
  std::u16string baseUrl;          // the page's own address until a <base href> replaces it
  uint32_t codePage = kHtmlUtf8;   // the transfer's charset (65001 when none was announced)
  bool queueLinked = true;         // clear: rewrite only (benchmarks), queue nothing
};

// The new value of a link attribute (a href, img src, link href, frame/iframe src) of element
// `elementCode`: a fetched target is queued (conditional) and becomes "file://" and its stored
// path; anything else is resolved against the base and left on the web. `fetched` counts the
// targets queued by this page and bounds them.
std::u16string ResolvePageLink(std::u16string_view value, int elementCode,
                               std::span<const HtmlAttribute> attributes, const PageRewrite& page,
                               int32_t& fetched);

// The rewritten page, UTF-8, in memory.
std::string RewritePageText(const PageRewrite& page, std::string_view bytes);

// RewritePageText into `path` through the buffered writer (a temporary file renamed into place
// only when whole). Returns 0 or the writer's error; on error nothing is left at the path that
// was not there before.
[[nodiscard]]
platform::DeviceError RewritePage(const PageRewrite& page, std::string_view bytes,
                                  std::u16string_view path);

}  // namespace nubrel
