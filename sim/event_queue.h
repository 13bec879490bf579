// The board's event queue: device models act through callbacks at virtual times.
#pragma once
#include <functional>
#include <vector>

#include "sim/time.h"

namespace sim {

class EventQueue {
 public:
  using Callback = std::function<void()>;

  void push(Nanos t, Callback fn);
  bool empty() const { return heap_.empty(); }
  Nanos next_time() const { return heap_.empty() ? kForever : heap_.front().t; }
  // Removes the earliest event (ties in the order they were pushed) and returns it.
  Callback pop(Nanos* t);
  size_t size() const { return heap_.size(); }

 private:
  struct Entry {
    Nanos t;
    uint64_t seq;
    Callback fn;
  };
  static bool later(const Entry& a, const Entry& b) {
    return a.t != b.t ? a.t > b.t : a.seq > b.seq;
  }
  std::vector<Entry> heap_;
  uint64_t seq_ = 0;
};

}  // namespace sim
