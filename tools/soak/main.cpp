// skyref-soak: writes a soak scenario from a seed, runs it on the simulated
// board through skyref-sim, checks the trace as it streams and the board's
// memory report, and prints the figures.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "sim/trace_reader.h"
#include "tools/launcher/child_process.h"
#include "tools/options/options.h"
#include "tools/soak/soak.h"

namespace {

// The defaults named here are plain text: a change to the ones in main() or soak::Options must be
// made here too.
const char kHelp[] =
    "usage: skyref-soak [options]\n"
    "\n"
    "Writes a soak scenario (monitor mode with the satellites coming and going, brief\n"
    "dropouts of the receiver, edits saved now and then, a few power cycles) from a\n"
    "seed, runs it with skyref-sim, and checks that no fault came, that the monitor\n"
    "kept updating, that every save and every start set CLK0 right, and that neither\n"
    "the host String heap nor the models' memory grew. Exit status 0 when all held.\n"
    "\n"
    "  --seed N           the seed (default 1)\n"
    "  --days D           how long, in virtual days (default 7)\n"
    "  --hours H          or in virtual hours\n"
    "  --dense            events as often as the board test has them (for short runs)\n"
    "  --out DIR          where the scenario and the memory report go\n"
    "                     (default /tmp/skyref-soak-SEED)\n"
    "  --memory-every S   seconds of virtual time between memory samples (default 3600)\n"
    "  --sim PATH         the skyref-sim to run (default: the one beside this program)\n"
    "  --scenario-only    write the scenario and stop\n";

}  // namespace

// Exit status 0 means all held (or help or the scenario alone was asked for), 1 that a check or a
// step of the run failed, and 2 that the length or the memory interval is out of range.
int main(int argc, char** argv) {
  soak::Options o;
  // The neighbouring program is set before parsing, so --sim simply overwrites it.
  std::string out_dir, sim = launcher::program_beside_me("skyref-sim");
  long memory_every = 3600;
  bool scenario_only = false, dense = false;
  // The parser writes long long, so these stand in for the real settings; they start from the
  // defaults, which stay when an option is absent.
  long long seed = static_cast<long long>(o.seed), every = memory_every;
  // Zero means not given, since the options take only numbers above it.
  double days = 0, hours = 0;
  options::Parser opts("skyref-soak", "skyref-soak --help");
  opts.value({"--seed"}, "a whole number", options::whole_number(0, LLONG_MAX, "--seed takes a whole number", &seed))
      .value({"--days"}, "a number of days", options::positive_number(1e5, "--days takes a number of days above 0", &days))
      .value({"--hours"}, "a number of hours",
             options::positive_number(1e6, "--hours takes a number of hours above 0", &hours))
      .flag({"--dense"}, &dense)
      .text({"--out"}, "a folder", &out_dir)
      .value({"--memory-every"}, "a number of seconds",
             options::whole_number(1, LONG_MAX, "--memory-every takes a whole number of seconds, 1 or more", &every))
      .text({"--sim"}, "the path of a skyref-sim", &sim)
      .flag({"--scenario-only"}, &scenario_only);
  switch (opts.parse(std::vector<std::string>(argv + 1, argv + argc))) {
    case options::Parser::Outcome::kHelp: fputs(kHelp, stdout); return 0;
    case options::Parser::Outcome::kError: return opts.fail();
    case options::Parser::Outcome::kGo: break;
  }
  o.seed = static_cast<uint64_t>(seed);
  memory_every = static_cast<long>(every);
  // The fraction is cut to whole seconds before scaling: 0.5 days is 43200 s. The cap of 100,000
  // days comes to 8.64e18 ns, still within a signed 64-bit count. When both options are given,
  // --hours wins because it is applied last.
  if (days > 0) o.length = static_cast<sim::Nanos>(days * 86400) * sim::kNsPerSecond;
  if (hours > 0) o.length = static_cast<sim::Nanos>(hours * 3600) * sim::kNsPerSecond;
  if (o.length < 60 * sim::kNsPerSecond || memory_every < 1) {
    fprintf(stderr, "skyref-soak: a soak lasts a minute at least, with a memory sample every second or more\n");
    return 2;
  }
  // This replaces the whole set of options, so the seed and length must already be settled; they
  // are the two values carried over.
  if (dense) o = soak::dense_options(o.seed, o.length);
  if (out_dir.empty()) out_dir = "/tmp/skyref-soak-" + std::to_string(o.seed);
  {
    std::error_code ec;
    // A folder that already exists is no error, so a repeated run writes into the same place.
    std::filesystem::create_directories(out_dir, ec);
    if (ec) {
      fprintf(stderr, "skyref-soak: cannot make %s: %s\n", out_dir.c_str(), ec.message().c_str());
      return 1;
    }
  }
  const std::string scenario = out_dir + "/soak.txt", memory = out_dir + "/memory.txt";

  // The plan holds both the text the simulator runs and the expected times and values the checker
  // compares with, so the two cannot drift apart.
  soak::Plan plan = soak::make_plan(o);
  {
    // The inner block closes the file, and so flushes it, before the child process opens it.
    std::ofstream f(scenario);
    f << plan.scenario;
    if (!f) {
      fprintf(stderr, "skyref-soak: cannot write %s\n", scenario.c_str());
      return 1;
    }
  }
  printf("scenario %s: %.2f virtual days, %zu edits (%d detents), %zu power cycles, %zu searches, %zu dropouts,\n"
         "  %d short presses in monitor mode, %d satellite changes\n",
         scenario.c_str(), o.length / 86400e9, plan.edits.size(), plan.detents, plan.cycles.size(),
         plan.searches.size(), plan.dropouts.size(), plan.monitor_taps, plan.sats_changes);
  if (scenario_only) return 0;

  // The trace streams through a pipe: a week of it would fill a disk to no purpose.
  // The UART's bytes are not checked; they are there so that the trace's own
  // merge buffer is watched in the memory report too.
  launcher::ChildCommand command;
  // Checker::see() acts on led, text, clk0, power and diag events; leaving one of these kinds out
  // would make its checks fail or pass unseen.
  command.argv = {sim, "run", scenario, "--quiet", "--trace", "/dev/stdout", "--trace-kinds", "led,text,clk0,power,uart,diag",
               "--memory-report", memory, "--memory-every", std::to_string(memory_every) + "s"};
  command.stdout_pipe = true;
  // Taken before the child starts, so the wall time includes its start-up.
  auto started = std::chrono::steady_clock::now();
  launcher::ChildProcess child;
  std::string why;
  if (!child.start(command, &why)) {
    fprintf(stderr, "skyref-soak: %s\n", why.c_str());
    return 1;
  }
  FILE* p = fdopen(child.take_stdout(), "r");
  if (!p) {
    perror("skyref-soak: cannot read skyref-sim's trace");
    return 1;
  }
  soak::Checker check(plan);
  std::string line, err;
  long events = 0, unreadable = 0;
  char chunk[65536];
  // An unreadable line is counted and reading goes on; the count becomes a problem at the end.
  auto take = [&](std::string_view l) {
    if (check.line(l)) {
      ++events;
    } else {
      ++unreadable;
    }
  };
  // fgets returns at most 65,535 characters, so a line of 100,000 bytes comes as one piece of
  // 65,535 and one of 34,465, joined in `line`.
  while (fgets(chunk, sizeof chunk, p)) {
    size_t n = strlen(chunk);
    // An empty `line` proves that this chunk is not the tail of a longer one. The short way then
    // avoids copying the text.
    if (line.empty() && n > 0 && chunk[n - 1] == '\n') {  // the whole line came at once, as nearly all do
      // The terminator lies just past the view and gives strtod in EventReader a place to stop.
      chunk[n - 1] = '\0';
      take(std::string_view(chunk, n - 1));
      continue;
    }
    line.append(chunk, n);
    if (line.empty() || line.back() != '\n') continue;
    line.pop_back();
    take(line);
    line.clear();
  }
  fclose(p);
  // The wait comes after the pipe is read to its end: a child blocked on a full pipe would never
  // exit.
  const launcher::ExitStatus status = child.wait();
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Problems from every source are gathered in one string, so a failed run still prints all its
  // figures below.
  std::string problems = check.finish();
  if (!status.ok()) problems += "skyref-sim failed (" + status.describe() + ")\n";
  if (unreadable) problems += std::to_string(unreadable) + " trace lines could not be read\n";

  std::vector<soak::MemorySample> samples;
  if (!soak::read_memory_report(memory, &samples, &err)) problems += err + "\n";
  // Memory is compared part against part, which takes two at least: seven days are judged by the
  // day, a run of 30 hours as two halves of 15.
  const sim::Nanos part = o.length >= 2 * 86400 * sim::kNsPerSecond ? 86400 * sim::kNsPerSecond : o.length / 2;
  soak::MemoryVerdict mem = soak::judge_memory(samples, part);
  // The growth text brings its own line ends, so none is added.
  if (!mem.growth.empty()) problems += "memory: " + mem.growth;

  // Nanoseconds over 1e9 are virtual seconds: a week, 604800 s, run in 60 s of wall time shows as
  // 10080 x.
  printf("wall time %.1f s for %.0f virtual s (%.0f x real time); %ld trace events checked\n", wall,
         o.length / 1e9, o.length / 1e9 / wall, events);
  printf("faults: %d red LED, %d error screens, %d notices; %d stalls of the monitor (longest gap outside\n"
         "  searches, edits and starts %.3f s); %d time updates; CLK0 changes outside edits and starts: %d\n",
         check.tally().red_leds, check.tally().error_screens, check.tally().notices, check.tally().stalls, check.tally().longest_gap / 1e9,
         check.tally().time_updates, check.tally().stray_clk0);
  // The extra power-up is the first start, which is no power cycle.
  printf("saves: %d seen, %d with the right CLK0 and monitor text, of %zu; power-ups right: %d of %zu\n",
         check.tally().saves_seen, check.tally().saves_right, plan.edits.size(), check.tally().power_ups_right, plan.cycles.size() + 1);
  printf("search screens drawn: %d, \"Not enough!\" notices: %d; diag events: %d\n", check.tally().searches_seen,
         check.tally().not_enough_seen, check.tally().diag);
  printf("memory: %zu stretches in %s, the fewest .. the most of each figure per %s:\n%s", samples.size(),
         memory.c_str(), part >= 86400 * sim::kNsPerSecond ? "day" : "half of the run", mem.table.c_str());
  if (!problems.empty()) {
    printf("PROBLEMS:\n%s", problems.c_str());
    return 1;
  }
  printf("all held\n");
  return 0;
}
