// The receiver's output: each second's sentences, answers at the next line
// boundary, the line faults, the replay of a log, and the wire they go out on.
#include "sim/ublox_receiver.h"

#include <algorithm>
#include <cstddef>

#include "sim/board.h"
#include "sim/nmea_log.h"
#include "sim/ublox_parts.h"

namespace sim {

using ublox::kBaud;

namespace {

constexpr size_t kRawChunk = 256;  // a raw replay lets answers in this often at the latest

const char* const kFormatters[UbloxReceiver::kSentenceCount] = {"GGA", "GLL", "GSA", "GSV", "RMC", "VTG"};

}  // namespace

using ublox::nmea;

// --- output

void UbloxReceiver::epoch(uint64_t gen) {
  if (gen != generation_ || !powered_) return;
  ++epochs_;
  if (!silent_) produce_epoch();
  board_.schedule(board_.now() + kNsPerSecond, [this, gen] { epoch(gen); });
  pump();
}

void UbloxReceiver::produce_epoch() {
  auto due = [&](int s) { return uart1_rate_[s] != 0 && epochs_ % uart1_rate_[s] == 0; };
  if (!log_.active) {
    for (int s = 0; s < kSentenceCount; ++s) {
      if (!due(s)) continue;
      if (s == kGsv) {
        // GSV comes in parts of four satellites each.
        std::string all = sentence(kGsv);
        size_t start = 0;
        while (start < all.size()) {
          size_t end = all.find('\n', start);
          queue_line(all.substr(start, end - start));
          start = end == std::string::npos ? all.size() : end + 1;
        }
      } else {
        queue_line(sentence(static_cast<Sentence>(s)));
      }
    }
    auto nav_due = [&](int rate) { return rate != 0 && epochs_ % static_cast<uint64_t>(rate) == 0; };
    if (nav_due(nav_pvt_rate_)) queue_frame(ublox::ubx_frame(ublox::kNavClass, ublox::kNavPvt, nav_pvt_payload()));
    if (nav_due(nav_eoe_rate_)) {
      uint32_t tow = gps_time_of_week_ms();
      queue_frame(ublox::ubx_frame(ublox::kNavClass, ublox::kNavEoe,
                                   {static_cast<uint8_t>(tow), static_cast<uint8_t>(tow >> 8),
                                    static_cast<uint8_t>(tow >> 16), static_cast<uint8_t>(tow >> 24)}));
    }
    return;
  }
  if (log_.raw) return;  // the raw replay is drawn in by pump()
  if (log_.next >= log_.seconds.size()) return;  // the log is over: nothing more to say
  for (const std::string& line : log_.seconds[log_.next]) {
    // Through the receiver's own filter: the six standard sentences by their
    // rates; others (ZDA, TXT, proprietary) this receiver does not send.
    std::string f = nmea_formatter(line);
    for (int s = 0; s < kSentenceCount; ++s) {
      if (f == kFormatters[s] && due(s)) queue_line(line);
    }
  }
  ++log_.next;
}

void UbloxReceiver::queue_line(const std::string& text) {
  Chunk c;
  c.kind = Chunk::kLine;
  c.bytes.assign(text.begin(), text.end());
  c.bytes.push_back('\r');
  c.bytes.push_back('\n');
  if (epoch_bytes_ + c.bytes.size() > kTxBufferBytes) {
    ++dropped_;
    return;
  }
  epoch_bytes_ += c.bytes.size();
  epoch_.push_back(std::move(c));
}

void UbloxReceiver::queue_frame(std::vector<uint8_t> frame) {
  if (epoch_bytes_ + frame.size() > kTxBufferBytes) {
    ++dropped_;
    return;
  }
  epoch_bytes_ += frame.size();
  epoch_.push_back(Chunk{Chunk::kBytes, std::move(frame)});
}

void UbloxReceiver::queue_answer(std::vector<uint8_t> frame, Nanos delay) {
  uint64_t gen = generation_;
  board_.schedule(board_.now() + delay, [this, gen, frame = std::move(frame)] {
    if (gen != generation_ || silent_) return;
    if (ack_mode_ == GpsAckMode::kInterleave && frame.size() > 1) {
      // The first byte, then a line of text, then the rest of the frame.
      boundary_.push_back(Chunk{Chunk::kBytes, {frame[0]}});
      boundary_.push_back(Chunk{Chunk::kNextLine, {}});
      boundary_.push_back(Chunk{Chunk::kBytes, std::vector<uint8_t>(frame.begin() + 1, frame.end())});
    } else {
      boundary_.push_back(Chunk{Chunk::kBytes, frame});
    }
    pump();
  });
}

void UbloxReceiver::apply_line_faults(std::vector<uint8_t>* line) {
  if (cut_pending_) {
    // Stops in the middle of the line and says nothing more.
    size_t text = line->size();
    while (text > 0 && ((*line)[text - 1] == '\n' || (*line)[text - 1] == '\r')) --text;
    line->resize(text > 1 ? text / 2 : text);
    cut_pending_ = false;
    silent_ = true;
    return;
  }
  if (nolf_ && !line->empty() && line->back() == '\n') line->pop_back();
}

bool UbloxReceiver::next_chunk(std::vector<uint8_t>* out) {
  for (;;) {
    if (silent_) {
      boundary_.clear();
      epoch_.clear();
      epoch_bytes_ = 0;
      return false;
    }
    Chunk c;
    if (!boundary_.empty()) {
      c = std::move(boundary_.front());
      boundary_.pop_front();
      if (c.kind == Chunk::kNextLine) {
        if (!epoch_.empty()) {
          c = std::move(epoch_.front());
          epoch_.pop_front();
          epoch_bytes_ -= c.bytes.size();
        } else {
          c.kind = Chunk::kLine;
          std::string txt = nmea("GPTXT,01,01,02,u-blox ag - www.u-blox.com") + "\r\n";
          c.bytes.assign(txt.begin(), txt.end());
        }
      }
    } else if (!epoch_.empty()) {
      c = std::move(epoch_.front());
      epoch_.pop_front();
      epoch_bytes_ -= c.bytes.size();
    } else if (log_.active && log_.raw && log_.next < log_.bytes.size()) {
      size_t end = log_.next;
      while (end < log_.bytes.size() && end - log_.next < kRawChunk && log_.bytes[end] != '\n') ++end;
      if (end < log_.bytes.size() && log_.bytes[end] == '\n') ++end;
      c.bytes.assign(log_.bytes.begin() + static_cast<std::ptrdiff_t>(log_.next),
                     log_.bytes.begin() + static_cast<std::ptrdiff_t>(end));
      log_.next = end;
    } else {
      return false;
    }
    if (c.kind == Chunk::kLine) apply_line_faults(&c.bytes);
    if (c.bytes.empty()) continue;
    *out = std::move(c.bytes);
    return true;
  }
}

void UbloxReceiver::pump() {
  if (!powered_) return;
  UartLine& u = board_.uart();
  if (!u.rx_wire_idle()) return;  // the wire asks again once it is free
  std::vector<uint8_t> bytes;
  if (next_chunk(&bytes)) u.send(bytes.data(), bytes.size(), kBaud);
}

}  // namespace sim
