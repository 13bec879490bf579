#include "sim/nmea_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace sim {

bool read_receiver_log(const std::string& path, std::vector<uint8_t>* data, std::string* err) {
  // Opened without blocking, so that a FIFO in its place cannot hang the run;
  // what it is is then asked of the open file itself.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *err = "cannot read the log " + path + ": " + strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *err = "cannot read the log " + path + ": " + strerror(errno);
    ::close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    *err = "the log " + path + (S_ISDIR(st.st_mode) ? " is a directory" : " is not a regular file") +
           " (a log is a file of recorded receiver output)";
    return false;
  }
  auto too_big = [&] {
    *err = "the log " + path + " holds more than " + std::to_string(kMaxReceiverLogBytes >> 20) +
           " MiB, the most a log may hold (cut it to the stretch you need)";
    return false;
  };
  if (static_cast<uint64_t>(st.st_size) > kMaxReceiverLogBytes) {
    ::close(fd);
    return too_big();
  }
  std::vector<uint8_t> all(static_cast<size_t>(st.st_size) + 1);
  size_t got = 0;
  for (;;) {  // the file may grow while it is read: never past the bound
    if (got == all.size()) {
      if (all.size() > kMaxReceiverLogBytes) break;
      all.resize(std::min(all.size() * 2, kMaxReceiverLogBytes + 1));
    }
    ssize_t n = ::read(fd, all.data() + got, all.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *err = "cannot read the log " + path + ": " + strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got > kMaxReceiverLogBytes) return too_big();
  all.resize(got);
  size_t i = 0;
  while (i < all.size() && all[i] == '#') {
    while (i < all.size() && all[i] != '\n') ++i;
    if (i < all.size()) ++i;
  }
  data->assign(all.begin() + static_cast<std::ptrdiff_t>(i), all.end());
  if (data->empty()) {
    *err = "the log " + path + " holds nothing after its # lines";
    return false;
  }
  return true;
}

namespace {

// Length of the whole UBX frame that starts at `i`, or 0 when none does (a
// frame that is cut short or fails its checksum is no frame).
size_t ubx_frame_at(const std::vector<uint8_t>& d, size_t i) {
  if (i + 8 > d.size() || d[i] != 0xB5 || d[i + 1] != 0x62) return 0;
  size_t len = d[i + 4] | size_t{d[i + 5]} << 8;
  if (i + 8 + len > d.size()) return 0;
  uint8_t a = 0, b = 0;
  for (size_t k = i + 2; k < i + 6 + len; ++k) {
    a = static_cast<uint8_t>(a + d[k]);
    b = static_cast<uint8_t>(b + a);
  }
  return d[i + 6 + len] == a && d[i + 7 + len] == b ? 8 + len : 0;
}

// Length of the whole CASIC frame that starts at `i`, or 0 when none does: BA CE,
// the payload's length (2 bytes, little-endian), class, id, the payload and a
// 32-bit checksum, (id << 24) + (class << 16) + length plus the payload taken
// as little-endian 32-bit words.
size_t casic_frame_at(const std::vector<uint8_t>& d, size_t i) {
  if (i + 10 > d.size() || d[i] != 0xBA || d[i + 1] != 0xCE) return 0;
  const size_t len = d[i + 2] | size_t{d[i + 3]} << 8;
  if (i + 10 + len > d.size()) return 0;
  uint32_t sum = (uint32_t{d[i + 5]} << 24) + (uint32_t{d[i + 4]} << 16) + static_cast<uint32_t>(len);
  const size_t payload = i + 6;
  for (size_t k = 0; k < len; k += 4) {
    uint32_t word = 0;
    for (size_t b = 0; b < 4 && k + b < len; ++b) word |= uint32_t{d[payload + k + b]} << (8 * b);
    sum += word;
  }
  const size_t c = payload + len;
  const uint32_t got = d[c] | uint32_t{d[c + 1]} << 8 | uint32_t{d[c + 2]} << 16 | uint32_t{d[c + 3]} << 24;
  return got == sum ? 10 + len : 0;
}

// Whether a sentence begins at `i`: `$`, a talker (two capitals), a type (three)
// and a comma. A `$` inside binary bytes is no sentence.
bool sentence_at(const std::vector<uint8_t>& d, size_t i) {
  if (i + 7 > d.size() || d[i] != '$' || d[i + 6] != ',') return false;
  for (size_t k = i + 1; k < i + 6; ++k) {
    if (d[k] < 'A' || d[k] > 'Z') return false;
  }
  return true;
}

}  // namespace

std::string nmea_formatter(const std::string& s) {
  if (s.size() < 6 || s[0] != '$' || s[1] == 'P') return "";
  for (int i = 1; i < 6; ++i) {
    if (!isupper(static_cast<unsigned char>(s[i]))) return "";
  }
  if (s.size() > 6 && s[6] != ',' && s[6] != '*') return "";
  return s.substr(3, 3);
}

std::string nmea_field(const std::string& s, int k) {
  size_t start = 0;
  for (int i = 0; i < k; ++i) {
    size_t comma = s.find(',', start);
    if (comma == std::string::npos) return "";
    start = comma + 1;
  }
  size_t end = s.find_first_of(",*", start);
  return s.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::vector<std::vector<std::string>> log_seconds(const std::vector<uint8_t>& d) {
  std::vector<std::vector<std::string>> seconds(1);
  bool seen_gga = false;
  std::string last_time;
  size_t i = 0;
  while (i < d.size()) {
    if (size_t n = ubx_frame_at(d, i) + casic_frame_at(d, i)) {
      i += n;
      continue;
    }
    if (!sentence_at(d, i)) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < d.size() && d[j] != '\n') ++j;
    std::string s(d.begin() + static_cast<std::ptrdiff_t>(i), d.begin() + static_cast<std::ptrdiff_t>(j));
    while (!s.empty() && s.back() == '\r') s.pop_back();
    i = j + 1;
    if (nmea_formatter(s) == "GGA") {
      std::string t = nmea_field(s, 1);
      if (seen_gga && (t.empty() || t != last_time)) seconds.emplace_back();
      seen_gga = true;
      last_time = t;
    }
    seconds.back().push_back(std::move(s));
  }
  return seconds;
}

}  // namespace sim
