// skyref-sim: the firmware on a simulated board.
#include <cstdio>
#include <string>
#include <vector>

#include "sim/printable.h"
#include "tools/skyref-sim/check_command.h"
#include "tools/skyref-sim/gps_pty_command.h"
#include "tools/skyref-sim/interactive.h"
#include "tools/skyref-sim/run_command.h"
#include "tools/skyref-sim/scenario_help.h"
#include "tools/skyref-sim/si5351_command.h"
#include "tools/web/web_command.h"

namespace {

// Printed for --help, for -h and for a bare `help`. Nothing ties this text to the dispatch in main
// or to its list of help topics, so a new command has to be added in each place by hand.
const char* kHelp =
    "usage: skyref-sim COMMAND [options]\n"
    "\n"
    "The skyref firmware running on a simulated board.\n"
    "\n"
    "  skyref-sim [options]            the board live in the terminal (see below)\n"
    "  skyref-sim run FILE [options]   run a scenario as fast as it goes (see run --help)\n"
    "  skyref-sim check FILE...        run scenarios and check their `# expect:` lines\n"
    "  skyref-sim web [options]        the board in your browser (see web --help)\n"
    "  skyref-sim si5351 HZ...         the synthesiser's plan and real output for each\n"
    "                                  frequency (see si5351 --help)\n"
    "  skyref-sim gps-pty [options]    the receiver model alone on a pseudo-terminal,\n"
    "                                  for GPS software (see gps-pty --help)\n"
    "  skyref-sim help scenario        the scenario language and its devices\n"
    "  skyref-sim --help               this text\n"
    "\n"
    "\n"
    "The live board: --large (half-block pixels), --scenario FILE, --speed X,\n"
    "--flash PATH, --fresh. Keys: left/right knob, space press, Enter long press,\n"
    "s/S satellites, g receiver silent, p power cycle, ? keys, q quit.\n"
    "\n"
    "Scenarios are described in docs/scenarios.md, the trace in docs/trace.md.\n";

}  // namespace

// Picks a command by the first argument and returns that command's own result as the exit status.
// Help asked for goes to standard output with status 0; an unknown command or topic goes to
// standard error with status 2.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // A leading dash means options for the live board, so `--large` alone starts it. An empty first
  // argument reads as '\0' here and ends as an unknown command.
  if (args.empty() || args[0][0] == '-') {
    // Only the first argument is looked at: `--large --help` is passed on whole to
    // interactive_command.
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
      fputs(kHelp, stdout);
      return 0;
    }
    return skyref::interactive_command(args);
  }
  if (args[0] == "help") {
    if (args.size() == 1) {
      fputs(kHelp, stdout);
      return 0;
    }
    if (args.size() == 2 && args[1] == "scenario") {
      fputs(skyref::scenario_help().c_str(), stdout);
      return 0;
    }
    // Each of these answers as if called with --help, so a command's help text is kept in one
    // place.
    if (args.size() == 2 && (args[1] == "run" || args[1] == "si5351" || args[1] == "check" || args[1] == "web")) {
      if (args[1] == "check") return skyref::check_command({"--help"});
      if (args[1] == "web") return skyref::web_command({"--help"});
      return args[1] == "run" ? skyref::run_command({"--help"}) : skyref::si5351_command({"--help"});
    }
    // One word was handled above, so anything but two words here means at least three, and args[2]
    // exists. The joined string lives until fprintf returns.
    fprintf(stderr, "skyref-sim help: no help on `%s`; topics are scenario, run, check, web and si5351\n",
            args.size() == 2 ? args[1].c_str() : (args[1] + " " + args[2]).c_str());
    return 2;
  }
  std::string cmd = args[0];
  // Drops the command's own name; args cannot be empty here, because that case went to the live
  // board.
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (cmd == "run") return skyref::run_command(rest);
  if (cmd == "check") return skyref::check_command(rest);
  if (cmd == "si5351") return skyref::si5351_command(rest);
  if (cmd == "web") return skyref::web_command(rest);
  if (cmd == "gps-pty") return skyref::gps_pty_command(rest);
  fprintf(stderr, "skyref-sim: unknown command `%s` (see skyref-sim --help)\n", sim::printable(cmd).c_str());
  return 2;
}
