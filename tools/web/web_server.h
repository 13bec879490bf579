// The browser board's HTTP side: the page's files, the board's stream as
// Server-Sent Events, and keys, log uploads and recordings as small POSTs.
// Any page in the user's browser can reach a server on this machine, so a
// request must name this server as its Host, and one that changes something
// must come from this server's own page (its Origin).
#pragma once
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "tools/web/web_hub.h"

namespace httplib {
class Server;
}

namespace web {

// The largest key request, and the largest log upload (the most `gps log` reads).
constexpr size_t kMaxKeyBytes = 1024;
// Requests served at once beside the streams; more wait their turn.
constexpr int kRequestThreads = 16;

struct ServerOptions {
  std::string listen = "127.0.0.1";  // the address to listen on
  std::string page_dir;              // the page's files
  std::string work;                  // uploads are kept here for the run
};

class WebServer {
 public:
  WebServer(Hub& hub, ServerOptions o);
  ~WebServer();

  // Loads the page's files and binds the port (0: any free one); false with the
  // reason, and *busy set when another program holds the port.
  bool bind(int port, bool* busy, std::string* err);
  int port() const { return port_; }
  void start();  // serves on a thread of its own
  void stop();

 private:
  void routes();

  Hub& hub_;
  ServerOptions o_;
  std::unique_ptr<httplib::Server> http_;
  std::map<std::string, std::string> files_;  // name -> contents, the only paths served
  int port_ = 0;
  std::atomic<int> uploads_{0};  // requests run on threads of their own
  std::thread thread_;
};

}  // namespace web
