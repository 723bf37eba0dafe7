// The background retrieval machinery: one process-wide RetrievalState, AddTask and the Queue...
// functions that are the only way into the queue, the manager thread of a run with its four
// workers, cancelling, progress and the new-items announcement. Tasks and the queue are
// retrieval_task.h's; the windows, the work of the kinds built elsewhere and the bubble are
// plugged in through retrieval_hooks.h.
//
// Threads: the interface thread adds and cancels tasks; one manager per run; four workers below
// normal priority that report by posted messages only. No thread is ever killed: stopping waits
// for a worker to end (its transfer ends through the abort signal or its time-outs).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/sync.h"
#include "platform/threads.h"
#include "platform/window_messages.h"
#include "retrieval/channel_refresh.h"
#include "retrieval/http_transfer.h"
#include "retrieval/retrieval_task.h"

namespace nubrel {

struct ChannelNode;

inline constexpr int kWorkerCount = 4;
inline constexpr uint32_t kManagerPollMs = 2000;   // idle timer reset and busy poll
inline constexpr uint32_t kTakeTaskWaitMs = 60000;
inline constexpr uint32_t kFirstWorkerStopWaitMs = 2000;
inline constexpr int kCancelBusyPolls = 16;        // CancelAll waits 16 x 1000 ms at most

// The machinery's one process-wide record, reached through Retrieval(). Only retrieval.cpp writes
// it (tests read the queue and the running slots). Each field names the lock that guards it, or
// the threads that write and read it when it is an atomic or an event read without a lock. The
// states of a run, the function behind each change and the numbered invariants open
// retrieval.cpp. InitRetrieval resets every field a run leaves behind.
struct RetrievalState {
  RetrievalQueue queue;  // guarded by its own lock (QueueLock); any thread
  // Guards the worker and manager handles, the decision to start a manager (managerRunning and
  // idle with it) and the whole stop protocol (StopWorkers holds it while it joins).
  std::mutex workerLock;
  std::array<platform::Thread, kWorkerCount> workers;  // workerLock (StartWorkers, StopWorkers)
  platform::Thread manager;                            // workerLock (StartManagerIfIdle)
  std::mutex slotLock;  // guards running and shownPercent, the slots the queue dialog shows
  std::array<RetrievalTask*, kWorkerCount> running{};  // slotLock; the task slot s runs, or null
  std::array<int32_t, kWorkerCount> shownPercent{};    // slotLock; 0 as each task starts
  // Written by the interface thread (SetProgressWindow); read by the workers as they report.
  std::atomic<platform::WindowHandle> progressWindow{platform::kNoWindow};
  // Set and reset by StopWorkers under workerLock; ends a worker's wait for a task at once.
  platform::Event stop{platform::EventReset::kManual};
  // Set by a worker as each task ends, when the queue may have gone idle; waited on by the
  // manager, which so notices the end of a run at once instead of at its next poll.
  platform::Event workDone{platform::EventReset::kAuto};
  // The tasks the workers run: a worker adds one as it starts a task (RunOneTask) and takes it
  // away as the task ends (its slot guard); StopWorkers sets 0 under workerLock once every worker
  // has ended, and InitRetrieval sets 0.
  platform::AtomicCounter runningCount{0};
  // Written by the interface thread (InitRetrieval, ShutdownRetrieval); read by every thread.
  std::atomic<bool> initialised{false};
  // Written only under workerLock (StartManagerIfIdle, the manager as it ends); read without it
  // as a fast path, so a worker queueing a task never waits on workerLock.
  std::atomic<bool> managerRunning{false};
  // Written by the thread in CancelAll (the interface thread) and by InitRetrieval; read by every
  // thread: while on, offered tasks are discarded and the workers and the manager leave.
  std::atomic<bool> stopping{false};
  // Written only by StopWorkers under workerLock (InitRetrieval clears it under the same lock);
  // read by the workers between tasks. On only while a run's workers are told to leave.
  std::atomic<bool> workersLeaving{false};
  // Written by the interface thread (SetCloseWhenDone); read by the manager as a run ends.
  std::atomic<bool> closeWhenDone{false};
  // Set by a worker that runs an enclosure; taken (and cleared) by the manager as the run ends,
  // cleared by InitRetrieval.
  std::atomic<bool> enclosureRan{false};
  // The new-items scope of this run: the channel or folder id of the notify marker, and whether
  // one ran. Written by the worker that runs the marker; cleared by the manager as each run
  // starts and by InitRetrieval; read by the manager only after its workers have ended.
  std::atomic<uint32_t> notifyScopeId{0};
  std::atomic<bool> notifyScopeSet{false};
  // Set exactly while no manager runs; reset and set with managerRunning under workerLock
  // (InitRetrieval sets it when no manager runs). Waited on by WaitForRetrievalIdle.
  platform::Event idle{platform::EventReset::kManual, true};
};

RetrievalState& Retrieval();

// Empties the queue and the running slots, resets what a run leaves behind (stopping,
// workersLeaving, the new-items scope, enclosureRan, closeWhenDone, the running count), removes an
// earlier new-items bubble, installs the channel tree's and the offline code's hooks into this
// queue and marks the machinery initialised. Nothing when already initialised.
void InitRetrieval();
// CancelAll when initialised, then back to not initialised, and waits until no manager runs. The
// hooks stay installed: the tree's item loader is still wanted while the reader saves and closes.
void ShutdownRetrieval();

// The only way into the queue; see retrieval.cpp for the filters. Returns whether the task passed
// them (also true when it was discarded because the machinery is stopping); false for none, and
// false (the task freed) before InitRetrieval or when the queue is full.
[[nodiscard]] bool AddTask(std::unique_ptr<RetrievalTask> task, bool startManager);

[[nodiscard]]
bool QueueWebPage(std::u16string_view url, uint32_t channelId, uint32_t itemKey, bool conditional,
                  int32_t depth, bool startManager, std::u16string_view extension = {});
[[nodiscard]]
bool QueueEnclosure(std::u16string_view url, uint32_t channelId, uint32_t itemKey,
                    bool conditional, int32_t sizeLimitMB, bool startManager);
[[nodiscard]]
bool QueueImage(std::u16string_view url, uint32_t channelId, bool conditional, bool startManager);
[[nodiscard]] bool QueueSynchronize(uint32_t channelId);
// Kind 4 with the channel's title as its label; refused while a refresh of the same channel id
// is queued. Sets the channel's queued mark and posts kMessageChannelChanged to `window` when
// accepted.
[[nodiscard]] bool QueueRefresh(uint32_t channelId, platform::WindowHandle window, bool force);
// QueueRefresh with the refresh mode given outright (channel_refresh.h's RefreshMode, one of the
// refreshing ones), carried in the task's parameter.
[[nodiscard]]
bool QueueRefreshInMode(uint32_t channelId, platform::WindowHandle window,
                                      RefreshMode mode);
// Appended without filters and without starting a manager.
[[nodiscard]] bool QueueNotifyMarker(uint32_t channelOrFolderId);

// The first queued task with that label is removed (one with exactly that label before one
// equal ignoring case); else the first running one so found is asked to stop. Whether either
// was found. A removed refresh clears its own channel's queued mark.
bool CancelByLabel(std::u16string_view label);
// Empties the queue, aborts running transfers, waits for the workers and stops them.
void CancelAll();

bool IsRetrievalBusy();
// Returns the previous flag.
bool SetCloseWhenDone(bool closeWhenDone);
// cacheOptions 1 ("Always"), or 0 ("Only when cradled") while the device is cradled.
bool MayCacheNow();
// The progress callback of every transfer a worker runs for `task`; false stops the transfer.
[[nodiscard]] bool ReportProgress(int32_t percent, RetrievalTask* task);
// ReportProgress for the task the calling worker runs; an empty callback on other threads.
TransferProgress CurrentTaskProgress();

// The queue dialog, while open (kNoWindow when closed).
void SetProgressWindow(platform::WindowHandle window);
// The label of the task that worker slot runs (empty when idle), for the queue dialog.
OptionalText RunningLabel(int slot);

// Waits until no manager runs (a run that ended with tasks left starts again first). True when
// idle within the time.
[[nodiscard]] bool WaitForRetrievalIdle(uint32_t timeoutMs);

}  // namespace nubrel
