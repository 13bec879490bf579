/*
 * Runs the simulator as a child process and turns the trace it leaves into events a test can
 * query. run_board writes the scenario text to a file and passes it to run_board_file, which picks
 * a trace path, starts the child through run_sim and parses the result. The scratch files share
 * one folder, made on first use, and one counter that keeps their names apart. The BoardRun
 * queries only filter events already in memory.
 */
#include "support/board_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tools/launcher/child_process.h"
#include "tools/launcher/work_folder.h"

namespace test {

std::vector<sim::TraceEvent> BoardRun::of(const std::string& ev) const {
  std::vector<sim::TraceEvent> out;
  for (const auto& e : events) {
    if (e.ev == ev) out.push_back(e);
  }
  return out;
}

std::vector<sim::TraceEvent> BoardRun::monitor_frequency(uint64_t from) const {
  std::vector<sim::TraceEvent> out;
  for (const auto& e : events) {
    if (e.ev == "text" && e.t >= from && e.num("y") == 36 && e.str("font") == "builtin" && e.num("x") != 90) {
      out.push_back(e);
    }
  }
  return out;
}

std::vector<std::string> BoardRun::led_colours() const {
  std::vector<std::string> out;
  for (const auto& e : of("led")) out.push_back(e.str("rgb"));
  return out;
}

std::vector<std::string> BoardRun::texts() const {
  std::vector<std::string> out;
  for (const auto& e : of("text")) out.push_back(e.str("s"));
  return out;
}

std::vector<uint8_t> BoardRun::uart_bytes(const std::string& dir) const {
  std::vector<uint8_t> out;
  for (const auto& e : of("uart")) {
    if (e.str("dir") != dir) continue;
    // Bytes are joined across events, so a message the trace split over two `uart` events reads as
    // one run here.
    auto b = sim::hex_bytes(e.str("hex"));
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

namespace {
// Its path stays empty until temp_dir() makes the folder, which is how that function knows its
// first call.
launcher::WorkFolder g_dir;
int g_counter = 0;

}  // namespace

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string shell(const std::string& cmd) {
  std::string out;
  // A pipe that cannot be opened gives "", just as a command that prints nothing does.
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

std::string temp_dir() {
  if (g_dir.path().empty()) {
    std::string err;
    if (!g_dir.make("skyref-test", &err)) {
      fprintf(stderr, "%s\n", err.c_str());
      // No caller could go on without a folder, so the whole test process ends, not just the
      // current test.
      abort();
    }
  }
  return g_dir.path();
}

int run_sim(const std::vector<std::string>& args, std::string* out, std::string* err) {
  std::string base = temp_dir() + "/cmd" + std::to_string(++g_counter);
  std::string out_path = base + ".out", err_path = base + ".err";
  launcher::ChildCommand command;
  command.argv = {SKYREF_SIM};
  command.argv.insert(command.argv.end(), args.begin(), args.end());
  command.stdout_path = out_path;
  command.stderr_path = err_path;
  std::string why;
  launcher::ExitStatus status = launcher::run_to_end(command, &why);
  if (out) *out = read_file(out_path);
  // `why` is added to the child's own messages, so a caller has one text to search.
  if (err) *err = read_file(err_path) + why;
  return status.shell_code();
}

BoardRun run_board(const std::string& scenario, const std::vector<std::string>& extra_args) {
  std::string scenario_path = temp_dir() + "/run" + std::to_string(++g_counter) + ".scenario";
  {
    // The inner block closes the stream, which flushes the text to disk before the child opens the
    // file.
    std::ofstream f(scenario_path, std::ios::binary);
    f << scenario;
  }
  return run_board_file(scenario_path, extra_args);
}

BoardRun run_board_file(const std::string& scenario_path, const std::vector<std::string>& extra_args) {
  std::string trace_path = temp_dir() + "/trace" + std::to_string(++g_counter) + ".jsonl";
  std::vector<std::string> args = {"run", scenario_path, "--trace", trace_path};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  BoardRun r;
  // The exit code is stored without a check, so a test can expect a run to fail.
  r.exit_code = run_sim(args, nullptr, &r.stderr_text);
  // Every line of the trace must read: a line that does not is the test's failure.
  std::string why;
  if (!sim::parse_trace(read_file(trace_path), &r.events, &why)) ADD_FAILURE() << "the trace " << trace_path << ": " << why;
  // Whatever a board test does to the board, the firmware must never make a
  // call the real board would refuse or one the models do not cover (the run
  // counts them on standard error, whatever the trace keeps).
  EXPECT_EQ(r.stderr_text.find("skyref-sim run: diag:"), std::string::npos) << r.stderr_text;
  return r;
}

}  // namespace test
