// The board's event queue: device models act through callbacks at virtual times.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "sim/time.h"

namespace sim {

// What an event does: a callable run once. The models' lambdas (a pointer and a
// few values) are kept in place; anything larger goes on the heap. Unlike
// std::function, scheduling a byte on the UART then allocates nothing. A lambda
// that holds only plain values (the usual case) is moved by copying its bytes
// and needs no destroying, so a move calls nothing.
class EventCallback {
 public:
  static constexpr size_t kInline = 48;

  EventCallback() = default;
  template <typename F, typename T = std::decay_t<F>,
            typename = std::enable_if_t<!std::is_same_v<T, EventCallback> && std::is_invocable_v<T&>>>
  EventCallback(F&& f) {  // implicit, as std::function's
    if constexpr (sizeof(T) <= kInline && alignof(T) <= alignof(std::max_align_t) &&
                  std::is_nothrow_move_constructible_v<T>) {
      new (buf_) T(std::forward<F>(f));
      call_ = [](void* p) { (*static_cast<T*>(p))(); };
      if constexpr (!(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>)) {
        move_or_destroy_ = [](void* from, void* to) {
          T* f = static_cast<T*>(from);
          if (to) new (to) T(std::move(*f));
          f->~T();
        };
      }
    } else {
      new (buf_) T*(new T(std::forward<F>(f)));
      call_ = [](void* p) { (**static_cast<T**>(p))(); };
      move_or_destroy_ = [](void* from, void* to) {
        T** f = static_cast<T**>(from);
        if (to) {
          new (to) T*(*f);
        } else {
          delete *f;
        }
      };
    }
  }
  EventCallback(EventCallback&& o) noexcept { take(o); }
  EventCallback& operator=(EventCallback&& o) noexcept {
    if (this != &o) {
      reset();
      take(o);
    }
    return *this;
  }
  EventCallback(const EventCallback&) = delete;
  EventCallback& operator=(const EventCallback&) = delete;
  ~EventCallback() { reset(); }

  explicit operator bool() const { return call_ != nullptr; }
  void operator()() { call_(buf_); }

 private:
  // A callback without move_or_destroy_ is plain bytes in buf_.
  void take(EventCallback& o) {
    if (!o.call_) return;
    if (o.move_or_destroy_) {
      o.move_or_destroy_(o.buf_, buf_);
    } else {
      memcpy(buf_, o.buf_, kInline);
    }
    call_ = o.call_;
    move_or_destroy_ = o.move_or_destroy_;
    o.call_ = nullptr;
    o.move_or_destroy_ = nullptr;
  }
  void reset() {
    if (!call_) return;
    if (move_or_destroy_) move_or_destroy_(buf_, nullptr);
    call_ = nullptr;
    move_or_destroy_ = nullptr;
  }

  alignas(std::max_align_t) unsigned char buf_[kInline];
  void (*call_)(void*) = nullptr;
  void (*move_or_destroy_)(void* from, void* to) = nullptr;
};

class EventQueue {
 public:
  using Callback = EventCallback;

  // `unseen`: the event changes nothing the firmware could look at (Board::schedule_unseen).
  void push(Nanos t, Callback&& fn, bool unseen = false);
  bool empty() const { return heap_.empty() && !side_set_; }
  // Looked at on every advance of the board's clock: kept at hand.
  Nanos next_time() const { return next_; }
  // Removes the earliest event (ties in the order they were pushed) and returns
  // it. Not while the side event comes first (side_is_next).
  Callback pop(Nanos* t, bool* unseen = nullptr);
  // The side event: one seen event outside the heap, with nothing to call, for a
  // source that knows only its next time and does its own work when it comes
  // (the UART's RX wire, one byte after another). It takes its place among the
  // others as an event pushed at the same moment would: the next sequence
  // number is its own. At most one at a time; setting it again replaces it.
  void set_side(Nanos t) {
    side_set_ = true;
    side_t_ = t;
    side_seq_ = seq_++;
    next_ = heap_.empty() || before(t, side_seq_, heap_[0]) ? t : heap_[0].t;
  }
  void clear_side() {
    side_set_ = false;
    next_ = heap_.empty() ? kForever : heap_[0].t;
  }
  bool side_is_next() const { return side_set_ && (heap_.empty() || before(side_t_, side_seq_, heap_[0])); }
  // Removes the side event, which comes first, and says its time.
  Nanos pop_side() {
    clear_side();
    return side_t_;
  }
  // The earliest time of an event for which keep(time, unseen) holds; kForever: none.
  template <typename Keep>
  Nanos earliest_where(Keep keep) const {
    Nanos best = side_set_ && keep(side_t_, false) ? side_t_ : kForever;
    for (const Entry& e : heap_) {
      if (e.t < best && keep(e.t, unseen_[e.slot] != 0)) best = e.t;
    }
    return best;
  }
  size_t size() const { return heap_.size() + (side_set_ ? 1 : 0); }

 private:
  // The heap orders small entries; the callbacks stay put in their slots. The
  // sifting is written out, field by field: under AddressSanitizer a copy of a
  // whole entry became a checked memcpy, on every event of the board.
  struct Entry {
    Nanos t;
    uint64_t seq;
    uint32_t slot;
  };
  static bool before(Nanos t, uint64_t seq, const Entry& e) { return t != e.t ? t < e.t : seq < e.seq; }
  static void put(Entry& to, const Entry& from) {
    to.t = from.t;
    to.seq = from.seq;
    to.slot = from.slot;
  }
  std::vector<Entry> heap_;
  std::vector<Callback> slots_;
  std::vector<uint8_t> unseen_;  // by slot
  std::vector<uint32_t> free_slots_;
  uint64_t seq_ = 0;
  bool side_set_ = false;
  Nanos side_t_ = 0;
  uint64_t side_seq_ = 0;
  Nanos next_ = kForever;  // the earlier of heap_[0].t and the side event's, or kForever
};

}  // namespace sim
