#include "tools/skyref-sim/si5351_command.h"

#include <string>

#include "tools/launcher/board_process.h"
#include "tools/launcher/child_process.h"
#include "tools/skyref-sim/si5351_options.h"

namespace skyref {

int si5351_command(const std::vector<std::string>& args) {
  Si5351Request req;
  int rc = read_si5351_options(args, &req);
  if (rc >= 0) return rc;
  // The plans are the firmware's own calculation, which only the board program holds.
  launcher::ChildCommand command;
  command.argv = {launcher::BoardProcess::program(), "si5351"};
  command.argv.insert(command.argv.end(), args.begin(), args.end());
  std::string err;
  launcher::ExitStatus s = launcher::run_to_end(command, &err);
  if (!err.empty()) {
    fprintf(stderr, "skyref-sim si5351: %s\n", err.c_str());
    return 1;
  }
  return s.shell_code();
}

}  // namespace skyref
