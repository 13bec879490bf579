// Recorded receiver output (the logs under tests/data/real-gps and users' own),
// read the way the receiver model replays it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// The most a log may hold: 32 MiB, about nine hours of a receiver talking
// without a pause at 9600 Bd. A log is held in memory for the whole run.
constexpr size_t kMaxReceiverLogBytes = size_t{32} << 20;

// The bytes of a log file after the `#` comment lines that precede its data
// (they were added by whoever collected the log; the receiver never sent them).
// Only a regular file of at most kMaxReceiverLogBytes is read (not a folder,
// not a device such as /dev/urandom that never ends).
bool read_receiver_log(const std::string& path, std::vector<uint8_t>* data, std::string* err);

// The NMEA sentences of a log, each without its line end, grouped into the
// seconds the receiver sent them in: a GGA whose time differs from the previous
// GGA's, or that has no time at all, begins the next second. A sentence runs
// from a `$` followed by a talker, a type and a comma ("$GPGGA,") to the line
// end, as recorded, damage and all. Binary frames (UBX `B5 62`, CASIC `BA CE`)
// are skipped whole by their length, other bytes one at a time up to the next
// sentence, so that a `$` in binary bytes does not swallow the sentence after it.
std::vector<std::vector<std::string>> log_seconds(const std::vector<uint8_t>& data);

// The sentence formatter of a standard sentence ("GGA" for "$GNGGA,..."), or ""
// for a proprietary ("$P...") or malformed one.
std::string nmea_formatter(const std::string& sentence);

// Field `k` of a sentence, counted from 0 at the identifier; "" when it has fewer.
std::string nmea_field(const std::string& sentence, int k);

}  // namespace sim
