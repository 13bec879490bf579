// A trace file that can take no more (a full disk) stops the run cleanly: a
// message, a failure, and a trace that ends on a whole line.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/board_run.h"

namespace {

// Runs skyref-sim with the files it writes limited to `max_file_bytes`, as a
// disk with that much room would: a write beyond fails with EFBIG.
int run_with_file_limit(const std::vector<std::string>& args, rlim_t max_file_bytes, std::string* err) {
  const std::string err_path = test::temp_dir() + "/limited.err";
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (!freopen(err_path.c_str(), "w", stderr)) _exit(126);
    rlimit lim{max_file_bytes, max_file_bytes};
    setrlimit(RLIMIT_FSIZE, &lim);
    signal(SIGXFSZ, SIG_IGN);  // the write fails instead of killing the process
    std::vector<char*> argv{const_cast<char*>(SKYREF_SIM)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(SKYREF_SIM, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream f(err_path);
  std::stringstream ss;
  ss << f.rdbuf();
  *err = ss.str();
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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

  std::ifstream f(trace, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string text = ss.str();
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

}  // namespace
