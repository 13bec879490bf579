/*
 * Carries a board's configuration and the result of its run through text files of key=value lines.
 * For the configuration, one table of fields pairs each key with a function that prints the value
 * and one that parses it; the writer walks the table in order, and the reader looks up each line's
 * key in it. The scenario travels as a path only and is loaded again on reading, once all lines
 * have been parsed. The result has no such table, so its writer and reader must be changed
 * together. Parsing is strict: a malformed line, an unknown key or a bad value ends the read with
 * a message in err.
 */
#include "sim/board_config_file.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace sim {

namespace {

// Whole decimal numbers only, within the field's range: a damaged file must not
// turn into a zero that looks meant.
bool to_u64(const std::string& s, uint64_t* out) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits, so anything longer is refused
  // here. A 20-digit number may still be too big, such as 99999999999999999999; the ERANGE test
  // below catches that.
  if (s.empty() || s.size() > 20) return false;
  // strtoull by itself would skip leading spaces, accept a sign and stop quietly at the first odd
  // character, so "-1" would become a huge number and "12x" would become 12.
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  // strtoull leaves errno alone on success, so an old ERANGE would otherwise condemn a good
  // number.
  errno = 0;
  unsigned long long v = strtoull(s.c_str(), nullptr, 10);
  if (errno == ERANGE) return false;
  *out = v;
  return true;
}

// Takes the sign off and lets to_u64 judge the digits, so "-" and "--5" fail while "-0" gives 0.
// The limits must themselves fit an int, since the cast at the end relies on them. On failure *out
// is left untouched.
bool to_int(const std::string& s, long lo, long hi, int* out) {
  bool negative = !s.empty() && s[0] == '-';
  uint64_t v;
  // Keeping the magnitude within LONG_MAX means that neither the cast nor the negation below can
  // overflow.
  if (!to_u64(negative ? s.substr(1) : s, &v) || v > static_cast<uint64_t>(LONG_MAX)) return false;
  long x = negative ? -static_cast<long>(v) : static_cast<long>(v);
  if (x < lo || x > hi) return false;
  *out = static_cast<int>(x);
  return true;
}

bool to_flag(const std::string& s, bool* out) {
  if (s != "0" && s != "1") return false;
  *out = s == "1";
  return true;
}

bool to_real(const std::string& s, double* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  double v = strtod(s.c_str(), &end);
  // The end pointer must have reached the terminator, so "1.5x" fails. Writing the test as !(v >=
  // 0) turns away NaN as well as negative numbers, because any comparison with NaN is false.
  if (*end != '\0' || errno == ERANGE || !(v >= 0)) return false;
  *out = v;
  return true;
}

// An empty string gives an empty list, which is how the writer stores a list with no entries. An
// empty item between commas, as in "3,,5", fails in to_int. The list is filled as it goes, so
// after a failure it holds the items before the bad one.
bool to_list(const std::string& s, std::vector<int>* out) {
  out->clear();
  std::stringstream items(s);
  std::string item;
  while (std::getline(items, item, ',')) {
    int v;
    if (!to_int(item, 0, INT_MAX, &v)) return false;
    out->push_back(v);
  }
  return true;
}

std::string real(double v) {
  char b[40];
  snprintf(b, sizeof b, "%.17g", v);
  return b;
}

// Every key of the file with how it is written and read, so that the writer and
// the reader cannot drift apart.
struct Field {
  // Null while the helpers in fields() build the entry; named() fills it in.
  const char* key;
  std::function<std::string()> write;
  std::function<bool(const std::string&)> read;  // false: not a value of this key
};

// The functions in the table keep the raw pointers given here, so the three objects must outlive
// the returned vector. Calling read changes them directly. A new key needs just one entry in this
// list, whose order is also the order of the lines written.
std::vector<Field> fields(BoardConfig* c, RunnerLink* l, std::string* scenario_path) {
  auto text = [](std::string* p) {
    return Field{nullptr, [p] { return *p; }, [p](const std::string& v) { *p = v; return true; }};
  };
  auto u64 = [](uint64_t* p) {
    return Field{nullptr, [p] { return std::to_string(*p); }, [p](const std::string& v) { return to_u64(v, p); }};
  };
  auto flag = [](bool* p) {
    return Field{nullptr, [p] { return std::string(*p ? "1" : "0"); },
                 [p](const std::string& v) { return to_flag(v, p); }};
  };
  // The limits are checked on reading only. A value outside them is written as it stands and then
  // refused by the reader.
  auto integer = [](int* p, long lo, long hi) {
    return Field{nullptr, [p] { return std::to_string(*p); },
                 [p, lo, hi](const std::string& v) { return to_int(v, lo, hi, p); }};
  };
  auto named = [](const char* key, Field f) {
    f.key = key;
    return f;
  };
  return {
      named("scenario", text(scenario_path)),
      named("flash", text(&c->flash_path)),
      named("first_power_up", flag(&c->first_power_up)),
      named("from", u64(&c->from)),
      named("until", u64(&c->until)),
      named("until_is_power_off", flag(&c->until_is_power_off)),
      named("trace_kinds", Field{nullptr, [c] { return std::to_string(c->trace_kinds); },
                                 [c](const std::string& v) {
                                   uint64_t k;
                                   // Without the limit, 4294967296 would be cut down to 0 by the
                                   // cast below.
                                   if (!to_u64(v, &k) || k > UINT32_MAX) return false;
                                   c->trace_kinds = static_cast<uint32_t>(k);
                                   return true;
                                 }}),
      named("page_push", flag(&c->page_push)),
      named("exact", flag(&c->exact)),
      named("gfx_library", text(&c->gfx_library)),
      named("gps_port", text(&c->gps_port)),
      named("consumed_cuts", Field{nullptr,
                                   [c] {
                                     std::string s;
                                     for (size_t i = 0; i < c->consumed_cuts.size(); ++i) {
                                       // The comma goes before each item but the first: 3 and 7
                                       // become "3,7".
                                       s += (i ? "," : "") + std::to_string(c->consumed_cuts[i]);
                                     }
                                     return s;
                                   },
                                   [c](const std::string& v) { return to_list(v, &c->consumed_cuts); }}),
      named("trace", text(&l->trace_path)),
      named("trace_fd", integer(&l->trace_fd, -1, INT_MAX)),
      named("result", text(&l->result_path)),
      named("png", text(&l->png_path)),
      named("frames", text(&l->frames_dir)),
      named("frames_first", integer(&l->frames_first, 1, INT_MAX)),
      named("png_scale", integer(&l->png_scale, 1, 32)),
      named("png_colour", Field{nullptr,
                                [l] { return std::string(l->png_colour == PanelColour::kBlue ? "blue" : "white"); },
                                [l](const std::string& v) { return parse_panel_colour(v, &l->png_colour); }}),
      named("realtime_speed", Field{nullptr, [l] { return real(l->realtime_speed); },
                                    [l](const std::string& v) { return to_real(v, &l->realtime_speed); }}),
      named("control_fd", integer(&l->control_fd, -1, INT_MAX)),
      named("history", text(&l->history_path)),
      named("progress_fd", integer(&l->progress_fd, -1, INT_MAX)),
      named("memory_every", u64(&l->memory_every)),
      named("vcd", text(&l->vcd_path)),
      named("vcd_from", u64(&l->vcd_window.from)),
      named("vcd_to", u64(&l->vcd_window.to)),
      named("vcd_clock_from", u64(&l->vcd_window.clock_from)),
      named("vcd_clock_to", u64(&l->vcd_window.clock_to)),
  };
}

}  // namespace

// Builds the whole text in memory before opening the file, so a value that is refused leaves an
// existing file as it was.
bool write_board_config(const std::string& path, const BoardConfig& cfg_in, const RunnerLink& link_in,
                        std::string* err) {
  // fields() wants pointers it may write through, so the const arguments are copied, although only
  // the write functions are called here.
  BoardConfig cfg = cfg_in;
  RunnerLink link = link_in;
  std::string scenario = cfg.scenario.path;
  std::string out;
  for (const Field& f : fields(&cfg, &link, &scenario)) {
    std::string v = f.write();
    // The reader takes one line per key, so the rest of a broken value would be read as a line of
    // its own. An equals sign in a value does no harm, because the reader splits at the first one.
    if (v.find('\n') != std::string::npos) {
      *err = std::string("the board's ") + f.key + " cannot hold a line break: " + v;
      return false;
    }
    out += std::string(f.key) + "=" + v + "\n";
  }
  std::ofstream file(path, std::ios::binary);
  file << out;
  // Closing flushes the buffer, so a write error may show only now; the stream is tested after
  // this for that reason.
  file.close();
  if (!file) {
    *err = "cannot write " + path;
    return false;
  }
  return true;
}

// Values go straight into cfg and link as lines are read, so after a failure those from earlier
// lines remain. Keys may come in any order, and a key that is absent leaves its field as the
// caller set it, except for the scenario path, which becomes empty.
bool read_board_config(const std::string& path, BoardConfig* cfg, RunnerLink* link, std::string* err) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *err = "cannot read the board's configuration " + path;
    return false;
  }
  std::string scenario;
  std::vector<Field> all = fields(cfg, link, &scenario);
  std::map<std::string, bool> seen;
  std::string line;
  for (int n = 1; std::getline(file, line); ++n) {
    const std::string where = path + ":" + std::to_string(n) + ": ";
    size_t eq = line.find('=');
    // This refuses blank lines too.
    if (eq == std::string::npos) {
      *err = where + "expected key=value, not `" + line + "`";
      return false;
    }
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    const Field* f = nullptr;
    for (const Field& x : all) {
      if (key == x.key) f = &x;
    }
    if (!f) {
      *err = where + "unknown key `" + key + "`";
      return false;
    }
    // Looking up a new key inserts it as false, so only the second appearance of a key is an
    // error.
    if (seen[key]) {
      *err = where + "`" + key + "` given twice";
      return false;
    }
    seen[key] = true;
    if (!f->read(value)) {
      *err = where + "`" + value + "` is not a value of `" + key + "`";
      return false;
    }
  }
  // An empty path means there is no scenario to load, and that is not an error.
  if (!scenario.empty()) {
    ScenarioError se;
    if (!load_scenario(scenario, &cfg->scenario, &se)) {
      *err = se.format();
      return false;
    }
  }
  // Set after loading, so that the path is the text from the file whatever the load put there.
  cfg->scenario.path = scenario;
  return true;
}

// Fills in what the board and the way the run ended can tell. The next frame and the error fields
// keep the defaults of RunResult.
RunResult result_of(Board& board, const RunEnded& how) {
  RunResult r;
  r.end = board.now();
  r.power_cut = how.why == RunEnded::Why::kPowerCut;
  r.cut_line = how.cut_line;
  r.memory = board.memory_notes();
  r.diag_rejected = board.diag().count(DiagClass::kRejected);
  r.diag_unmodelled = board.diag().count(DiagClass::kUnmodelled);
  r.diag_first_rejected = board.diag().first(DiagClass::kRejected);
  r.diag_first_unmodelled = board.diag().first(DiagClass::kUnmodelled);
  return r;
}

bool write_run_result(const std::string& path, const RunResult& r) {
  FILE* f = fopen(path.c_str(), "w");
  if (!f) return false;
  fprintf(f, "end=%" PRIu64 "\npower_cut=%d\ncut_line=%d\nnext_frame=%d\n", r.end, r.power_cut ? 1 : 0,
          r.cut_line, r.next_frame);
  fprintf(f, "diag_rejected=%ld\ndiag_unmodelled=%ld\ndiag_first_rejected=%s\ndiag_first_unmodelled=%s\n",
          r.diag_rejected, r.diag_unmodelled, r.diag_first_rejected.c_str(), r.diag_first_unmodelled.c_str());
  if (!r.error.empty()) {
    std::string one_line = r.error;
    // An error may span several lines, but the reader expects one line per key, so breaks become
    // spaces.
    for (char& c : one_line) {
      if (c == '\n') c = ' ';
    }
    fprintf(f, "error=%s\n", one_line.c_str());
    if (r.error_said) fprintf(f, "error_said=1\n");
  }
  // One line a sample; the key repeats.
  for (const MemoryNote& m : r.memory) {
    fprintf(f, "memory=%" PRIu64 ",%d,%ld", m.t, m.at_end ? 1 : 0, m.scenario_lines);
    // The order of now, low, high, and of the five figures in each, must match the sscanf in
    // read_run_result. With the three leading values this makes 3 + 3 * 5 = 18 numbers a line.
    for (const MemoryFigures* x : {&m.now, &m.low, &m.high}) {
      fprintf(f, ",%ld,%ld,%ld,%ld,%ld", x->strings, x->events, x->uart, x->gps_tx, x->trace);
    }
    fprintf(f, "\n");
  }
  // Buffered output may reach the disk only here, so a failing close counts as a failed write.
  return fclose(f) == 0;
}

// Starts from a fresh RunResult, so keys that are absent keep their defaults. A repeated key
// overwrites the earlier value, except memory, which adds a sample each time. After a failure *r
// holds what was read up to then.
bool read_run_result(const std::string& path, RunResult* r, std::string* err) {
  std::ifstream f(path);
  if (!f) {
    *err = "cannot read the board's result " + path;
    return false;
  }
  *r = RunResult{};
  std::string line;
  while (std::getline(f, line)) {
    size_t eq = line.find('=');
    std::string key = line.substr(0, eq), value = eq == std::string::npos ? "" : line.substr(eq + 1);
    // A line without an equals sign is refused even if its whole text is a known key, since the
    // branches below never turn a false ok back to true by themselves.
    bool ok = eq != std::string::npos;
    if (key == "end") {
      ok = ok && to_u64(value, &r->end);
    } else if (key == "power_cut") {
      ok = ok && to_flag(value, &r->power_cut);
    } else if (key == "cut_line") {
      ok = ok && to_int(value, 0, INT_MAX, &r->cut_line);
    } else if (key == "next_frame") {
      ok = ok && to_int(value, 1, INT_MAX, &r->next_frame);
    } else if (key == "diag_rejected" || key == "diag_unmodelled") {
      int n = 0;
      ok = ok && to_int(value, 0, INT_MAX, &n);
      (key == "diag_rejected" ? r->diag_rejected : r->diag_unmodelled) = n;
    } else if (key == "diag_first_rejected") {
      r->diag_first_rejected = value;
    } else if (key == "diag_first_unmodelled") {
      r->diag_first_unmodelled = value;
    } else if (key == "error") {
      r->error = value;
    } else if (key == "error_said") {
      ok = ok && to_flag(value, &r->error_said);
    } else if (key == "memory") {
      MemoryNote m;
      // The time and the flag are scanned into locals of the exact types that %llu and %d require,
      // then copied into the note.
      unsigned long long t = 0;
      int at_end = 0;
      MemoryFigures* x[3] = {&m.now, &m.low, &m.high};
      ok = ok && sscanf(value.c_str(), "%llu,%d,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld", &t,
                        &at_end, &m.scenario_lines, &x[0]->strings, &x[0]->events, &x[0]->uart, &x[0]->gps_tx,
                        &x[0]->trace, &x[1]->strings, &x[1]->events, &x[1]->uart, &x[1]->gps_tx, &x[1]->trace,
                        &x[2]->strings, &x[2]->events, &x[2]->uart, &x[2]->gps_tx, &x[2]->trace) == 18;
      m.t = t;
      m.at_end = at_end != 0;
      r->memory.push_back(m);
    } else {
      ok = false;
    }
    if (!ok) {
      *err = path + ": a line I cannot read: " + line;
      return false;
    }
  }
  return true;
}

}  // namespace sim
