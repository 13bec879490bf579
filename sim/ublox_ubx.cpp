// The receiver's UBX input: frames taken byte by byte, the configuration
// they set, and the answers (ACK, NAK, poll replies) they get.
#include "sim/ublox_receiver.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "sim/board.h"
#include "sim/ublox_parts.h"

namespace sim {

using ublox::kBaud;

namespace {

constexpr size_t kMaxPayload = 1024;  // longer frames are taken for noise

uint32_t u32(const std::vector<uint8_t>& p, size_t o) {
  return uint32_t{p[o]} | uint32_t{p[o + 1]} << 8 | uint32_t{p[o + 2]} << 16 | uint32_t{p[o + 3]} << 24;
}

}  // namespace

namespace ublox {

std::vector<uint8_t> ubx_frame(uint8_t cls, uint8_t id, const std::vector<uint8_t>& payload) {
  const size_t n = payload.size();
  std::vector<uint8_t> f(8 + n);
  f[0] = 0xB5;
  f[1] = 0x62;
  f[2] = cls;
  f[3] = id;
  f[4] = static_cast<uint8_t>(n & 0xFF);
  f[5] = static_cast<uint8_t>(n >> 8);
  std::copy(payload.begin(), payload.end(), f.begin() + 6);
  uint8_t a = 0, b = 0;
  for (size_t i = 2; i < 6 + n; ++i) {
    a = static_cast<uint8_t>(a + f[i]);
    b = static_cast<uint8_t>(b + a);
  }
  f[6 + n] = a;
  f[7 + n] = b;
  return f;
}

}  // namespace ublox

using ublox::ubx_frame;

// --- UBX input

void UbloxReceiver::on_uart_byte(uint8_t b, uint32_t baud) {
  if (!powered_ || baud != kBaud) return;  // another rate is a framing error
  switch (rx_) {
    case Rx::kSync1:
      if (b == 0xB5) rx_ = Rx::kSync2;
      return;
    case Rx::kSync2:
      rx_ = b == 0x62 ? Rx::kClass : (b == 0xB5 ? Rx::kSync2 : Rx::kSync1);
      return;
    case Rx::kClass:
      cls_ = b;
      ck_a_ = ck_b_ = 0;
      rx_ = Rx::kId;
      break;
    case Rx::kId:
      id_ = b;
      rx_ = Rx::kLen1;
      break;
    case Rx::kLen1:
      len_ = b;
      rx_ = Rx::kLen2;
      break;
    case Rx::kLen2:
      len_ = static_cast<uint16_t>(len_ | (b << 8));
      payload_.clear();
      if (len_ > kMaxPayload) {
        rx_ = b == 0xB5 ? Rx::kSync2 : Rx::kSync1;
        return;
      }
      rx_ = len_ ? Rx::kPayload : Rx::kCkA;
      break;
    case Rx::kPayload:
      payload_.push_back(b);
      if (payload_.size() == len_) rx_ = Rx::kCkA;
      break;
    case Rx::kCkA:
      got_a_ = b;
      rx_ = Rx::kCkB;
      return;
    case Rx::kCkB:
      rx_ = Rx::kSync1;
      if (got_a_ == ck_a_ && b == ck_b_) frame_complete();  // a bad checksum drops the frame unanswered
      return;
  }
  ck_a_ = static_cast<uint8_t>(ck_a_ + b);
  ck_b_ = static_cast<uint8_t>(ck_b_ + ck_a_);
}

void UbloxReceiver::frame_complete() { accept(cls_, id_, payload_); }

std::vector<uint8_t> UbloxReceiver::tp5_payload() const {
  if (!tp5_raw_.empty()) return tp5_raw_;
  // The factory setting of TIMEPULSE.
  std::vector<uint8_t> p(32, 0);
  p[1] = 1;
  p[4] = 50;                        // antenna cable delay, ns
  ublox::put_le(p, 8, 1000000, 4);  // period 1 s
  ublox::put_le(p, 12, 1000000, 4);
  ublox::put_le(p, 16, 0, 4);       // no pulse until locked
  ublox::put_le(p, 20, 100000, 4);  // then 100 ms
  ublox::put_le(p, 28, 0x77, 4);
  return p;
}

void UbloxReceiver::accept(uint8_t cls, uint8_t id, const std::vector<uint8_t>& p) {
  // Only the configuration class is acknowledged; other input (polls of
  // navigation data, which this model does not give) goes unanswered.
  if (cls != 0x06) {
    board_.diag().unmodelled("gps", "UBX message class " + hex_byte(cls) + " id " + hex_byte(id) +
                                        " goes unanswered: the model answers only the configuration class");
    return;
  }
  bool ok = false;
  std::vector<uint8_t> reply;
  bool nak_mode = ack_mode_ == GpsAckMode::kNak;
  if (id == 0x01) {  // CFG-MSG
    // Of the navigation class only what the model can put out; asking for
    // the rest gets a NAK, so that a client knows not to wait for it.
    int* nav_rate = nullptr;
    const bool nav = p.size() >= 2 && p[0] == ublox::kNavClass;
    if (nav && p[1] == ublox::kNavPvt) nav_rate = &nav_pvt_rate_;
    if (nav && p[1] == ublox::kNavEoe) nav_rate = &nav_eoe_rate_;
    if (nav && !nav_rate) {
      board_.diag().unmodelled("gps", "CFG-MSG for UBX message class 0x01 id " + hex_byte(p[1]) +
                                          " is refused with a NAK: of navigation data the model puts out only "
                                          "NAV-PVT and NAV-EOE");
    }
    if (p.size() == 2 && (!nav || nav_rate)) {  // poll: the rates of one message
      reply = {p[0], p[1], 0, 0, 0, 0, 0, 0};
      if (p[0] == 0xF0 && p[1] < kSentenceCount) reply[3] = uart1_rate_[p[1]];
      if (nav_rate) reply[3] = static_cast<uint8_t>(*nav_rate);
      ok = true;
    } else if ((p.size() == 8 || p.size() == 3) && (!nav || nav_rate)) {
      // Rates per I/O target: DDC, UART1, UART2, USB, SPI, reserved. The short
      // form sets the port the message came in on, UART1.
      const uint8_t rate = p.size() == 8 ? p[2 + 1] : p[2];
      if (!nak_mode && p[0] == 0xF0 && p[1] < kSentenceCount) uart1_rate_[p[1]] = rate;
      if (!nak_mode && nav_rate) *nav_rate = rate;
      ok = true;
    }
  } else if (id == 0x31) {  // CFG-TP5
    if (p.size() <= 1 && (p.empty() || p[0] == 0)) {
      reply = tp5_payload();
      ok = true;
    } else if (p.size() == 32 && p[0] <= 1 && p[1] <= 1) {
      ok = true;
      if (!nak_mode && p[0] == 0) {  // TIMEPULSE2 is not wired on this board
        uint32_t flags = u32(p, 28);
        TimePulse t;
        t.active = flags & 1;
        t.lock_gnss = flags & 2;
        t.locked_other_set = flags & 4;
        bool is_freq = flags & 8, is_length = flags & 16;
        auto rate = [&](uint32_t v) { return is_freq ? double(v) : (v ? 1e6 / v : 0.0); };
        auto duty = [&](uint32_t v, double hz) {
          if (!is_length) return v / 4294967296.0;
          return hz > 0 ? std::min(1.0, v * 1e-6 * hz) : 0.0;
        };
        t.hz = rate(u32(p, 8));
        t.hz_locked = t.locked_other_set ? rate(u32(p, 12)) : t.hz;
        t.duty = duty(u32(p, 16), t.hz);
        t.duty_locked = t.locked_other_set ? duty(u32(p, 20), t.hz_locked) : t.duty;
        tp_ = t;
        tp5_raw_ = p;
      }
    }
  } else if (id == 0x24) {  // CFG-NAV5
    if (p.empty()) {
      reply = nav5_raw_.empty() ? std::vector<uint8_t>(36, 0) : nav5_raw_;
      if (nav5_raw_.empty()) {
        reply[0] = 0xFF;
        reply[1] = 0xFF;
        reply[3] = 3;
      }
      ok = true;
    } else if (p.size() == 36) {
      uint16_t mask = static_cast<uint16_t>(p[0] | p[1] << 8);
      bool dyn_ok = !(mask & 1) || (p[2] == 0 || (p[2] >= 2 && p[2] <= 10));
      bool fix_ok = !(mask & 4) || (p[3] >= 1 && p[3] <= 3);
      ok = dyn_ok && fix_ok;
      if (ok && !nak_mode) {
        if (mask & 1) nav_dyn_model_ = p[2];
        nav5_raw_ = p;
      }
    }
  }
  if (id != 0x01 && id != 0x31 && id != 0x24) {
    board_.diag().unmodelled("gps", "UBX CFG id " + hex_byte(id) +
                                        " is refused with a NAK: the model knows only CFG-MSG, CFG-TP5 and CFG-NAV5");
  }
  if (nak_mode) ok = false;
  answer(ok, cls, id, ok ? reply : std::vector<uint8_t>{});
}

void UbloxReceiver::answer(bool ack, uint8_t cls, uint8_t id, std::vector<uint8_t> reply) {
  if (ack_mode_ == GpsAckMode::kOff) return;
  Nanos delay = ack_mode_ == GpsAckMode::kLate ? ack_late_ : kAckDelay;
  if (!reply.empty()) queue_answer(ubx_frame(cls, id, reply), delay);
  queue_answer(ubx_frame(0x05, ack ? 0x01 : 0x00, {cls, id}), delay);
}

}  // namespace sim
