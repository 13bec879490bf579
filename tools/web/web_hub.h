// What the board session and the HTTP server share: the board as the viewers
// see it, the streams to them, the keys from them and the panel recording. The
// session thread writes the board's side; the server's threads the viewers'.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/panel_render.h"

namespace web {

// The most viewers (each holds a stream) at once; one more is turned away.
constexpr int kMaxViewers = 8;
// Detents waiting to be turned; one more is dropped with a note.
constexpr int kMaxPendingDetents = 20;
// The probe points kept for a viewer that joins: ten minutes of board time.
constexpr size_t kProbeHistory = 600;
// Messages waiting for one viewer; a viewer this far behind is let go.
constexpr size_t kMaxViewerBacklog = 512;
// The longest recording, in frames, and in board time.
constexpr size_t kMaxRecordedFrames = 6000;
constexpr uint64_t kMaxRecordingUs = 10ull * 60 * 1000000;

// A viewer's stream: Server-Sent Events waiting to be written.
struct Viewer {
  std::deque<std::string> out;
  bool gone = false;  // let go (too slow) or the server stops
};

// One key from a page, already checked.
struct Key {
  enum class Kind { kKnob, kPress, kSats, kGps, kPowerCycle, kLog } kind = Kind::kKnob;
  int value = 0;       // knob: +1 / -1; press: ms held; sats: N; gps: 1 talks, 0 silent
  std::string path;    // a log to replay
};

struct RecordedFrame {
  uint64_t t_us = 0;
  sim::PanelPicture picture;
};

class Hub {
 public:
  // Viewers.
  std::shared_ptr<Viewer> join(std::string* refused);  // null when kMaxViewers are in
  void leave(const std::shared_ptr<Viewer>& v);
  int viewers();
  // Waits up to `ms` for messages; false once the viewer is gone.
  bool take(const std::shared_ptr<Viewer>& v, std::vector<std::string>* out, int ms);

  // The board's side: each publish reaches every viewer, and the last of each
  // kind is kept for a viewer that joins later.
  void publish_state(const std::string& json);
  void publish_frame(const std::string& json);
  void publish_probe(const std::string& json);
  void publish_note(const std::string& text);
  std::string last_frame();  // "" before the first
  std::string last_state();

  // Keys, in the order they came.
  void push_key(Key k);
  std::vector<Key> take_keys();

  // The panel recording.
  bool start_recording(std::string* err);
  bool recording();
  void record(const RecordedFrame& f);
  // Ends it; false when none was going.
  bool stop_recording(std::vector<RecordedFrame>* frames, bool* cut_short);

  void shut_down();  // every stream ends
  bool shutting_down();

 private:
  void send_all(const std::string& message);  // with m_ held

  std::mutex m_;
  std::condition_variable cv_;
  std::list<std::shared_ptr<Viewer>> viewers_;
  std::string state_, frame_;
  std::deque<std::string> probes_;
  std::vector<Key> keys_;
  bool recording_ = false, cut_short_ = false;
  std::vector<RecordedFrame> frames_;
  bool stop_ = false;
};

// An SSE message: `event: NAME` and the data, which holds no line end.
std::string sse(const std::string& event, const std::string& data);

}  // namespace web
