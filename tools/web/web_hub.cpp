/*
 * Passes data between the board's side and the viewers' side of the web server. Published messages
 * are queued for each viewer, and a viewer collects its queue with a timed wait; keys travel the
 * other way and are drained in one go. The hub also keeps the latest state, frame and plot history
 * for late joiners, and the frames of a recording. One mutex guards it all, and the public methods
 * take it themselves, so they must not call one another.
 */
#include "tools/web/web_hub.h"

#include <chrono>

namespace web {

// A blank line ends a server-sent event, so data must be a single line.
std::string sse(const std::string& event, const std::string& data) {
  return "event: " + event + "\ndata: " + data + "\n\n";
}

std::shared_ptr<Viewer> Hub::join(std::string* refused) {
  std::lock_guard<std::mutex> l(m_);
  if (stop_) {
    *refused = "the server is stopping";
    return nullptr;
  }
  if (static_cast<int>(viewers_.size()) >= kMaxViewers) {
    *refused = "too many viewers";
    return nullptr;
  }
  // The catch-up messages and the entry in the list happen under one lock, so no message published
  // meanwhile is missed or sent twice.
  auto v = std::make_shared<Viewer>();
  // What a new viewer needs at once: the board as it stands and the plots so far.
  if (!state_.empty()) v->out.push_back(sse("state", state_));
  if (!frame_.empty()) v->out.push_back(sse("frame", frame_));
  // The plots so far in one message, so that a late viewer starts well inside its backlog.
  if (!probes_.empty()) {
    std::string all = "[";
    for (const std::string& p : probes_) all += (all.size() > 1 ? "," : "") + p;
    v->out.push_back(sse("probes", all + "]"));
  }
  viewers_.push_back(v);
  return v;
}

void Hub::leave(const std::shared_ptr<Viewer>& v) {
  std::lock_guard<std::mutex> l(m_);
  viewers_.remove(v);
}

int Hub::viewers() {
  std::lock_guard<std::mutex> l(m_);
  return static_cast<int>(viewers_.size());
}

// False means that the viewer was dropped or the hub is shutting down. A timeout returns true with
// an empty list, so the caller can tell a quiet board from an ended connection.
bool Hub::take(const std::shared_ptr<Viewer>& v, std::vector<std::string>* out, int ms) {
  std::unique_lock<std::mutex> l(m_);
  cv_.wait_for(l, std::chrono::milliseconds(ms), [&] { return v->gone || !v->out.empty(); });
  if (v->gone) return false;
  out->assign(v->out.begin(), v->out.end());
  v->out.clear();
  return true;
}

// The caller must hold m_. A viewer marked gone gets nothing more, but still counts towards the
// limit until leave() removes it.
void Hub::send_all(const std::string& message) {
  for (auto& v : viewers_) {
    if (v->gone) continue;
    v->out.push_back(message);
    if (v->out.size() > kMaxViewerBacklog) v->gone = true;  // its page has stopped reading
  }
  cv_.notify_all();
}

void Hub::publish_state(const std::string& json) {
  std::lock_guard<std::mutex> l(m_);
  state_ = json;
  send_all(sse("state", json));
}

void Hub::publish_frame(const std::string& json) {
  std::lock_guard<std::mutex> l(m_);
  frame_ = json;
  send_all(sse("frame", json));
}

void Hub::publish_probe(const std::string& json) {
  std::lock_guard<std::mutex> l(m_);
  probes_.push_back(json);
  while (probes_.size() > kProbeHistory) probes_.pop_front();
  send_all(sse("probe", json));
}

void Hub::publish_note(const std::string& text) {
  std::lock_guard<std::mutex> l(m_);
  std::string clean;
  // A line break would cut the event's data short. Notes are not stored, so later viewers do not
  // see them.
  for (char c : text) clean += (c == '\n' || c == '\r') ? ' ' : c;
  send_all(sse("note", clean));
}

std::string Hub::last_frame() {
  std::lock_guard<std::mutex> l(m_);
  return frame_;
}

std::string Hub::last_state() {
  std::lock_guard<std::mutex> l(m_);
  return state_;
}

void Hub::push_key(Key k) {
  std::lock_guard<std::mutex> l(m_);
  keys_.push_back(std::move(k));
}

std::vector<Key> Hub::take_keys() {
  std::lock_guard<std::mutex> l(m_);
  std::vector<Key> out;
  out.swap(keys_);
  return out;
}

bool Hub::start_recording(std::string* err) {
  std::lock_guard<std::mutex> l(m_);
  if (recording_) {
    *err = "a recording is already going";
    return false;
  }
  recording_ = true;
  cut_short_ = false;
  frames_.clear();
  return true;
}

bool Hub::recording() {
  std::lock_guard<std::mutex> l(m_);
  return recording_;
}

void Hub::record(const RecordedFrame& f) {
  std::lock_guard<std::mutex> l(m_);
  if (!recording_) return;
  // The limit is tested before adding, so cut_short_ is set only when a frame is really dropped.
  // Recording stays on until it is stopped.
  if (frames_.size() >= kMaxRecordedFrames || (!frames_.empty() && f.t_us - frames_.front().t_us > kMaxRecordingUs)) {
    cut_short_ = true;  // what was recorded stays; the rest is not kept
    return;
  }
  frames_.push_back(f);
}

bool Hub::stop_recording(std::vector<RecordedFrame>* frames, bool* cut_short) {
  std::lock_guard<std::mutex> l(m_);
  if (!recording_) return false;
  recording_ = false;
  frames->swap(frames_);
  // After the swap frames_ holds whatever the caller's vector contained, so it is emptied.
  frames_.clear();
  *cut_short = cut_short_;
  return true;
}

void Hub::shut_down() {
  std::lock_guard<std::mutex> l(m_);
  stop_ = true;
  // Marking the viewers and waking them makes each waiting take() return false at once instead of
  // running out its timeout.
  for (auto& v : viewers_) v->gone = true;
  cv_.notify_all();
}

bool Hub::shutting_down() {
  std::lock_guard<std::mutex> l(m_);
  return stop_;
}

}  // namespace web
