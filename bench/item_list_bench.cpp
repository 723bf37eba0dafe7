// The item list's two hot paths, with the real font metrics on the offscreen platform:
//  - building the rows of a 2,000-item channel (the view's filter, every row laid out collapsed,
//    the three-key sort) — goal under 30 ms;
//  - painting one 480x640 screen of those rows into an image — goal under 5 ms;
// and, beside them, one frame of flick scrolling (a 24-pixel strip uncovered and painted) and
// laying out an expanded row with a picture-rich body. Then the real view widget: rebuilding its
// rows for that channel (selection of the first row included), re-sorting them after the sort
// keys change, and rebuilding for a folder of 2,000 channels.
//
//   bench_item_list [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/settings.h"
#include "feeds/item_list.h"
#include "platform/device.h"
#include "platform/device_time.h"
#include "platform/utf.h"
#include "subscriptions/channel_tree.h"
#include "ui/drawn_icons.h"
#include "ui/font_classes.h"
#include "ui/item_list_view.h"
#include "ui/row_layout.h"
#include "ui/row_painter.h"

namespace {

using namespace nubrel;

constexpr int kItems = 2000;
constexpr QSize kScreen(480, 640);

// A device root and a channel of 2,000 items that live as long as the program.
struct BenchChannel {
  std::string base;
  ChannelNode* root = nullptr;
  ChannelNode* channel = nullptr;
  std::vector<FeedItem*> items;

  BenchChannel() {
    char pattern[] = "/tmp/nubrel-bench-XXXXXX";
    base = ::mkdtemp(pattern) ? pattern : "";
    platform::DeviceConfig config;
    config.root = base + "/root";
    config.programFolder = base + "/program";
    std::filesystem::create_directories(config.root);
    std::filesystem::create_directories(config.programFolder);
    platform::SetDeviceConfig(config);
    ResetSettings();
    root = CreateRootNode();
    channel = AppendChildNode(root);
    SetNodeText(channel, kNodeTitle, u"Bench channel");
    SetNodeText(channel, kNodeXmlUrl, u"http://example.com/feed.xml");
    EnsureFileBase(channel);
    auto list = newList(channel, kFeedRss20);
    static const char* kWords[] = {"market", "rally", "council", "votes", "on",       "new",
                                   "budget", "after", "storm",   "&amp;", "science", "team",
                                   "finds",  "water", "under",   "the",   "ice",     "moon"};
    const platform::FileTime now = platform::CurrentFileTime();
    for (int i = 0; i < kItems; ++i) {
      auto item = std::make_unique<FeedItem>();
      std::string title;
      const int words = 4 + (i * 7) % 14;  // 4 to 17 words: some titles need shortening
      for (int w = 0; w < words; ++w) {
        if (w) title += ' ';
        title += kWords[(i * 13 + w * 5) % 18];
      }
      item->title = platform::FromUtf8(title);
      item->link = platform::FromUtf8("http://example.com/story/" + std::to_string(i));
      item->description = u"<p>A <b>short</b> summary of the story.</p>";
      item->date = now - static_cast<platform::FileTime>(i) * 36000000000ULL / 4;
      item->flags = (i % 3 == 0 ? kReadStateUnread : kReadStateRead) |
                    (i % 5 == 0 ? kItemNewBit : 0) | (i % 17 == 0 ? kItemLockedBit : 0);
      if (i % 9 == 0) {
        item->enclosure = new Enclosure;
        item->enclosure->url = platform::FromUtf8("http://example.com/ep" + std::to_string(i) + ".mp3");
        item->enclosure->type = u"audio/mpeg";
      }
      insertItem(list.get(), std::move(item));
    }
    for (FeedItem* item = list->first; item; item = item->next) items.push_back(item);
    AttachItems(channel, std::move(list));
  }
  ~BenchChannel() {
    FreeTree(root);
    std::error_code ignored;
    if (!base.empty()) std::filesystem::remove_all(base, ignored);
  }
};

BenchChannel& Channel() {
  static BenchChannel channel;
  return channel;
}

// The view's pieces at scale 1 and 96 DPI: fonts, measurer, icons and the layout context.
struct View {
  FontClasses fonts{96};
  FontMetricsMeasurer measurer{fonts};
  testing::DrawnIcons icons{1};
  StoredPictures pictures;
  LayoutContext context;
  View() {
    context.scale = 1;
    context.logicalDpi = 96;
    context.measurer = &measurer;
    context.icons = &icons;
    context.pictures = &pictures;
  }
};

// Rows as the view builds them for a channel: the stored pages listed once, the items passing
// the view laid out collapsed, sorted by the sortOrder keys.
void BuildRows(View& view, std::vector<ListRow>& rows) {
  BenchChannel& bench = Channel();
  const uint32_t filter = ShowFilter();
  const SortKeys keys = SortOrder();
  view.context.webPageStored = StoredPagesOf(bench.channel);  // one folder listing per build
  rows.clear();
  rows.reserve(bench.items.size());
  for (FeedItem* item : bench.items) {
    if (!passesFilter(item, static_cast<int>(filter), nullptr)) continue;
    ListRow& row = rows.emplace_back();
    row.bounds = QRect(0, 0, kScreen.width(), 0);
    LayOutItemRow(row, item, false, false, view.context);
  }
  std::sort(rows.begin(), rows.end(), [&](const ListRow& a, const ListRow& b) {
    return compareItemsByKeys(a.item, b.item, keys, nullptr) < 0;
  });
}

void BM_BuildRowsOf2000ItemChannel(benchmark::State& state) {
  View view;
  std::vector<ListRow> rows;
  BuildRows(view, rows);  // fonts made, first-use costs paid, as in a running view
  for (auto _ : state) {
    BuildRows(view, rows);
    benchmark::DoNotOptimize(rows.data());
  }
  state.counters["rows"] = static_cast<double>(rows.size());
}
BENCHMARK(BM_BuildRowsOf2000ItemChannel)->Unit(benchmark::kMillisecond);

int TotalHeight(const std::vector<ListRow>& rows, size_t count) {
  int height = 0;
  for (size_t i = 0; i < count && i < rows.size(); ++i) height += rows[i].bounds.height();
  return height;
}

void BM_PaintOneScreen(benchmark::State& state) {
  View view;
  std::vector<ListRow> rows;
  BuildRows(view, rows);
  RowPainter painter(view.fonts, &view.icons, 1);
  QImage image(kScreen, QImage::Format_ARGB32_Premultiplied);
  const QRect client(QPoint(0, 0), kScreen);
  const int scrollY = TotalHeight(rows, rows.size() / 2);  // the middle of the list
  for (auto _ : state) {
    QPainter qp(&image);
    painter.PaintRows(qp, rows, 1000, client, QRegion(client), scrollY, 0);
    qp.end();
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_PaintOneScreen)->Unit(benchmark::kMillisecond);

void BM_PaintFlickFrame(benchmark::State& state) {
  View view;
  std::vector<ListRow> rows;
  BuildRows(view, rows);
  RowPainter painter(view.fonts, &view.icons, 1);
  QImage image(kScreen, QImage::Format_ARGB32_Premultiplied);
  const QRect client(QPoint(0, 0), kScreen);
  constexpr int kStep = 24;  // pixels per frame of a brisk flick
  int scrollY = TotalHeight(rows, 100);
  for (auto _ : state) {
    // The window contents move; only the strip uncovered at the bottom is painted.
    scrollY += kStep;
    std::memmove(image.bits(), image.constScanLine(kStep),
                 static_cast<size_t>(image.bytesPerLine()) * (kScreen.height() - kStep));
    QPainter qp(&image);
    painter.PaintRows(qp, rows, -1, client,
                      QRegion(0, kScreen.height() - kStep, kScreen.width(), kStep), scrollY, 0);
    qp.end();
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_PaintFlickFrame)->Unit(benchmark::kMicrosecond);

void BM_LayOutExpandedRichRow(benchmark::State& state) {
  View view;
  FeedItem item;
  item.title = u"A faster item list: rows laid out once, painted from display lists";
  item.date = platform::CurrentFileTime();
  std::u16string body;
  for (int i = 0; i < 20; ++i) {
    body += u"<p>The <b>new layout engine</b> lays each row out once and replays it, so "
            u"scrolling stays <i>smooth</i> even on a phone. Read the "
            u"<a href=\"http://example.com/notes\">full release notes</a>.</p>"
            u"<img src=\"badge.png\" width=\"48\" height=\"48\">Pictures float beside the "
            u"text.<ul><li>Bold and <i>italic</i></li><li>Lists</li></ul>"
            u"<blockquote>Fast, exact and smooth.</blockquote>";
  }
  item.description = body;
  ListRow row;
  row.bounds = QRect(0, 0, kScreen.width(), 0);
  for (auto _ : state) {
    LayOutItemRow(row, &item, true, true, view.context);
    benchmark::DoNotOptimize(row.layout.size());
  }
  state.counters["ops"] = static_cast<double>(row.layout.size());
}
BENCHMARK(BM_LayOutExpandedRichRow)->Unit(benchmark::kMillisecond);

// ---- The view widget ----

// The real view at the default screen size, on the bench channel.
struct ViewWidget {
  ItemListView view{nullptr};
  ViewWidget() { view.resize(kScreen); }
};

void BM_ViewRebuildChannel(benchmark::State& state) {
  ViewWidget widget;
  ChannelNode* channel = Channel().channel;
  widget.view.Rebuild(channel);
  for (auto _ : state) {
    widget.view.Rebuild(channel);
    benchmark::DoNotOptimize(widget.view.RowCount());
  }
  state.counters["rows"] = widget.view.RowCount();
}
BENCHMARK(BM_ViewRebuildChannel)->Unit(benchmark::kMillisecond);

// Sorting by Read and back by Date, the rows kept (a sort command re-sorts, it does not rebuild).
void BM_ViewResortChannel(benchmark::State& state) {
  ViewWidget widget;
  widget.view.Rebuild(Channel().channel);
  bool byRead = false;
  for (auto _ : state) {
    byRead = !byRead;
    SetSortOrder(byRead ? SortKeys{2, 16385, 0} : SortKeys{16385, 0, 0}, false);
    widget.view.Resort(false);
    benchmark::DoNotOptimize(widget.view.RowId(0));
  }
  SetSortOrder(SortKeys{16385, 0, 0}, false);
}
BENCHMARK(BM_ViewResortChannel)->Unit(benchmark::kMillisecond);

// A folder of 2,000 channels (the root of a large list): the node rows, laid out as they come
// into view.
void BM_ViewRebuildFolderOf2000Channels(benchmark::State& state) {
  BenchChannel& bench = Channel();
  static ChannelNode* folder = [&] {
    ChannelNode* made = AppendChildNode(bench.root);
    SetNodeText(made, kNodeTitle, u"Bench folder");
    for (int i = 0; i < kItems; ++i) {
      ChannelNode* channel = AppendChildNode(made);
      const std::u16string n = platform::FromUtf8(std::to_string(i));
      SetNodeText(channel, kNodeTitle, u"Channel number " + n);
      SetNodeText(channel, kNodeXmlUrl, u"http://example.com/" + n + u".xml");
    }
    return made;
  }();
  ViewWidget widget;
  widget.view.Rebuild(folder);
  for (auto _ : state) {
    widget.view.Rebuild(folder);
    benchmark::DoNotOptimize(widget.view.RowCount());
  }
  state.counters["rows"] = widget.view.RowCount();
}
BENCHMARK(BM_ViewRebuildFolderOf2000Channels)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QFont::insertSubstitution("Tahoma", "DejaVu Sans");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
