/*
 * Serves the browser board over HTTP: the page's files out of memory, the board's stream as
 * Server-Sent Events, and small POSTs that change something. bind() must succeed before start():
 * it loads the files, registers the handlers and fixes the port that the Host check compares
 * against. Handlers run on the library's threads and never touch the board; they reach it through
 * the Hub, which queues keys for the session and hands back the latest frame and state. A change
 * passes two checks, the Host for every request and then the Origin for POSTs. stop() ends the
 * streams before it joins the listening thread.
 */
#include "tools/web/web_server.h"

#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include <httplib.h>

#include "sim/nmea_log.h"
#include "tools/web/gif_recording.h"

namespace web {

namespace {

using nlohmann::json;

// An extension not listed becomes a plain download type. Every accepted response also carries
// nosniff, so the browser will not guess a better one: a new kind of page file needs its line
// here.
std::string content_type(const std::string& name) {
  auto ends = [&](const char* ext) {
    size_t n = strlen(ext);
    // The length test comes first because `name.size() - n` is unsigned and would wrap round for a
    // name shorter than the extension.
    return name.size() >= n && name.compare(name.size() - n, n, ext) == 0;
  };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".png")) return "image/png";
  if (ends(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

// The 8 is written out in the text, so it has to change together with kMaxViewers.
const char* kTooMany =
    "<!doctype html><meta charset=utf-8><title>skyref: too many viewers</title>"
    "<body style=\"font-family:sans-serif;margin:3em\"><h1>Too many viewers</h1>"
    "<p>This board already has 8 viewers, the most it serves at once. Close one of "
    "its tabs, then load this page again.</p></body>";

// Returns nothing, so a handler can write `return refuse(...)` and leave in one statement.
void refuse(httplib::Response& res, int status, const std::string& why) {
  res.status = status;
  res.set_content(why + "\n", "text/plain; charset=utf-8");
}

// The Origin of a change must be this server's own page, as the browser names it.
bool same_origin(const httplib::Request& req) {
  std::string origin = req.get_header_value("Origin");
  return !origin.empty() && origin == "http://" + req.get_header_value("Host");
}

// Turns a request body into a Key, or returns false with a sentence for the user in *why. Log
// replays are deliberately not among the words it knows: a kLog key carries a path on this
// machine, and only the upload handler makes one.
bool parse_key(const std::string& body, Key* k, std::string* why) {
  // With exceptions off, bad JSON comes back as a discarded value. The object and string tests
  // must stay ahead of the read of `do` below, which would throw on another type.
  json j = json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("do") || !j["do"].is_string()) {
    *why = "a key is a JSON object such as {\"do\":\"knob\",\"turn\":1}";
    return false;
  }
  std::string what = j["do"];
  // Reads one bounded whole number. *out is written only on success and *why only on failure. A
  // number such as 1.0 is refused, since JSON parses it as a float.
  auto integer = [&](const char* name, int lo, int hi, int* out) {
    if (!j.contains(name) || !j[name].is_number_integer() || j[name].get<int64_t>() < lo || j[name].get<int64_t>() > hi) {
      *why = "`" + what + "` needs `" + name + "`, a whole number from " + std::to_string(lo) + " to " +
             std::to_string(hi);
      return false;
    }
    *out = j[name].get<int>();
    return true;
  };
  if (what == "knob") {
    k->kind = Key::Kind::kKnob;
    if (!integer("turn", -1, 1, &k->value)) return false;
    // The range -1 to 1 lets 0 through, which is no turn at all, so it is refused here.
    // {"do":"knob","turn":-1} ends as kKnob with value -1.
    if (k->value == 0) {
      *why = "`knob` turns 1 (clockwise) or -1 (anticlockwise)";
      return false;
    }
    return true;
  }
  if (what == "press") {
    k->kind = Key::Kind::kPress;
    // {"do":"press","ms":800} ends as kPress with value 800, which the session sends as "button
    // hold 800ms".
    return integer("ms", 1, 60000, &k->value);
  }
  if (what == "sats") {
    k->kind = Key::Kind::kSats;
    return integer("n", 0, 99, &k->value);
  }
  if (what == "gps") {
    k->kind = Key::Kind::kGps;
    if (!j.contains("talk") || !j["talk"].is_boolean()) {
      *why = "`gps` needs `talk`, true or false";
      return false;
    }
    k->value = j["talk"].get<bool>() ? 1 : 0;
    return true;
  }
  if (what == "power") {
    k->kind = Key::Kind::kPowerCycle;
    return true;
  }
  *why = "unknown key `" + what + "`; the keys are knob, press, sats, gps and power";
  return false;
}

}  // namespace

WebServer::WebServer(Hub& hub, ServerOptions o) : hub_(hub), o_(std::move(o)), http_(new httplib::Server) {}

// Defined here and not in the header, where httplib::Server is only declared and the unique_ptr
// could not delete it.
WebServer::~WebServer() { stop(); }

bool WebServer::bind(int port, bool* busy, std::string* err) {
  *busy = false;
  DIR* d = opendir(o_.page_dir.c_str());
  if (!d) {
    *err = "cannot read the page's files in " + o_.page_dir + ": " + strerror(errno);
    return false;
  }
  // The files are read once, here, so an edit on disk shows only after a restart. Hidden entries,
  // folders and whatever stat cannot reach are skipped.
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name, path = o_.page_dir + "/" + name;
    struct stat st;
    if (name[0] == '.' || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    files_[name] = s.str();
  }
  closedir(d);
  // The "/" handler counts on this: it looks up index.html with operator[], which would insert
  // into the shared map from a server thread if the name were missing.
  if (!files_.count("index.html")) {
    *err = "the page's files are missing from " + o_.page_dir + " (no index.html)";
    return false;
  }
  // The handlers can be registered before the port is known because they read port_ when a request
  // comes, and none is served until start().
  routes();
  if (port == 0) {
    port_ = http_->bind_to_any_port(o_.listen);
    if (port_ <= 0) {
      *err = "cannot listen on " + o_.listen;
      return false;
    }
    return true;
  }
  // bind_to_port gives only yes or no, so a failure on a named port is reported as busy, whatever
  // its cause.
  if (!http_->bind_to_port(o_.listen, port)) {
    *busy = true;
    *err = "port " + std::to_string(port) + " on " + o_.listen +
           " is busy or cannot be used; choose another with --port N, or --port 0 for a free one";
    return false;
  }
  port_ = port;
  return true;
}

// Sets the server's limits and registers its handlers. The pool is 8 + 16 = 24 threads, so with
// all 8 streams open 16 are left for short requests. Handlers for one method are tried in the
// order they are registered, which is why the catch-all for page files comes last.
void WebServer::routes() {
  httplib::Server& s = *http_;
  // Each stream holds a thread for as long as its page is open: room for the
  // most viewers and as many requests again.
  s.new_task_queue = [] { return new httplib::ThreadPool(kMaxViewers + kRequestThreads); };
  // The library's default also sets SO_REUSEPORT, with which a second server
  // would share the port instead of being told it is busy.
  s.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // This limit holds for every route, so it must fit the largest upload; the key handler applies
  // its own, much smaller one.
  s.set_payload_max_length(sim::kMaxReceiverLogBytes);
  s.set_keep_alive_timeout(5);
  s.set_read_timeout(10);
  s.set_write_timeout(10);

  // Only requests that name this server: a page elsewhere that resolves its
  // own name to 127.0.0.1 gets nothing.
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    std::string host = req.get_header_value("Host"), p = ":" + std::to_string(port_);
    if (host == "127.0.0.1" + p || host == "localhost" + p || host == o_.listen + p) {
      res.set_header("Cache-Control", "no-store");
      res.set_header("X-Content-Type-Options", "nosniff");
      return httplib::Server::HandlerResponse::Unhandled;
    }
    refuse(res, 421, "this server answers only to http://127.0.0.1" + p + "/ and http://localhost" + p + "/");
    return httplib::Server::HandlerResponse::Handled;
  });

  s.Get("/", [this](const httplib::Request&, httplib::Response& res) {
    // Only an early, readable answer. The place itself is taken when the page opens /events, where
    // join() may still refuse.
    if (hub_.viewers() >= kMaxViewers) {
      res.status = 503;
      res.set_content(kTooMany, "text/html; charset=utf-8");
      return;
    }
    res.set_header("Content-Security-Policy", "default-src 'self'; img-src 'self' blob: data:; frame-ancestors 'none'");
    res.set_content(files_["index.html"], "text/html; charset=utf-8");
  });
  s.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
    std::string why;
    std::shared_ptr<Viewer> v = hub_.join(&why);
    if (!v) return refuse(res, 503, why);
    res.set_header("X-Accel-Buffering", "no");
    // The library calls the provider again and again on one thread. take() waits up to 10 s, so an
    // idle stream costs no busy loop. The provider and the releaser each hold the shared Viewer,
    // which therefore outlives this handler.
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, v](size_t, httplib::DataSink& sink) {
          std::vector<std::string> messages;
          if (!hub_.take(v, &messages, 10000)) {
            sink.done();
            return false;
          }
          // An empty list means the wait ran out. A line that starts with a colon is a comment in
          // SSE, so the page's event handlers do not see it, but writing it reveals a closed
          // connection.
          if (messages.empty()) messages.push_back(": still here\n\n");  // keeps idle proxies and the page sure
          for (const std::string& m : messages) {
            if (!sink.write(m.data(), m.size())) return false;
          }
          return true;
        },
        [this, v](bool) { hub_.leave(v); });
  });

  // The board as the pages see it, read-only (for tests and tools).
  s.Get("/api/state", [this](const httplib::Request&, httplib::Response& res) {
    json j = json::parse(hub_.last_state(), nullptr, false);
    // Before the first publish the state is "", which does not parse, so this answers 404.
    if (j.is_discarded()) return refuse(res, 404, "no state yet");
    j["viewers"] = hub_.viewers();
    res.set_content(j.dump(), "application/json");
  });
  // The panel RAM of the last frame sent to the pages, read-only (for tests and tools).
  s.Get("/api/frame", [this](const httplib::Request&, httplib::Response& res) {
    std::string f = hub_.last_frame();
    if (f.empty()) return refuse(res, 404, "no frame yet");
    res.set_content(f, "application/json");
  });

  // Every POST is registered through here, so that none can miss the Origin check. Each handler
  // keeps its own copy of fn, since this lambda is gone once routes() returns.
  auto change = [this](const std::string& path, std::function<void(const httplib::Request&, httplib::Response&)> fn) {
    http_->Post(path, [fn](const httplib::Request& req, httplib::Response& res) {
      if (!same_origin(req)) return refuse(res, 403, "a change must come from this board's own page");
      fn(req, res);
    });
  };

  change("/api/key", [this](const httplib::Request& req, httplib::Response& res) {
    if (req.body.size() > kMaxKeyBytes) return refuse(res, 413, "a key is a few bytes, not " + std::to_string(req.body.size()));
    Key k;
    std::string why;
    if (!parse_key(req.body, &k, &why)) return refuse(res, 400, why);
    hub_.push_key(k);
    res.set_content("{\"ok\":true}", "application/json");
  });

  change("/api/log", [this](const httplib::Request& req, httplib::Response& res) {
    if (req.body.size() > sim::kMaxReceiverLogBytes)
      return refuse(res, 413, "a log may hold at most 32 MiB; cut it to the stretch you need");
    if (req.body.empty()) return refuse(res, 400, "the log is empty");
    // The atomic counter gives two uploads at the same moment different names: upload-1.log,
    // upload-2.log. No part of the name comes from the request.
    std::string path = o_.work + "/upload-" + std::to_string(++uploads_) + ".log";
    {
      std::ofstream f(path, std::ios::binary);
      f.write(req.body.data(), static_cast<std::streamsize>(req.body.size()));
      // A full disk may show only when the buffer is written out, so the flush is what decides.
      // The block then closes the file before it is read back.
      if (!f.flush()) {
        remove(path.c_str());
        return refuse(res, 500, "cannot keep the log on this machine");
      }
    }
    std::vector<uint8_t> data;
    std::string err;
    if (!sim::read_receiver_log(path, &data, &err)) {
      remove(path.c_str());
      return refuse(res, 400, err);
    }
    size_t sentences = 0;
    // Reading the file back proves only that it can be read; counting sentences turns away a file
    // that is no receiver log before the board is told to replay it.
    for (const auto& second : sim::log_seconds(data)) sentences += second.size();
    if (sentences == 0) {
      remove(path.c_str());
      return refuse(res, 400, "that file holds no NMEA sentence ($GPGGA,... and their kin): not a receiver log");
    }
    Key k;
    k.kind = Key::Kind::kLog;
    // From here the file has to stay: the session passes only its path to the board. The refusals
    // above remove it.
    k.path = path;
    hub_.push_key(k);
    res.set_content(json({{"ok", true}, {"sentences", sentences}}).dump(), "application/json");
  });

  change("/api/record/start", [this](const httplib::Request&, httplib::Response& res) {
    std::string err;
    if (!hub_.start_recording(&err)) return refuse(res, 409, err);
    res.set_content("{\"ok\":true}", "application/json");
  });

  change("/api/record/stop", [this](const httplib::Request& req, httplib::Response& res) {
    std::vector<RecordedFrame> frames;
    bool cut = false;
    if (!hub_.stop_recording(&frames, &cut)) return refuse(res, 409, "no recording is going");
    uint64_t end = 0;
    std::string f = hub_.last_frame();
    json j = json::parse(f, nullptr, false);
    // The frame's `t` is in seconds and recorded frames count microseconds: 12.5 becomes 12500000.
    // Without a frame, end stays 0.
    if (!j.is_discarded() && j.contains("t")) end = static_cast<uint64_t>(j["t"].get<double>() * 1e6);
    std::string gif, err;
    // The page's colour toggle: the panel's white, or its blue.
    const sim::PanelColour colour =
        req.get_param_value("colour") == "blue" ? sim::PanelColour::kBlue : sim::PanelColour::kWhite;
    if (!encode_gif(frames, end, 4, colour, &gif, &err)) return refuse(res, 409, err);
    if (cut) res.set_header("X-Recording-Cut", "the recording stopped at its limit");
    res.set_content(gif, "image/gif");
  });

  // The page's own files by name, and nothing else: no path reaches the disk.
  http_->Get(R"(/([A-Za-z0-9_.-]+))", [this](const httplib::Request& req, httplib::Response& res) {
    auto f = files_.find(req.matches[1]);
    if (f == files_.end()) return refuse(res, 404, "no such file");
    res.set_content(f->second, content_type(f->first).c_str());
  });
}

void WebServer::start() {
  thread_ = std::thread([this] { http_->listen_after_bind(); });
}

// Does nothing before start() or when called again, so the destructor may follow an explicit
// stop(). The hub goes first: it ends the streams, whose threads the server would otherwise wait
// for.
void WebServer::stop() {
  if (!thread_.joinable()) return;
  hub_.shut_down();
  http_->stop();
  thread_.join();
}

}  // namespace web
