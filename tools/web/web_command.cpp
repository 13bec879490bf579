/*
 * Runs the board behind a local web server until the session ends. The options are parsed and
 * checked first, then the flash file is chosen, locked and tested for writing, and only then does
 * the server bind its port. The server and the session share one hub, through which the page and
 * the board exchange data. A signal sets a stop flag that is handed to the session, and the server
 * is stopped once the session returns.
 */
#include "tools/web/web_command.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "sim/scenario.h"
#include "tools/launcher/gps_port_option.h"
#include "tools/launcher/user_files.h"
#include "tools/launcher/work_folder.h"
#include "tools/options/options.h"
#include "tools/skyref-sim/gfx_library_option.h"
#include "tools/skyref-sim/interactive.h"
#include "tools/web/web_server.h"
#include "tools/web/web_session.h"

namespace skyref {

namespace {

const char* kHelp =
    "usage: skyref-sim web [options]\n"
    "\n"
    "The board in your browser: a server on this machine runs the board in real\n"
    "time and shows the panel, the LED, the knob and the button, CLK0 and plots of\n"
    "the loop. Open the address it prints; Ctrl-C stops it.\n"
    "\n"
    "  --port N          the port (default 8351; 0 takes a free one and prints it)\n"
    "  --listen ADDR     listen on ADDR instead of 127.0.0.1. Anyone who can reach\n"
    "                    ADDR can then watch the board, turn its knob, replay logs\n"
    "                    into it and cycle its power: use it on networks you trust\n"
    "  --open            open the page with xdg-open\n"
    "  --scenario FILE   start from a scenario's set-up and events, then hand over to the page\n"
    "  --speed X         run X times faster (or slower) than real time (default 1)\n"
    "  --flash PATH      keep the saved frequency in PATH (default: $XDG_STATE_HOME/skyref/\n"
    "                    flash.img, else ~/.local/state/skyref/flash.img); one board at a time\n"
    "  --gfx-library DIR draw with the display library's own font tables in DIR\n"
    "                    (found in ~/Arduino/libraries when there; else our own fonts)\n"
    "  --fresh           start with blank flash\n"
    "                    With --fresh or --scenario the board runs on a flash of its own,\n"
    "                    removed at exit, and your saved frequency is not touched; with\n"
    "                    --flash PATH as well it uses PATH (and --fresh blanks it).\n"
    "  --gps-port DEVICE a real receiver on the serial port DEVICE (such as /dev/ttyACM0)\n"
    "                    in place of the model, in real time (--speed 1); its messages\n"
    "                    come on this terminal\n"
    "  --help            this text\n";

// Atomic because the signal handler sets it while the session may be reading it; the handler does
// nothing else, since little is allowed inside one.
std::atomic<bool> g_stop{false};

void on_signal(int) { g_stop = true; }

// The page's files: SKYREF_WEB_DIR, else web/ beside this program.
std::string page_dir() {
  // An empty variable counts as unset. If the link to the running program cannot be read, the
  // result is ./web, relative to the current directory.
  const char* env = getenv("SKYREF_WEB_DIR");
  if (env && *env) return env;
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (ec ? std::filesystem::path(".") : self.parent_path()) / "web";
}

}  // namespace

// Returns 0 after help, 2 when the options, the scenario or the chosen files are refused or the
// port is busy, and 1 when the system fails a step such as making a folder or taking the lock.
// Otherwise the session's own code is returned.
int web_command(const std::vector<std::string>& args) {
  int port = 8351;
  bool open = false, fresh = false, temporary_flash = false;
  double speed = 1;
  std::string listen = "127.0.0.1", flash, scenario, gfx_library, fonts = "ours", gps_port;
  options::Parser opts("skyref-sim web", "skyref-sim web --help");
  opts.flag({"--open"}, &open)
      .flag({"--fresh"}, &fresh)
      .text({"--flash"}, "a file name", &flash)
      .text({"--scenario"}, "a scenario file", &scenario)
      .text({"--gps-port"}, "a serial port, such as /dev/ttyACM0", &gps_port)
      .text({"--listen"}, "an address such as 192.168.1.5", &listen)
      .value({"--port"}, "a port number",
             options::whole_number(0, 65535, "--port takes a number from 0 to 65535", &port))
      .value({"--gfx-library"}, "the display library's folder",
             [&gfx_library](const std::string& v, std::string*) {
               // An empty string later means that the option was not given and starts a search, so
               // an explicitly empty folder becomes the current one.
               gfx_library = v.empty() ? "." : v;
               return true;
             })
      .value({"--speed"}, "a factor such as 10 or 0.5",
             options::positive_number(10000, "--speed takes a factor above 0 and up to 10000, such as 10 or 0.5",
                                      &speed));
  switch (opts.parse(args)) {
    case options::Parser::Outcome::kHelp: fputs(kHelp, stdout); return 0;
    case options::Parser::Outcome::kError: return opts.fail();
    case options::Parser::Outcome::kGo: break;
  }

  // The condition already decides the refusal; the call with an empty scenario is made for its
  // message alone. Doing this first reports the clash before any scenario is loaded.
  if (!gps_port.empty() && speed != 1) {
    std::string why;
    check_gps_port_use(sim::Scenario{}, speed, &why);
    fprintf(stderr, "skyref-sim web: %s\n", why.c_str());
    return 2;
  }
  launcher::OutputGuard guard;
  if (!scenario.empty()) {
    sim::Scenario sc;
    sim::ScenarioError se;
    if (!sim::load_scenario(scenario, &sc, &se)) {
      fprintf(stderr, "%s\n", se.format().c_str());
      return 2;
    }
    std::string why;
    // Checked again with the loaded scenario, because its contents can also clash with a real
    // receiver.
    if (!gps_port.empty() && !check_gps_port_use(sc, speed, &why)) {
      fprintf(stderr, "skyref-sim web: %s\n", why.c_str());
      return 2;
    }
    guard.scenario(sc, scenario);
    // Made absolute so that the path no longer depends on the working directory. The guard was
    // given the name as typed.
    scenario = std::filesystem::absolute(scenario).string();
  }
  std::vector<std::string> font_problems;
  if (gfx_library.empty()) gfx_library = sim::find_gfx_library();
  if (!gfx_library.empty()) {
    // A null result ends the command. Problems that still leave a usable library do not: the first
    // of them is added to the font label given to the session.
    auto installed = check_gfx_library("skyref-sim web", &gfx_library, &font_problems);
    if (!installed) return 2;
    fonts = fonts_in_use(installed.get());
    if (!font_problems.empty()) fonts += " (" + font_problems.front() + ")";
  }
  // A demo (a blank start, a scenario) runs on a flash of its own, so that it
  // never touches the frequency the user saved.
  launcher::WorkFolder demo, work;
  std::string err;
  // An explicit --flash wins over the temporary one. So --fresh alone gets a new folder, while
  // --fresh --flash a.img runs on a.img and blanks it further down.
  if (flash.empty() && (fresh || !scenario.empty())) {
    if (!demo.make("skyref-demo", &err)) {
      fprintf(stderr, "skyref-sim web: %s\n", err.c_str());
      return 1;
    }
    flash = demo / "flash.img";
    temporary_flash = true;
  }
  if (flash.empty()) flash = default_flash_path();
  guard.kept_file("the flash file", "--flash", flash);
  // The check comes before the flash folder is created and before the flash file is removed or
  // opened, so a refused choice leaves that file as it was.
  if (!guard.check(&err)) {
    fprintf(stderr, "skyref-sim web: %s\n", err.c_str());
    return 2;
  }
  std::error_code ec;
  std::filesystem::path flash_dir = std::filesystem::path(flash).parent_path();
  // A bare file name has an empty parent path, and there is no folder to make. A folder that
  // already exists is no error.
  if (!flash_dir.empty()) std::filesystem::create_directories(flash_dir, ec);
  if (ec) {
    fprintf(stderr, "skyref-sim web: cannot make the folder for the flash file %s: %s\n", flash.c_str(),
            ec.message().c_str());
    return 1;
  }
  // The lock must be held before the file is removed or opened below, or a second run could blank
  // the flash of a board still using it. It lasts until this function returns.
  launcher::FlashLock flash_lock;
  if (!flash_lock.acquire(flash, &err)) {
    fprintf(stderr, "skyref-sim web: %s\n", err.c_str());
    return 1;
  }
  if (fresh) remove(flash.c_str());
  // Append mode creates a missing file and proves that it can be written without truncating the
  // saved contents.
  if (FILE* f = fopen(flash.c_str(), "ab")) {
    fclose(f);
  } else {
    fprintf(stderr, "skyref-sim web: cannot write the flash file %s: %s (choose another with --flash PATH)\n",
            flash.c_str(), strerror(errno));
    return 1;
  }
  if (!work.make("skyref-web", &err)) {
    fprintf(stderr, "skyref-sim web: %s\n", err.c_str());
    return 1;
  }

  // The hub is declared before the server that is given it, so it is destroyed after the server.
  web::Hub hub;
  web::ServerOptions so;
  so.listen = listen;
  so.page_dir = page_dir();
  so.work = work.path();
  web::WebServer server(hub, so);
  bool busy = false;
  // A port already in use is something the user can change, so it returns 2 like a wrong option;
  // other failures return 1.
  if (!server.bind(port, &busy, &err)) {
    fprintf(stderr, "skyref-sim web: %s\n", err.c_str());
    return busy ? 2 : 1;
  }
  // The handlers are in place before the server starts and the address is printed, so an early
  // Ctrl-C already ends in an orderly stop.
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a page that goes away mid-write is no reason to stop
  server.start();
  std::string url = "http://" + (listen == "0.0.0.0" ? std::string("127.0.0.1") : listen) + ":" +
                    std::to_string(server.port()) + "/";
  printf("skyref-sim web: the board is at %s (Ctrl-C stops it)\n", url.c_str());
  // Flushed so that the address appears at once even through a pipe, and so that the forked child
  // holds no copy of unwritten output.
  fflush(stdout);
  if (open) {
    pid_t pid = fork();
    if (pid == 0) {
      execlp("xdg-open", "xdg-open", url.c_str(), static_cast<char*>(nullptr));
      // Reached only when xdg-open could not be started. _exit skips the parent's exit handlers
      // and buffers; the board runs on without an opened page.
      _exit(127);
    }
  }

  web::SessionOptions o;
  o.speed = speed;
  o.flash = flash;
  o.scenario = scenario;
  o.work = work.path();
  o.gfx_library = gfx_library;
  o.fonts = fonts;
  o.gps_port = gps_port;
  int rc = web::run_session(o, hub, g_stop);
  server.stop();
  if (rc == 0 && temporary_flash) {
    printf("skyref-sim web: this run's flash was its own and is gone;\n"
           "your saved frequency is untouched (--flash PATH keeps a run's flash)\n");
  } else if (rc == 0) {
    printf("skyref-sim web: the saved frequency is kept in %s\n", flash.c_str());
  }
  return rc;
}

}  // namespace skyref
