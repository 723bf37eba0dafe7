// The content view's history: eight addresses and the position of the one shown. A new page
// takes the slot after the position; past the last slot the oldest address is dropped and the
// rest move down. Slots after the position are kept, so Forward can still reach them after a
// Back and a new link. Plain data, no web engine: the view holds one while it is open.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace nubrel {

class ContentHistory {
 public:
  static constexpr int kSlots = 8;

  void Clear() {
    for (std::u16string& slot : slots_) slot.clear();
    position_ = -1;
  }

  void Visit(std::u16string_view address) {
    if (position_ + 1 >= kSlots) {
      for (int i = 1; i < kSlots; ++i) slots_[i - 1] = std::move(slots_[i]);
      position_ = kSlots - 1;
    } else {
      ++position_;
    }
    slots_[position_] = std::u16string(address);
  }

  bool CanGoBack() const { return position_ > 0; }
  bool CanGoForward() const {
    return position_ >= 0 && position_ + 1 < kSlots && !slots_[position_ + 1].empty();
  }
  // Each moves the position and answers the address now current; empty when it cannot move.
  std::u16string Back() {
    if (!CanGoBack()) return {};
    return slots_[--position_];
  }
  std::u16string Forward() {
    if (!CanGoForward()) return {};
    return slots_[++position_];
  }

  int position() const { return position_; }
  std::u16string_view Current() const {
    return position_ >= 0 ? std::u16string_view(slots_[position_]) : std::u16string_view();
  }
  std::u16string_view Slot(int index) const { return slots_.at(index); }

 private:
  std::array<std::u16string, kSlots> slots_;
  int position_ = -1;
};

}  // namespace nubrel
