/*
 * Runs each named scenario through run_command, has the run leave its trace in a shared work
 * folder, then reads that trace back and judges the scenario's expectations against it.
 * check_command sorts the arguments and loops over the files; check_one takes one file from text
 * to verdict. Expectations are parsed before the run, since a file that cannot be judged need not
 * be run. A bad or failing file does not stop the ones after it, and the exit status sums them all
 * up.
 */
#include "tools/skyref-sim/check_command.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "sim/expectations.h"
#include "sim/printable.h"
#include "sim/trace_reader.h"
#include "tools/launcher/work_folder.h"
#include "tools/skyref-sim/run_command.h"

namespace skyref {

namespace {

const char* kHelp =
    "usage: skyref-sim check [--exact] [--gfx-library DIR] FILE...\n"
    "\n"
    "Runs each scenario FILE from power-up to its `end` and checks the outcome its\n"
    "`# expect:` lines state (docs/scenarios.md, \"Expectations\"): a fault code, a\n"
    "text shown, CLK0, the red LED's hold, the LED, the number of power-ups, each at\n"
    "the end or `at TIME` or `by TIME`. Each expectation that fails is named with its\n"
    "file and line and what the run showed instead.\n"
    "\n"
    "  --exact   run without the idle fast-forward, every call costing its time and\n"
    "            nothing more (slower; docs/trace.md, \"Virtual time\")\n"
    "  --gfx-library DIR  draw with the display library installed in DIR instead of\n"
    "            our fonts (docs/display.md); what is checked does not depend on it\n"
    "\n"
    "Exit status: 0 when every expectation holds, 1 when one fails (or a run fails),\n"
    "2 when a file does not read as a scenario with expectations.\n";

// The verdict on one file. kBadFile means the file could not be judged as a scenario with
// expectations, while kFails covers both a broken run and an expectation that did not hold;
// check_command turns them into exit status 2 and 1.
enum class Outcome { kHolds, kFails, kBadFile };

// n is the file's place on the command line. It goes into the trace's name, so files sharing the
// work folder, even the same scenario given twice, do not write over each other's trace.
Outcome check_one(const std::string& file, const launcher::WorkFolder& work, int n, bool exact,
                  const std::string& gfx_library) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<sim::Expectation> expect;
  std::string err;
  if (!sim::parse_expectations(text.str(), file, &expect, &err)) {
    fprintf(stderr, "%s\n", sim::printable(err).c_str());
    return Outcome::kBadFile;
  }
  // The run reads the file itself and says what is wrong with it (exit 2).
  const std::string trace_path = work / ("trace-" + std::to_string(n) + ".jsonl");
  // The trace is limited to the kinds that expectations are judged on, and check_expectation below
  // sees nothing else. An expectation that needs another kind of event needs that kind in
  // kExpectationTraceKinds too.
  std::vector<std::string> run_args = {file, "--trace", trace_path, "--trace-kinds", sim::kExpectationTraceKinds,
                                       "--quiet"};
  if (exact) run_args.push_back("--exact");
  if (!gfx_library.empty()) run_args.insert(run_args.end(), {"--gfx-library", gfx_library});
  int rc = run_command(run_args);
  // This comes before the test for an empty list, so a file that is no scenario gets only the
  // run's own message and not a second one about missing expectations.
  if (rc == 2) return Outcome::kBadFile;
  // A scenario that states nothing counts as a bad file even if it ran well; otherwise a misspelt
  // expect line could pass for success.
  if (expect.empty()) {
    fprintf(stderr, "%s: no `# expect:` lines: nothing to check (docs/scenarios.md, \"Expectations\")\n",
            sim::printable(file).c_str());
    return Outcome::kBadFile;
  }
  if (rc != 0) {
    printf("FAIL %s: the run failed, so nothing was checked\n", sim::printable(file).c_str());
    return Outcome::kFails;
  }
  std::ifstream t(trace_path, std::ios::binary);
  std::stringstream trace_text;
  trace_text << t.rdbuf();
  std::vector<sim::TraceEvent> trace;
  // A trace that does not parse counts as a failure and not as a bad file, because the scenario
  // itself has already been read and run.
  if (!sim::parse_trace(trace_text.str(), &trace, &err)) {
    fprintf(stderr, "%s: the run's trace does not read: %s\n", sim::printable(file).c_str(), err.c_str());
    return Outcome::kFails;
  }
  int failed = 0;
  for (const sim::Expectation& e : expect) {
    // An empty string means the expectation holds; otherwise the string says what the run showed.
    // The loop goes on after a failure, so one run reports every expectation that missed.
    std::string seen = sim::check_expectation(e, trace);
    if (seen.empty()) continue;
    ++failed;
    printf("%s:%d: expected %s: %s\n", sim::printable(file).c_str(), e.line,
            sim::printable(e.written).c_str(), seen.c_str());
  }
  if (failed) {
    printf("FAIL %s: %d of %zu expectations failed\n", sim::printable(file).c_str(), failed, expect.size());
    return Outcome::kFails;
  }
  // The plural moves from noun to verb: 1 gives "1 expectation holds", 2 gives "2 expectations
  // hold".
  printf("ok   %s: %zu expectation%s hold%s\n", sim::printable(file).c_str(), expect.size(),
         expect.size() == 1 ? "" : "s", expect.size() == 1 ? "s" : "");
  return Outcome::kHolds;
}

}  // namespace

int check_command(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  bool exact = false;
  std::string gfx_library;
  // Options and files may come in any order. The first --help or error met from the left decides,
  // and nothing has run by then.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      fputs(kHelp, stdout);
      return 0;
    }
    if (a == "--exact") {
      exact = true;
      continue;
    }
    if (a == "--gfx-library") {
      if (i + 1 >= args.size()) {
        fprintf(stderr, "skyref-sim check: --gfx-library needs the display library's folder\n");
        return 2;
      }
      // The increment steps over the folder's name, so the loop does not take it for a scenario
      // file.
      gfx_library = args[++i];
      continue;
    }
    if (!a.empty() && a[0] == '-') {
      fprintf(stderr, "skyref-sim check: unknown option %s (see skyref-sim check --help)\n",
              sim::printable(a).c_str());
      return 2;
    }
    files.push_back(a);
  }
  if (files.empty()) {
    fprintf(stderr, "skyref-sim check: which scenarios? (skyref-sim check FILE...; see --help)\n");
    return 2;
  }
  launcher::WorkFolder work;
  std::string err;
  if (!work.make("skyref-check", &err)) {
    fprintf(stderr, "skyref-sim check: %s\n", err.c_str());
    return 1;
  }
  bool bad = false, failed = false;
  for (size_t i = 0; i < files.size(); ++i) {
    // Standard output may be buffered while standard error is not. Flushing before and after each
    // file keeps verdicts and error messages in the order of the files when both go to one place.
    fflush(stdout);
    Outcome o = check_one(files[i], work, static_cast<int>(i), exact, gfx_library);
    fflush(stdout);
    bad = bad || o == Outcome::kBadFile;
    failed = failed || o == Outcome::kFails;
  }
  // A bad file outranks a failure: one file that holds, one that fails and one that does not read
  // give 2, whatever their order.
  return bad ? 2 : failed ? 1 : 0;
}

}  // namespace skyref
