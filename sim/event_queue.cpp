/*
 * Keeps events in a binary min-heap ordered by time, then by sequence number, while their
 * callbacks stay in slots that are reused. Both push and pop end by bringing next_ up to date with
 * the heap's root and the side event.
 */
#include "sim/event_queue.h"

namespace sim {

void EventQueue::push(Nanos t, Callback&& fn, bool unseen) {
  uint32_t slot;
  if (free_slots_.empty()) {
    slot = static_cast<uint32_t>(slots_.size());
    slots_.push_back(std::move(fn));
    unseen_.push_back(unseen);
  } else {
    slot = free_slots_.back();
    free_slots_.pop_back();
    slots_[slot] = std::move(fn);
    unseen_[slot] = unseen;
  }
  const uint64_t seq = seq_++;
  // Up from the end: each parent that comes later moves down a place.
  size_t i = heap_.size();
  heap_.emplace_back();
  Entry* h = heap_.data();
  while (i > 0) {
    const size_t parent = (i - 1) / 2;
    // An equal time with a later sequence number stops here, which keeps ties in push order.
    if (!before(t, seq, h[parent])) break;
    put(h[i], h[parent]);
    i = parent;
  }
  h[i].t = t;
  h[i].seq = seq;
  h[i].slot = slot;
  next_ = side_set_ && side_t_ < h[0].t ? side_t_ : h[0].t;
}

EventQueue::Callback EventQueue::pop(Nanos* t, bool* unseen) {
  // The heap must not be empty here, as its root is read unchecked.
  Entry* h = heap_.data();
  *t = h[0].t;
  const uint32_t slot = h[0].slot;
  // The last entry goes down from the root: each earlier child moves up a place.
  const size_t n = heap_.size() - 1;
  if (n > 0) {
    const Entry& last = h[n];
    size_t i = 0;
    for (;;) {
      size_t child = 2 * i + 1;
      if (child >= n) break;
      if (child + 1 < n && before(h[child + 1].t, h[child + 1].seq, h[child])) ++child;
      if (!before(h[child].t, h[child].seq, last)) break;
      put(h[i], h[child]);
      i = child;
    }
    put(h[i], last);
  }
  heap_.pop_back();
  next_ = heap_.empty() ? kForever : h[0].t;
  if (side_set_ && side_t_ < next_) next_ = side_t_;
  // The callback leaves its slot before the slot is listed as free, so a later push can fill it.
  Callback fn = std::move(slots_[slot]);
  if (unseen) *unseen = unseen_[slot] != 0;
  free_slots_.push_back(slot);
  return fn;
}

}  // namespace sim
