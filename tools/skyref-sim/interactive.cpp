/*
 * Starts the live board in the terminal. Options are parsed into a LiveOptions, which is then
 * completed step by step: scenario path, fonts, flash file. Each step can refuse with a message
 * and an exit status, so the order matters: output paths are checked before the flash is touched,
 * the flash is locked before it is blanked, and the terminal is taken over last. Session then does
 * the actual running, and a closing line tells the user what became of the saved frequency.
 */
#include "tools/skyref-sim/interactive.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "sim/scenario.h"
#include "tools/launcher/user_files.h"
#include "tools/launcher/work_folder.h"
#include "tools/options/options.h"
#include "tools/skyref-sim/gfx_library_option.h"
#include "tools/launcher/gps_port_option.h"
#include "tools/skyref-sim/live_session.h"
#include "tools/skyref-sim/terminal.h"

namespace skyref {

namespace {

const char* kHelp =
    "usage: skyref-sim [options]\n"
    "\n"
    "The board live in your terminal, in real time: the panel, the LED, what CLK0\n"
    "and the divider put out, and what the receiver reports.\n"
    "\n"
    "  --large           the panel in half-block pixels (needs 132 x 42 characters)\n"
    "  --scenario FILE   start from a scenario's set-up and events, then hand over to the keys\n"
    "  --speed X         run X times faster (or slower) than real time (default 1)\n"
    "  --flash PATH      keep the saved frequency in PATH (default: $XDG_STATE_HOME/skyref/\n"
    "                    flash.img, else ~/.local/state/skyref/flash.img); one board at a time\n"
    "  --fresh           start with blank flash\n"
    "                    With --fresh or --scenario the board runs on a flash of its own,\n"
    "                    removed at exit, and your saved frequency is not touched; with\n"
    "                    --flash PATH as well it uses PATH (and --fresh blanks it).\n"
    "  --verbose         CLK0's register detail beside its plain reason when it is off\n"
    "  --gfx-library DIR draw text with the display library installed in DIR; without it,\n"
    "                    Adafruit_GFX_Library (or Adafruit-GFX-Library) is looked for in\n"
    "                    $ARDUINO_DIRECTORIES_USER/libraries and ~/Arduino/libraries\n"
    "  --gps-port DEVICE a real receiver on the serial port DEVICE (such as /dev/ttyACM0)\n"
    "                    in place of the model, in real time; s/S/g do not reach it\n"
    "  --help            this text\n"
    "\n"
    "Keys: left/right or , . turn the knob one detent; space a short press; Enter a\n"
    "long press; s/S one satellite fewer/more; g the receiver falls silent or comes\n"
    "back; p cycles the power; ? shows the keys; q quits.\n";

}  // namespace

// A variable that is set but empty counts as unset. With XDG_STATE_HOME=/s the result is
// /s/skyref/flash.img; with neither variable set it lies under the current folder. Only the name
// is built here; the folder is made by interactive_command.
std::string default_flash_path() {
  const char* state = getenv("XDG_STATE_HOME");
  std::string dir;
  if (state && *state) {
    dir = std::string(state) + "/skyref";
  } else {
    const char* home = getenv("HOME");
    dir = std::string(home ? home : ".") + "/.local/state/skyref";
  }
  return dir + "/flash.img";
}

int interactive_command(const std::vector<std::string>& args) {
  LiveOptions o;
  options::Parser opts("skyref-sim", "skyref-sim --help");
  opts.flag({"--large"}, &o.large)
      .flag({"--verbose"}, &o.verbose)
      .flag({"--fresh"}, &o.fresh)
      .text({"--flash"}, "a file name", &o.flash)
      .text({"--scenario"}, "a scenario file", &o.scenario)
      .text({"--gps-port"}, "a serial port, such as /dev/ttyACM0", &o.gps_port)
      .value({"--gfx-library"}, "the display library's folder",
             [&o](const std::string& v, std::string*) {
               // An empty value becomes the current folder, because further down an empty
               // gfx_library means the option was not given and starts the search for an installed
               // library.
               o.gfx_library = v.empty() ? "." : v;
               return true;
             })
      .value({"--speed"}, "a factor such as 10 or 0.5",
             options::positive_number(10000, "--speed takes a factor above 0 and up to 10000, such as 10 or 0.5",
                                      &o.speed));
  switch (opts.parse(args)) {
    case options::Parser::Outcome::kHelp: fputs(kHelp, stdout); return 0;
    case options::Parser::Outcome::kError: return opts.fail();
    case options::Parser::Outcome::kGo: break;
  }

  if (!o.gps_port.empty() && o.speed != 1) {
    std::string why;
    // Called for its message alone: the condition above has already decided to refuse, so an empty
    // scenario will do and the result is not looked at.
    check_gps_port_use(sim::Scenario{}, o.speed, &why);
    fprintf(stderr, "skyref-sim: %s\n", why.c_str());
    return 2;
  }
  // Collects the files this run reads and keeps, and judges them together in check() once the
  // flash path is settled. Both the scenario and the flash file must be registered before that
  // call.
  launcher::OutputGuard guard;
  if (!o.scenario.empty()) {
    sim::Scenario sc;
    sim::ScenarioError se;
    if (!sim::load_scenario(o.scenario, &sc, &se)) {
      fprintf(stderr, "%s\n", se.format().c_str());
      return 2;
    }
    std::string why;
    if (!o.gps_port.empty() && !check_gps_port_use(sc, o.speed, &why)) {
      fprintf(stderr, "skyref-sim: %s\n", why.c_str());
      return 2;
    }
    guard.scenario(sc, o.scenario);
    if (o.scenario[0] != '/') {
      char cwd[4096];
      if (getcwd(cwd, sizeof cwd)) o.scenario = std::string(cwd) + "/" + o.scenario;
    }
  }
  // The search happens only without --gfx-library. If it finds nothing, the path stays empty and
  // the font check is skipped.
  if (o.gfx_library.empty()) o.gfx_library = sim::find_gfx_library();
  if (!o.gfx_library.empty()) {
    // These fonts serve only to report on the folder and are freed at the end of this block; what
    // lasts is the absolute path, the list of problems and the short description.
    auto fonts = check_gfx_library("skyref-sim", &o.gfx_library, &o.font_problems);
    if (!fonts) return 2;
    o.fonts = fonts_in_use(fonts.get());
  }
  // A demo (a blank start, a scenario) runs on a flash of its own, removed at
  // exit, so that it never touches the frequency the user saved; --flash PATH
  // given outright is used as asked.
  launcher::WorkFolder demo;
  // --fresh alone gets a flash in the demo folder; --fresh --flash PATH skips this and has PATH
  // blanked further down. The folder object is declared outside the block so that it outlives the
  // session using the file.
  if (o.flash.empty() && (o.fresh || !o.scenario.empty())) {
    std::string err;
    if (!demo.make("skyref-demo", &err)) {
      fprintf(stderr, "skyref-sim: %s\n", err.c_str());
      return 1;
    }
    o.flash = demo / "flash.img";
    o.temporary_flash = true;
  }
  // Reached with an empty path only when none of --flash, --fresh and --scenario was given, so
  // this is the user's own saved flash.
  if (o.flash.empty()) o.flash = default_flash_path();
  guard.kept_file("the flash file", "--flash", o.flash);
  {
    std::string err;
    // Must come before the flash file is created or removed, so that a refusal leaves the user's
    // files as they were.
    if (!guard.check(&err)) {
      fprintf(stderr, "skyref-sim: %s\n", err.c_str());
      return 2;
    }
  }
  {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(o.flash).parent_path();
    // A bare name such as flash.img has an empty parent path and needs no folder made.
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec) &&
        !std::filesystem::create_directories(folder, ec)) {
      fprintf(stderr, "skyref-sim: cannot make the folder for the flash file %s: %s\n", o.flash.c_str(),
              ec ? ec.message().c_str() : "it is not a folder");
      return 1;
    }
  }
  // Held until the function returns, so the lock covers the whole session and not just the
  // preparation of the file.
  launcher::FlashLock flash_lock;
  {
    std::string err;
    if (!flash_lock.acquire(o.flash, &err)) {
      fprintf(stderr, "skyref-sim: %s\n", err.c_str());
      return 1;
    }
  }
  // Only after the lock is held: blanking earlier could wipe the flash of a board that is already
  // running on it.
  if (o.fresh) remove(o.flash.c_str());
  {
    // Append mode creates a missing file and leaves the contents of an existing one alone, so this
    // proves the file can be written without changing a saved frequency. Failing here still leaves
    // the message on an ordinary screen.
    FILE* f = fopen(o.flash.c_str(), "ab");
    if (!f) {
      fprintf(stderr, "skyref-sim: cannot write the flash file %s: %s (choose another with --flash PATH)\n",
              o.flash.c_str(), strerror(errno));
      return 1;
    }
    fclose(f);
  }

  Terminal term;
  std::string err;
  if (!term.open(&err)) {
    fprintf(stderr, "skyref-sim: %s\n", err.c_str());
    return 2;
  }
  int cols = 0, rows = 0;
  int need_cols = o.large ? 132 : 80, need_rows = o.large ? 42 : 24;
  // If the size cannot be read, the run goes ahead unchecked. A terminal of 100 x 40 is enough for
  // the plain view (80 x 24) but is turned down with --large (132 x 42).
  if (term.size(&cols, &rows) && (cols < need_cols || rows < need_rows)) {
    // The terminal is given back before the message is printed, so that the message appears on the
    // user's normal screen.
    term.close();
    fprintf(stderr, "skyref-sim: the terminal is %d x %d; the board needs %d x %d%s\n", cols, rows, need_cols,
            need_rows, o.large ? " with --large (without it, 80 x 24)" : "");
    return 2;
  }
  Session session(o, term);
  int rc = session.run();
  // Closed before the lines below for the same reason. They are printed only when the session
  // ended with 0, so a failed run makes no statement about the saved frequency.
  term.close();
  if (rc == 0 && o.temporary_flash) {
    printf("skyref-sim: this run's flash was its own and is gone;\n"
           "your saved frequency is untouched (--flash PATH keeps a run's flash)\n");
  } else if (rc == 0) {
    printf("skyref-sim: the saved frequency is kept in %s\n", o.flash.c_str());
  }
  return rc;
}

}  // namespace skyref
