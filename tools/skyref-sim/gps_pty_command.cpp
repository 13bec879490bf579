#include "tools/skyref-sim/gps_pty_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/hardware_map.h"
#include "sim/scenario.h"
#include "sim/ublox_scenario.h"
#include "tools/launcher/latency_log.h"
#include "tools/options/options.h"

namespace skyref {

namespace {

const char* kHelp =
    "usage: skyref-sim gps-pty [--sats N] [--log FILE] [--link PATH] [--latency]\n"
    "\n"
    "Runs the receiver model alone on a pseudo-terminal, in real time, at 9600 Bd 8N1,\n"
    "and prints the terminal's path on its first line. It sends the factory NMEA\n"
    "sentences once a second and answers UBX as the board's receiver does.\n"
    "\n"
    "  --sats N       satellites in use from the start (0..99), else a cold start\n"
    "  --log FILE     replay a recorded log, as `gps log FILE` does\n"
    "  --link PATH    also a symbolic link to the terminal at PATH (removed at exit;\n"
    "                 an existing PATH is never replaced)\n"
    "  --latency      at exit, print on standard error the delay each byte gained\n"
    "                 between the terminal and the model's wire (median and worst)\n"
    "\n"
    "Standard input takes the receiver's scenario lines, one a line and without a\n"
    "time (they happen when read): gps sats 2, gps silent, gps resume,\n"
    "gps log FILE, ... (skyref-sim help scenario). It ends on end of input,\n"
    "Ctrl-C or a termination signal.\n";

volatile sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

using Clock = std::chrono::steady_clock;

// Between the UART and the receiver model: notes when each byte from the
// terminal reaches the model, against when the wire could have delivered it.
class TimedPeer : public sim::UartPeer {
 public:
  TimedPeer(sim::UartPeer& model, launcher::LatencyLog& delays) : model_(model), delays_(delays) {}
  void expect(sim::Nanos due) { due_.push_back(due); }
  void on_uart_byte(uint8_t b, uint32_t baud) override {
    if (!due_.empty()) {
      delays_.add(now_() - due_.front());
      due_.pop_front();
    }
    model_.on_uart_byte(b, baud);
  }
  std::function<sim::Nanos()> now_;

 private:
  sim::UartPeer& model_;
  launcher::LatencyLog& delays_;
  std::deque<sim::Nanos> due_;
};

// One receiver line, as a scenario line happening now. False with the message
// (in the scenario's own words) when it is not one.
bool parse_receiver_line(const std::string& text, int line_no, sim::Action* out, std::string* err) {
  std::string first = text.substr(0, text.find_first_of(" \t"));
  sim::Nanos t;
  if (sim::parse_duration(first, &t)) {
    *err = "stdin:" + std::to_string(line_no) + ": no time here: a line happens when it is read (`gps sats 2`)";
    return false;
  }
  if (first != "gps") {
    *err = "stdin:" + std::to_string(line_no) +
           ": only the receiver's lines are taken here (`gps sats N`, `gps silent`, `gps resume`, "
           "`gps log FILE`, ...)";
    return false;
  }
  // Line numbers as the user counts them: pad with empty lines.
  std::string padded(static_cast<size_t>(std::max(line_no - 1, 0)), '\n');
  padded += "0s " + text + "\n";
  sim::Scenario sc;
  sim::ScenarioError e;
  if (!sim::parse_scenario(padded, "stdin", &sc, &e)) {
    *err = e.format();
    // Beside standard input is the folder it was started in.
    const std::string beside = "(a relative name is looked for beside the scenario file)";
    size_t at = err->find(beside);
    if (at != std::string::npos) err->replace(at, beside.size(), "(a relative name is looked for in the current folder)");
    return false;
  }
  if (sc.actions.size() != 1 || sc.actions[0].device != "gps") {
    *err = "stdin:" + std::to_string(line_no) +
           ": only the receiver's lines are taken here (`gps sats N`, `gps silent`, `gps resume`, "
           "`gps log FILE`, ...)";
    return false;
  }
  *out = sc.actions[0];
  return true;
}

class PtyReceiver {
 public:
  ~PtyReceiver() {
    if (!link_.empty()) {
      // Only our own link: whatever stands there now is left alone.
      char buf[512];
      ssize_t n = readlink(link_.c_str(), buf, sizeof buf - 1);
      if (n > 0 && std::string(buf, static_cast<size_t>(n)) == path_) unlink(link_.c_str());
    }
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }

  bool open_pty(std::string* err) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      *err = std::string("cannot make a pseudo-terminal: ") + strerror(errno);
      return false;
    }
    const char* name = ptsname(master_);
    if (!name) {
      *err = std::string("cannot name the pseudo-terminal: ") + strerror(errno);
      return false;
    }
    path_ = name;
    // Held open so that the terminal lives between two clients; raw and at the
    // receiver's rate, as a serial port set up for it would be.
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    if (slave_ < 0 || tcgetattr(slave_, &t) != 0) {
      *err = std::string("cannot open the pseudo-terminal: ") + strerror(errno);
      return false;
    }
    cfmakeraw(&t);
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    tcsetattr(slave_, TCSANOW, &t);
    return true;
  }

  bool make_link(const std::string& at, std::string* err) {
    if (symlink(path_.c_str(), at.c_str()) != 0) {
      *err = "--link " + at + ": " +
             (errno == EEXIST ? std::string("something is there already; it is left alone") : strerror(errno));
      return false;
    }
    link_ = at;
    return true;
  }

  const std::string& path() const { return path_; }
  int master() const { return master_; }

  std::string path_, link_;
  int master_ = -1, slave_ = -1;
};

}  // namespace

int gps_pty_command(const std::vector<std::string>& args) {
  int sats = -1;
  std::string log, link;
  bool latency = false;
  options::Parser opts("skyref-sim gps-pty", "skyref-sim gps-pty --help");
  opts.value({"--sats"}, "a count from 0 to 99",
             options::whole_number(0, 99, "--sats takes a count from 0 to 99", &sats))
      .text({"--log"}, "a file name", &log)
      .text({"--link"}, "a path for the link to the terminal", &link)
      .flag({"--latency"}, &latency);
  switch (opts.parse(args)) {
    case options::Parser::Outcome::kHelp: fputs(kHelp, stdout); return 0;
    case options::Parser::Outcome::kError: return opts.fail();
    case options::Parser::Outcome::kGo: break;
  }

  // The log is read, and refused, before anything is made.
  sim::Action log_action;
  if (!log.empty()) {
    std::string err;
    std::string quoted = "\"";
    for (char c : log) quoted += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    quoted += "\"";
    if (!parse_receiver_line("gps log " + quoted, 1, &log_action, &err)) {
      fprintf(stderr, "skyref-sim gps-pty: --log: %s\n", err.c_str());
      return 2;
    }
  }

  PtyReceiver pty;
  std::string err;
  if (!pty.open_pty(&err) || (!link.empty() && !pty.make_link(link, &err))) {
    fprintf(stderr, "skyref-sim gps-pty: %s\n", err.c_str());
    return 1;
  }

  // Signals are taken only while waiting, so none is lost between two waits.
  sigset_t block, waiting;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGHUP);
  sigprocmask(SIG_BLOCK, &block, &waiting);
  sigdelset(&waiting, SIGINT);
  sigdelset(&waiting, SIGTERM);
  sigdelset(&waiting, SIGHUP);
  struct sigaction sa{};
  sa.sa_handler = on_signal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // A board nobody drives but this loop: only its UART and receiver matter.
  sim::BoardConfig cfg;
  cfg.trace_kinds = 0;
  sim::Board board(cfg);
  sim::UartLine& uart = board.uart();
  const uint32_t baud = sim::board_design::kReceiverBaud;
  const sim::Nanos byte_time = uart.byte_time(baud);
  uart.enable(baud);

  const Clock::time_point start = Clock::now();
  auto wall = [&] {
    return static_cast<sim::Nanos>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
  };
  auto catch_up = [&] {
    sim::Nanos w = wall();
    if (w > board.now()) board.advance_to(w);
  };

  launcher::LatencyLog to_model, from_model;
  TimedPeer peer(board.gps(), to_model);
  peer.now_ = wall;
  uart.set_peer(&peer);

  // What the model sends lands in the UART's receive FIFO at its stop bit; it
  // goes to the terminal from there.
  std::deque<uint8_t> out;
  const size_t kOutLimit = 64 * 1024;
  std::deque<sim::Nanos> out_due;
  uint64_t out_dropped = 0;
  auto to_terminal = [&] {
    uint8_t b;
    while (uart.rx_fifo_pop(&b)) {
      if (out.size() >= kOutLimit) {
        ++out_dropped;  // nobody reads the terminal: a real port drops it too
        continue;
      }
      out.push_back(b);
      out_due.push_back(board.now());
    }
  };
  uart.set_rx_interrupt([](void* f) { (*static_cast<decltype(to_terminal)*>(f))(); }, &to_terminal);

  if (sats >= 0) board.gps().apply(sim::GpsSats{sats});
  if (!log.empty()) board.apply_now(log_action);

  printf("%s\n", pty.path().c_str());
  fflush(stdout);

  std::deque<uint8_t> in;  // from the terminal, waiting for room in the TX FIFO
  const size_t kInLimit = 4096;
  sim::Nanos last_due = 0;
  std::string line_buf;
  int line_no = 0;
  bool stdin_open = true;
  int status = 0;

  auto take_line = [&](const std::string& raw) {
    ++line_no;
    std::string text = raw;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos || text[b] == '#') return;
    sim::Action act;
    std::string why;
    if (!parse_receiver_line(text, line_no, &act, &why)) {
      fprintf(stderr, "%s\n", why.c_str());
      return;
    }
    catch_up();
    board.apply_now(act);
  };

  while (!g_stop) {
    catch_up();
    while (!in.empty() && !uart.tx_fifo_full()) {
      // Its stop bit on the wire: after the byte before it, or a byte time after it was read.
      last_due = std::max(last_due, board.now()) + byte_time;
      peer.expect(last_due);
      uart.tx_push(in.front());
      in.pop_front();
    }
    // Nobody reading the terminal: what a real line would have lost is not
    // kept for a client that opens it later (it would read old time).
    int queued = 0;
    if (ioctl(pty.slave_, FIONREAD, &queued) == 0 && queued > 2048) tcflush(pty.slave_, TCIFLUSH);
    while (!out.empty()) {
      uint8_t chunk[512];
      size_t n = std::min(out.size(), sizeof chunk);
      std::copy(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n), chunk);
      ssize_t w = write(pty.master(), chunk, n);
      if (w <= 0) break;  // the terminal's buffer is full: try when it drains
      sim::Nanos now = wall();
      for (ssize_t k = 0; k < w; ++k) {
        from_model.add(now - out_due.front());
        out_due.pop_front();
      }
      out.erase(out.begin(), out.begin() + w);
    }

    pollfd fds[2] = {{pty.master(), 0, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (in.size() < kInLimit) fds[0].events |= POLLIN;
    if (!out.empty()) fds[0].events |= POLLOUT;
    // Until the model's next event (the clock counts unsigned: nothing below 0).
    const sim::Nanos next = board.next_event_time(), w = wall();
    const sim::Nanos wait = next <= w ? 0 : std::min<sim::Nanos>(next - w, 100 * sim::kNsPerMs);
    timespec ts{static_cast<time_t>(wait / sim::kNsPerSecond), static_cast<long>(wait % sim::kNsPerSecond)};
    int r = ppoll(fds, stdin_open ? 2 : 1, &ts, &waiting);
    if (r < 0) {
      if (errno == EINTR) continue;
      fprintf(stderr, "skyref-sim gps-pty: waiting failed: %s\n", strerror(errno));
      status = 1;
      break;
    }
    if (fds[0].revents & POLLIN) {
      uint8_t buf[512];
      ssize_t n = read(pty.master(), buf, std::min(sizeof buf, kInLimit - in.size()));
      if (n > 0) {
        catch_up();
        in.insert(in.end(), buf, buf + n);
      }
    }
    if (stdin_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      char buf[4096];
      ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      if (n > 0) {
        line_buf.append(buf, static_cast<size_t>(n));
        size_t nl;
        while ((nl = line_buf.find('\n')) != std::string::npos) {
          take_line(line_buf.substr(0, nl));
          line_buf.erase(0, nl + 1);
        }
        if (line_buf.size() > 64 * 1024) {
          fprintf(stderr, "stdin:%d: a line longer than 64 KiB is not a receiver line; dropped\n", line_no + 1);
          line_buf.clear();
        }
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        if (!line_buf.empty()) take_line(line_buf);
        break;  // end of input ends the receiver
      }
    }
  }

  if (out_dropped) fprintf(stderr, "skyref-sim gps-pty: %llu bytes nobody read were dropped\n",
                           static_cast<unsigned long long>(out_dropped));
  if (latency) {
    to_model.report("gps-pty", "terminal to model");
    from_model.report("gps-pty", "model to terminal");
  }
  return status;
}

}  // namespace skyref
