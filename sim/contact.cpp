#include "sim/contact.h"

#include "sim/board.h"

namespace sim {

namespace {
// The reversals of one bounce, as hundredths of the bounce time: the contact
// springs back over [from, to) and makes again at `to`.
struct Reversal {
  int from, to;
};
constexpr Reversal kReversals[] = {{20, 40}, {55, 70}, {80, 90}, {96, 100}};
}  // namespace

void Contact::drive(bool closed) {
  closed_now_ = closed;
  board_.gpio().drive_external(pin_, closed ? 0 : -1);
}

void Contact::change_at(Nanos t, bool closed) {
  Nanos bounce = bounce_;
  board_.schedule(t, [this, t, closed, bounce] {
    uint64_t mine = ++change_;
    settled_closed_ = closed;
    drive(closed);
    if (bounce == 0) return;
    for (const Reversal& r : kReversals) {
      Nanos from = t + bounce * r.from / 100, to = t + bounce * r.to / 100;
      if (from >= to) continue;
      board_.schedule(from, [this, mine, closed] {
        if (change_ == mine) drive(!closed);
      });
      board_.schedule(to, [this, mine, closed] {
        if (change_ == mine) drive(closed);
      });
    }
  });
}

void Contact::power_on() { drive(closed_now_); }

}  // namespace sim
