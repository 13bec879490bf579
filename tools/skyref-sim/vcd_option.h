// `run --vcd OUT.vcd` and its window options: declared on the command's option
// parser, checked against the scenario, and the file's header written before
// the first power-up (each power-up's board appends its part).
#pragma once
#include <cstdint>
#include <string>

#include "sim/scenario.h"
#include "sim/vcd_writer.h"
#include "tools/options/options.h"

namespace skyref {

struct VcdRequest {
  std::string path;  // "" = no VCD
  sim::VcdWindow window;
  uint64_t limit = sim::kDefaultVcdLimit;
  bool clock_from_given = false, clock_to_given = false;

  void declare(options::Parser& opts);
  // The options fit together and the file's estimated size is within the
  // limit; false with the message otherwise (a usage error: exit 2).
  bool check(const sim::Scenario& sc, std::string* err) const;
  // Writes the header, replacing the file (after the output guard has passed it).
  bool start(std::string* err) const;
};

}  // namespace skyref
