#include "tools/skyref-sim/interactive.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "sim/panel_render.h"
#include "sim/board_config_file.h"
#include "sim/scenario.h"
#include "sim/trace.h"
#include "sim/trace_reader.h"
#include "tools/skyref-sim/board_view.h"
#include "tools/skyref-sim/gfx_library_option.h"
#include "tools/skyref-sim/power_timeline.h"
#include "tools/launcher/board_process.h"
#include "tools/options/options.h"
#include "tools/launcher/user_files.h"
#include "tools/launcher/work_folder.h"
#include "tools/skyref-sim/terminal.h"

namespace skyref {

namespace {

const char* kHelp =
    "usage: skyref-sim [options]\n"
    "\n"
    "The board live in your terminal, in real time: the panel, the LED, what CLK0\n"
    "and the divider put out, and what the receiver reports.\n"
    "\n"
    "  --large           the panel in half-block pixels (needs 132 x 42 characters)\n"
    "  --scenario FILE   start from a scenario's set-up and events, then hand over to the keys\n"
    "  --speed X         run X times faster (or slower) than real time (default 1)\n"
    "  --flash PATH      keep the saved frequency in PATH (default: $XDG_STATE_HOME/skyref/\n"
    "                    flash.img, else ~/.local/state/skyref/flash.img); one board at a time\n"
    "  --fresh           start with blank flash\n"
    "                    With --fresh or --scenario the board runs on a flash of its own,\n"
    "                    removed at exit, and your saved frequency is not touched; with\n"
    "                    --flash PATH as well it uses PATH (and --fresh blanks it).\n"
    "  --gfx-library DIR draw text with the display library installed in DIR; without it,\n"
    "                    Adafruit_GFX_Library (or Adafruit-GFX-Library) is looked for in\n"
    "                    $ARDUINO_DIRECTORIES_USER/libraries and ~/Arduino/libraries\n"
    "  --help            this text\n"
    "\n"
    "Keys: left/right or , . turn the knob one detent; space a short press; Enter a\n"
    "long press; s/S one satellite fewer/more; g the receiver falls silent or comes\n"
    "back; p cycles the power; ? shows the keys; q quits.\n";

const char* kKeys[] = {
    "  left  ,    knob one detent anticlockwise (down)",
    "  right .    knob one detent clockwise (up)",
    "  space      short press (200 ms)",
    "  Enter      long press (1200 ms)",
    "  s / S      one satellite fewer / more",
    "  g          the receiver falls silent / comes back",
    "  p          power off for 500 ms, then on",
    "  ?          these keys",
    "  q          quit (the saved frequency stays in the flash file)",
};


bool make_dirs(const std::string& dir) {
  if (dir.empty()) return true;
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = dir.rfind('/');
  if (slash != std::string::npos && slash > 0 && !make_dirs(dir.substr(0, slash))) return false;
  return mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST;
}

std::string hms(uint64_t us) {
  uint64_t s = us / 1000000;
  char buf[32];
  snprintf(buf, sizeof buf, "%02llu:%02llu:%02llu.%llu", static_cast<unsigned long long>(s / 3600),
           static_cast<unsigned long long>(s / 60 % 60), static_cast<unsigned long long>(s % 60),
           static_cast<unsigned long long>(us / 100000 % 10));
  return buf;
}

// Pads or cuts a line to `width` columns (the text is ASCII, or whole UTF-8
// characters of one column each).
std::string fit(const std::string& s, size_t width) {
  size_t cols = 0, i = 0;
  std::string out;
  while (i < s.size() && cols < width) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (c == 0x1b) {  // a colour sequence takes no column
      size_t m = s.find('m', i);
      len = m == std::string::npos ? 1 : m - i + 1;
      out += s.substr(i, len);
      i += len;
      continue;
    }
    out += s.substr(i, len);
    i += len;
    ++cols;
  }
  out.append(width - cols, ' ');
  return out;
}

struct Options {
  bool large = false;
  bool fresh = false;
  double speed = 1;
  std::string flash, scenario;
  bool temporary_flash = false;  // a demo's own flash, removed at exit
  std::string gfx_library;             // "" = our own fonts
  std::string fonts = "ours";          // which are drawn with, in a word or two
  std::vector<std::string> font_problems;
};

// The scenario the next power-up starts from: the user's set-up and events (its
// `end` has no say here) and every key pressed so far, with its time.
bool compose_scenario(const Options& o, const std::string& history, const std::string& out,
                      std::string* err) {
  std::ofstream f(out);
  if (!o.scenario.empty()) {
    std::ifstream in(o.scenario);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string first;
      words >> first;
      f << (first == "end" ? "# " : "") << line << "\n";
    }
  }
  std::ifstream h(history);
  if (h.peek() != std::ifstream::traits_type::eof()) f << h.rdbuf();  // an empty one would fail the stream
  if (!f) {
    *err = "cannot write " + out;
    return false;
  }
  return true;
}

class Session {
 public:
  Session(Options o, Terminal& term) : o_(std::move(o)), term_(term) {}
  int run();

 private:
  bool start_board(sim::Nanos from, bool first, std::string* err);
  void send(const std::string& line);
  void handle(const KeyPress& k);
  void draw();
  void pump_trace();

  Options o_;
  Terminal& term_;
  BoardView view_;
  launcher::WorkFolder work_;
  std::string history_, scenario_;
  std::unique_ptr<launcher::BoardProcess> board_;
  std::string trace_buf_;
  bool quit_ = false, cycling_ = false, help_ = false, gps_silent_ = false;
  std::string status_;
  std::chrono::steady_clock::time_point status_until_;
  std::vector<PowerChange> scenario_power_;
};

bool Session::start_board(sim::Nanos from, bool first, std::string* err) {
  if (!compose_scenario(o_, history_, scenario_, err)) return false;
  sim::BoardConfig cfg;
  cfg.scenario.path = scenario_;
  cfg.flash_path = o_.flash;
  cfg.first_power_up = first;
  cfg.from = from;
  sim::Nanos off = next_power_off(scenario_power_, from);
  cfg.until = off;
  cfg.until_is_power_off = off != sim::kForever;
  std::string bad;
  sim::parse_trace_kinds("power,led,frame,clk0,divider,uart", &cfg.trace_kinds, &bad);
  cfg.gfx_library = o_.gfx_library;
  sim::RunnerLink link;
  link.realtime_speed = o_.speed;
  link.history_path = history_;
  launcher::BoardPipes pipes;
  pipes.control = pipes.trace = true;
  board_ = std::make_unique<launcher::BoardProcess>();
  if (!board_->start(cfg, link, work_.path(), pipes, err)) return false;
  fcntl(board_->trace(), F_SETFL, fcntl(board_->trace(), F_GETFL) | O_NONBLOCK);
  return true;
}

void Session::send(const std::string& line) {
  if (!board_ || board_->control() < 0) return;
  std::string l = line + "\n";
  ssize_t n = ::write(board_->control(), l.data(), l.size());
  (void)n;
}

void Session::pump_trace() {
  char buf[65536];
  for (;;) {
    ssize_t n = read(board_->trace(), buf, sizeof buf);
    if (n <= 0) break;
    trace_buf_.append(buf, static_cast<size_t>(n));
  }
  size_t start = 0, nl;
  std::string err;
  while ((nl = trace_buf_.find('\n', start)) != std::string::npos) {
    sim::TraceEvent e;
    if (sim::parse_trace_line(trace_buf_.substr(start, nl - start), &e, &err)) view_.feed(e);
    start = nl + 1;
  }
  trace_buf_.erase(0, start);
}

void Session::handle(const KeyPress& k) {
  auto say = [&](const std::string& s) {
    status_ = s;
    status_until_ = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  };
  if (k.key == Key::kLeft || (k.key == Key::kChar && k.ch == ',')) {
    send("knob ccw 1 every 150ms");  // a detent at a pace the editor follows
  } else if (k.key == Key::kRight || (k.key == Key::kChar && k.ch == '.')) {
    send("knob cw 1 every 150ms");
  } else if (k.key == Key::kEnter) {
    send("button hold 1200ms");
    say("long press");
  } else if (k.key == Key::kChar) {
    switch (k.ch) {
      case ' ': send("button tap"); say("short press"); break;
      case 's':
      case 'S': {
        int n = view_.sats < 0 ? 0 : view_.sats;
        n = k.ch == 's' ? (n > 0 ? n - 1 : 0) : (n < 99 ? n + 1 : 99);
        send("gps sats " + std::to_string(n));
        say("the receiver now sees " + std::to_string(n) + " satellites");
        break;
      }
      case 'g':
        gps_silent_ = !gps_silent_;
        send(gps_silent_ ? "gps silent" : "gps resume");
        say(gps_silent_ ? "the receiver falls silent" : "the receiver talks again");
        break;
      case 'p': send("power off"); cycling_ = true; break;
      case '?': help_ = !help_; break;
      case 'q': quit_ = true; break;
      case '\x03': quit_ = true; break;  // Ctrl-C
      default: say(std::string("unknown key '") + (isprint(static_cast<unsigned char>(k.ch)) ? std::string(1, k.ch) : "?") + "' (? shows the keys)");
    }
  }
}

void Session::draw() {
  int cols = 80, rows = 24;
  term_.size(&cols, &rows);
  sim::PanelPicture picture;
  picture.ram = view_.panel;
  picture.on = view_.panel_on;
  picture.inverted = view_.panel_inverted;
  std::vector<std::string> panel;
  std::istringstream art(o_.large ? sim::render_half_blocks(picture) : sim::render_braille(picture));
  for (std::string line; std::getline(art, line);) panel.push_back(line);
  size_t pw = o_.large ? 128 : 64;
  std::string bar;
  for (size_t i = 0; i < pw; ++i) bar += "\u2500";
  std::vector<std::string> lines;
  char head[160];
  snprintf(head, sizeof head, " skyref  simulated board   t %s   %s%s", hms(view_.last_t_us).c_str(),
           view_.powered ? "power on" : "power off",
           o_.speed != 1 ? ("   speed " + std::to_string(o_.speed).substr(0, 4) + "x").c_str() : "");
  lines.push_back(head);

  uint32_t rgb = view_.led_rgb;
  char swatch[64];
  snprintf(swatch, sizeof swatch, "\x1b[48;2;%u;%u;%um      \x1b[0m", rgb >> 16, (rgb >> 8) & 255, rgb & 255);
  std::vector<std::string> side = {"", " LED", std::string(" ") + swatch, " " + led_word(rgb), "", " Fonts",
                                   " " + o_.fonts};
  lines.push_back("\u250c" + bar + "\u2510");
  for (size_t i = 0; i < panel.size(); ++i) {
    std::string l = "\u2502" + panel[i] + "\u2502";
    if (i < side.size()) l += side[i];
    lines.push_back(l);
  }
  lines.push_back("\u2514" + bar + "\u2518");

  std::string clk = "CLK0     ";
  if (!view_.clk0_seen) {
    clk += "off (not programmed yet)";
  } else if (view_.clk0_hz) {
    clk += format_hz(*view_.clk0_hz);
  } else {
    clk += "off" + (view_.clk0_invalid.empty() ? std::string() : " (" + view_.clk0_invalid + ")");
  }
  lines.push_back(clk);
  char div[160];
  if (view_.divider_out_hz > 0) {
    snprintf(div, sizeof div, "GPIO14   %s, %.0f %% duty (GPIO15 %s)", format_hz(view_.divider_out_hz).c_str(),
             view_.divider_duty * 100, format_hz(view_.divider_in_hz).c_str());
  } else {
    snprintf(div, sizeof div, "GPIO14   no output");
  }
  lines.push_back(div);
  std::string gps = "GPS      ";
  if (view_.sats < 0) {
    gps += gps_silent_ ? "silent" : "no GGA line yet";
  } else {
    gps += std::to_string(view_.sats) + " satellites in use, " +
           (view_.fix_quality > 0 ? "fix" : "no fix") + ", UTC " + (view_.utc.empty() ? "unknown" : view_.utc) +
           (gps_silent_ ? "  (now silent)" : "");
  }
  lines.push_back(gps);
  if (view_.fault) {
    lines.push_back("\x1b[1;31mFAULT    " + fault_name(*view_.fault) + "\x1b[0m  (p cycles the power)");
  } else if (std::chrono::steady_clock::now() < status_until_) {
    lines.push_back("         " + status_);
  } else {
    lines.push_back("");
  }
  lines.push_back(" \u2190\u2192 knob  space press  Enter long  s/S sats  g GPS  p power  ? keys  q quit");

  if (help_) {
    size_t top = 3;
    for (size_t i = 0; i < sizeof kKeys / sizeof kKeys[0] && top + i < lines.size(); ++i) {
      lines[top + i] = "\u2502 " + fit(kKeys[i], pw - 1) + "\u2502";
    }
  }
  std::string out = "\x1b[H";
  for (size_t i = 0; i < lines.size() && static_cast<int>(i) < rows; ++i) {
    out += fit(lines[i], static_cast<size_t>(cols));
    if (static_cast<int>(i) + 1 < rows) out += "\r\n";
  }
  term_.write(out);
}

int Session::run() {
  {
    std::string err;
    if (!work_.make("skyref-live", &err)) {
      term_.close();
      fprintf(stderr, "skyref-sim: %s\n", err.c_str());
      return 1;
    }
  }
  history_ = work_ / "history.txt";
  scenario_ = work_ / "scenario.txt";
  { std::ofstream(history_).flush(); }
  if (!o_.scenario.empty()) {
    sim::Scenario sc;
    sim::ScenarioError se;
    sim::load_scenario(o_.scenario, &sc, &se);
    scenario_power_ = power_changes(sc);
  }

  if (!o_.font_problems.empty()) {
    // Said on standard error too, but the panel covers that at once.
    status_ = o_.font_problems.front();
    status_until_ = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  }

  sim::Nanos from = 0;
  bool first = true;
  int rc = 0;
  while (!quit_) {
    std::string err;
    if (!start_board(from, first, &err)) {
      term_.close();
      fprintf(stderr, "skyref-sim: %s\n", err.c_str());
      rc = 1;
      break;
    }
    first = false;
    cycling_ = false;
    auto next_draw = std::chrono::steady_clock::now();
    for (;;) {
      pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {board_->trace(), POLLIN, 0}};
      poll(p, 2, 15);
      KeyPress k;
      while (term_.read_key(&k)) handle(k);
      if (quit_) board_->close_control();  // the board saves the flash and stops
      pump_trace();
      if (board_->ended()) {
        pump_trace();
        break;
      }
      if (std::chrono::steady_clock::now() >= next_draw) {
        draw();
        next_draw = std::chrono::steady_clock::now() + std::chrono::milliseconds(33);
      }
    }
    sim::RunResult result;
    std::string rerr;
    bool finished = board_->finish(&result, &rerr);
    board_.reset();
    if (!finished) {
      term_.close();
      fprintf(stderr, "skyref-sim: the board stopped unexpectedly\n");
      return 1;
    }
    if (quit_) break;
    view_.powered = false;
    sim::Nanos on_at = 0;
    if (cycling_) {
      on_at = result.end + 500 * sim::kNsPerMs;
    } else if (!next_power_on(scenario_power_, result.end, sim::kForever, &on_at)) {
      // The scenario switched the power off for good: keep the screen until q.
      draw();
      while (!quit_) {
        KeyPress k;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        while (term_.read_key(&k)) handle(k);
        if (k.key == Key::kChar && k.ch == 'p') on_at = result.end + 500 * sim::kNsPerMs;
        if (on_at) break;
      }
      if (quit_) break;
    }
    // The power is off meanwhile: the screen goes dark, as the panel would.
    view_.panel_on = false;
    view_.led_rgb = 0;
    draw();
    std::this_thread::sleep_for(std::chrono::duration<double>((on_at - result.end) / 1e9 / o_.speed));
    from = on_at;
  }
  return rc;
}

}  // namespace

std::string default_flash_path() {
  const char* state = getenv("XDG_STATE_HOME");
  std::string dir;
  if (state && *state) {
    dir = std::string(state) + "/skyref";
  } else {
    const char* home = getenv("HOME");
    dir = std::string(home ? home : ".") + "/.local/state/skyref";
  }
  return dir + "/flash.img";
}

int interactive_command(const std::vector<std::string>& args) {
  Options o;
  options::Parser opts("skyref-sim", "skyref-sim --help");
  opts.flag({"--large"}, &o.large)
      .flag({"--fresh"}, &o.fresh)
      .text({"--flash"}, "a file name", &o.flash)
      .text({"--scenario"}, "a scenario file", &o.scenario)
      .value({"--gfx-library"}, "the display library's folder",
             [&o](const std::string& v, std::string*) {
               o.gfx_library = v.empty() ? "." : v;
               return true;
             })
      .value({"--speed"}, "a factor such as 10 or 0.5",
             options::positive_number(10000, "--speed takes a factor above 0 and up to 10000, such as 10 or 0.5",
                                      &o.speed));
  switch (opts.parse(args)) {
    case options::Parser::Outcome::kHelp: fputs(kHelp, stdout); return 0;
    case options::Parser::Outcome::kError: return opts.fail();
    case options::Parser::Outcome::kGo: break;
  }

  launcher::OutputGuard guard;
  if (!o.scenario.empty()) {
    sim::Scenario sc;
    sim::ScenarioError se;
    if (!sim::load_scenario(o.scenario, &sc, &se)) {
      fprintf(stderr, "%s\n", se.format().c_str());
      return 2;
    }
    guard.scenario(sc, o.scenario);
    if (o.scenario[0] != '/') {
      char cwd[4096];
      if (getcwd(cwd, sizeof cwd)) o.scenario = std::string(cwd) + "/" + o.scenario;
    }
  }
  if (o.gfx_library.empty()) o.gfx_library = sim::find_gfx_library();
  if (!o.gfx_library.empty()) {
    if (!check_gfx_library("skyref-sim", &o.gfx_library, &o.font_problems)) return 2;
    o.fonts = fonts_in_use(sim::load_gfx_library(o.gfx_library).get());
  }
  // A demo (a blank start, a scenario) runs on a flash of its own, removed at
  // exit, so that it never touches the frequency the user saved; --flash PATH
  // given outright is used as asked.
  launcher::WorkFolder demo;
  if (o.flash.empty() && (o.fresh || !o.scenario.empty())) {
    std::string err;
    if (!demo.make("skyref-demo", &err)) {
      fprintf(stderr, "skyref-sim: %s\n", err.c_str());
      return 1;
    }
    o.flash = demo / "flash.img";
    o.temporary_flash = true;
  }
  if (o.flash.empty()) o.flash = default_flash_path();
  guard.kept_file("the flash file", "--flash", o.flash);
  {
    std::string err;
    if (!guard.check(&err)) {
      fprintf(stderr, "skyref-sim: %s\n", err.c_str());
      return 2;
    }
  }
  size_t slash = o.flash.rfind('/');
  if (slash != std::string::npos && !make_dirs(o.flash.substr(0, slash))) {
    fprintf(stderr, "skyref-sim: cannot make the folder for the flash file %s: %s\n", o.flash.c_str(),
            strerror(errno));
    return 1;
  }
  launcher::FlashLock flash_lock;
  {
    std::string err;
    if (!flash_lock.acquire(o.flash, &err)) {
      fprintf(stderr, "skyref-sim: %s\n", err.c_str());
      return 1;
    }
  }
  if (o.fresh) remove(o.flash.c_str());
  {
    FILE* f = fopen(o.flash.c_str(), "ab");
    if (!f) {
      fprintf(stderr, "skyref-sim: cannot write the flash file %s: %s (choose another with --flash PATH)\n",
              o.flash.c_str(), strerror(errno));
      return 1;
    }
    fclose(f);
  }

  Terminal term;
  std::string err;
  if (!term.open(&err)) {
    fprintf(stderr, "skyref-sim: %s\n", err.c_str());
    return 2;
  }
  int cols = 0, rows = 0;
  int need_cols = o.large ? 132 : 80, need_rows = o.large ? 42 : 24;
  if (term.size(&cols, &rows) && (cols < need_cols || rows < need_rows)) {
    term.close();
    fprintf(stderr, "skyref-sim: the terminal is %d x %d; the board needs %d x %d%s\n", cols, rows, need_cols,
            need_rows, o.large ? " with --large (without it, 80 x 24)" : "");
    return 2;
  }
  Session session(o, term);
  int rc = session.run();
  term.close();
  if (rc == 0 && o.temporary_flash) {
    printf("skyref-sim: this run's flash was its own and is gone;\n"
           "your saved frequency is untouched (--flash PATH keeps a run's flash)\n");
  } else if (rc == 0) {
    printf("skyref-sim: the saved frequency is kept in %s\n", o.flash.c_str());
  }
  return rc;
}

}  // namespace skyref
