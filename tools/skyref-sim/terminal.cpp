/*
 * Puts the terminal into raw mode on the alternate screen, turns waiting bytes into key presses
 * and writes text out. open() saves the old settings in file-level state, which close(), the exit
 * hook and the signal handler all hand to one restore function. Bytes read but not yet used wait
 * in pending_ between calls of read_key().
 */
#include "tools/skyref-sim/terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace skyref {

namespace {
// Kept outside the class because exit hooks and signal handlers get no object to work on.
termios g_saved;
bool g_raw = false;

void restore_terminal() {
  // The flag makes a second call harmless: close() and then the exit hook restore once.
  if (!g_raw) return;
  const char* leave = "\x1b[0m\x1b[?25h\x1b[?1049l";
  ssize_t n = ::write(STDOUT_FILENO, leave, strlen(leave));
  (void)n;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
  g_raw = false;
}

void on_signal(int sig) {
  restore_terminal();
  // With the default action back, raising the signal again ends the process by that signal, so its
  // parent sees the true cause.
  signal(sig, SIG_DFL);
  raise(sig);
}
}  // namespace

bool Terminal::open(std::string* err) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    *err = "the interactive board needs a terminal (to run a scenario without one: skyref-sim run FILE)";
    return false;
  }
  if (tcgetattr(STDIN_FILENO, &g_saved) != 0) {
    *err = "cannot read the terminal's settings";
    return false;
  }
  termios raw = g_saved;
  // Without ISIG, Ctrl-C arrives as the character 3, not as SIGINT.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
  raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL));
  // Both at zero make read() return at once when no key waits.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
  g_raw = true;
  atexit(restore_terminal);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT}) signal(sig, on_signal);
  write("\x1b[?1049h\x1b[?25l\x1b[2J");
  open_ = true;
  return true;
}

void Terminal::close() {
  if (open_) restore_terminal();
  open_ = false;
}

bool Terminal::size(int* cols, int* rows) const {
  winsize w{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) != 0 || w.ws_col == 0) return false;
  *cols = w.ws_col;
  *rows = w.ws_row;
  return true;
}

void Terminal::write(const std::string& s) const {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::write(STDOUT_FILENO, s.data() + done, s.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

bool Terminal::read_key(KeyPress* k) {
  char buf[64];
  ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
  if (n > 0) pending_.append(buf, static_cast<size_t>(n));
  if (pending_.empty()) return false;
  *k = KeyPress{};
  if (pending_[0] == '\x1b') {
    // Arrows come as ESC [ C or ESC O C, depending on the terminal's mode.
    if (pending_.size() >= 3 && (pending_[1] == '[' || pending_[1] == 'O')) {
      char c = pending_[2];
      pending_.erase(0, 3);
      k->key = c == 'C' ? Key::kRight : c == 'D' ? Key::kLeft : c == 'A' ? Key::kUp : c == 'B' ? Key::kDown : Key::kNone;
      return true;
    }
    if (pending_.size() == 1) {  // a lone escape
      pending_.clear();
      k->key = Key::kChar;
      k->ch = '\x1b';
      return true;
    }
    pending_.erase(0, 2);
    return true;
  }
  char c = pending_[0];
  pending_.erase(0, 1);
  if (c == '\r' || c == '\n') {
    k->key = Key::kEnter;
  } else {
    k->key = Key::kChar;
    k->ch = c;
  }
  return true;
}

}  // namespace skyref
