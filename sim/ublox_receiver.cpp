#include "sim/ublox_receiver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sim/board.h"
#include "sim/hardware_map.h"
#include "sim/nmea_log.h"

namespace sim {

namespace {

std::string hex_byte(uint8_t v) {
  char buf[8];
  snprintf(buf, sizeof buf, "0x%02X", v);
  return buf;
}

constexpr uint32_t kBaud = board_facts::kReceiverBaud;
constexpr size_t kMaxPayload = 1024;     // longer frames are taken for noise
constexpr size_t kRawChunk = 256;        // a raw replay lets answers in this often at the latest

// Cold start: the time after about 5 s, satellites from 8 s rising to 9 by 30 s,
// GNSS time valid a little after.
constexpr Nanos kTimeKnownAfter = 5 * kNsPerSecond;
constexpr Nanos kFirstSatAfter = 8 * kNsPerSecond;
constexpr Nanos kAllSatsAfter = 30 * kNsPerSecond;
constexpr Nanos kTimeValidAfter = 32 * kNsPerSecond;
constexpr int kColdStartSats = 9;
constexpr uint64_t kDefaultUtc = 12 * 3600;  // 12:00:00 at the start of the timeline
constexpr int64_t kBaseDay = 20809;          // 2026-12-22, days since 1970-01-01

// The satellites the receiver can see: PRN, elevation, azimuth, C/N0. The first
// ones are those in use.
struct SkySat {
  int prn, elev, azim, cno;
};
constexpr SkySat kSky[] = {
    {23, 72, 118, 44}, {29, 61, 287, 42}, {7, 55, 51, 41},   {8, 47, 203, 40},
    {9, 38, 144, 38},  {18, 33, 316, 37}, {26, 27, 75, 35},  {28, 21, 243, 33},
    {3, 17, 12, 31},   {16, 14, 171, 29}, {27, 11, 298, 27}, {31, 9, 96, 25},
    {5, 6, 227, 22},   {10, 4, 340, 20},  {14, 3, 160, 18},  {21, 2, 30, 16},
};
constexpr int kSkySize = static_cast<int>(sizeof kSky / sizeof kSky[0]);

const char* const kFormatters[UbloxReceiver::kSentenceCount] = {"GGA", "GLL", "GSA", "GSV", "RMC", "VTG"};

int default_sats(Nanos since_boot) {
  if (since_boot < kFirstSatAfter) return 0;
  if (since_boot >= kAllSatsAfter) return kColdStartSats;
  return static_cast<int>(1 + (since_boot - kFirstSatAfter) * (kColdStartSats - 1) /
                                  (kAllSatsAfter - kFirstSatAfter));
}

std::string nmea(const std::string& body) {
  uint8_t cs = 0;
  for (char c : body) cs ^= static_cast<uint8_t>(c);
  char tail[6];
  snprintf(tail, sizeof tail, "*%02X", cs);
  return "$" + body + tail;
}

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

uint32_t u32(const std::vector<uint8_t>& p, size_t o) {
  return uint32_t{p[o]} | uint32_t{p[o + 1]} << 8 | uint32_t{p[o + 2]} << 16 | uint32_t{p[o + 3]} << 24;
}

void put_u32(std::vector<uint8_t>& p, size_t o, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[o + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Civil date of a day count since 1970-01-01 (proleptic Gregorian).
void civil_from_days(int64_t z, int* y, int* m, int* d) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yoe + era * 400 + (*m <= 2 ? 1 : 0));
}

std::string hdop_text(int sats) {
  static const char* const kHdop[] = {"9.99", "9.99", "9.99", "3.10", "2.05", "1.58",
                                      "1.32", "1.15", "1.01", "0.87", "0.79"};
  return kHdop[sats < 0 ? 0 : sats > 10 ? 10 : sats];
}

const char* const kGpsVerbs =
    "one of `gps sats N`, `gps utc HH:MM:SS`, `gps fix on|off`, `gps silent`, `gps resume`, "
    "`gps ack on|off|nak|late MS|interleave`, `gps cut`, `gps empty`, `gps nolf`, `gps raw TEXT`, "
    "`gps log FILE [raw]` or `gps log off`";

std::string resolve_beside(const std::string& scenario_path, const std::string& file) {
  if (file.empty() || file[0] == '/') return file;
  size_t slash = scenario_path.rfind('/');
  if (slash == std::string::npos) return file;
  return scenario_path.substr(0, slash + 1) + file;
}

}  // namespace

std::optional<GpsAction> parse_gps_action(const DeviceLine& a, std::string* err) {
  const std::string& v = a.verb;
  const size_t n = a.args.size();
  auto fail = [&](const std::string& what) -> std::optional<GpsAction> {
    *err = expected(a, what);
    return std::nullopt;
  };
  auto untimed = [&](const char* example) {
    if (a.timed) return false;
    *err = std::string("`gps ") + v + "` happens at a moment: give it a time, such as `" + example + "`";
    return true;
  };
  int64_t num;
  if (v == "sats") {
    if (n == 1 && parse_int(a.args[0], &num) && num >= 0 && num <= 99) return GpsSats{static_cast<int>(num)};
    return fail("`gps sats N`, the satellites in use, N from 0 to 99");
  }
  if (v == "utc") {
    int h, m, s;
    char extra;
    if (n == 1 && sscanf(a.args[0].c_str(), "%d:%d:%d%c", &h, &m, &s, &extra) == 3 && h >= 0 &&
        h < 24 && m >= 0 && m < 60 && s >= 0 && s < 60) {
      return GpsUtc{h * 3600 + m * 60 + s};
    }
    return fail("`gps utc HH:MM:SS`, such as `gps utc 12:35:19`");
  }
  if (v == "fix") {
    if (n == 1 && (a.args[0] == "on" || a.args[0] == "off")) return GpsFix{a.args[0] == "on"};
    return fail("`gps fix on` or `gps fix off`");
  }
  if (v == "silent" || v == "resume" || v == "nolf" || v == "cut" || v == "empty") {
    if (n != 0) return fail("`gps " + v + "` without arguments");
    if (v == "cut") return untimed("20s gps cut") ? std::nullopt : std::optional<GpsAction>(GpsCut{});
    if (v == "empty") return untimed("20s gps empty") ? std::nullopt : std::optional<GpsAction>(GpsEmpty{});
    if (v == "silent") return GpsSilent{};
    if (v == "resume") return GpsResume{};
    return GpsNolf{};
  }
  if (v == "ack") {
    if (n == 1) {
      const std::string& m = a.args[0];
      if (m == "on") return GpsAck{GpsAckMode::kOn};
      if (m == "off") return GpsAck{GpsAckMode::kOff};
      if (m == "nak") return GpsAck{GpsAckMode::kNak};
      if (m == "interleave") return GpsAck{GpsAckMode::kInterleave};
    }
    if (n == 2 && a.args[0] == "late" && parse_int(a.args[1], &num) && num >= 0 && num <= 60000) {
      return GpsAck{GpsAckMode::kLate, static_cast<Nanos>(num) * kNsPerMs};
    }
    return fail("`gps ack on`, `gps ack off`, `gps ack nak`, `gps ack late MS` (MS from 0 to 60000) "
                "or `gps ack interleave`");
  }
  if (v == "raw") {
    if (untimed("20s gps raw \"$GPGGA,...\\r\\n\"")) return std::nullopt;
    GpsRaw raw;
    if (!parse_text_bytes(a.rest, &raw.bytes, err)) {
      *err = "`gps raw`: " + *err;
      return std::nullopt;
    }
    if (raw.bytes.empty()) return fail("`gps raw TEXT` with at least one byte");
    return raw;
  }
  if (v == "log") {
    if (n == 1 && a.args[0] == "off") return GpsLogOff{};
    if (n < 1 || n > 2 || (n == 2 && a.args[1] != "raw")) {
      return fail("`gps log FILE`, `gps log FILE raw` or `gps log off`");
    }
    std::string file = a.args[0];
    if (file.size() >= 2 && file[0] == '"') {
      std::vector<uint8_t> name;
      if (!parse_text_bytes(file, &name, err)) {
        *err = "`gps log`: " + *err;
        return std::nullopt;
      }
      file.assign(name.begin(), name.end());
    }
    GpsLog log;
    log.path = resolve_beside(a.source, file);
    log.raw = n == 2;
    std::string why;
    if (!read_receiver_log(log.path, &log.bytes, &why)) {
      *err = "`gps log " + a.args[0] + "`: " + why +
             (file[0] == '/' ? "" : " (a relative name is looked for beside the scenario file)");
      return std::nullopt;
    }
    return log;
  }
  return fail(kGpsVerbs);
}

UbloxReceiver::UbloxReceiver(Board& board) : Device(board) {}

Nanos UbloxReceiver::since_boot() const { return board_.now() - boot_; }

size_t UbloxReceiver::footprint() const {
  // The payload buffer counts only while a frame is coming in; after it, it is kept for the next.
  size_t n = epoch_bytes_ + (rx_ != Rx::kSync1 ? payload_.size() : 0);
  for (const Chunk& c : boundary_) n += c.bytes.size();
  return n;
}

int UbloxReceiver::satellites() const {
  return sats_override_ >= 0 ? sats_override_ : default_sats(since_boot());
}

bool UbloxReceiver::knows_time() const {
  return utc_override_ >= 0 || since_boot() >= kTimeKnownAfter;
}

bool UbloxReceiver::has_fix() const {
  if (fix_override_ >= 0) return fix_override_ == 1;
  return satellites() >= 3;  // automatic 2D/3D: three satellites give a 2D fix
}

bool UbloxReceiver::time_valid() const {
  if (!powered_ || !knows_time() || !has_fix()) return false;
  // The cold start takes its time; a sky set by the scenario is taken as settled.
  bool sky_given = sats_override_ >= 0 || fix_override_ >= 0 || utc_override_ >= 0;
  return sky_given || since_boot() >= kTimeValidAfter;
}

uint64_t UbloxReceiver::utc_seconds() const {
  if (utc_override_ >= 0) {
    return static_cast<uint64_t>(utc_override_) + (board_.now() - utc_set_at_) / kNsPerSecond;
  }
  return kDefaultUtc + board_.now() / kNsPerSecond;
}

bool UbloxReceiver::time_pulse_locked() const { return powered_ && tp_.active && tp_.lock_gnss && time_valid(); }

double UbloxReceiver::time_pulse_hz() const {
  if (!powered_ || !tp_.active) return 0;
  bool locked_set = time_pulse_locked() && tp_.locked_other_set;
  double duty = locked_set ? tp_.duty_locked : tp_.duty;
  if (duty <= 0) return 0;  // a pulse of no length is no pulse
  return locked_set ? tp_.hz_locked : tp_.hz;
}

double UbloxReceiver::time_pulse_duty() const {
  if (time_pulse_hz() == 0) return 0;
  return time_pulse_locked() && tp_.locked_other_set ? tp_.duty_locked : tp_.duty;
}

// --- power

void UbloxReceiver::power_on() {
  powered_ = true;
  ++generation_;
  boot_ = board_.now();
  epochs_ = 0;
  rx_ = Rx::kSync1;
  uart1_rate_.fill(1);  // factory output: every standard sentence once a second
  // Factory time pulse: 1 Hz, no pulse until locked, then 100 ms long.
  tp_ = TimePulse{};
  tp5_raw_.clear();
  nav5_raw_.clear();
  nav_dyn_model_ = 0;
  if (log_.active) {
    // The recorded sky went on while the board was off.
    Nanos gone = boot_ > log_.start ? boot_ - log_.start : 0;
    log_.next = log_.raw ? std::min<size_t>(log_.bytes.size(), gone / board_.uart().byte_time(kBaud))
                         : gone / kNsPerSecond;
  }
  board_.uart().set_rx_idle_listener([this] { pump(); });
  // Epochs fall on whole seconds of the timeline, the first a second after boot.
  Nanos first = (boot_ + kNsPerSecond + kNsPerSecond - 1) / kNsPerSecond * kNsPerSecond;
  uint64_t gen = generation_;
  board_.schedule(first, [this, gen] { epoch(gen); });
  pump();  // raw text asked for at the moment of power-up
}

void UbloxReceiver::power_off() {
  powered_ = false;
  ++generation_;
  boundary_.clear();
  epoch_.clear();
  epoch_bytes_ = 0;
}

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

std::string UbloxReceiver::sentence(Sentence s) const {
  char time[16] = "", date[8] = "";
  if (knows_time()) {
    uint64_t u = utc_seconds();
    uint64_t day = u % 86400;
    snprintf(time, sizeof time, "%02u%02u%02u.00", static_cast<unsigned>(day / 3600),
             static_cast<unsigned>(day / 60 % 60), static_cast<unsigned>(day % 60));
    int y, m, d;
    civil_from_days(kBaseDay + static_cast<int64_t>(u / 86400), &y, &m, &d);
    snprintf(date, sizeof date, "%02d%02d%02d", d, m, y % 100);
  }
  bool fix = has_fix();
  int sats = satellites();
  char buf[160];
  switch (s) {
    case kGga:
      if (fix) {
        snprintf(buf, sizeof buf, "GPGGA,%s,4717.11399,N,00833.91590,E,1,%02d,%s,499.6,M,48.0,M,,", time,
                 sats, hdop_text(sats).c_str());
      } else {
        snprintf(buf, sizeof buf, "GPGGA,%s,,,,,0,%02d,99.99,,,,,,", time, sats);
      }
      return nmea(buf);
    case kGll:
      if (fix) {
        snprintf(buf, sizeof buf, "GPGLL,4717.11399,N,00833.91590,E,%s,A,A", time);
      } else {
        snprintf(buf, sizeof buf, "GPGLL,,,,,%s,V,N", time);
      }
      return nmea(buf);
    case kGsa: {
      std::string body = fix ? (sats >= 4 ? "GPGSA,A,3" : "GPGSA,A,2") : "GPGSA,A,1";
      for (int i = 0; i < 12; ++i) {
        body += ',';
        if (fix && i < sats && i < kSkySize) body += (kSky[i].prn < 10 ? "0" : "") + std::to_string(kSky[i].prn);
      }
      body += fix ? ",1.95," + hdop_text(sats) + ",1.67" : ",99.99,99.99,99.99";
      return nmea(body);
    }
    case kGsv: {
      // Those in use, and a few more that are not tracked yet.
      int in_view = sats == 0 ? 0 : std::min(sats + 3, kSkySize);
      int parts = in_view == 0 ? 1 : (in_view + 3) / 4;
      std::string out;
      for (int p = 0; p < parts; ++p) {
        snprintf(buf, sizeof buf, "GPGSV,%d,%d,%02d", parts, p + 1, in_view);
        std::string body = buf;
        for (int i = p * 4; i < std::min(in_view, p * 4 + 4); ++i) {
          const SkySat& k = kSky[i];
          snprintf(buf, sizeof buf, ",%02d,%02d,%03d,", k.prn, k.elev, k.azim);
          body += buf;
          if (i < sats) body += std::to_string(k.cno);
        }
        if (!out.empty()) out += '\n';
        out += nmea(body);
      }
      return out;
    }
    case kRmc:
      if (fix) {
        snprintf(buf, sizeof buf, "GPRMC,%s,A,4717.11399,N,00833.91590,E,0.004,,%s,,,A", time, date);
      } else {
        snprintf(buf, sizeof buf, "GPRMC,%s,V,,,,,,,%s,,,N", time, date);
      }
      return nmea(buf);
    case kVtg:
      return nmea(fix ? "GPVTG,,T,,M,0.004,N,0.008,K,A" : "GPVTG,,,,,,,,,N");
    default:
      return "";
  }
}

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
  p[4] = 50;                 // antenna cable delay, ns
  put_u32(p, 8, 1000000);    // period 1 s
  put_u32(p, 12, 1000000);
  put_u32(p, 16, 0);         // no pulse until locked
  put_u32(p, 20, 100000);    // then 100 ms
  put_u32(p, 28, 0x77);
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
    if (p.size() == 2) {  // poll: the rates of one message
      reply = {p[0], p[1], 0, 0, 0, 0, 0, 0};
      if (p[0] == 0xF0 && p[1] < kSentenceCount) reply[3] = uart1_rate_[p[1]];
      ok = true;
    } else if (p.size() == 8 || p.size() == 3) {
      // Rates per I/O target: DDC, UART1, UART2, USB, SPI, reserved. The short
      // form sets the port the message came in on, UART1.
      if (!nak_mode && p[0] == 0xF0 && p[1] < kSentenceCount) uart1_rate_[p[1]] = p.size() == 8 ? p[2 + 1] : p[2];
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

// --- scenario

bool UbloxReceiver::one_shot_in_past() const {
  // A line event applied while the board is off belongs to an earlier power-up
  // (or to the dark in between); one at the moment of this power-up is still to come.
  return !powered_ && board_.now() < board_.config().from;
}

void UbloxReceiver::start_log(const GpsLog& log) {
  log_ = Replay{};
  log_.active = true;
  log_.raw = log.raw;
  log_.start = board_.now();
  if (log_.raw) {
    log_.bytes = log.bytes;
  } else {
    log_.seconds = log_seconds(log.bytes);
  }
}

void UbloxReceiver::cut_in(Chunk c) {
  if (one_shot_in_past()) return;
  boundary_.push_back(std::move(c));
  pump();
}

void UbloxReceiver::apply(const GpsAction& a) {
  std::visit(Overloaded{
                 [&](const GpsSats& x) { sats_override_ = x.count; },
                 [&](const GpsUtc& x) {
                   utc_override_ = x.seconds_of_day;
                   utc_set_at_ = board_.now();
                 },
                 [&](const GpsFix& x) { fix_override_ = x.on ? 1 : 0; },
                 [&](const GpsSilent&) { silent_ = true; },
                 [&](const GpsResume&) {
                   silent_ = false;
                   cut_pending_ = false;
                   nolf_ = false;
                 },
                 [&](const GpsNolf&) { nolf_ = true; },
                 [&](const GpsCut&) {
                   if (one_shot_in_past()) {
                     silent_ = true;
                   } else {
                     cut_pending_ = true;
                   }
                 },
                 [&](const GpsAck& x) {
                   ack_mode_ = x.mode;
                   if (ack_mode_ == GpsAckMode::kLate) ack_late_ = x.late;
                 },
                 [&](const GpsEmpty&) { cut_in(Chunk{Chunk::kLine, {'\r', '\n'}}); },
                 [&](const GpsRaw& x) { cut_in(Chunk{Chunk::kBytes, x.bytes}); },
                 [&](const GpsLog& x) {
                   start_log(x);
                   pump();  // a raw replay starts at once
                 },
                 [&](const GpsLogOff&) { log_ = Replay{}; },
             },
             a);
}

}  // namespace sim
