#include "sim/ublox_receiver.h"

#include <cstdio>

#include "sim/board.h"
#include "sim/device_parsers.h"
#include "sim/hardware_map.h"

namespace sim {

namespace {
constexpr uint32_t kBaud = board_facts::kReceiverBaud;
// Cold start: the time after about 5 s, satellites rising to 9 by about 30 s,
// GNSS time valid a little after the fix.
constexpr Nanos kTimeKnownAfter = 5 * kNsPerSecond;
constexpr Nanos kTimeValidAfter = 32 * kNsPerSecond;
constexpr uint32_t kDefaultUtc = 12 * 3600 + 0 * 60 + 0;

int default_sats(Nanos since_boot) {
  if (since_boot < 8 * kNsPerSecond) return 0;
  if (since_boot >= 30 * kNsPerSecond) return 9;
  return static_cast<int>(1 + (since_boot - 8 * kNsPerSecond) * 8 / (22 * kNsPerSecond));
}

std::string checksum_wrap(const std::string& body) {
  uint8_t cs = 0;
  for (char c : body) cs ^= static_cast<uint8_t>(c);
  char tail[8];
  snprintf(tail, sizeof tail, "*%02X\r\n", cs);
  return "$" + body + tail;
}
}  // namespace

bool parse_gps_action(Action& a, std::string* err) {
  int64_t n;
  if (a.verb == "sats" && a.args.size() == 1 && parse_int(a.args[0], &n) && n >= 0 && n <= 99) {
    a.ints.push_back(n);
    return true;
  }
  if ((a.verb == "silent" || a.verb == "resume") && a.args.empty()) return true;
  if (a.verb == "fix" && a.args.size() == 1 && (a.args[0] == "on" || a.args[0] == "off")) return true;
  if (a.verb == "utc" && a.args.size() == 1) {
    int h, m, s;
    char extra;
    if (sscanf(a.args[0].c_str(), "%d:%d:%d%c", &h, &m, &s, &extra) == 3 && h >= 0 && h < 24 &&
        m >= 0 && m < 60 && s >= 0 && s < 60) {
      a.ints.push_back(h * 3600 + m * 60 + s);
      return true;
    }
  }
  *err = expected(a, "`gps sats N`, `gps utc HH:MM:SS`, `gps fix on|off`, `gps silent` or `gps resume`");
  return false;
}

Nanos UbloxReceiver::since_boot() const { return board_.now() - boot_; }

int UbloxReceiver::satellites() const {
  return sats_override_ >= 0 ? sats_override_ : default_sats(since_boot());
}

bool UbloxReceiver::knows_time() const {
  return utc_override_ >= 0 || since_boot() >= kTimeKnownAfter;
}

bool UbloxReceiver::has_fix() const {
  if (fix_override_ >= 0) return fix_override_ == 1;
  return satellites() >= 4;
}

uint32_t UbloxReceiver::utc_seconds() const {
  if (utc_override_ >= 0) {
    return static_cast<uint32_t>((utc_override_ + (board_.now() - utc_set_at_) / kNsPerSecond) % 86400);
  }
  return static_cast<uint32_t>((kDefaultUtc + since_boot() / kNsPerSecond) % 86400);
}

bool UbloxReceiver::time_pulse_locked() const {
  return powered_ && has_fix() && (sats_override_ >= 0 || since_boot() >= kTimeValidAfter);
}

double UbloxReceiver::time_pulse_hz() const {
  if (!powered_ || !tp_active_) return 0;
  return time_pulse_locked() ? tp_freq_locked_ : tp_freq_;
}

void UbloxReceiver::power_on() {
  powered_ = true;
  ++generation_;
  boot_ = board_.now();
  rx_ = Rx::kSync1;
  uart1_rate_.fill(1);  // factory output: every standard sentence once a second
  tp_freq_ = tp_freq_locked_ = 1;
  tp_active_ = true;
  uint64_t gen = generation_;
  board_.schedule(boot_ + kNsPerSecond, [this, gen] { second_tick(gen); });
}

void UbloxReceiver::power_off() {
  powered_ = false;
  ++generation_;
}

void UbloxReceiver::second_tick(uint64_t gen) {
  if (gen != generation_ || !powered_) return;
  if (!silent_) send_sentences();
  board_.schedule(board_.now() + kNsPerSecond, [this, gen] { second_tick(gen); });
}

std::string UbloxReceiver::sentence(Sentence s) const {
  char time[16] = "";
  if (knows_time()) {
    uint32_t u = utc_seconds();
    snprintf(time, sizeof time, "%02u%02u%02u.00", u / 3600, u / 60 % 60, u % 60);
  }
  bool fix = has_fix();
  int sats = satellites();
  char buf[128];
  switch (s) {
    case kGga:
      if (fix) {
        snprintf(buf, sizeof buf, "GPGGA,%s,4717.11399,N,00833.91590,E,1,%02d,1.01,499.6,M,48.0,M,,", time, sats);
      } else {
        snprintf(buf, sizeof buf, "GPGGA,%s,,,,,0,%02d,99.99,,,,,,", time, sats);
      }
      break;
    case kGll:
      snprintf(buf, sizeof buf, fix ? "GPGLL,4717.11399,N,00833.91590,E,%s,A,A" : "GPGLL,,,,,%s,V,N", time);
      break;
    case kGsa:
      snprintf(buf, sizeof buf, fix ? "GPGSA,A,3,,,,,,,,,,,,,1.95,1.01,1.67" : "GPGSA,A,1,,,,,,,,,,,,,99.99,99.99,99.99");
      break;
    case kGsv:
      snprintf(buf, sizeof buf, "GPGSV,1,1,%02d", sats);
      break;
    case kRmc:
      snprintf(buf, sizeof buf, fix ? "GPRMC,%s,A,4717.11399,N,00833.91590,E,0.004,,221226,,,A" : "GPRMC,%s,V,,,,,,,221226,,,N", time);
      break;
    case kVtg:
      snprintf(buf, sizeof buf, fix ? "GPVTG,,T,,M,0.004,N,0.008,K,A" : "GPVTG,,,,,,,,,N");
      break;
    default:
      buf[0] = 0;
  }
  return checksum_wrap(buf);
}

void UbloxReceiver::send_sentences() {
  std::string out;
  for (int s = 0; s < kSentenceCount; ++s) {
    if (uart1_rate_[s]) out += sentence(static_cast<Sentence>(s));
  }
  board_.uart().send(reinterpret_cast<const uint8_t*>(out.data()), out.size(), kBaud);
}

void UbloxReceiver::on_uart_byte(uint8_t b, uint32_t baud) {
  if (!powered_ || baud != kBaud) return;
  switch (rx_) {
    case Rx::kSync1: rx_ = b == 0xB5 ? Rx::kSync2 : Rx::kSync1; return;
    case Rx::kSync2: rx_ = b == 0x62 ? Rx::kClass : (b == 0xB5 ? Rx::kSync2 : Rx::kSync1); return;
    case Rx::kClass: cls_ = b; ck_a_ = b; ck_b_ = ck_a_; rx_ = Rx::kId; return;
    case Rx::kId: id_ = b; break;
    case Rx::kLen1: len_ = b; break;
    case Rx::kLen2: len_ = static_cast<uint16_t>(len_ | (b << 8)); break;
    case Rx::kPayload: payload_.push_back(b); break;
    case Rx::kCkA: got_a_ = b; rx_ = Rx::kCkB; return;
    case Rx::kCkB:
      rx_ = Rx::kSync1;
      if (got_a_ == ck_a_ && b == ck_b_) frame_complete();
      return;
  }
  ck_a_ = static_cast<uint8_t>(ck_a_ + b);
  ck_b_ = static_cast<uint8_t>(ck_b_ + ck_a_);
  if (rx_ == Rx::kId) {
    rx_ = Rx::kLen1;
  } else if (rx_ == Rx::kLen1) {
    rx_ = Rx::kLen2;
  } else if (rx_ == Rx::kLen2) {
    payload_.clear();
    rx_ = len_ ? Rx::kPayload : Rx::kCkA;
  } else if (rx_ == Rx::kPayload && payload_.size() == len_) {
    rx_ = Rx::kCkA;
  }
}

void UbloxReceiver::frame_complete() { accept(cls_, id_, payload_); }

void UbloxReceiver::accept(uint8_t cls, uint8_t id, const std::vector<uint8_t>& p) {
  bool ok = false;
  if (cls == 0x06 && id == 0x01 && (p.size() == 8 || p.size() == 3)) {  // CFG-MSG
    if (p[0] == 0xF0 && p[1] < kSentenceCount) {
      // Rates per I/O target: DDC, UART1, UART2, USB, SPI, reserved; the short
      // form sets the current port.
      uart1_rate_[p[1]] = p.size() == 8 ? p[3] : p[2];
    }
    ok = true;
  } else if (cls == 0x06 && id == 0x31 && p.size() == 32) {  // CFG-TP5
    auto u32 = [&](size_t o) {
      return uint32_t{p[o]} | uint32_t{p[o + 1]} << 8 | uint32_t{p[o + 2]} << 16 | uint32_t{p[o + 3]} << 24;
    };
    uint32_t flags = u32(28);
    tp_active_ = flags & 1;
    bool is_freq = flags & 8;
    tp_freq_ = is_freq ? u32(8) : (u32(8) ? 1e6 / u32(8) : 0);
    tp_freq_locked_ = (flags & 4) ? (is_freq ? u32(12) : (u32(12) ? 1e6 / u32(12) : 0)) : tp_freq_;
    ok = true;
  } else if (cls == 0x06 && id == 0x24 && p.size() == 36) {  // CFG-NAV5
    ok = true;
  }
  send_ack(ok, cls, id);
}

void UbloxReceiver::send_ack(bool ack, uint8_t cls, uint8_t id) {
  uint8_t f[10] = {0xB5, 0x62, 0x05, static_cast<uint8_t>(ack ? 0x01 : 0x00), 0x02, 0x00, cls, id, 0, 0};
  for (int i = 2; i < 8; ++i) {
    f[8] = static_cast<uint8_t>(f[8] + f[i]);
    f[9] = static_cast<uint8_t>(f[9] + f[8]);
  }
  std::vector<uint8_t> frame(f, f + 10);
  uint64_t gen = generation_;
  // A few milliseconds later, after the sentences already on their way.
  board_.schedule(board_.now() + kAckDelay, [this, frame, gen] {
    if (gen == generation_ && !silent_) board_.uart().send(frame.data(), frame.size(), kBaud);
  });
}

void UbloxReceiver::apply(const Action& a) {
  if (a.verb == "sats") {
    sats_override_ = static_cast<int>(a.ints.at(0));
  } else if (a.verb == "utc") {
    utc_override_ = a.ints.at(0);
    utc_set_at_ = board_.now();
  } else if (a.verb == "fix") {
    fix_override_ = a.args.at(0) == "on" ? 1 : 0;
  } else if (a.verb == "silent") {
    silent_ = true;
  } else if (a.verb == "resume") {
    silent_ = false;
  }
}

}  // namespace sim
