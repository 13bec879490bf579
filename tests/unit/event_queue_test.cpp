// The event queue: earliest first, ties in the order pushed, whatever the
// callbacks hold and however pushes and pops interleave.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sim/event_queue.h"

namespace {

using sim::EventQueue;
using sim::Nanos;

TEST(EventQueue, EarliestFirstTiesInPushOrderWithSmallAndLargeCallbacks) {
  EventQueue q;
  std::vector<int> ran;
  struct Pushed {
    Nanos t;
    int id;
  };
  std::vector<Pushed> waiting;  // the reference: stable by time
  std::vector<int> expected;
  std::mt19937 rng(7);
  auto counter = std::make_shared<int>(0);
  int id = 0;
  for (int step = 0; step < 5000; ++step) {
    if (rng() % 3 != 0 || waiting.empty()) {
      Nanos t = rng() % 40;  // few distinct times: many ties
      int mine = id++;
      switch (rng() % 4) {
        case 0:  // a pointer and a value, as the models schedule: moved as plain bytes
          q.push(t, [&ran, mine] { ran.push_back(mine); });
          break;
        case 3: {  // a short string points into itself: not to be moved as plain bytes
          std::string tag = "s" + std::to_string(mine);
          q.push(t, [&ran, mine, tag] { ran.push_back(tag == "s" + std::to_string(mine) ? mine : -1); });
          break;
        }
        case 1: {  // owns memory, moved with the callback
          std::string tag = "event number " + std::to_string(mine) + " with a name too long to be short";
          q.push(t, [&ran, mine, tag, counter] { ran.push_back(tag.empty() ? -1 : mine); });
          break;
        }
        default: {  // larger than the callback keeps in place
          std::array<int, 40> big{};
          big[39] = mine;
          q.push(t, [&ran, big] { ran.push_back(big[39]); });
          break;
        }
      }
      waiting.push_back({t, mine});
    } else {
      auto first = std::min_element(waiting.begin(), waiting.end(),
                                    [](const Pushed& a, const Pushed& b) { return a.t < b.t; });
      expected.push_back(first->id);
      Nanos want_t = first->t;
      waiting.erase(first);
      Nanos t = 0;
      EventQueue::Callback fn = q.pop(&t);
      EXPECT_EQ(t, want_t);
      fn();
    }
    ASSERT_EQ(q.size(), waiting.size());
  }
  EXPECT_EQ(ran, expected);
  // What is still queued is destroyed with the queue: only the test holds the counter then.
  EXPECT_GT(counter.use_count(), 1);
  q = EventQueue();
  EXPECT_EQ(counter.use_count(), 1);
}

}  // namespace

namespace {

// The side event (the UART's next byte) runs where an event pushed at the same
// moment would: the same queue with the side's times pushed as events is the
// reference, over random pushes, sets, clears and pops with many ties.
TEST(EventQueue, TheSideEventRunsWhereTheSameEventPushedWouldRun) {
  EventQueue q, ref;
  std::vector<int> ran, ran_ref;
  std::mt19937 rng(11);
  int id = 0;
  int side_id = -1;                       // what the side stands for, or none
  auto side_alive = std::make_shared<int>(-1);  // the reference's side event, still to run
  for (int step = 0; step < 20000; ++step) {
    const unsigned what = rng() % 8;
    const Nanos t = 100 + rng() % 30;
    if (what < 3) {
      const int mine = id++;
      q.push(t, [&ran, mine] { ran.push_back(mine); });
      ref.push(t, [&ran_ref, mine] { ran_ref.push_back(mine); });
    } else if (what == 3) {
      const int mine = id++;
      side_id = mine;
      q.set_side(t);
      // The reference's event runs only while it is still the side.
      *side_alive = mine;
      ref.push(t, [&ran_ref, mine, side_alive] {
        if (*side_alive == mine) {
          ran_ref.push_back(mine);
          *side_alive = -1;
        }
      });
    } else if (what == 4 && side_id >= 0) {
      q.clear_side();
      side_id = -1;
      *side_alive = -1;
    } else {
      if (q.empty()) continue;
      Nanos qt = 0, rt = 0;
      const Nanos next = q.next_time();
      if (q.side_is_next()) {
        qt = q.pop_side();
        ran.push_back(side_id);
        side_id = -1;
      } else {
        EventQueue::Callback fn = q.pop(&qt);
        fn();
      }
      // Pop the reference until it has run one live event.
      const size_t before = ran_ref.size();
      while (ran_ref.size() == before && !ref.empty()) {
        EventQueue::Callback fn = ref.pop(&rt);
        fn();
      }
      ASSERT_EQ(qt, next);
      ASSERT_EQ(qt, rt);
      ASSERT_EQ(ran, ran_ref) << "step " << step;
    }
  }
  EXPECT_GT(ran.size(), 5000u);
}

}  // namespace
