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
