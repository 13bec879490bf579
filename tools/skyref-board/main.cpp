// skyref-board: the firmware on the simulated board, one power-up a process.
// Started by skyref-sim (tools/launcher/board_process.h), which names the
// configuration in SKYREF_BOARD_CONFIG; `skyref-board si5351 ...` runs the
// firmware's synthesiser driver for `skyref-sim si5351`.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/diagnostics.h"
#include "host/sketch_runner.h"
#include "sim/board_config_file.h"
#include "tools/skyref-board/gps_port.h"
#include "tools/skyref-board/live_board.h"
#include "tools/skyref-board/si5351_plan.h"

namespace {

// What the runner asked for besides the board itself, and what went wrong
// while the board was made (reported from main, not from inside the sketch's
// static initialisation).
struct Launch {
  sim::RunnerLink link;
  std::string error;
  FILE* trace = nullptr;
  FILE* vcd = nullptr;
  bool configured = false;
};

Launch& launch() {
  static Launch l;
  return l;
}

// Runs on the firmware's first call for the board, during its static
// initialisation.
std::unique_ptr<sim::Board> make_board() {
  Launch& l = launch();
  const char* path = getenv("SKYREF_BOARD_CONFIG");
  sim::BoardConfig cfg;
  if (path && *path) {
    l.configured = true;
    if (!sim::read_board_config(path, &cfg, &l.link, &l.error)) return std::make_unique<sim::Board>(sim::BoardConfig{});
    if (l.link.trace_fd >= 0) {
      l.trace = fdopen(l.link.trace_fd, "w");
    } else if (!l.link.trace_path.empty()) {
      l.trace = fopen(l.link.trace_path.c_str(), "ab");
      if (!l.trace) {
        l.error = "cannot write the trace " + l.link.trace_path + ": " + strerror(errno);
        return std::make_unique<sim::Board>(sim::BoardConfig{});
      }
      // A full trace is some 80 MB an hour: write it in large blocks.
      setvbuf(l.trace, nullptr, _IOFBF, 256 * 1024);
    }
    if (!l.link.vcd_path.empty()) {
      l.vcd = fopen(l.link.vcd_path.c_str(), "ab");
      if (!l.vcd) {
        l.error = "cannot write the VCD " + l.link.vcd_path + ": " + strerror(errno);
        return std::make_unique<sim::Board>(sim::BoardConfig{});
      }
      setvbuf(l.vcd, nullptr, _IOFBF, 1024 * 1024);
    }
  }
  try {
    return std::make_unique<sim::Board>(std::move(cfg), nullptr, l.trace, l.vcd, l.link.vcd_window);
  } catch (const sim::BoardError& e) {
    l.error = e.what();
    return std::make_unique<sim::Board>(sim::BoardConfig{});
  }
}

// Before any of the firmware's static objects asks for the board.
struct RegisterMaker {
  RegisterMaker() { sim::Board::set_maker(&make_board); }
};
RegisterMaker register_maker __attribute__((init_priority(101)));

// How far the run has got, a few times a second, for the runner's progress bar.
// The board asks once a second of virtual time (a run slower than that is rare,
// and a faster one would read the wall clock for nothing), so the wall clock is
// rarely read.
constexpr sim::Nanos kProgressEvery = sim::kNsPerSecond;
struct ProgressReporter {
  int fd = -1;  // -1: no progress asked for
  sim::Nanos next_look = 0;
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
  void operator()(sim::Nanos t) {
    if (fd < 0 || t < next_look) return;
    next_look = t + kProgressEvery;
    auto now = std::chrono::steady_clock::now();
    if (now - last < std::chrono::milliseconds(100)) return;
    last = now;
    char line[32];
    int n = snprintf(line, sizeof line, "%llu\n", static_cast<unsigned long long>(t / sim::kNsPerMs));
    if (write(fd, line, static_cast<size_t>(n)) < 0) {
      // nobody is watching any more
    }
  }
};

// A look at every millisecond of virtual time (what comes and goes faster than
// that holds no memory worth watching), a note at the first look past each
// multiple of the interval on the timeline (Board::look_at_memory), and one at
// the end. It only looks, so the board's fast-forward goes over the quiet
// milliseconds with one look before them: the figures cannot change in them.
struct MemoryWatcher {
  sim::Board* board = nullptr;  // null: no watch asked for
  void start(sim::Board& b, sim::Nanos interval) {
    board = &b;
    b.watch_memory(host::string_live_allocations, interval);
  }
  void operator()(sim::Nanos) {
    if (board) board->look_at_memory();
  }
};

// What a picture says about itself: the fonts its text was drawn with.
sim::PngText picture_notes(const sim::Board& board) {
  const sim::InstalledFonts* fonts = board.installed_fonts();
  return {{"Software", "skyref-sim"},
          {"glcdfont", sim::classic_font_source(fonts)},
          {"FreeSans9pt7b", sim::sans_font_source(fonts)}};
}

// Every frame the panel shows, numbered on from the earlier power-ups'.
class FramePictures {
 public:
  explicit FramePictures(const sim::RunnerLink& link) : link_(link), next_(link.frames_first) {}
  void write(const sim::PanelPicture& p) {
    if (failed_) return;
    char name[32];
    snprintf(name, sizeof name, "/frame-%05d.png", next_);
    std::string err;
    if (sim::write_panel_png(link_.frames_dir + name, p, link_.png_scale, link_.png_colour, &err,
                             picture_notes(sim::Board::get()))) {
      ++next_;
    } else {
      fprintf(stderr, "skyref board: %s (no further frames written)\n", err.c_str());
      failed_ = true;
    }
  }
  int next() const { return next_; }

 private:
  const sim::RunnerLink& link_;
  int next_;
  bool failed_ = false;
};

int run_board() {
  Launch& l = launch();
  sim::Board& board = sim::Board::get();
  if (!l.configured) {
    fprintf(stderr, "skyref-board: started without SKYREF_BOARD_CONFIG (skyref-sim starts it)\n");
    return 2;
  }
  const sim::RunnerLink& link = l.link;
  auto fail = [&](const std::string& why, int code) {
    sim::RunResult r;
    r.error = why;
    if (link.result_path.empty() || !sim::write_run_result(link.result_path, r)) {
      fprintf(stderr, "skyref board: %s\n", why.c_str());
    }
    return code;
  };
  if (!l.error.empty()) return fail(l.error, 2);

  // A real receiver on a serial port: the board then runs in real time.
  std::unique_ptr<skyref::GpsPort> port;
  if (!board.config().gps_port.empty()) {
    port = std::make_unique<skyref::GpsPort>(board);
    std::string why;
    if (port->open(board.config().gps_port, &why)) {
      board.uart().set_peer(port.get());
      fprintf(stderr,
              "skyref board: --gps-port %s: the firmware configures this receiver (GGA only, a 100 kHz time pulse, "
              "the stationary model) and it keeps that until it is power-cycled or reset; a power cycle here "
              "does not reset it\n",
              board.config().gps_port.c_str());
    } else {
      fprintf(stderr, "skyref board: %s; the board goes on with a silent receiver\n", why.c_str());
    }
    fflush(stderr);
  }
  sim::RunnerLink paced = link;
  if (port && paced.realtime_speed <= 0) paced.realtime_speed = 1;

  std::unique_ptr<skyref::LiveBoard> live;
  ProgressReporter progress;
  MemoryWatcher memory;
  if (link.memory_every > 0) memory.start(board, link.memory_every);
  // The fast-forward one millisecond at a time, for the tests that compare it
  // with its jumps over several.
  if (getenv("SKYREF_BOARD_SINGLE_MILLISECONDS")) board.keep_to_single_milliseconds(true);
  if (paced.realtime_speed > 0) {
    live = std::make_unique<skyref::LiveBoard>(board, paced);
    if (port && port->open_now()) live->attach_port(port.get());
    // Keys and the eye need no finer; a memory watch (a real port's run with
    // --memory-report) looks from the same pace, which must stay.
    board.set_pacer(
        [&live, memory](sim::Nanos t) mutable {
          memory(t);
          live->pace(t);
        },
        sim::kNsPerMs);
  } else if (link.progress_fd >= 0) {
    progress.fd = link.progress_fd;
  }
  if (!live && (progress.fd >= 0 || memory.board)) {
    // The board asks no more often than this; each part keeps its own gate.
    board.set_pacer(
        [progress, memory](sim::Nanos t) mutable {
          progress(t);
          memory(t);
        },
        memory.board ? sim::kNsPerMs : kProgressEvery, /*only_looks=*/true);
  }
  FramePictures frames(link);
  if (!link.frames_dir.empty()) board.panel().watch_frames([&frames](const sim::PanelPicture& p) { frames.write(p); });

  const sim::RunEnded how = host::run_sketch();
  std::string err;
  // A save that failed has been told on standard error as it happened; it
  // fails the process, the result stays.
  const bool kept = board.finish(how, &err);
  const bool power_lost = how.why != sim::RunEnded::Why::kTimeUp || board.config().until_is_power_off;

  std::string problem;
  if (board.trace().failed()) {
    char at[64];
    snprintf(at, sizeof at, "; the run stops at %.3f s (the trace ends on a whole line)",
             static_cast<double>(board.now()) / sim::kNsPerSecond);
    problem = "cannot write the trace " + link.trace_path + ": " + board.trace().failure() + at;
  }
  if (!link.png_path.empty()) {
    sim::PanelPicture p = board.panel().picture();
    if (power_lost) p.on = false;
    std::string why;
    if (!sim::write_panel_png(link.png_path, p, link.png_scale, link.png_colour, &why, picture_notes(board)) &&
        problem.empty()) {
      problem = why;
    }
  }
  if (port) port->report_latency();
  if (port && problem.empty()) problem = port->failure();
  if (l.trace && fclose(l.trace) != 0 && problem.empty()) {
    problem = "cannot write the trace" + (link.trace_path.empty() ? std::string() : " " + link.trace_path);
  }
  l.trace = nullptr;
  if (l.vcd) {
    const bool written = board.vcd() && board.vcd()->ok();
    if ((fclose(l.vcd) != 0 || !written) && problem.empty()) problem = "cannot write the VCD " + link.vcd_path;
    l.vcd = nullptr;
  }
  sim::RunResult r = sim::result_of(board, how);
  r.next_frame = frames.next();
  r.error = problem;
  if (problem.empty() && !kept) {
    r.error = "the saved frequency is not kept: " + err;
    r.error_said = true;  // Board::flash_save_failed said it at the moment of the save
  }
  if (!link.result_path.empty() && !sim::write_run_result(link.result_path, r)) {
    fprintf(stderr, "skyref board: cannot write the result %s\n", link.result_path.c_str());
    return 1;
  }
  return problem.empty() && kept ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "si5351") return skyref::si5351_plan(std::vector<std::string>(args.begin() + 1, args.end()));
  if (!args.empty()) {
    fprintf(stderr, "skyref-board: started by skyref-sim, with no arguments or `si5351 ...`\n");
    return 2;
  }
  return run_board();
}
