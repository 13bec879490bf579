/*
 * Ties a live session to the process that runs one power-up of the board. compose_live_scenario
 * writes the file the process starts from, and live_board_config and start_live_board set it up
 * and launch it. From then on scenario lines go in through send_live_line, while events come back
 * through read_trace_pipe and complaints through BoardErrors. The scenario is composed before each
 * start, so that the lines kept in the history carry over to the next power-up.
 */
#include "tools/skyref-sim/live_link.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "sim/printable.h"

namespace skyref {

bool compose_live_scenario(const std::string& scenario, const std::string& history, const std::string& out,
                           std::string* err) {
  std::ofstream f(out);
  if (!scenario.empty()) {
    std::ifstream in(scenario);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string first;
      words >> first;
      // Commented out rather than obeyed, so that the user's `end` cannot stop the run before the
      // history appended below it: `end 10s` becomes `# end 10s`.
      f << (first == "end" ? "# " : "") << line << "\n";
    }
  }
  std::ifstream h(history);
  if (h.peek() != std::ifstream::traits_type::eof()) f << h.rdbuf();  // an empty one would fail the stream
  if (!f) {
    *err = "cannot write " + out;
    return false;
  }
  return true;
}

void read_trace_pipe(int fd, std::string* pending, const std::function<void(const sim::TraceEvent&)>& fn) {
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    // Zero means the writer has closed the pipe; a negative result includes EAGAIN, a non-blocking
    // pipe with nothing in it now. Either way the text read so far is still parsed below.
    if (n <= 0) break;
    pending->append(buf, static_cast<size_t>(n));
  }
  size_t start = 0, nl;
  std::string err;
  while ((nl = pending->find('\n', start)) != std::string::npos) {
    sim::TraceEvent e;
    if (sim::parse_trace_line(pending->substr(start, nl - start), &e, &err)) fn(e);
    start = nl + 1;
  }
  // Drops the whole lines only: with "ab\ncd" pending, start ends at 3 and "cd" stays for the next
  // call.
  pending->erase(0, start);
}

std::vector<std::string> BoardErrors::new_lines() {
  std::vector<std::string> out;
  std::ifstream f(path_, std::ios::binary);
  if (!f) return out;
  f.seekg(static_cast<std::streamoff>(read_));
  std::string line;
  while (std::getline(f, line)) {
    if (f.eof()) break;  // a line not yet whole
    // The 1 is the newline, so read_ rests at the start of a line. A part line leaves it alone and
    // is read again from its beginning next time.
    read_ += line.size() + 1;
    const std::string prefix = "skyref board: ";
    if (line.rfind(prefix, 0) == 0) line.erase(0, prefix.size());
    out.push_back(sim::printable(line));
  }
  return out;
}

sim::BoardConfig live_board_config(const LiveBoardSetUp& s, const std::vector<PowerChange>& power,
                                   const char* trace_kinds) {
  sim::BoardConfig cfg;
  cfg.scenario.path = s.scenario_path;
  cfg.flash_path = s.flash;
  cfg.gfx_library = s.gfx_library;
  cfg.gps_port = s.gps_port;
  cfg.first_power_up = s.first_power_up;
  cfg.from = s.from;
  const sim::Nanos off = next_power_off(power, s.from);
  cfg.until = off;
  cfg.until_is_power_off = off != sim::kForever;
  std::string bad;
  sim::parse_trace_kinds(trace_kinds, &cfg.trace_kinds, &bad);
  return cfg;
}

std::unique_ptr<launcher::BoardProcess> start_live_board(const sim::BoardConfig& cfg, double speed,
                                                         const std::string& history, const std::string& work,
                                                         BoardErrors* errors, std::string* err) {
  sim::RunnerLink link;
  link.realtime_speed = speed;
  link.history_path = history;
  launcher::BoardPipes pipes;
  pipes.control = pipes.trace = true;
  pipes.stderr_path = errors->path();
  errors->restart();
  auto board = std::make_unique<launcher::BoardProcess>();
  if (!board->start(cfg, link, work, pipes, err)) return nullptr;
  // The present flags are fetched first so that O_NONBLOCK is added to them. Without it
  // read_trace_pipe, which reads until nothing is left, would hold up the session's loop and its
  // keys.
  fcntl(board->trace(), F_SETFL, fcntl(board->trace(), F_GETFL) | O_NONBLOCK);
  return board;
}

void send_live_line(launcher::BoardProcess* board, const std::string& line) {
  if (!board || board->control() < 0) return;
  std::string l = line + "\n";
  ssize_t n = ::write(board->control(), l.data(), l.size());
  (void)n;  // a board that has gone takes no more keys; its end is seen on the trace
}

}  // namespace skyref
