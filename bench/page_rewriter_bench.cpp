// How fast a fetched page is stored: RewritePageText (the scanner pass plus writing every tag
// and text again as UTF-8, resolving every link and naming the stored files) next to ScanHtml
// alone with handlers that only count, on the same generated 2 MB news page. Reported as bytes
// per second; the goal is a rewrite at least half as fast as the bare scan.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "core/settings.h"
#include "offline/html_scanner.h"
#include "offline/page_rewriter.h"
#include "subscriptions/channel_tree.h"

namespace {

// One story: links (relative and absolute), pictures, a style sheet link, entities, a script.
constexpr std::string_view kStory =
    "<div class=\"story\" id=\"s\">\n"
    "  <h2><a href=\"/news/2024/05/story.html?ref=front&amp;id=42\" "
    "title='Read the whole story'>Markets rally as caf&eacute; owners &amp; bakers cheer</a></h2>\n"
    "  <p class=byline>By <b>A. Writer</b> &mdash; <i>May 5, 2024</i></p>\n"
    "  <img src=\"img/teaser.jpg\" width=\"120\" height=\"80\" alt=\"\" />\n"
    "  <p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
    "incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud "
    "exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat.<br/>Duis aute irure "
    "dolor in reprehenderit in voluptate velit esse cillum dolore eu fugiat nulla pariatur.</p>\n"
    "  <table><tr><td>Open</td><td>1,024.5</td></tr><tr><td>Close</td><td>1,031.2</td></tr>"
    "</table>\n"
    "  <script type='text/javascript'>track('story', 42); if (a < b) { show('more'); }</script>\n"
    "  <ul><li><a href=http://other.example/a>Related one</a></li>"
    "<li><a href=/b>Related two</a></li></ul>\n"
    "</div>\n";

std::string MakePage(size_t size) {
  std::string page =
      "<!DOCTYPE html>\n<html><head><title>Front page</title>"
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"/>"
      "<link rel=\"stylesheet\" href=\"/css/site.css\"/></head><body>\n";
  while (page.size() < size) page += kStory;
  page += "</body></html>\n";
  return page;
}

const std::string& Page() {
  static const std::string page = MakePage(2 * 1024 * 1024);
  return page;
}

void BM_ScanHtmlAlone(benchmark::State& state) {
  uint64_t tags = 0;
  nubrel::HtmlScanner settings;
  settings.context = &tags;
  settings.startTag = [](void* context, std::u16string_view, std::span<const nubrel::HtmlAttribute>,
                         bool, uint32_t&) { ++*static_cast<uint64_t*>(context); };
  settings.endTag = [](void* context, std::u16string_view) { ++*static_cast<uint64_t*>(context); };
  settings.text = [](void* context, std::u16string_view text) {
    *static_cast<uint64_t*>(context) += text.size() > 0;
  };
  for (auto _ : state) {
    benchmark::DoNotOptimize(nubrel::ScanHtml(settings, Page()));
  }
  benchmark::DoNotOptimize(tags);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Page().size()));
}

void BM_RewritePage(benchmark::State& state) {
  nubrel::ResetSettings();
  nubrel::ChannelNode* root = nubrel::CreateRootNode();
  nubrel::ChannelNode* channel = nubrel::AppendChildNode(root);
  nubrel::SetNodeText(channel, nubrel::kNodeTitle, u"Bench");
  nubrel::SetNodeText(channel, nubrel::kNodeXmlUrl, u"http://site.example/rss.xml");
  nubrel::EnsureFileBase(channel);
  nubrel::PageRewrite page;
  page.channel = channel;
  page.depth = 1;  // pictures, the style sheet and every link named as stored files
  page.baseUrl = u"http://site.example/front/index.html";
  page.queueLinked = false;
  size_t out = 0;
  for (auto _ : state) {
    out += nubrel::RewritePageText(page, Page()).size();
  }
  benchmark::DoNotOptimize(out);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Page().size()));
  nubrel::FreeTree(root);
}

BENCHMARK(BM_ScanHtmlAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RewritePage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
