#include "sim/board_config_file.h"

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace sim {

namespace {

bool read_pairs(const std::string& path, std::map<std::string, std::string>* kv, std::string* err) {
  std::ifstream f(path);
  if (!f) {
    *err = "cannot read " + path;
    return false;
  }
  std::string line;
  while (std::getline(f, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    (*kv)[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return true;
}

uint64_t to_u64(const std::map<std::string, std::string>& kv, const char* key, uint64_t dflt) {
  auto it = kv.find(key);
  return it == kv.end() ? dflt : strtoull(it->second.c_str(), nullptr, 10);
}

}  // namespace

bool write_board_config(const std::string& path, const BoardConfig& cfg, std::string* err) {
  std::ofstream f(path);
  f << "scenario=" << cfg.scenario.path << "\n"
    << "flash=" << cfg.flash_path << "\n"
    << "first_power_up=" << (cfg.first_power_up ? 1 : 0) << "\n"
    << "from=" << cfg.from << "\n"
    << "until=" << cfg.until << "\n"
    << "until_is_power_off=" << (cfg.until_is_power_off ? 1 : 0) << "\n"
    << "trace=" << cfg.trace_path << "\n"
    << "trace_kinds=" << cfg.trace_kinds << "\n"
    << "png=" << cfg.png_path << "\n"
    << "frames=" << cfg.frames_dir << "\n"
    << "frames_first=" << cfg.frames_first << "\n"
    << "png_scale=" << cfg.png_scale << "\n"
    << "png_colour=" << (cfg.png_colour == PanelColour::kBlue ? "blue" : "white") << "\n"
    << "page_push=" << (cfg.page_push ? 1 : 0) << "\n"
    << "exact=" << (cfg.exact ? 1 : 0) << "\n"
    << "result=" << cfg.result_path << "\n"
    << "realtime_speed=" << cfg.realtime_speed << "\n"
    << "control_fd=" << cfg.control_fd << "\n"
    << "trace_fd=" << cfg.trace_fd << "\n"
    << "history=" << cfg.history_path << "\n"
    << "progress_fd=" << cfg.progress_fd << "\n"
    << "memory_every=" << cfg.memory_every << "\n";
  f << "consumed_cuts=";
  for (size_t i = 0; i < cfg.consumed_cuts.size(); ++i) f << (i ? "," : "") << cfg.consumed_cuts[i];
  f << "\n";
  if (!f) {
    *err = "cannot write " + path;
    return false;
  }
  return true;
}

bool read_board_config(const std::string& path, BoardConfig* cfg, std::string* err) {
  std::map<std::string, std::string> kv;
  if (!read_pairs(path, &kv, err)) return false;
  if (!kv["scenario"].empty()) {
    ScenarioError se;
    if (!load_scenario(kv["scenario"], &cfg->scenario, &se)) {
      *err = se.format();
      return false;
    }
  }
  cfg->flash_path = kv["flash"];
  cfg->first_power_up = to_u64(kv, "first_power_up", 1) != 0;
  cfg->from = to_u64(kv, "from", 0);
  cfg->until = to_u64(kv, "until", kForever);
  cfg->until_is_power_off = to_u64(kv, "until_is_power_off", 0) != 0;
  cfg->trace_path = kv["trace"];
  cfg->trace_kinds = static_cast<uint32_t>(to_u64(kv, "trace_kinds", kAllTraceKinds));
  cfg->page_push = to_u64(kv, "page_push", 0) != 0;
  cfg->exact = to_u64(kv, "exact", 0) != 0;
  cfg->png_path = kv["png"];
  cfg->frames_dir = kv["frames"];
  cfg->frames_first = static_cast<int>(to_u64(kv, "frames_first", 1));
  cfg->png_scale = static_cast<int>(to_u64(kv, "png_scale", 4));
  if (!kv["png_colour"].empty() && !parse_panel_colour(kv["png_colour"], &cfg->png_colour)) {
    *err = "png_colour: expected white or blue, not " + kv["png_colour"];
    return false;
  }
  cfg->result_path = kv["result"];
  cfg->realtime_speed = kv.count("realtime_speed") ? atof(kv["realtime_speed"].c_str()) : 0;
  cfg->control_fd = kv.count("control_fd") ? atoi(kv["control_fd"].c_str()) : -1;
  cfg->trace_fd = kv.count("trace_fd") ? atoi(kv["trace_fd"].c_str()) : -1;
  cfg->history_path = kv["history"];
  cfg->progress_fd = kv.count("progress_fd") ? atoi(kv["progress_fd"].c_str()) : -1;
  cfg->memory_every = to_u64(kv, "memory_every", 0);
  std::stringstream cuts(kv["consumed_cuts"]);
  std::string item;
  while (std::getline(cuts, item, ',')) {
    if (!item.empty()) cfg->consumed_cuts.push_back(atoi(item.c_str()));
  }
  return true;
}

bool write_run_result(const std::string& path, const RunResult& r) {
  FILE* f = fopen(path.c_str(), "w");
  if (!f) return false;
  fprintf(f, "end=%" PRIu64 "\npower_cut=%d\ncut_line=%d\nnext_frame=%d\n", r.end, r.power_cut ? 1 : 0,
          r.cut_line, r.next_frame);
  fprintf(f, "diag_rejected=%ld\ndiag_unmodelled=%ld\ndiag_first_rejected=%s\ndiag_first_unmodelled=%s\n",
          r.diag_rejected, r.diag_unmodelled, r.diag_first_rejected.c_str(), r.diag_first_unmodelled.c_str());
  // One line a sample; the key repeats, so the reader takes these lines apart itself.
  for (const Footprint& m : r.memory) {
    fprintf(f, "memory=%" PRIu64 ",%d,%ld", m.t, m.at_end ? 1 : 0, m.scenario_lines);
    for (const MemoryFigures* x : {&m.now, &m.low, &m.high}) {
      fprintf(f, ",%ld,%ld,%ld,%ld,%ld", x->strings, x->events, x->uart, x->gps_tx, x->trace);
    }
    fprintf(f, "\n");
  }
  return fclose(f) == 0;
}

bool read_run_result(const std::string& path, RunResult* r, std::string* err) {
  std::map<std::string, std::string> kv;
  if (!read_pairs(path, &kv, err)) return false;
  r->end = to_u64(kv, "end", 0);
  r->power_cut = to_u64(kv, "power_cut", 0) != 0;
  r->cut_line = static_cast<int>(to_u64(kv, "cut_line", 0));
  r->next_frame = static_cast<int>(to_u64(kv, "next_frame", 1));
  r->diag_rejected = static_cast<long>(to_u64(kv, "diag_rejected", 0));
  r->diag_unmodelled = static_cast<long>(to_u64(kv, "diag_unmodelled", 0));
  r->diag_first_rejected = kv["diag_first_rejected"];
  r->diag_first_unmodelled = kv["diag_first_unmodelled"];
  r->memory.clear();
  std::ifstream f(path);
  std::string line;
  while (std::getline(f, line)) {
    if (line.compare(0, 7, "memory=") != 0) continue;
    Footprint m;
    unsigned long long t;
    int at_end;
    MemoryFigures* x[3] = {&m.now, &m.low, &m.high};
    if (sscanf(line.c_str() + 7, "%llu,%d,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld", &t,
               &at_end, &m.scenario_lines, &x[0]->strings, &x[0]->events, &x[0]->uart, &x[0]->gps_tx,
               &x[0]->trace, &x[1]->strings, &x[1]->events, &x[1]->uart, &x[1]->gps_tx, &x[1]->trace,
               &x[2]->strings, &x[2]->events, &x[2]->uart, &x[2]->gps_tx, &x[2]->trace) != 18) {
      *err = path + ": a memory line I cannot read: " + line;
      return false;
    }
    m.t = t;
    m.at_end = at_end != 0;
    r->memory.push_back(m);
  }
  return true;
}

}  // namespace sim
