#include "sim/event_queue.h"

#include <algorithm>

namespace sim {

void EventQueue::push(Nanos t, Callback fn) {
  uint32_t slot;
  if (free_slots_.empty()) {
    slot = static_cast<uint32_t>(slots_.size());
    slots_.push_back(std::move(fn));
  } else {
    slot = free_slots_.back();
    free_slots_.pop_back();
    slots_[slot] = std::move(fn);
  }
  heap_.push_back(Entry{t, seq_++, slot});
  std::push_heap(heap_.begin(), heap_.end(), later);
}

EventQueue::Callback EventQueue::pop(Nanos* t) {
  std::pop_heap(heap_.begin(), heap_.end(), later);
  Entry e = heap_.back();
  heap_.pop_back();
  *t = e.t;
  Callback fn = std::move(slots_[e.slot]);
  free_slots_.push_back(e.slot);
  return fn;
}

}  // namespace sim
