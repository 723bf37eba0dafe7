// The retrieval machinery of retrieval.h: the filters of AddTask, the manager of a run, the four
// workers, the stop and cancel protocol, progress and the new-items announcement. The queue
// itself is retrieval_queue.cpp's; what a task does is channel_refresh.cpp's or plugged in
// (retrieval_hooks.h). Every field named below is RetrievalState's (retrieval.h).
//
// Contents: Constants and messages to the windows · Queued marks and filters · Starting a
// manager · A worker · Starting and stopping the workers · The manager · Offering a task · Life
// of the machinery · Queueing · Cancelling · State and progress
//
// A run, with the function behind each arrow in brackets:
//
//   NOT INITIALISED
//        | [InitRetrieval]
//        v
//   IDLE: no manager, `idle` set  <-----------------------------------------------------+
//        | a task offered with startManager, not `stopping`                             |
//        | [OfferTask -> StartManagerIfIdle]: `managerRunning` on, `idle` reset,        |
//        | the manager thread started (when it cannot start: back to IDLE)              |
//        v                                                                              |
//   RUNNING [RunManager: new-items scope cleared, navigator told, StartWorkers]  <--+   |
//        |  four RunWorker threads take tasks; the manager wakes on `workDone` or   |   |
//        |  every 2000 ms, resetting the idle timer                                 |   |
//        | queue empty and no task running [IsRetrievalBusy], or `stopping`         |   |
//        v                                                                          |   |
//   LEAVING [StopWorkers]: `workersLeaving` on, `stop` set, every worker joined     |   |
//        |  when its task ends (none is killed), `workersLeaving` off               |   |
//        v                                                                          |   |
//   ENDING [RunManager]: navigator told, playlists asked for [enclosureRan],        |   |
//        |  AnnounceNewItems, the reader closed [closeWhenDone]                     |   |
//        +-- under workerLock: a task queued meanwhile, not `stopping` -------------+   |
//        +-- under workerLock, otherwise: `managerRunning` off, `idle` set -------------+
//
//   any state --[ShutdownRetrieval: CancelAll, `initialised` off, WaitForRetrievalIdle]-->
//   NOT INITIALISED once IDLE
//
//   CANCELLING [CancelAll], from any state, on the cancelling thread: `stopping` on, the queue
//   emptied [ClearQueue], transfers aborted [RaiseTransferAbort], up to 16 s for the running
//   tasks to end, StopWorkers, `stopping` off. While `stopping`, OfferTask discards every task,
//   no manager starts, workers leave after their task and a manager goes LEAVING -> ENDING ->
//   IDLE (or RUNNING again, for a task offered once `stopping` went off).
//
// A worker on slot s [RunWorker]:
//   waiting [TakeNextTask: the queue's notEmpty or `stop`, 60 s] --a task--> running
//   [RunOneTask: running[s], runningCount + 1] --[its SlotGuard: slot emptied, runningCount - 1,
//   `workDone` set]--> waiting; ends when it sees `workersLeaving` or `stopping` between tasks.
//
// Two kinds of stopping are kept apart. CancelAll sets `stopping`, which discards every task
// offered until it is done; the end of an ordinary run only tells the workers to leave
// (`workersLeaving`), so a task offered while a run winds down is queued, not lost, and the
// manager starts a new run for it.
//
// Invariants:
// (1) At most one manager runs: `managerRunning` is turned on only under workerLock and only
//     when it was off (StartManagerIfIdle), and turned off only by that manager as it ends (or
//     when its thread cannot start), under the same lock. `idle` changes with it, so it is set
//     exactly while no manager runs.
// (2) `workersLeaving` is on only inside StopWorkers, which holds workerLock throughout; whoever
//     else holds workerLock sees it off, so StartWorkers never starts a worker that leaves at once.
// (3) A task a worker took is never dropped by the run's end: StopWorkers joins and never kills,
//     so the manager goes on only after every taken task has finished and emptied its slot.
// (4) The new-items scope (`notifyScopeSet`, `notifyScopeId`) is one run's: cleared as the run
//     starts (and by InitRetrieval), written by the worker that runs the marker, read by the
//     manager after StopWorkers.
#include "retrieval/retrieval.h"

#include <cassert>
#include <exception>
#include <new>
#include <vector>

#include "core/settings.h"
#include "core/trace_log.h"
#include "offline/item_files.h"
#include "offline/local_files.h"
#include "platform/idle_timer.h"
#include "retrieval/channel_refresh.h"
#include "retrieval/connectivity.h"
#include "retrieval/offline_work.h"
#include "retrieval/retrieval_hooks.h"
#include "retrieval/service_sync.h"
#include "shared/text.h"
#include "subscriptions/channel_ids.h"
#include "subscriptions/channel_tree.h"

namespace nubrel {

namespace {

// ---- Constants and messages to the windows ----

constexpr uint32_t kCancelPollMs = 50;
constexpr uint32_t kCancelWaitMs = kCancelBusyPolls * 1000;

// The task the calling worker runs, for CurrentTaskProgress. Each worker's own, not shared, so
// it is not in RetrievalState: every other thread sees null.
thread_local RetrievalTask* currentTask = nullptr;

void PostToNavigator(intptr_t running) {
  const platform::WindowHandle bar = CurrentRetrievalWindows().navigatorBar;
  // Progress and run-state posts are hints: a window that is gone has nothing to show.
  if (bar != platform::kNoWindow) {
    (void)platform::PostWindowMessage(bar, kMessageRunState, 0, running);
  }
}

void PostProgress(int slot, int32_t percent) {
  const platform::WindowHandle dialog = Retrieval().progressWindow.load();
  if (dialog != platform::kNoWindow) {
    (void)platform::PostWindowMessage(dialog, kMessageWorkerProgress,
                                      static_cast<uintptr_t>(slot), percent);
  }
}

// ---- Queued marks and filters ----

// The channel's refresh is over (or will not run): its row stops showing it as queued. The
// interface may have deleted the channel meanwhile, so it is locked only while still registered.
void ClearRefreshMark(ChannelNode* channel) {
  ChannelNode* held = channel ? LockRegisteredNode(channel, NodeLockTimeout()) : nullptr;
  if (!held) return;
  held->refreshQueued = false;
  UnlockNode(held);
  PostToMainWindow(kMessageChannelChanged, reinterpret_cast<uintptr_t>(channel));
}

void DropRefreshMark(const RetrievalTask& task) {
  if (task.kind == kTaskRefresh) ClearRefreshMark(FindNodeById(task.channelId));
}

bool RejectedLabel(const RetrievalTask& task) {
  if (!task.label || task.label->empty()) return false;
  if (task.kind == kTaskRefresh) return false;  // a channel title may well hold an apostrophe
  return task.label->find(u'\'') != std::u16string::npos ||
         task.label->find(u"javascript:") != std::u16string::npos;
}

// Under the queue lock: whether `task` repeats a queued one. A refresh is known by its channel's
// id: its label is the title shown to the user, and two channels may have titles that differ
// only in case ("News", "news"). Every other labelled task is known by its label (a URL),
// ignoring case and kind, and is not compared with refreshes. Running tasks are not compared,
// so a URL may be queued again while its earlier download runs.
bool IsQueuedDuplicate(RetrievalQueue& queue, const RetrievalTask& task) {
  const bool refresh = task.kind == kTaskRefresh;
  if (!refresh && (!task.label || task.label->empty())) return false;
  for (int32_t i = 0; i < queue.count; ++i) {
    const RetrievalTask* queued = TaskAt(queue, i);
    if (!queued || (queued->kind == kTaskRefresh) != refresh) continue;
    if (refresh ? queued->channelId == task.channelId
                : queued->label && EqualsNoCase(*queued->label, *task.label)) {
      return true;
    }
  }
  return false;
}

// The position among `count` tasks (at(i) gives each, or null) of the first whose label is
// `label` exactly, else of the first equal to it ignoring case; -1 when none. The exact one
// comes first because refresh labels are titles, and "News" and "news" are two channels.
template <typename TaskAtFn>
int32_t FindLabel(int32_t count, TaskAtFn at, std::u16string_view label) {
  int32_t ignoringCase = -1;
  for (int32_t i = 0; i < count; ++i) {
    const RetrievalTask* task = at(i);
    if (!task || !task->label) continue;
    if (*task->label == label) return i;
    if (ignoringCase < 0 && EqualsNoCase(*task->label, label)) ignoringCase = i;
  }
  return ignoringCase;
}

// ---- Starting a manager ----

void RunManager();

void StartManagerIfIdle() {
  RetrievalState& state = Retrieval();
  // Workers queue tasks too, and they exist only while a manager runs: answering from the flag
  // before taking the worker lock keeps a worker from waiting on a lock held by the code that is
  // waiting for that worker to end.
  if (state.managerRunning.load()) return;
  std::lock_guard<std::mutex> hold(state.workerLock);
  if (state.managerRunning.load() || state.stopping.load()) return;
  state.managerRunning = true;
  platform::ResetEvent(state.idle);
  if (platform::StartThread(RunManager, platform::ThreadPriority::kBelowNormal, state.manager) !=
      0) {
    Trace("RETRIEVE: unable to start the retrieval manager");
    state.managerRunning = false;
    platform::SetEvent(state.idle);
  }
}

// ---- A worker ----

// The task's own work; runs inside the worker's connection. Its failures are the task's (-900).
int32_t RunTaskWork(RetrievalTask& task) {
  const RetrievalWork& work = CurrentRetrievalWork();
  auto noWork = [&task] {
    TraceNumber("RETRIEVE: no work for task kind ", static_cast<int32_t>(task.kind));
    return kUrlTaskFault;
  };
  auto routed = [&](const std::function<int32_t(RetrievalTask&)>& run) {
    return run ? run(task) : noWork();
  };
  switch (task.kind) {
    case kTaskWebPage:
      return routed(work.runWebPage);
    case kTaskEnclosure:
      Retrieval().enclosureRan = true;
      return routed(work.runDownload);
    case kTaskImage:
      return routed(work.runDownload);
    case kTaskSynchronize: {
      ChannelNode* channel = FindNodeById(task.channelId);
      if (!channel) return kUrlSuccess;
      if (!work.uploadReadChanges) return noWork();
      // Not a guard: the upload lets the lock go, and a channel deleted meanwhile is not
      // unlocked again.
      if (ChannelNode* held = LockRegisteredNode(channel, NodeLockTimeout())) {
        if (work.uploadReadChanges(held)) UnlockNode(held);
      }
      return kUrlSuccess;
    }
    case kTaskRefresh: {
      ChannelNode* channel = FindNodeById(task.channelId);
      if (!channel) return kUrlSuccess;
      const RefreshMode mode = task.parameter != 0 ? RefreshModeOfParameter(task.parameter)
                               : task.conditional   ? kRefreshIfDue
                                                    : kRefreshForced;
      // What the refresh came to is on the channel (its status and counts); the list itself
      // stays the channel's, so the worker has nothing to keep.
      (void)refreshChannel(channel, mode);
      ClearRefreshMark(channel);
      return kUrlSuccess;
    }
    case kTaskNotifyMarker:
      Retrieval().notifyScopeId = task.channelId;
      Retrieval().notifyScopeSet = true;
      return kUrlSuccess;
    default:
      return kUrlTaskFault;
  }
}

// One task on worker `slot`, every step guarded: a failure in the work is the task's result,
// a failure around it is dropped and the worker goes on.
void RunOneTask(int slot, std::unique_ptr<RetrievalTask> task) {
  RetrievalState& state = Retrieval();
  // However the cycle ends, the slot is emptied, the dialog told and the task counted as done
  // exactly once, so the manager never waits for a task that is gone.
  struct SlotGuard {
    RetrievalState& state;
    int slot;
    ~SlotGuard() {
      {
        std::lock_guard<std::mutex> hold(state.slotLock);
        state.running[static_cast<size_t>(slot)] = nullptr;
      }
      PostProgress(slot, 0);
      platform::AtomicDecrement(state.runningCount);
      platform::SetEvent(state.workDone);
    }
  };
  platform::AtomicIncrement(state.runningCount);
  SlotGuard guard{state, slot};
  {
    std::lock_guard<std::mutex> hold(state.slotLock);
    state.running[static_cast<size_t>(slot)] = task.get();
    state.shownPercent[static_cast<size_t>(slot)] = 0;
  }
  PostProgress(slot, 0);
  if (task->label) TraceText("RETRIEVE: task : ", *task->label);

  platform::NetworkConnection connection;
  try {
    connection = connectNetwork();
  } catch (...) {
  }
  if (!connection.IsOpen()) {
    // Nothing ran; a refresh must not keep its queued mark for a task that is gone.
    try {
      DropRefreshMark(*task);
    } catch (...) {
    }
    return;
  }
  currentTask = task.get();
  try {
    task->result = RunTaskWork(*task);
  } catch (...) {
    task->result = kUrlTaskFault;
  }
  currentTask = nullptr;
  try {
    if (task->result == kUrlSuccess &&
        (task->kind == kTaskWebPage || task->kind == kTaskEnclosure)) {
      ChannelNode* channel = FindNodeById(task->channelId);
      if (ChannelNode* held = channel ? LockRegisteredNode(channel, NodeLockTimeout()) : nullptr) {
        ResetCachedCounts(held);
        UnlockNode(held);
      }
    }
  } catch (...) {
  }
  try {
    releaseNetwork(connection);
  } catch (...) {
  }
}

void RunWorker(int slot) {
  RetrievalState& state = Retrieval();
  try {
    while (!state.workersLeaving.load() && !state.stopping.load()) {
      std::unique_ptr<RetrievalTask> task;
      try {
        task = TakeNextTask(state.queue, state.stop, kTakeTaskWaitMs);
      } catch (...) {
        continue;
      }
      if (task) RunOneTask(slot, std::move(task));
    }
  } catch (...) {
    // Outside every guarded step: this worker ends, the others go on with the queue.
    // RunOneTask's slot guard has already emptied the slot and counted the task as done.
    Trace("Cache thread exception");
    try {
      ReportWorkerFailure();
    } catch (...) {
    }
  }
}

// ---- Starting and stopping the workers ----

// Waits for every worker to leave. None is ever killed: a worker busy past the first wait is
// waited for, since ending it by force would leave a node lock held or a file half-written; its
// transfer ends through the abort signal or the transfer time-outs.
void StopWorkers() {
  RetrievalState& state = Retrieval();
  std::lock_guard<std::mutex> hold(state.workerLock);
  state.workersLeaving = true;
  platform::SetEvent(state.stop);
  bool first = true;
  for (size_t slot = 0; slot < state.workers.size(); ++slot) {
    platform::Thread& worker = state.workers[slot];
    if (!worker.IsStarted()) continue;
    if (platform::JoinThread(worker, first ? kFirstWorkerStopWaitMs : 0) != 0) {
      TraceNumber("RETRIEVE: waiting for cache thread ", static_cast<int64_t>(slot));
      (void)platform::JoinThread(worker, platform::kInfiniteWait);  // without a limit it ends
    }
    first = false;
  }
  platform::ResetEvent(state.stop);
  state.workersLeaving = false;
  state.runningCount = 0;
}

void StartWorkers() {
  RetrievalState& state = Retrieval();
  std::lock_guard<std::mutex> hold(state.workerLock);
  assert(!state.workersLeaving.load());  // (2)
  for (int slot = 0; slot < kWorkerCount; ++slot) {
    platform::Thread& worker = state.workers[static_cast<size_t>(slot)];
    if (worker.IsStarted() && !worker.HasEnded()) continue;
    // The worker has ended, so the join without a limit returns at once.
    if (worker.IsStarted()) (void)platform::JoinThread(worker, platform::kInfiniteWait);
    if (platform::StartThread([slot] { RunWorker(slot); }, platform::ThreadPriority::kBelowNormal,
                              worker) != 0) {
      TraceNumber("RETRIEVE: unable to start cache thread ", slot);
    }
  }
}

// ---- The manager ----

void AnnounceNewItems() {
  RetrievalState& state = Retrieval();
  RemoveNewItemsBubble();
  if (!NotifyNewItems() || !state.notifyScopeSet.load()) return;
  ChannelNode* scope = FindNodeById(state.notifyScopeId.load());
  if (!scope) return;
  // A channel counts itself; a folder every channel below it.
  const uint32_t walk = HasFeedUrl(scope) ? 0 : kWalkChildren;
  const int32_t count = CountItems(scope, walk, kCountNew);
  if (count > 0) ShowNewItemsBubble(count);
}

void RunManager() {
  RetrievalState& state = Retrieval();
  for (;;) {
    state.notifyScopeSet = false;
    state.notifyScopeId = 0;
    PostToNavigator(1);
    StartWorkers();
    while (!state.stopping.load()) {
      platform::ResetSystemIdleTimer();
      // Woken early by a worker that finished a task, so the end of a run is seen at once;
      // otherwise the poll keeps the device awake at the same rate.
      // A time-out is the poll itself, so the answer does not matter here.
      (void)platform::WaitForEvent(state.workDone, kManagerPollMs);
      if (!IsRetrievalBusy()) break;
    }
    StopWorkers();
    PostToNavigator(0);
    if (state.enclosureRan.exchange(false) && AutoGeneratePlaylists()) {
      PostToMainWindow(kMessageWritePlaylists, 0);
    }
    AnnounceNewItems();
    if (state.closeWhenDone.load()) PostToMainWindow(platform::kMessageClose, 0);

    std::lock_guard<std::mutex> hold(state.workerLock);
    assert(state.managerRunning.load());  // (1)
    // A task accepted while this run wound down is never left behind: it gets a run of its own.
    // The flag goes off before the queue is looked at: an offer that still saw it on queued its
    // task without starting a manager, and this look finds that task; an offer whose task comes
    // after this look sees the flag off and starts a manager itself.
    state.managerRunning = false;
    if (QueuedCount(state.queue) > 0 && !state.stopping.load()) {
      state.managerRunning = true;
      continue;
    }
    platform::SetEvent(state.idle);
    return;
  }
}

// ---- Offering a task ----

[[nodiscard]]
std::unique_ptr<RetrievalTask> NewTask(RetrievalTaskKind kind, std::u16string_view label,
                                                     uint32_t channelId) {
  auto task = std::unique_ptr<RetrievalTask>(new (std::nothrow) RetrievalTask());
  if (!task) return nullptr;
  task->kind = kind;
  task->label = std::u16string(label);
  task->channelId = channelId;
  return task;
}

// AddTask, also telling whether the task is now in the queue (false when it was discarded).
bool OfferTask(std::unique_ptr<RetrievalTask> task, bool startManager, bool* queued) {
  if (queued) *queued = false;
  RetrievalState& state = Retrieval();
  if (!task || !state.initialised.load()) return false;
  if (RejectedLabel(*task)) return false;
  {
    QueueLock hold(state.queue);
    if (IsQueuedDuplicate(state.queue, *task)) return false;
    if (!state.stopping.load()) {
      if (!AppendTask(state.queue, std::move(task))) {
        Trace("RETRIEVE: queue full, task refused");
        return false;
      }
      if (queued) *queued = true;
    }
  }
  if (startManager && !state.stopping.load()) StartManagerIfIdle();
  return true;
}

}  // namespace

// ---- Life of the machinery ----

RetrievalState& Retrieval() {
  static RetrievalState state;
  return state;
}

void InitRetrieval() {
  RetrievalState& state = Retrieval();
  if (state.initialised.load()) return;
  ClearQueue(state.queue);
  {
    std::lock_guard<std::mutex> hold(state.slotLock);
    state.running.fill(nullptr);
    state.shownPercent.fill(0);
  }
  state.stopping = false;
  state.closeWhenDone = false;
  state.enclosureRan = false;
  state.runningCount = 0;
  state.notifyScopeSet = false;
  state.notifyScopeId = 0;
  {
    std::lock_guard<std::mutex> hold(state.workerLock);
    state.workersLeaving = false;
  }
  if (!state.managerRunning.load()) platform::SetEvent(state.idle);
  RemoveNewItemsBubble();

  ChannelTreeHooks tree;
  tree.loadItems = [](ChannelNode* node) { return refreshChannel(node, kRefreshLoad); };
  // The tree asks and goes on: a refused refresh leaves its row unmarked (only a queued one is
  // marked), and a refused marker only means no bubble for that folder.
  tree.queueRefresh = [](uint32_t id, platform::WindowHandle window, bool force) {
    (void)QueueRefresh(id, window, force);
  };
  tree.queueNotifyMarker = [](uint32_t id) { (void)QueueNotifyMarker(id); };
  SetChannelTreeHooks(std::move(tree));

  OfflineTaskHooks offline;
  offline.queueImage = [](std::u16string_view url, uint32_t channelId, bool conditional,
                          bool startManager) {
    return QueueImage(url, channelId, conditional, startManager);
  };
  offline.queueEnclosure = [](std::u16string_view url, uint32_t channelId, uint32_t itemKey,
                              bool conditional, int32_t sizeLimitMB, bool startManager) {
    return QueueEnclosure(url, channelId, itemKey, conditional, sizeLimitMB, startManager);
  };
  offline.queueWebPage = [](std::u16string_view url, uint32_t channelId, uint32_t itemKey,
                            bool conditional, int32_t parameter, bool startManager,
                            std::u16string_view extension) {
    return QueueWebPage(url, channelId, itemKey, conditional, parameter, startManager, extension);
  };
  offline.cancelByLabel = [](std::u16string_view url) { CancelByLabel(url); };
  SetOfflineTaskHooks(std::move(offline));
  InstallOfflineWork();  // pages, podcasts and pictures, unless a test put its own work there
  InstallItemFileHooks();  // items reach their stored files: expiry deletes them, views count them
  InstallServiceSync();    // service subscriptions: their items address, NewsGator read changes

  state.initialised = true;
}

void ShutdownRetrieval() {
  RetrievalState& state = Retrieval();
  if (!state.initialised.load()) return;
  CancelAll();
  // From here on the queue refuses everything; the hooks stay, since loading a channel's items
  // (the tree's loader) is still wanted while the reader saves and closes.
  state.initialised = false;
  (void)WaitForRetrievalIdle(platform::kInfiniteWait);  // without a limit it is always idle after
}

// ---- Queueing ----

bool AddTask(std::unique_ptr<RetrievalTask> task, bool startManager) {
  return OfferTask(std::move(task), startManager, nullptr);
}

bool QueueWebPage(std::u16string_view url, uint32_t channelId, uint32_t itemKey, bool conditional,
                  int32_t depth, bool startManager, std::u16string_view extension) {
  if (url.empty()) return false;
  auto task = NewTask(kTaskWebPage, url, channelId);
  if (!task) return false;
  task->itemKey = itemKey;
  task->conditional = conditional;
  task->parameter = depth;
  if (!extension.empty()) task->extension = std::u16string(extension);
  return AddTask(std::move(task), startManager);
}

bool QueueEnclosure(std::u16string_view url, uint32_t channelId, uint32_t itemKey,
                    bool conditional, int32_t sizeLimitMB, bool startManager) {
  if (url.empty()) return false;
  auto task = NewTask(kTaskEnclosure, url, channelId);
  if (!task) return false;
  task->itemKey = itemKey;
  task->conditional = conditional;
  task->parameter = sizeLimitMB;
  return AddTask(std::move(task), startManager);
}

bool QueueImage(std::u16string_view url, uint32_t channelId, bool conditional, bool startManager) {
  if (url.empty()) return false;
  auto task = NewTask(kTaskImage, url, channelId);
  if (!task) return false;
  task->conditional = conditional;
  return AddTask(std::move(task), startManager);
}

bool QueueSynchronize(uint32_t channelId) {
  auto task = NewTask(kTaskSynchronize, {}, channelId);
  if (!task) return false;
  task->label.reset();
  return AddTask(std::move(task), true);
}

bool QueueRefresh(uint32_t channelId, platform::WindowHandle window, bool force) {
  return QueueRefreshInMode(channelId, window, force ? kRefreshForced : kRefreshIfDue);
}

bool QueueRefreshInMode(uint32_t channelId, platform::WindowHandle window, RefreshMode mode) {
  ChannelNode* channel = FindNodeById(channelId);
  const OptionalText title = channel ? GetNodeText(channel, kNodeTitle) : std::nullopt;
  auto task = NewTask(kTaskRefresh, title ? std::u16string_view(*title) : u"", channelId);
  if (!task) return false;
  task->conditional = mode == kRefreshIfDue;
  if (mode != kRefreshIfDue && mode != kRefreshForced) task->parameter = static_cast<int32_t>(mode);
  bool queued = false;
  const bool accepted = OfferTask(std::move(task), true, &queued);
  // Only a task that is really waiting marks the channel: one discarded while the queue is
  // being cancelled would otherwise leave its row showing "queued" for good.
  if (accepted && queued && channel) {
    SetRefreshQueued(channel, true);
    if (window != platform::kNoWindow) {
      // A repaint hint: a window that is gone has no row to mark.
      (void)platform::PostWindowMessage(
          window, kMessageChannelChanged, 0,
          static_cast<intptr_t>(reinterpret_cast<uintptr_t>(channel)));
    }
  }
  return accepted;
}

bool QueueNotifyMarker(uint32_t channelOrFolderId) {
  RetrievalState& state = Retrieval();
  if (!state.initialised.load() || state.stopping.load()) return false;
  auto task = NewTask(kTaskNotifyMarker, {}, channelOrFolderId);
  if (!task) return false;
  task->label.reset();
  return AppendTask(state.queue, std::move(task));
}

// ---- Cancelling ----

bool CancelByLabel(std::u16string_view label) {
  RetrievalState& state = Retrieval();
  std::unique_ptr<RetrievalTask> removed;
  {
    QueueLock hold(state.queue);
    const int32_t found = FindLabel(
        state.queue.count, [&state](int32_t i) { return TaskAt(state.queue, i); }, label);
    if (found >= 0) removed = RemoveTaskAt(state.queue, found);
  }
  if (removed) {
    // Outside the queue lock, as in CancelAll; the removed task's own channel, found by its id.
    DropRefreshMark(*removed);
    return true;
  }
  std::lock_guard<std::mutex> hold(state.slotLock);
  const int32_t found = FindLabel(
      kWorkerCount, [&state](int32_t slot) { return state.running[static_cast<size_t>(slot)]; },
      label);
  if (found < 0) return false;
  state.running[static_cast<size_t>(found)]->cancelRequested = true;
  return true;
}

void CancelAll() {
  RetrievalState& state = Retrieval();
  state.stopping = true;
  // The dropped refreshes' marks are cleared after the queue lock is released: a worker holds its
  // channel's lock while it queues images and pages, so taking channel locks under the queue
  // lock could make both wait.
  std::vector<uint32_t> droppedRefreshes;
  ClearQueue(
      state.queue,
      [](RetrievalTask& task, void* context) {
        if (task.kind == kTaskRefresh) {
          static_cast<std::vector<uint32_t>*>(context)->push_back(task.channelId);
        }
      },
      &droppedRefreshes);
  for (uint32_t id : droppedRefreshes) ClearRefreshMark(FindNodeById(id));
  RaiseTransferAbort();
  // Polled finer than once a second so that Stop returns as soon as the workers are idle; the
  // whole wait stays bounded at 16 seconds.
  for (uint32_t waited = 0; IsRetrievalBusy() && waited < kCancelWaitMs; waited += kCancelPollMs) {
    platform::Sleep(kCancelPollMs);
  }
  StopWorkers();
  state.stopping = false;
  ClearTransferAbort();
  for (int slot = 0; slot < kWorkerCount; ++slot) {
    {
      std::lock_guard<std::mutex> hold(state.slotLock);
      state.running[static_cast<size_t>(slot)] = nullptr;
    }
    PostProgress(slot, 0);
  }
  PostToNavigator(0);
}

// ---- State and progress ----

bool IsRetrievalBusy() {
  RetrievalState& state = Retrieval();
  QueueLock hold(state.queue);
  return state.queue.count > 0 || state.runningCount.load() > 0;
}

bool SetCloseWhenDone(bool closeWhenDone) { return Retrieval().closeWhenDone.exchange(closeWhenDone); }

bool MayCacheNow() {
  switch (CacheOptions()) {
    case 1:
      return true;
    case 0:
      return IsCradled();
    default:
      return false;
  }
}

bool ReportProgress(int32_t percent, RetrievalTask* task) {
  TraceNumber("Caching percent completed : ", percent);
  RetrievalState& state = Retrieval();
  const platform::WindowHandle dialog = state.progressWindow.load();
  if (dialog != platform::kNoWindow && task) {
    int slot = -1;
    {
      std::lock_guard<std::mutex> hold(state.slotLock);
      for (int s = 0; s < kWorkerCount; ++s) {
        if (state.running[static_cast<size_t>(s)] == task) slot = s;
      }
    }
    if (slot >= 0) PostProgress(slot, percent);
  }
  return !(task && task->cancelRequested.load());
}

TransferProgress CurrentTaskProgress() {
  RetrievalTask* task = currentTask;
  if (!task) return {};
  return [task](int32_t percent) { return ReportProgress(percent, task); };
}

void SetProgressWindow(platform::WindowHandle window) { Retrieval().progressWindow = window; }

OptionalText RunningLabel(int slot) {
  if (slot < 0 || slot >= kWorkerCount) return std::nullopt;
  RetrievalState& state = Retrieval();
  std::lock_guard<std::mutex> hold(state.slotLock);
  const RetrievalTask* task = state.running[static_cast<size_t>(slot)];
  if (!task) return std::nullopt;
  return task->label ? task->label : OptionalText(std::u16string());
}

bool WaitForRetrievalIdle(uint32_t timeoutMs) {
  return platform::WaitForEvent(Retrieval().idle, timeoutMs) == 0;
}

}  // namespace nubrel
