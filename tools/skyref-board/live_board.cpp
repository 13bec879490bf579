#include "tools/skyref-board/live_board.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "tools/skyref-board/gps_port.h"

namespace skyref {

LiveBoard::LiveBoard(sim::Board& board, const sim::RunnerLink& link)
    : board_(board),
      history_path_(link.history_path),
      speed_(link.realtime_speed),
      fd_(link.control_fd),
      wall_start_(std::chrono::steady_clock::now()),
      virtual_start_(board.now()),
      check_every_(std::max<sim::Nanos>(sim::kNsPerMs, static_cast<sim::Nanos>(speed_ * 500000))) {
  if (fd_ >= 0) fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

sim::Nanos LiveBoard::wall_now() const {
  auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - wall_start_);
  return virtual_start_ + static_cast<sim::Nanos>(static_cast<double>(since.count()) * speed_);
}

void LiveBoard::attach_port(GpsPort* port) {
  port_ = port;
  port_->set_wall_clock([this] { return wall_now(); });
}

void LiveBoard::apply_line(const std::string& line) {
  if (line == "power off") {
    board_.trace().flush();
    throw sim::RunEnded{sim::RunEnded::Why::kPowerOff, board_.now(), 0};
  }
  if (port_ && line.rfind("gps ", 0) == 0) {
    fprintf(stderr, "skyref board: the receiver is the real one on --gps-port: `%s` cannot reach it\n", line.c_str());
    fflush(stderr);
    return;
  }
  sim::Scenario sc;
  sim::ScenarioError err;
  // Keys are actions that happen now; the line is parsed as one at time 0.
  if (!sim::parse_scenario("0s " + line, "key", &sc, &err) || sc.actions.empty()) {
    fprintf(stderr, "skyref board: a key's line was refused: %s\n", err.format().c_str());
    return;
  }
  sim::Action a = sc.actions.front();
  a.t = board_.now();
  a.timed = true;
  board_.apply_now(a);
  // Kept with its time, so that the next power-up replays what the user did. A
  // relative change is kept as the count it gave: replayed before a later
  // power-up, the receiver's cold start would count from another number.
  std::string kept = line;
  if (line.rfind("gps sats +", 0) == 0 || line.rfind("gps sats -", 0) == 0) {
    kept = "gps sats " + std::to_string(board_.gps().satellites());
  }
  if (!history_path_.empty()) {
    if (FILE* f = fopen(history_path_.c_str(), "a")) {
      fprintf(f, "%lluus %s\n", static_cast<unsigned long long>(a.t / sim::kNsPerUs), kept.c_str());
      fclose(f);
    }
  }
}

void LiveBoard::read_control() {
  if (fd_ < 0 || closed_) return;
  char buf[512];
  for (;;) {
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n > 0) {
      pending_.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) {
      // The terminal has gone: end this power-up as if the power went.
      closed_ = true;
      board_.trace().flush();
      throw sim::RunEnded{sim::RunEnded::Why::kPowerOff, board_.now(), 0};
    }
    break;  // nothing more for now
  }
  size_t nl;
  while ((nl = pending_.find('\n')) != std::string::npos) {
    std::string line = pending_.substr(0, nl);
    pending_.erase(0, nl + 1);
    if (!line.empty()) apply_line(line);
  }
}

void LiveBoard::pace(sim::Nanos target) {
  // About every half millisecond of wall time is often enough for keys and for
  // the eye, and no finer than a virtual millisecond. At high speeds a check per
  // virtual millisecond (a flush and a read each) would cost more than the board.
  if (target < next_check_) return;
  next_check_ = target + check_every_;
  board_.trace().flush();
  auto due = wall_start_ + std::chrono::nanoseconds(
                               static_cast<int64_t>((target - virtual_start_) / speed_));
  for (;;) {
    read_control();
    auto now = std::chrono::steady_clock::now();
    if (port_) port_->take_input(wall_now());
    if (now >= due) return;
    auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(due - now);
    if (wait > std::chrono::milliseconds(20)) wait = std::chrono::milliseconds(20);
    // A byte for the port due before the board goes on: written on time.
    if (port_ && port_->output_waiting() && wait > std::chrono::milliseconds(1)) wait = std::chrono::milliseconds(1);
    pollfd p[2];
    nfds_t n = 0;
    if (fd_ >= 0 && !closed_) p[n++] = {fd_, POLLIN, 0};
    if (port_ && port_->fd() >= 0) p[n++] = {port_->fd(), POLLIN, 0};
    if (n > 0) {
      timespec ts{0, static_cast<long>(wait.count())};
      ppoll(p, n, &ts, nullptr);
    } else {
      std::this_thread::sleep_for(wait);
    }
  }
}

}  // namespace skyref
