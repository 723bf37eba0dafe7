// How long a large subscription list takes: 5,000 channels in 200 folders, each with a state
// file, written and read back on a throw-away device root under /tmp. Every file goes through
// the BufferedFileWriter (temporary file, flush to storage, rename), as in the reader: one file
// at a time (each with its own sync), or all together in one FileWriteBatch (SaveAllChannels),
// made durable by one syncfs or by the files' syncs issued in parallel. The saves rewrite files
// that are there, as every save after the first does. The sweep for leftovers of crashed saves
// that start-up makes is timed too, and so are lists that must be repaired to be read.
//
//   [TMPDIR=folder] bench_subscriptions [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdlib>

#include <filesystem>
#include <string>

#include "core/settings.h"
#include "platform/device.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "shared/buffered_file_writer.h"
#include "subscriptions/channel_state_file.h"
#include "subscriptions/channel_tree.h"
#include "subscriptions/subscription_list.h"

namespace {

using nubrel::ChannelNode;

constexpr int kFolders = 200;
constexpr int kChannelsPerFolder = 25;

// A device root that lives as long as the program.
struct BenchDevice {
  std::string base;
  BenchDevice() {
    // TMPDIR puts the root on the file system to be measured.
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/nubrel-bench-XXXXXX";
    base = ::mkdtemp(pattern.data()) ? pattern : "";
    platform::DeviceConfig config;
    config.root = base + "/root";
    config.programFolder = base + "/program";
    std::filesystem::create_directories(config.root);
    std::filesystem::create_directories(config.programFolder);
    platform::SetDeviceConfig(config);
    nubrel::ResetSettings();
  }
  ~BenchDevice() {
    std::error_code ignored;
    if (!base.empty()) std::filesystem::remove_all(base, ignored);
  }
};

BenchDevice& Device() {
  static BenchDevice device;
  return device;
}

std::u16string U(const std::string& s) { return platform::FromUtf8(s); }

ChannelNode* BuildTree() {
  ChannelNode* root = nubrel::CreateRootNode();
  nubrel::SetNodeText(root, nubrel::kNodeTitle, u"My Channels");
  for (int f = 0; f < kFolders; ++f) {
    ChannelNode* folder = nubrel::AppendChildNode(root);
    nubrel::SetNodeText(folder, nubrel::kNodeTitle, U("Folder " + std::to_string(f)));
    for (int c = 0; c < kChannelsPerFolder; ++c) {
      const std::string n = std::to_string(f * kChannelsPerFolder + c);
      ChannelNode* channel = nubrel::AppendChildNode(folder);
      nubrel::SetNodeText(channel, nubrel::kNodeTitle, U("Channel " + n + " & friends"));
      nubrel::SetNodeText(channel, nubrel::kNodeXmlUrl,
                          U("http://feeds.example.com/" + n + "/rss.xml"));
      nubrel::SetNodeText(channel, nubrel::kNodeHtmlUrl, U("http://example.com/" + n + "/"));
      nubrel::SetNodeText(channel, nubrel::kNodeDescription, U("The news of feed number " + n));
      nubrel::ChannelState& s = *channel->state;
      s.unreadItems = c;
      s.newItems = 1;
      s.lastStatus = u"Success";
      s.lastUpdated = u"2008-10-21T18:28:26-00:00";
      s.lastSuccess = u"2008-10-21T18:28:26-00:00";
      s.lastETag = U("\"etag-" + n + "\"");
      s.lastModified = u"Tue, 21 Oct 2008 18:28:26 GMT";
      s.updateInterval = 120;
      s.dirty = true;
    }
  }
  return root;
}

int MarkStateDirty(ChannelNode* node, void*, uint32_t) {
  if (node->state) node->state->dirty = true;
  return 1;
}

int SaveState(ChannelNode* node, void* failures, uint32_t) {
  if (nubrel::SaveChannelState(node) != 0) ++*static_cast<int*>(failures);
  return 1;
}

constexpr uint32_t kEveryNode = nubrel::kWalkSiblings | nubrel::kWalkChildren;

// Writes the list and every state file once (the folders' too), so the load benchmarks have
// something to read and the saves rewrite files that are there.
void PrepareFiles() {
  static bool prepared = false;
  if (prepared) return;
  Device();
  ChannelNode* root = BuildTree();
  nubrel::WalkTree(root->firstChild, MarkStateDirty, kEveryNode, nullptr);
  nubrel::SaveSubscriptionList(root);
  int failures = 0;
  nubrel::WalkTree(root->firstChild, SaveState, kEveryNode, &failures);
  nubrel::FreeTree(root);
  prepared = true;
}

void BM_SaveList(benchmark::State& state) {
  Device();
  ChannelNode* root = BuildTree();
  for (auto _ : state) {
    root->dirty = true;
    if (nubrel::SaveSubscriptionList(root) != 0) state.SkipWithError("save failed");
  }
  nubrel::FreeTree(root);
}

void BM_SaveListAndStates(benchmark::State& state) {
  PrepareFiles();
  ChannelNode* root = BuildTree();
  for (auto _ : state) {
    root->dirty = true;
    nubrel::WalkTree(root->firstChild, MarkStateDirty, kEveryNode, nullptr);
    int failures = 0;
    if (nubrel::SaveSubscriptionList(root) != 0) ++failures;
    nubrel::WalkTree(root->firstChild, SaveState, kEveryNode, &failures);
    if (failures) state.SkipWithError("a file could not be written");
  }
  nubrel::FreeTree(root);
}

// The same files in one batch, as nbtool refresh and the reader save a whole tree.
void BM_SaveListAndStatesBatched(benchmark::State& state) {
  PrepareFiles();
  const auto flush = static_cast<platform::FlushMethod>(state.range(0));
  state.SetLabel(flush == platform::FlushMethod::kFileSystems ? "syncfs" : "parallel fsync");
  ChannelNode* root = BuildTree();
  for (auto _ : state) {
    root->dirty = true;
    nubrel::WalkTree(root->firstChild, MarkStateDirty, kEveryNode, nullptr);
    nubrel::FileWriteBatch batch(0, flush);
    int failures = nubrel::SaveAllChannels(root, &batch);
    if (nubrel::SaveSubscriptionList(root, {}, &batch) != 0) ++failures;
    if (batch.Commit() != 0) ++failures;
    if (failures) state.SkipWithError("a file could not be written");
  }
  nubrel::FreeTree(root);
}

// Start-up's look for leftovers of crashed saves: the storage folder, its 5,000 channel
// folders and "\My Documents", with nothing to remove.
void BM_RemoveStaleTemporaryFilesAtStart(benchmark::State& state) {
  PrepareFiles();
  for (auto _ : state) {
    if (nubrel::RemoveStaleTemporaryFilesAtStart() != 0) state.SkipWithError("found leftovers");
  }
}

void BM_ParseListInMemory(benchmark::State& state) {
  Device();
  ChannelNode* built = BuildTree();
  const std::string document = nubrel::FormatSubscriptionList(built);
  nubrel::FreeTree(built);
  for (auto _ : state) {
    ChannelNode* root = nubrel::ParseOutlineDocument(document, nubrel::kOutlineUtf8, true);
    if (!root) state.SkipWithError("parse failed");
    nubrel::FreeTree(root);
  }
  state.SetBytesProcessed(static_cast<int64_t>(document.size()) * state.iterations());
}

void BM_LoadListAndStates(benchmark::State& state) {
  PrepareFiles();
  for (auto _ : state) {
    nubrel::ListLoadOutcome outcome;
    ChannelNode* root = nubrel::LoadSubscriptionList(u"", true, &outcome);
    if (outcome.result != nubrel::ListLoadResult::kRead) state.SkipWithError("list not read");
    if (root && root->firstChild && root->firstChild->firstChild &&
        root->firstChild->firstChild->state->updateInterval != 120) {
      state.SkipWithError("state files not read");
    }
    nubrel::FreeTree(root);
  }
}

// Lists Expat refuses, read through the repair pass, against the same lists well-formed. The
// argument is the document's size in MB: the time must grow with it and no faster.
//   kind 0: outlines as people share them, a bare "&" in every title and address;
//   kind 1: the worst growth, one title of nothing but bare "&" (each becomes "&amp;").
std::string ListOfAmpersands(int kind, size_t size, bool wellFormed) {
  const std::string amp = wellFormed ? "&amp;" : "&";
  std::string document = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<opml><body>\n";
  if (kind == 0) {
    for (int i = 0; document.size() < size; ++i) {
      const std::string n = std::to_string(i);
      document += "<outline text=\"News " + amp + " Views " + n + "\" xmlUrl=\"http://e.com/?a=" +
                  n + amp + "b=2\"/>\n";
    }
  } else {
    document += "<outline text=\"";
    while (document.size() < size) document += amp;
    document += "\"/>\n";
  }
  return document + "</body></opml>\n";
}

void BM_ParseListWithBareAmpersands(benchmark::State& state) {
  Device();
  const int kind = static_cast<int>(state.range(0));
  const bool wellFormed = state.range(2) != 0;
  const std::string document =
      ListOfAmpersands(kind, static_cast<size_t>(state.range(1)) << 20, wellFormed);
  for (auto _ : state) {
    bool repaired = false;
    ChannelNode* root =
        nubrel::ParseOutlineDocument(document, nubrel::kOutlineUtf8, true, nullptr, &repaired);
    if (!root || repaired == wellFormed) state.SkipWithError("not read as expected");
    nubrel::FreeTree(root);
  }
  state.SetBytesProcessed(static_cast<int64_t>(document.size()) * state.iterations());
  state.SetLabel(std::string(kind == 0 ? "outlines" : "one title") +
                 (wellFormed ? ", well-formed" : ", bare &"));
}

BENCHMARK(BM_SaveList)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SaveListAndStates)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveListAndStatesBatched)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Arg(static_cast<int>(platform::FlushMethod::kFileSystems))
    ->Arg(static_cast<int>(platform::FlushMethod::kEachFile));
BENCHMARK(BM_RemoveStaleTemporaryFilesAtStart)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ParseListInMemory)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadListAndStates)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ParseListWithBareAmpersands)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->ArgNames({"kind", "MB", "wellFormed"})
    ->ArgsProduct({{0, 1}, {1, 10}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
