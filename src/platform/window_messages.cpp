// The window table, deliveries and answers, the message queue and the recording sink, and the
// post/send/find entry points; see window_messages.h. Sockets, info files and the thread that
// serves other processes are in window_publish.cpp.
//
// Map:
//   ---- Answers and deliveries ----   ReplySlot, DeliveryState, WindowDelivery
//   ---- Sinks ----                    MessageQueue, RecordingSink
//   ---- Window life ----              create, destroy, title, class, find
//   ---- Messages ----                 post, send, dispatch
#include "platform/window_messages.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/case_fold.h"
#include "platform/window_internal.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// The live local window's sink and procedure, copied out under the table lock.
struct LocalTarget {
  std::shared_ptr<WindowSink> sink;
  WindowProcedure procedure;
};

// Copies the record's peer out under the table lock so the caller can talk to the peer's socket
// without holding it; *known says whether the handle exists at all, and the optional is empty for
// a local window.
std::optional<PeerWindow> PeerOf(WindowHandle window, bool* known) {
  WindowTable& table = Windows();
  std::lock_guard<std::mutex> held(table.lock);
  auto it = table.windows.find(window);
  *known = it != table.windows.end();
  if (!*known) return std::nullopt;
  return it->second.peer;
}

// A peer answered that its window is gone, or nobody listens any more: the handle dies with it.
void ForgetPeerHandle(WindowHandle window) {
  WindowTable& table = Windows();
  std::lock_guard<std::mutex> held(table.lock);
  auto it = table.windows.find(window);
  // Only a peer proxy is erased, so a handle that has become a local window's in the meantime is
  // left alone.
  if (it != table.windows.end() && it->second.peer) table.windows.erase(it);
}

DeviceError CallPeerHandle(WindowHandle window, const PeerWindow& peer, uint32_t request,
                           const WindowMessage& message, uint32_t answerTimeoutMs,
                           intptr_t* answer) {
  DeviceError err = CallPeer(peer, request, message, answerTimeoutMs, answer);
  // Only 1400 drops the proxy; a broken connection or a time-out leaves the handle in the table.
  if (err == kErrorInvalidWindowHandle) ForgetPeerHandle(window);
  return err;
}

WindowMessage PeerMessage(const PeerWindow& peer, uint32_t message, uintptr_t wParam,
                          intptr_t lParam) {
  WindowMessage m;
  // The peer looks the window up by its own handle, not by this process's proxy handle.
  m.window = static_cast<WindowHandle>(peer.handle);
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  return m;
}

}  // namespace

WindowTable& Windows() {
  // Never destroyed: the serving thread and late senders may still look windows up while the
  // process exits.
  static WindowTable* table = new WindowTable;
  return *table;
}

bool ClassNamesEqual(std::u16string_view a, std::u16string_view b) { return SameDeviceName(a, b); }

// ---- Answers and deliveries ----

void ReplySlot::Finish(DeviceError err, intptr_t value) {
  {
    std::lock_guard<std::mutex> held(lock);
    if (finished) return;
    finished = true;
    error = err;
    // An error always leaves the answer 0, so Wait and onFinish give 0 with it.
    answer = err == kErrorSuccess ? value : 0;
  }
  done.notify_all();
  // Waiters are woken and onFinish is called after the lock is released, so onFinish can block on
  // a socket without holding up Wait.
  if (onFinish) onFinish(err, err == kErrorSuccess ? value : 0);
}

DeviceError ReplySlot::Wait(uint32_t timeoutMs, intptr_t& value) {
  std::unique_lock<std::mutex> held(lock);
  // The predicate guards against spurious wake-ups; a time-out leaves the slot unfinished and
  // `value` untouched, so a later Finish still records its answer and still calls onFinish.
  if (timeoutMs == kWaitForever) {
    done.wait(held, [this] { return finished; });
  } else if (!done.wait_for(held, std::chrono::milliseconds(timeoutMs),
                            [this] { return finished; })) {
    return kErrorTimeout;
  }
  value = answer;
  return error;
}

DeliveryState::~DeliveryState() {
  // Deliveries are copies sharing this state, so this runs only when the last copy goes away; a
  // send that no copy ran is answered 1400 then.
  if (reply && !ran.load()) reply->Finish(kErrorInvalidWindowHandle, 0);
}

WindowDelivery::WindowDelivery(std::shared_ptr<DeliveryState> state) : state_(std::move(state)) {}

const WindowMessage& WindowDelivery::message() const { return state_->message; }

bool WindowDelivery::IsSent() const { return state_->reply != nullptr; }

void WindowDelivery::Run() const {
  // exchange makes Run act once across all copies, even when two threads call it.
  if (state_->ran.exchange(true)) return;
  LocalTarget target;
  bool alive = false;
  {
    WindowTable& table = Windows();
    std::lock_guard<std::mutex> held(table.lock);
    auto it = table.windows.find(state_->message.window);
    if (it != table.windows.end() && it->second.sink) {
      alive = true;
      target.procedure = it->second.procedure;
      // Set under the table lock: from here DestroyWindowHandle skips this slot, so the answer
      // comes from the procedure below rather than a 1400.
      if (state_->reply) state_->reply->handling = true;
    }
  }
  if (!alive) {
    if (state_->reply) state_->reply->Finish(kErrorInvalidWindowHandle, 0);
    return;
  }
  // The procedure is copied out and called without the table lock, so it may itself create,
  // destroy or message windows; a window without one answers 0.
  intptr_t answer = target.procedure ? target.procedure(state_->message) : 0;
  if (state_->reply) state_->reply->Finish(kErrorSuccess, answer);
}

DeviceError DeliverToLocalWindow(const WindowMessage& message, std::shared_ptr<ReplySlot> reply,
                                 bool onlyPublished) {
  std::shared_ptr<WindowSink> sink;
  {
    WindowTable& table = Windows();
    std::lock_guard<std::mutex> held(table.lock);
    auto it = table.windows.find(message.window);
    // Peer proxies have no sink, so they count as unknown here like missing handles.
    if (it == table.windows.end() || !it->second.sink) return kErrorInvalidWindowHandle;
    if (onlyPublished && !it->second.published) return kErrorInvalidWindowHandle;
    sink = it->second.sink;
    if (reply) {
      auto& pending = it->second.pendingSends;
      // Expired entries are pruned before each new send is added, so the list does not grow with
      // every finished send.
      pending.erase(std::remove_if(pending.begin(), pending.end(),
                                   [](const std::weak_ptr<ReplySlot>& w) { return w.expired(); }),
                    pending.end());
      pending.push_back(reply);
    }
  }
  auto state = std::make_shared<DeliveryState>();
  state->message = message;
  state->reply = std::move(reply);
  WindowDelivery delivery(std::move(state));
  // A send from the owner's own thread runs at once; queued, it would wait on a queue that only
  // this same thread drains.
  if (delivery.IsSent() && sink->IsOwnerThread()) {
    delivery.Run();
    return kErrorSuccess;
  }
  // A refused delivery dies with this function; a sent one then answers 1400 by itself.
  return sink->Deliver(delivery) ? kErrorSuccess : kErrorInvalidWindowHandle;
}

// ---- Sinks ----

MessageQueue::MessageQueue() : owner_(std::this_thread::get_id()) {}

// Closing drops the queued deliveries, so senders still waiting are answered 1400.
MessageQueue::~MessageQueue() { Close(); }

bool MessageQueue::Deliver(const WindowDelivery& delivery) {
  {
    std::lock_guard<std::mutex> held(lock_);
    if (closed_) return false;
    queue_.push_back(delivery);
  }
  arrived_.notify_all();
  return true;
}

bool MessageQueue::IsOwnerThread() const { return std::this_thread::get_id() == owner_; }

void MessageQueue::Close() {
  std::deque<WindowDelivery> dropped;
  {
    std::lock_guard<std::mutex> held(lock_);
    closed_ = true;
    // Swapping the deliveries out lets their destructors, which may call Finish and onFinish, run
    // after lock_ is released.
    dropped.swap(queue_);
  }
  arrived_.notify_all();
  // `dropped` goes out of scope here, outside the lock: waiting senders learn of it then.
}

// Runs every queued send first, oldest first, dropping the lock around each Run so its procedure
// can use this queue; the search restarts after each one because the queue may change meanwhile.
// Then it copies out the oldest posted message, and removes it only when asked. Sent messages are
// never handed to the caller.
bool MessageQueue::TakePosted(std::unique_lock<std::mutex>& held, WindowMessage* out, bool remove) {
  for (;;) {
    auto sent = std::find_if(queue_.begin(), queue_.end(),
                             [](const WindowDelivery& d) { return d.IsSent(); });
    if (sent == queue_.end()) break;
    WindowDelivery delivery = *sent;
    queue_.erase(sent);
    held.unlock();
    delivery.Run();
    held.lock();
  }
  auto posted = std::find_if(queue_.begin(), queue_.end(),
                             [](const WindowDelivery& d) { return !d.IsSent(); });
  if (posted == queue_.end()) return false;
  *out = posted->message();
  // The caller dispatches the copy; a posted delivery owes nobody an answer, so dropping it is
  // all that is left.
  if (remove) queue_.erase(posted);
  return true;
}

DeviceError MessageQueue::GetMessage(WindowMessage& message, uint32_t timeoutMs) {
  // One deadline for the whole call, so wake-ups that find only sends to run do not extend the
  // wait; with kWaitForever it is computed but not used.
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock<std::mutex> held(lock_);
  for (;;) {
    if (closed_) return kErrorInvalidHandle;
    if (TakePosted(held, &message, true)) return kErrorSuccess;
    // Close may have happened while TakePosted had the lock released to run a send.
    if (closed_) return kErrorInvalidHandle;
    if (timeoutMs == kWaitForever) {
      arrived_.wait(held);
    } else if (arrived_.wait_until(held, deadline) == std::cv_status::timeout) {
      // One last look after the time-out, for a delivery that arrived as the wait expired.
      if (TakePosted(held, &message, true)) return kErrorSuccess;
      return closed_ ? kErrorInvalidHandle : kErrorWaitTimeout;
    }
  }
}

// Even a peek runs the queued sends; with remove false the posted message stays queued and is
// returned again next time.
bool MessageQueue::PeekMessage(WindowMessage& message, bool remove) {
  std::unique_lock<std::mutex> held(lock_);
  if (closed_) return false;
  return TakePosted(held, &message, remove);
}

// Records the delivery before running it on the delivering thread, so entries keep arrival order
// and sends are answered before Deliver returns.
bool RecordingSink::Deliver(const WindowDelivery& delivery) {
  {
    std::lock_guard<std::mutex> held(lock_);
    entries_.push_back({delivery.message(), delivery.IsSent()});
  }
  recorded_.notify_all();
  delivery.Run();
  return true;
}

std::vector<RecordingSink::Entry> RecordingSink::Entries() const {
  std::lock_guard<std::mutex> held(lock_);
  return entries_;
}

bool RecordingSink::WaitForEntries(size_t count, uint32_t timeoutMs) const {
  std::unique_lock<std::mutex> held(lock_);
  // Returns false when fewer than `count` entries are in when the time runs out.
  return recorded_.wait_for(held, std::chrono::milliseconds(timeoutMs),
                            [&] { return entries_.size() >= count; });
}

// ---- Window life ----

DeviceError CreateWindowHandle(std::u16string_view className, std::u16string_view title,
                               WindowProcedure procedure, std::shared_ptr<WindowSink> sink,
                               WindowHandle parent, WindowHandle& window) {
  // Cleared first, so every failure leaves the caller holding kNoWindow.
  window = kNoWindow;
  if (className.empty() || !sink) return kErrorInvalidParameter;
  WindowTable& table = Windows();
  std::lock_guard<std::mutex> held(table.lock);
  if (parent != kNoWindow) {
    auto it = table.windows.find(parent);
    // A parent must be a live local window; a peer proxy cannot own children.
    if (it == table.windows.end() || it->second.peer) return kErrorInvalidWindowHandle;
  }
  WindowRecord record;
  record.className = className;
  record.title = title;
  record.procedure = std::move(procedure);
  record.sink = std::move(sink);
  record.parent = parent;
  // Handles rise by 4 from 0x10000, so the first one given out is 0x10004.
  table.lastHandle += 4;
  window = table.lastHandle;
  table.windows.emplace(window, std::move(record));
  return kErrorSuccess;
}

DeviceError DestroyWindowHandle(WindowHandle window) {
  std::vector<WindowHandle> published;
  std::vector<std::shared_ptr<ReplySlot>> abandoned;
  {
    WindowTable& table = Windows();
    std::lock_guard<std::mutex> held(table.lock);
    auto it = table.windows.find(window);
    if (it == table.windows.end()) return kErrorInvalidWindowHandle;
    // Peer proxies belong to another process and are never destroyed here.
    if (it->second.peer) return kErrorAccessDenied;
    // The window and, level by level, every window below it.
    std::vector<WindowHandle> doomed{window};
    // Indexed rather than iterated because push_back grows `doomed` while it is walked; each level
    // adds the children of the windows found so far, and each pass scans the whole table.
    for (size_t i = 0; i < doomed.size(); ++i) {
      for (const auto& [handle, record] : table.windows) {
        if (record.parent == doomed[i] && !record.peer) doomed.push_back(handle);
      }
    }
    for (WindowHandle handle : doomed) {
      auto node = table.windows.find(handle);
      if (node->second.published) published.push_back(handle);
      for (auto& weak : node->second.pendingSends) {
        auto slot = weak.lock();
        // Slots whose procedure has already started are left to answer by themselves.
        if (slot && !slot->handling) abandoned.push_back(std::move(slot));
      }
      table.windows.erase(node);
    }
  }
  // Finish and ForgetPublishedWindows run after the table lock is released: onFinish may write to
  // a socket, and the publisher lock must be taken before the table lock, never inside it.
  for (auto& slot : abandoned) slot->Finish(kErrorInvalidWindowHandle, 0);
  if (!published.empty()) ForgetPublishedWindows(published);
  return kErrorSuccess;
}

bool IsWindowHandle(WindowHandle window) {
  bool known = false;
  std::optional<PeerWindow> peer = PeerOf(window, &known);
  if (!known) return false;
  // A local window is alive while it is in the table; for a proxy the peer is asked, and its 1400
  // also drops the proxy.
  if (!peer) return true;
  return CallPeerHandle(window, *peer, kRequestQuery, PeerMessage(*peer, 0, 0, 0),
                        kRemoteAcceptTimeoutMs, nullptr) == kErrorSuccess;
}

DeviceError SetWindowTitle(WindowHandle window, std::u16string_view title) {
  bool published = false;
  {
    WindowTable& table = Windows();
    std::lock_guard<std::mutex> held(table.lock);
    auto it = table.windows.find(window);
    if (it == table.windows.end()) return kErrorInvalidWindowHandle;
    if (it->second.peer) return kErrorNotSupported;
    it->second.title = title;
    published = it->second.published;
  }
  // Rewritten after the table lock is released, because the publisher lock comes first in lock
  // order.
  if (published) RefreshPublishedTitle(window);
  return kErrorSuccess;
}

DeviceError GetWindowTitle(WindowHandle window, std::u16string& title) {
  bool known = false;
  std::optional<PeerWindow> peer = PeerOf(window, &known);
  if (!known) return kErrorInvalidWindowHandle;
  if (peer) {
    // The title is re-read from the peer's info file; when that file is gone the proxy is dropped
    // too.
    DeviceError err = ReadPeerTitle(*peer, title);
    if (err == kErrorInvalidWindowHandle) ForgetPeerHandle(window);
    return err;
  }
  WindowTable& table = Windows();
  std::lock_guard<std::mutex> held(table.lock);
  // Looked up again because the lock was released after PeerOf and the window may have been
  // destroyed since.
  auto it = table.windows.find(window);
  if (it == table.windows.end()) return kErrorInvalidWindowHandle;
  title = it->second.title;
  return kErrorSuccess;
}

DeviceError GetWindowClassName(WindowHandle window, std::u16string& className) {
  WindowTable& table = Windows();
  std::lock_guard<std::mutex> held(table.lock);
  auto it = table.windows.find(window);
  if (it == table.windows.end()) return kErrorInvalidWindowHandle;
  // Peer proxies answer too, with the class name recorded when the window was found.
  className = it->second.className;
  return kErrorSuccess;
}

WindowHandle FindTopLevelWindow(std::u16string_view className, std::u16string_view title) {
  WindowTable& table = Windows();
  {
    std::lock_guard<std::mutex> held(table.lock);
    for (const auto& [handle, record] : table.windows) {
      // Only local top-level windows qualify here; an empty class name or title matches any, the
      // title is compared exactly.
      if (record.peer || record.parent != kNoWindow) continue;
      if (!className.empty() && !ClassNamesEqual(record.className, className)) continue;
      if (!title.empty() && record.title != title) continue;
      // The map is ordered by handle, so the match with the lowest handle wins.
      return handle;
    }
  }
  // Peers are searched only when no local window matches, and without the table lock, since the
  // search reads files.
  std::optional<FoundPeerWindow> found = FindPeerWindow(className, title);
  if (!found) return kNoWindow;
  std::lock_guard<std::mutex> held(table.lock);
  // An existing proxy for the same peer window is reused and its title refreshed, so repeated
  // finds give back the same handle.
  for (auto& [handle, record] : table.windows) {
    if (record.peer && record.peer->pid == found->peer.pid &&
        record.peer->handle == found->peer.handle &&
        record.peer->socketPath == found->peer.socketPath) {
      record.title = found->title;
      return handle;
    }
  }
  WindowRecord record;
  record.className = found->className;
  record.title = found->title;
  record.peer = found->peer;
  table.lastHandle += 4;
  table.windows.emplace(table.lastHandle, std::move(record));
  return table.lastHandle;
}

void ResetWindowTable() {
  std::vector<WindowHandle> roots;
  {
    WindowTable& table = Windows();
    std::lock_guard<std::mutex> held(table.lock);
    // Proxies are simply erased; only local roots are collected, since destroying each root also
    // takes every window below it.
    for (auto it = table.windows.begin(); it != table.windows.end();) {
      if (it->second.peer) {
        it = table.windows.erase(it);
        continue;
      }
      if (it->second.parent == kNoWindow) roots.push_back(it->first);
      ++it;
    }
  }
  // Called after the lock is released, because DestroyWindowHandle takes the table lock itself.
  for (WindowHandle root : roots) DestroyWindowHandle(root);
  StopPublishing();
}

// ---- Messages ----

DeviceError PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                              intptr_t lParam) {
  bool known = false;
  std::optional<PeerWindow> peer = PeerOf(window, &known);
  if (!known) return kErrorInvalidWindowHandle;
  if (peer) {
    // A post to a peer only waits for the peer to take the request, for kRemoteAcceptTimeoutMs at
    // most.
    return CallPeerHandle(window, *peer, kRequestPost, PeerMessage(*peer, message, wParam, lParam),
                          kRemoteAcceptTimeoutMs, nullptr);
  }
  WindowMessage m{window, message, wParam, lParam};
  return DeliverToLocalWindow(m, nullptr, false);
}

DeviceError SendWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                              intptr_t lParam, intptr_t& answer, uint32_t timeoutMs) {
  answer = 0;
  bool known = false;
  std::optional<PeerWindow> peer = PeerOf(window, &known);
  if (!known) return kErrorInvalidWindowHandle;
  if (peer) {
    // The wait for a peer is capped at kRemoteSendTimeoutMs, even when the caller asked for
    // kWaitForever.
    uint32_t wait = std::min(timeoutMs, kRemoteSendTimeoutMs);
    return CallPeerHandle(window, *peer, kRequestSend, PeerMessage(*peer, message, wParam, lParam),
                          wait, &answer);
  }
  auto slot = std::make_shared<ReplySlot>();
  WindowMessage m{window, message, wParam, lParam};
  // A refused delivery returns at once without waiting; after a time-out the procedure may still
  // run and finish the slot later, but the caller has already gone.
  if (DeviceError err = DeliverToLocalWindow(m, slot, false)) return err;
  return slot->Wait(timeoutMs, answer);
}

intptr_t DispatchWindowMessage(const WindowMessage& message) {
  WindowProcedure procedure;
  {
    WindowTable& table = Windows();
    std::lock_guard<std::mutex> held(table.lock);
    auto it = table.windows.find(message.window);
    // Unknown handles and peer proxies give 0 without calling anything.
    if (it == table.windows.end() || !it->second.sink) return 0;
    procedure = it->second.procedure;
  }
  return procedure ? procedure(message) : 0;
}

DeviceError BringWindowToFront(WindowHandle window, bool withOwnedPopups) {
  return PostWindowMessage(window, kMessageBringToFront, withOwnedPopups ? 1 : 0, 0);
}

namespace {

// Two 16-bit halves: `low` and `high` as signed coordinates or unsigned sizes.
uint32_t PackPair(int low, int high, bool sizes) {
  // Coordinates are clamped to signed 16 bits and sizes to unsigned ones: x = -5 is stored as
  // 0xFFFB, a width of 70000 as 65535.
  const int lowest = sizes ? 0 : -32768;
  const int highest = sizes ? 65535 : 32767;
  const auto half = [&](int v) {
    return static_cast<uint32_t>(static_cast<uint16_t>(std::clamp(v, lowest, highest)));
  };
  // `low` takes bits 0 to 15 and `high` bits 16 to 31.
  return half(low) | (half(high) << 16);
}

int UnpackHalf(uint64_t packed, int shift, bool sizes) {
  const auto half = static_cast<uint16_t>((packed >> shift) & 0xFFFF);
  // Coordinates are sign-extended back from 16 bits, so 0xFFFB returns -5; sizes return as 0 to
  // 65535.
  return sizes ? static_cast<int>(half) : static_cast<int>(static_cast<int16_t>(half));
}

}  // namespace

DeviceError PlaceWindow(WindowHandle window, const WindowPlace& place) {
  return PostWindowMessage(window, kMessagePlaceWindow, PackPair(place.x, place.y, false),
                           static_cast<intptr_t>(PackPair(place.width, place.height, true)));
}

WindowPlace WindowPlaceOf(const WindowMessage& message) {
  const auto position = static_cast<uint64_t>(message.wParam);
  // Only the low 32 bits of lParam carry the packed size.
  const auto size = static_cast<uint64_t>(static_cast<uint32_t>(message.lParam));
  return {UnpackHalf(position, 0, false), UnpackHalf(position, 16, false),
          UnpackHalf(size, 0, true), UnpackHalf(size, 16, true)};
}

}  // namespace platform
