#include "sim/event_queue.h"

#include <algorithm>

namespace sim {

void EventQueue::push(Nanos t, Callback fn) {
  heap_.push_back(Entry{t, seq_++, std::move(fn)});
  std::push_heap(heap_.begin(), heap_.end(), later);
}

EventQueue::Callback EventQueue::pop(Nanos* t) {
  std::pop_heap(heap_.begin(), heap_.end(), later);
  Entry e = std::move(heap_.back());
  heap_.pop_back();
  *t = e.t;
  return std::move(e.fn);
}

}  // namespace sim
