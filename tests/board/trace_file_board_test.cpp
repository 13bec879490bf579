// A trace file that can take no more (a full disk) stops the run cleanly: a
// message, a failure, and a trace that ends on a whole line.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/board_run.h"
#include "tools/launcher/child_process.h"

namespace {

// Runs skyref-sim with the files it writes limited to `max_file_bytes`, as a
// disk with that much room would: a write beyond fails with EFBIG.
int run_with_file_limit(const std::vector<std::string>& args, rlim_t max_file_bytes, std::string* err) {
  const std::string err_path = test::temp_dir() + "/limited.err";
  launcher::ChildCommand command;
  command.argv = {SKYREF_SIM};
  command.argv.insert(command.argv.end(), args.begin(), args.end());
  command.stderr_path = err_path;
  command.max_file_bytes = static_cast<long long>(max_file_bytes);
  std::string why;
  const launcher::ExitStatus status = launcher::run_to_end(command, &why);
  *err = test::read_file(err_path);
  return status.shell_code();
}

TEST(TraceFileBoard, AFullDiskStopsTheRunWithTheTraceOnAWholeLine) {
  const std::string dir = test::temp_dir();
  const std::string scenario = dir + "/full-disk.scenario", trace = dir + "/full-disk.jsonl";
  std::ofstream(scenario) << "end 60s\n0s gps sats 8\n";
  std::string err;
  // 600 KB: a few seconds of a full trace, more than one block of writing.
  int rc = run_with_file_limit({"run", scenario, "--trace", trace}, 600 * 1024, &err);
  EXPECT_EQ(rc, 1) << err;
  EXPECT_NE(err.find("cannot write the trace " + trace), std::string::npos) << err;
  EXPECT_NE(err.find("the run stops at"), std::string::npos) << err;

  const std::string text = test::read_file(trace);
  ASSERT_FALSE(text.empty());
  EXPECT_LE(text.size(), 600u * 1024);
  EXPECT_EQ(text.back(), '\n') << "the trace ends on a whole line";
  std::istringstream lines(text);
  size_t n = 0;
  for (std::string line; std::getline(lines, line); ++n) {
    sim::TraceEvent e;
    std::string why;
    ASSERT_TRUE(sim::parse_trace_line(line, &e, &why)) << "line " << n + 1 << ": " << why;
  }
  EXPECT_GT(n, 100u);
}

TEST(TraceFileBoard, ARunWhoseTraceWouldNotFitIsRefusedBeforeItStarts) {
  const std::string dir = test::temp_dir();
  const std::string scenario = dir + "/long.scenario", trace = dir + "/long.jsonl";
  std::ofstream(scenario) << "end 1000000000s\n";
  std::string out, err;
  EXPECT_EQ(test::run_sim({"run", scenario, "--trace", trace}, &out, &err), 2);
  EXPECT_NE(err.find("the trace of this run is estimated at "), std::string::npos) << err;
  EXPECT_NE(err.find("TB"), std::string::npos) << err;
  EXPECT_NE(err.find("--trace-limit"), std::string::npos) << err;
  struct stat st;
  EXPECT_NE(stat(trace.c_str(), &st), 0) << "nothing written";

  // The limit is the user's to move, either way.
  std::ofstream(scenario) << "end 10s\n";
  EXPECT_EQ(test::run_sim({"run", scenario, "--trace", trace, "--trace-limit", "1KB"}, &out, &err), 2) << err;
  EXPECT_EQ(test::run_sim({"run", scenario, "--trace", trace, "--trace-limit", "lots"}, &out, &err), 2);
  EXPECT_NE(err.find("--trace-limit takes a size"), std::string::npos) << err;
  EXPECT_EQ(test::run_sim({"run", scenario, "--trace", trace, "--trace-limit", "1GB"}, &out, &err), 0) << err;
}

}  // namespace
