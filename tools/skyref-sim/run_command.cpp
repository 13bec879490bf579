/*
 * Runs one scenario as a chain of board processes, one for each stretch of time with the power on.
 * run_command() reads the options, loads the scenario and turns down bad or clashing requests
 * before it touches an output. Its loop then fills a BoardConfig and a RunnerLink for each
 * stretch, and run_power_up() starts the process and turns its progress pipe into the bar. What
 * comes back in the RunResult shapes the next pass: the next frame number, the cut that was used
 * up and the moment the power went. Diagnostics are summed over the passes and told after the
 * loop, and the memory report is closed last.
 */
#include "tools/skyref-sim/run_command.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/board_config_file.h"
#include "sim/printable.h"
#include "sim/scenario.h"
#include "sim/trace.h"
#include "tools/launcher/board_process.h"
#include "tools/launcher/user_files.h"
#include "tools/launcher/work_folder.h"
#include "tools/options/options.h"
#include "tools/skyref-sim/gfx_library_option.h"
#include "tools/launcher/gps_port_option.h"
#include "tools/skyref-sim/power_timeline.h"
#include "tools/skyref-sim/progress_bar.h"
#include "tools/skyref-sim/run_outputs.h"
#include "tools/skyref-sim/vcd_option.h"

namespace skyref {

namespace {

// This is a printf format, not plain text: its one %s takes kGpsPortHelp, so a percent sign added
// to the help has to be written twice.
const char* kRunHelp =
    "usage: skyref-sim run FILE [options]\n"
    "\n"
    "Runs the scenario FILE on the simulated board from power-up to its `end`, as fast\n"
    "as it goes, and writes what was asked for.\n"
    "\n"
    "  --trace OUT.jsonl     the trace: one JSON event per line (docs/trace.md)\n"
    "  --trace-kinds LIST    keep only these kinds, e.g. led,text,clk0\n"
    "  --trace-limit SIZE    the largest trace the run may be estimated to write (default\n"
    "                        4GB; such as 20GB or 500MB)\n"
    "  --png FILE            a picture of the panel at the end of the run\n"
    "  --frames DIR          a picture of every frame, DIR/frame-00001.png onwards\n"
    "                        (DIR is made if missing; one that holds frame-*.png already\n"
    "                        is refused unless --overwrite)\n"
    "  --overwrite           let --frames replace the frame pictures already in DIR\n"
    "  --png-scale N         screen pixels per panel pixel in the pictures, 1..32 (default 4)\n"
    "  --png-colour COLOUR   white or blue, as the panel glows (default white)\n"
    "  --flash PATH          keep the flash image in PATH (default: a fresh blank one)\n"
    "  --page-push           the display kit sends only the pages that changed\n"
    "  --gfx-library DIR     draw text with the display library installed in DIR (its\n"
    "                        glcdfont.c and Fonts/FreeSans9pt7b.h) instead of our fonts\n"
    "  --exact               the clock never jumps over a quiet polling loop: every call\n"
    "                        costs its time and nothing more (slower; docs/trace.md)\n"
    "  --memory-report FILE  the board's memory now and then: host String blocks and what\n"
    "                        the models hold, one line a sample (docs/reliability.md)\n"
    "  --memory-every D      how often, in virtual time (default 3600s)\n"
    "  --vcd OUT.vcd         the board's wires as a logic analyser sees them, for sigrok and\n"
    "                        PulseView: I2C0, UART0, the LED's data, the button, the encoder,\n"
    "                        the power (docs/trace.md)\n"
    "  --vcd-from TIME       write the wires from this moment (default: the start), e.g. 2s;\n"
    "                        the file's times count from here\n"
    "  --vcd-to TIME         and up to this one (default: the end)\n"
    "  --vcd-clock-from TIME GPIO15 (the 10 MHz oscillator) and GPIO14 (the divider) change\n"
    "  --vcd-clock-to TIME   20 million times a second: they are written only inside this\n"
    "                        window, by default none (flat 0 outside it)\n"
    "  --vcd-limit SIZE      the largest VCD the run may be estimated to write (default\n"
    "                        2GB; such as 20GB or 500MB)\n"
    "%s"
    "  --quiet               no progress bar (it shows on a terminal during long runs)\n"
    "  --help                this text\n";


// Runs one power-up to its end. The progress pipe serves as the clock of this function: it blocks
// in read() until the board writes or closes its end, and only then collects the result with
// finish(). False comes from a board that did not start or from finish(), with the reason left to
// them in *err.
bool run_power_up(const sim::BoardConfig& cfg, const sim::RunnerLink& link, const std::string& work,
                  sim::RunResult* result, ProgressBar& bar, std::string* err) {
  launcher::BoardProcess board;
  launcher::BoardPipes pipes;
  pipes.progress = true;
  if (!board.start(cfg, link, work, pipes, err)) return false;
  std::string buf;
  char chunk[256];
  for (;;) {
    ssize_t n = read(board.progress(), chunk, sizeof chunk);
    // A signal that interrupts the read is not the end of the board, so the read is tried again;
    // any other error ends the loop like the end of the pipe.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the board has finished
    buf.append(chunk, static_cast<size_t>(n));
    size_t nl;
    uint64_t at = 0;
    bool got = false;
    // A read may hold several lines or stop inside one. Only the last whole line counts, and the
    // rest waits in buf: after "1200\n1300\n14", at is 1300 and "14" stays to be completed by the
    // next read.
    while ((nl = buf.find('\n')) != std::string::npos) {
      at = strtoull(buf.c_str(), nullptr, 10);
      got = true;
      buf.erase(0, nl + 1);
    }
    // due() notes the time whenever it says yes, so it is asked last, when there is a number to
    // draw; asked first, it could spend a turn on a read without a whole line.
    if (got && bar.due()) {
      char text[64];
      // The board's numbers and the bar's total are both in milliseconds: 1300 of 40000 reads "1.3
      // s of 40.0 s".
      snprintf(text, sizeof text, "%.1f s of %.1f s", at / 1000.0, static_cast<double>(bar.total()) / 1000.0);
      bar.show(at, text);
    }
  }
  return board.finish(result, err);
}

}  // namespace

// Checks go from cheap to lasting: options, scenario and estimates first, then clashes between
// files, then the outputs themselves. Past the option parser, status 2 means the request has to
// change, 1 means that a file, a folder or a board failed, and 0 that the run went through.
int run_command(const std::vector<std::string>& args) {
  std::string png_path, frames_dir;  // pictures of the panel
  int png_scale = 4;
  sim::PanelColour png_colour = sim::PanelColour::kWhite;
  std::string file, trace_path, flash_path, kinds_list, memory_path;
  sim::Nanos memory_every = 3600 * sim::kNsPerSecond;
  bool page_push = false, quiet = false, exact = false, overwrite = false;
  uint64_t trace_limit = sim::kDefaultTraceLimit;
  std::string gfx_library, gps_port;
  VcdRequest vcd;
  options::Parser opts("skyref-sim run", "skyref-sim run --help");
  vcd.declare(opts);
  opts.text({"--trace"}, "a file name", &trace_path)
      .text({"--trace-kinds"}, "a list of kinds, such as led,text,clk0", &kinds_list)
      .text({"--flash"}, "a file name", &flash_path)
      .text({"--png"}, "a file name", &png_path)
      .text({"--frames"}, "a folder", &frames_dir)
      .flag({"--overwrite"}, &overwrite)
      .value({"--trace-limit"}, "a size, such as 20GB",
             [&](const std::string& v, std::string* err) {
               if (sim::parse_byte_size(v, &trace_limit)) return true;
               *err = "--trace-limit takes a size such as 20GB, 500MB or 4000000000, not `" + v + "`";
               return false;
             })
      .value({"--png-scale"}, "a number from 1 to 32",
             options::whole_number(1, 32, "--png-scale takes a number from 1 to 32", &png_scale))
      .value({"--png-colour", "--png-color"}, "white or blue",
             [&](const std::string& c, std::string* err) {
               if (sim::parse_panel_colour(c, &png_colour)) return true;
               *err = "--png-colour takes white or blue, not `" + c + "`";
               return false;
             })
      .flag({"--page-push"}, &page_push)
      .text({"--gfx-library"}, "the display library's folder", &gfx_library)
      .flag({"--exact"}, &exact)
      .text({"--memory-report"}, "a file name", &memory_path)
      .value({"--memory-every"}, "a duration, such as 3600s",
             [&](const std::string& d, std::string* err) {
               // An interval of zero parses as a duration but is refused here, as samples need
               // some virtual time between them.
               if (sim::parse_duration(d, &memory_every) && memory_every != 0) return true;
               *err = "--memory-every takes a duration such as 3600s or 500ms, not `" + d + "`";
               return false;
             })
      .flag({"--quiet"}, &quiet)
      .text({"--gps-port"}, "a serial port, such as /dev/ttyACM0", &gps_port)
      .words([&](const std::string& w, std::string* err) {
        // The parser hands over each plain word in turn; a second one is an error, so the first
        // name is not silently replaced.
        if (!file.empty()) {
          *err = "one scenario file at a time (" + file + " and " + w + ")";
          return false;
        }
        file = w;
        return true;
      });
  switch (opts.parse(args)) {
    case options::Parser::Outcome::kHelp: printf(kRunHelp, kGpsPortHelp); return 0;
    case options::Parser::Outcome::kError: return opts.fail();
    case options::Parser::Outcome::kGo: break;
  }
  if (file.empty()) {
    fprintf(stderr, "skyref-sim run: which scenario? (skyref-sim run FILE; see --help)\n");
    return 2;
  }

  // Without --trace-kinds the mask keeps every kind. It is settled here because both the size
  // estimate below and each power-up use it.
  uint32_t kinds = sim::kAllTraceKinds;
  if (!kinds_list.empty()) {
    std::string bad;
    if (!sim::parse_trace_kinds(kinds_list, &kinds, &bad)) {
      std::string all;
      // The kinds run from 0 up to kCount, so a kind added to the enum before kCount shows up in
      // this message without a change here.
      for (int k = 0; k < static_cast<int>(sim::TraceKind::kCount); ++k) {
        all += std::string(k ? ", " : "") + sim::trace_kind_name(static_cast<sim::TraceKind>(k));
      }
      fprintf(stderr, "skyref-sim run: unknown trace kind `%s` (kinds: %s)\n", bad.c_str(), all.c_str());
      return 2;
    }
  }

  sim::Scenario sc;
  sim::ScenarioError se;
  if (!sim::load_scenario(file, &sc, &se)) {
    fprintf(stderr, "%s\n", se.format().c_str());
    return 2;
  }
  // The end is optional in the parsed scenario but is dereferenced from here on, by the trace
  // estimate, the bar and the loop, so this check has to stay ahead of them.
  if (!sc.end) {
    fprintf(stderr, "%s: no `end` line: say how long the run lasts, such as `end 40s`\n",
            sim::printable(file).c_str());
    return 2;
  }
  {
    std::string err;
    // The wires' options can only be judged against a loaded scenario, so this waits until the
    // file has been read and its end is known.
    if (!vcd.check(sc, &err)) {
      fprintf(stderr, "skyref-sim run: %s\n", err.c_str());
      return 2;
    }
  }
  if (!gfx_library.empty() && !check_gfx_library("skyref-sim run", &gfx_library)) return 2;
  if (!gps_port.empty()) {
    std::string err;
    if (!check_gps_port_use(sc, 1, &err)) {
      fprintf(stderr, "skyref-sim run: %s\n", err.c_str());
      return 2;
    }
  }
  if (!trace_path.empty()) {
    // A run's trace grows with its length: say so before the disk fills.
    const uint64_t estimate = sim::estimate_trace_bytes(*sc.end, kinds);
    // An estimate equal to the limit still passes. The estimate uses the whole virtual length and
    // the chosen kinds, which is why the message offers fewer kinds or a shorter run as ways out.
    if (estimate > trace_limit) {
      fprintf(stderr,
              "skyref-sim run: the trace of this run is estimated at %s (%.0f s of virtual time with %s), "
              "more than the limit of %s: trace fewer kinds (such as --trace-kinds led,text,clk0), run for "
              "less time, or allow more with --trace-limit SIZE\n",
              sim::byte_size_text(estimate).c_str(), static_cast<double>(*sc.end) / sim::kNsPerSecond,
              kinds_list.empty() ? "every kind" : ("the kinds " + kinds_list).c_str(),
              sim::byte_size_text(trace_limit).c_str());
      return 2;
    }
  }
  // The board process parses the file again; give it an absolute path.
  if (file[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) file = std::string(cwd) + "/" + file;
  }

  // Before anything is written: no output over an input, and one board at a
  // time on a flash file.
  launcher::FlashLock flash_lock;
  {
    // The guard is told of every path the user named, inputs and outputs alike, before check()
    // compares them. An output option added to this command needs its own line here, or it escapes
    // the comparison.
    launcher::OutputGuard guard;
    guard.scenario(sc, file);
    guard.kept_file("the flash file", "--flash", flash_path);
    guard.output("--trace", trace_path);
    guard.output("--png", png_path);
    guard.output("--memory-report", memory_path);
    guard.output("--vcd", vcd.path);
    guard.frames_folder("--frames", frames_dir);
    std::string err;
    if (!guard.check(&err)) {
      fprintf(stderr, "skyref-sim run: %s\n", err.c_str());
      return 2;
    }
    // The lock object is declared outside this block, so it lives on through all the power-ups
    // until run_command() returns. Without --flash there is no shared image and no lock is taken.
    if (!flash_path.empty() && !flash_lock.acquire(flash_path, &err)) {
      fprintf(stderr, "skyref-sim run: %s\n", err.c_str());
      return 1;
    }
  }

  {
    std::string err;
    if (!png_path.empty() && !check_png_writable(png_path, &err)) {
      fprintf(stderr, "skyref-sim run: %s\n", err.c_str());
      return 1;
    }
    bool refused = false;
    // With --overwrite this deletes old frame pictures, so it must come after the guard has
    // accepted the paths and the flash lock is held.
    if (!frames_dir.empty() && !prepare_frames_dir(frames_dir, overwrite, &err, &refused)) {
      fprintf(stderr, "skyref-sim run: %s\n", err.c_str());
      // A folder refused for its old pictures is a matter for the user's options and gives 2; a
      // folder that cannot be made, read or written gives 1.
      return refused ? 2 : 1;
    }
  }

  // Opening in append mode makes a missing file and leaves an existing image as it is, so the test
  // costs no contents.
  if (!flash_path.empty()) {
    // Say so now rather than lose the flash at the end of the run.
    FILE* f = fopen(flash_path.c_str(), "ab");
    if (!f) {
      fprintf(stderr, "skyref-sim run: cannot write the flash file %s: %s\n", flash_path.c_str(), strerror(errno));
      return 1;
    }
    fclose(f);
  }
  {
    std::string err;
    if (!vcd.start(&err)) {
      fprintf(stderr, "skyref-sim run: %s\n", err.c_str());
      return 1;
    }
  }
  if (!trace_path.empty()) {
    // Unlike the flash test, this empties the file. It happens once, ahead of the loop, because
    // every power-up is given the same trace path and the events of the earlier ones must not be
    // wiped in between.
    FILE* f = fopen(trace_path.c_str(), "wb");
    if (!f) {
      fprintf(stderr, "skyref-sim run: cannot write the trace %s: %s\n", trace_path.c_str(), strerror(errno));
      return 1;
    }
    fclose(f);
  }

  // The folder is declared at function level because every power-up works in it, and the blank
  // flash image below may live there too.
  launcher::WorkFolder work;
  {
    std::string err;
    if (!work.make("skyref-run", &err)) {
      fprintf(stderr, "skyref-sim run: %s\n", err.c_str());
      return 1;
    }
  }
  // Filled in only now, so the guard, the lock and the write test above saw an empty path and
  // passed over it. Being outside the loop, it also gives all power-ups the same image, and what
  // one stored is there for the next.
  if (flash_path.empty()) flash_path = work / "flash.img";
  MemoryReport memory_report;
  if (!memory_path.empty()) {
    std::string err;
    if (!memory_report.open(memory_path, file, memory_every, &err)) {
      fprintf(stderr, "skyref-sim run: %s\n", err.c_str());
      return 1;
    }
  }

  // The bar counts milliseconds, as the board reports them.
  ProgressBar bar(!quiet && isatty(STDERR_FILENO), *sc.end / sim::kNsPerMs);
  // From here t is the moment the coming power-up starts, and each pass moves it on to the next
  // moment with power.
  std::vector<PowerChange> changes = power_changes(sc);
  sim::Nanos end = *sc.end;
  sim::Nanos t = 0;
  bool first = true;
  std::vector<int> consumed;
  int next_frame = 1;
  int rc = 0;
  long rejected = 0, unmodelled = 0;
  std::string first_rejected, first_unmodelled;
  // One pass is one power-up. With an end of 40 s, a power-off at 10 s and the power back at 12 s,
  // the first pass covers 0 to 10 s with until_is_power_off set, and the second 12 s to 40 s
  // without it.
  for (;;) {
    sim::BoardConfig cfg;
    cfg.scenario.path = file;
    cfg.flash_path = flash_path;
    cfg.first_power_up = first;
    cfg.from = t;
    sim::Nanos off = next_power_off(changes, t);
    // A power-off at the very moment of the end counts as the end: both tests use a strict
    // less-than, and they have to agree.
    cfg.until = off < end ? off : end;
    cfg.until_is_power_off = off < end;
    cfg.trace_kinds = kinds;
    cfg.page_push = page_push;
    cfg.exact = exact;
    cfg.gfx_library = gfx_library;
    cfg.gps_port = gps_port;
    // Cuts that already took the power are listed by their scenario line, so that the next
    // process, which parses the same file afresh, can tell them from those still to come.
    cfg.consumed_cuts = consumed;
    sim::RunnerLink link;
    link.trace_path = trace_path;
    link.png_path = png_path;  // each power-up writes it; the last one's stays
    link.frames_dir = frames_dir;
    // Frame numbers run on over power-ups: if the last one left next_frame at 121, this one starts
    // there and overwrites no earlier picture.
    link.frames_first = next_frame;
    link.png_scale = png_scale;
    link.png_colour = png_colour;
    // The interval is passed on only when a report is open; otherwise the link keeps its default.
    if (memory_report.is_open()) link.memory_every = memory_every;
    link.vcd_path = vcd.path;
    link.vcd_window = vcd.window;
    sim::RunResult result;
    std::string err;
    if (!run_power_up(cfg, link, work.path(), &result, bar, &err)) {
      // The bar is wiped first, or the message would start on the same terminal line.
      bar.clear();
      // When the board has already said this same error, it is not printed a second time.
      if (!(result.error_said && err == result.error)) fprintf(stderr, "skyref-sim run: %s\n", err.c_str());
      rc = 1;
      // Leaves only the loop: the diagnostics of the earlier power-ups are still told and their
      // memory notes still closed into the report.
      break;
    }
    first = false;
    next_frame = result.next_frame;
    rejected += result.diag_rejected;
    unmodelled += result.diag_unmodelled;
    // The counts add up over all power-ups, but the place shown is that of the first one that
    // reported any.
    if (first_rejected.empty()) first_rejected = result.diag_first_rejected;
    if (first_unmodelled.empty()) first_unmodelled = result.diag_first_unmodelled;
    memory_report.add_power_up(result.memory);
    if (result.power_cut) consumed.push_back(result.cut_line);
    // The actual end is used rather than cfg.until, because a cut can take the power at a moment
    // the config did not name.
    sim::Nanos down = result.end;
    sim::Nanos on_at;
    // No power before the end means that the run is over; this is the normal way out of the loop.
    if (!next_power_on(changes, down, end, &on_at)) break;
    // The next pass has to begin later than this one ended: with down and on_at both at 5000000000
    // ns, t becomes 5000000001.
    if (on_at <= down) on_at = down + 1;  // an `on` at the very moment of the cut
    t = on_at;
  }
  // These counts are a warning and leave rc alone, so a run with rejected calls can still return
  // 0.
  if (rejected || unmodelled) {
    // Said even with --quiet: the board would not have run this firmware as simulated.
    bar.clear();
    fprintf(stderr, "skyref-sim run: diag: %ld rejected, %ld unmodelled (the trace's `diag` events list them)\n",
            rejected, unmodelled);
    if (!first_rejected.empty()) fprintf(stderr, "  first rejected at %s\n", first_rejected.c_str());
    if (!first_unmodelled.empty()) fprintf(stderr, "  first unmodelled at %s\n", first_unmodelled.c_str());
  }
  {
    std::string err;
    // Writing errors may show only when the file is closed, so a run that went well can still turn
    // into status 1 here. Without a report, close() simply returns true.
    if (!memory_report.close(&err)) {
      fprintf(stderr, "skyref-sim run: %s\n", err.c_str());
      rc = 1;
    }
  }
  return rc;
}

}  // namespace skyref
