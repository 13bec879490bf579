// The scenario's `gps` lines: their parser and what each does to the receiver.
#include "sim/ublox_receiver.h"

#include <algorithm>
#include <cstdio>

#include "sim/board.h"
#include "sim/nmea_log.h"

namespace sim {

namespace {

// Shown when no verb matched, so a verb added to the parser has to be added here too.
const char* const kGpsVerbs =
    "one of `gps sats N`, `gps utc HH:MM:SS`, `gps fix on|off`, `gps silent`, `gps resume`, "
    "`gps ack on|off|nak|late MS|interleave`, `gps cut`, `gps empty`, `gps nolf`, `gps raw TEXT`, "
    "`gps log FILE [raw]` or `gps log off`";

// The slash is kept with the directory: "runs/a.txt" and "sky.log" give "runs/sky.log". A scenario
// path without a slash leaves the name relative to the working directory, and an empty or absolute
// name is returned unchanged.
std::string resolve_beside(const std::string& scenario_path, const std::string& file) {
  if (file.empty() || file[0] == '/') return file;
  size_t slash = scenario_path.rfind('/');
  if (slash == std::string::npos) return file;
  return scenario_path.substr(0, slash + 1) + file;
}

}  // namespace

// Turns one scenario line into an action, or writes the reason to *err and returns nullopt. Ranges
// are checked and the log file is read here, so apply() can take its action without any failure
// path.
std::optional<GpsAction> parse_gps_action(const DeviceLine& a, std::string* err) {
  const std::string& v = a.verb;
  const size_t n = a.args.size();
  auto fail = [&](const std::string& what) -> std::optional<GpsAction> {
    *err = expected(a, what);
    return std::nullopt;
  };
  // True means the line was refused and *err is set, so the caller must return nullopt at once.
  auto untimed = [&](const char* example) {
    if (a.timed) return false;
    *err = std::string("`gps ") + v + "` happens at a moment: give it a time, such as `" + example + "`";
    return true;
  };
  int64_t num;
  if (v == "sats") {
    // "+0" is refused because a delta of 0 marks an absolute count in apply(). "+3" becomes {0,
    // 3}, while plain "3" becomes {3, 0} and plain "0" is a valid count.
    const bool plus = n == 1 && !a.args[0].empty() && a.args[0][0] == '+';
    if (n == 1 && parse_int(a.args[0], &num) && num >= (plus ? 1 : 0) && num <= 99) {
      return plus ? GpsSats{0, static_cast<int>(num)} : GpsSats{static_cast<int>(num)};
    }
    // The sign is stripped before parsing and put back on the result, so "-3" becomes {0, -3}.
    // "-0" is refused for the same reason as "+0".
    if (n == 1 && a.args[0].size() > 1 && a.args[0][0] == '-' && parse_int(a.args[0].substr(1), &num) &&
        num >= 1 && num <= 99) {
      return GpsSats{0, -static_cast<int>(num)};
    }
    return fail("`gps sats N`, the satellites in use, N from 0 to 99, or `gps sats +N` / `gps sats -N`, that many "
                "more or fewer");
  }
  if (v == "utc") {
    int h, m, s;
    char extra;
    // The trailing %c catches leftovers: "12:35:19x" converts four items instead of three and is
    // refused.
    if (n == 1 && sscanf(a.args[0].c_str(), "%d:%d:%d%c", &h, &m, &s, &extra) == 3 && h >= 0 &&
        h < 24 && m >= 0 && m < 60 && s >= 0 && s < 60) {
      // 12:35:19 gives 43200 + 2100 + 19 = 45319.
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
    // Tested before any file name, so a log really called "off" has to be written as "./off".
    if (n == 1 && a.args[0] == "off") return GpsLogOff{};
    if (n < 1 || n > 2 || (n == 2 && a.args[1] != "raw")) {
      return fail("`gps log FILE`, `gps log FILE raw` or `gps log off`");
    }
    std::string file = a.args[0];
    // The argument still carries its quotes here; decoding removes them and resolves escapes
    // before the path is built.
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
    // The check above leaves "raw" as the only possible second argument.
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

// --- scenario

bool UbloxReceiver::one_shot_in_past() const {
  // A line event applied while the board is off belongs to an earlier power-up
  // (or to the dark in between); one at the moment of this power-up is still to come.
  return !powered_ && board_.now() < board_.config().from;
}

// Starting from a fresh Replay drops the earlier log and sets next back to 0. Only one of bytes
// and seconds is filled, depending on raw. The start time lets power_on() skip what would have
// played while the board was off.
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

// Pumping right after queueing means the chunk need not wait for the next epoch. Chunks still
// queued at power-off are discarded there.
void UbloxReceiver::cut_in(Chunk c) {
  if (one_shot_in_past()) return;
  boundary_.push_back(std::move(c));
  pump();
}

void UbloxReceiver::apply(const GpsAction& a) {
  std::visit(Overloaded{
                 [&](const GpsSats& x) {
                   // A relative change counts from what is in use at that moment
                   // and stops at 0 and 99.
                   sats_override_ = x.delta == 0 ? x.count : std::clamp(satellites() + x.delta, 0, 99);
                 },
                 [&](const GpsUtc& x) {
                   // utc_seconds() adds the whole seconds elapsed since utc_set_at_, so both
                   // fields must be set together: 45319 reads as 45329 ten seconds later.
                   utc_override_ = x.seconds_of_day;
                   utc_set_at_ = board_.now();
                 },
                 [&](const GpsFix& x) { fix_override_ = x.on ? 1 : 0; },
                 [&](const GpsSilent&) { silent_ = true; },
                 [&](const GpsResume&) {
                   // Only the output faults are lifted; the sky, the acknowledge mode and a
                   // running replay stay as they are.
                   silent_ = false;
                   cut_pending_ = false;
                   nolf_ = false;
                 },
                 [&](const GpsNolf&) { nolf_ = true; },
                 [&](const GpsCut&) {
                   // With no line left to cut, what remains is the silence, which power_on() does
                   // not reset and which lasts until `gps resume`.
                   if (one_shot_in_past()) {
                     silent_ = true;
                   } else {
                     cut_pending_ = true;
                   }
                 },
                 [&](const GpsAck& x) {
                   ack_mode_ = x.mode;
                   // Other modes leave the old delay in place; answer() reads it only in kLate.
                   if (ack_mode_ == GpsAckMode::kLate) ack_late_ = x.late;
                 },
                 [&](const GpsEmpty&) { cut_in(Chunk{Chunk::kLine, {'\r', '\n'}}); },
                 [&](const GpsRaw& x) { cut_in(Chunk{Chunk::kBytes, x.bytes}); },
                 [&](const GpsLog& x) {
                   // The replay must be in place before pump() looks for output.
                   start_log(x);
                   pump();  // a raw replay starts at once
                 },
                 [&](const GpsLogOff&) { log_ = Replay{}; },
             },
             a);
}

}  // namespace sim
