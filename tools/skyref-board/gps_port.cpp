/*
 * Carries bytes between the simulated UART and a serial device without blocking. Firmware bytes
 * wait in out_ with their due times and are written once the wall clock reaches them; each block
 * read from the device is scheduled on the board as one send. take_input() must be called
 * regularly, since it also writes queued bytes that have come due. A failure after opening closes
 * the port, and from then on a negative fd_ turns both directions into no-ops while the board runs
 * on.
 */
#include "tools/skyref-board/gps_port.h"

#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>
#include <algorithm>

#include "sim/hardware_map.h"

namespace skyref {

namespace {

// 0 marks a rate outside the table. As a speed it would be B0, a request to hang up, so
// set_speed() refuses it before use.
speed_t speed_of(uint32_t baud) {
  switch (baud) {
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return 0;
  }
}

}  // namespace

GpsPort::~GpsPort() {
  if (fd_ >= 0) close(fd_);  // the lock goes with it
}

bool GpsPort::open(const std::string& path, std::string* err) {
  path_ = path;
  // The reason is built before the call, so close() cannot disturb the errno it describes.
  auto fail = [&](const std::string& why) {
    *err = "--gps-port " + path + ": " + why;
    if (failure_.empty()) failure_ = *err;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return false;
  };
  // O_NOCTTY keeps the port from becoming our controlling terminal, and O_CLOEXEC keeps it, and so
  // its lock, out of programs we execute.
  fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return fail(std::string("cannot open it: ") + strerror(errno));
  if (!isatty(fd_)) return fail("not a terminal (a serial port such as /dev/ttyACM0 or /dev/ttyUSB0)");
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    return fail(errno == EWOULDBLOCK ? "in use by another program (it holds the port's lock)"
                                     : std::string("cannot lock it: ") + strerror(errno));
  }
  termios t{};
  if (tcgetattr(fd_, &t) != 0) return fail(std::string("cannot read its settings: ") + strerror(errno));
  cfmakeraw(&t);
  // CSIZE is a field of several bits, so it is cleared before CS8 goes in. CLOCAL ignores the
  // modem lines, and CREAD enables receiving.
  t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | CSIZE);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // With O_NONBLOCK, an empty port then says EAGAIN, and 0 means it hung up.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(fd_, TCSANOW, &t) != 0) return fail(std::string("cannot set it raw, 8N1: ") + strerror(errno));
  if (!set_speed(sim::board_design::kReceiverBaud)) return fail(std::string("cannot set 9600 Bd: ") + strerror(errno));
  tcflush(fd_, TCIOFLUSH);  // nothing from before this power-up
  return true;
}

// Starts from the port's current settings, so the raw mode chosen in open() survives a change of
// rate. baud_ changes only after the port has accepted the new one.
bool GpsPort::set_speed(uint32_t baud) {
  speed_t s = speed_of(baud);
  termios t{};
  if (!s || tcgetattr(fd_, &t) != 0) return false;
  cfsetispeed(&t, s);
  cfsetospeed(&t, s);
  if (tcsetattr(fd_, TCSANOW, &t) != 0) return false;
  baud_ = baud;
  return true;
}

void GpsPort::lost(const std::string& why) {
  if (failure_.empty()) failure_ = "--gps-port " + path_ + ": " + why;
  fprintf(stderr, "skyref board: %s; the board goes on with a silent receiver\n", failure_.c_str());
  fflush(stderr);
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  // Bytes still queued are dropped, so output_waiting() turns false.
  out_.clear();
}

void GpsPort::flush_out() {
  // Without a wall clock, whatever is queued counts as due at once.
  const sim::Nanos now = wall_ ? wall_() : sim::kForever;
  while (fd_ >= 0 && !out_.empty() && out_.front().due <= now) {
    uint8_t buf[256];
    size_t n = 0;
    while (n < sizeof buf && n < out_.size() && out_[n].due <= now) {
      buf[n] = out_[n].b;
      ++n;
    }
    ssize_t w = write(fd_, buf, n);
    if (w < 0) {
      if (errno == EAGAIN || errno == EINTR) return;  // the port's buffer is full: later
      lost(std::string("writing failed: ") + strerror(errno));
      return;
    }
    if (measure_) {
      const sim::Nanos at = wall_ ? wall_() : 0;
      for (ssize_t i = 0; i < w; ++i) {
        to_port_.add(at > out_[static_cast<size_t>(i)].due ? at - out_[static_cast<size_t>(i)].due : 0);
      }
    }
    // write() may take fewer bytes than offered: if 100 of 256 go, those 100 leave the queue and
    // the loop offers the rest again.
    out_.erase(out_.begin(), out_.begin() + w);
  }
}

void GpsPort::on_uart_byte(uint8_t b, uint32_t baud) {
  if (fd_ < 0) return;
  // The firmware's rate, should it be another than the receiver's.
  if (baud != baud_ && !set_speed(baud)) {
    lost("cannot set " + std::to_string(baud) + " Bd");
    return;
  }
  out_.push_back({b, board_.now()});  // now(): its stop bit
  // A byte not yet due, or one the port has no room for, stays queued for a later call.
  flush_out();
}

void GpsPort::report_latency() const {
  if (!measure_) return;
  to_port_.report("skyref board:", "UART0 to port");
  from_port_.report("skyref board:", "port to UART0");
}

void GpsPort::take_input(sim::Nanos at) {
  if (fd_ < 0) return;
  // This may lose the port and close fd_, so the loop below tests it before reading.
  flush_out();
  uint8_t buf[512];
  // At most 8 reads of 512 bytes, 4096 in all, so a steady stream cannot hold the board here.
  for (int rounds = 0; rounds < 8 && fd_ >= 0; ++rounds) {
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n > 0) {
      // The scheduled call runs after buf has gone and perhaps after baud_ has changed, so it
      // carries its own copies.
      std::vector<uint8_t> bytes(buf, buf + n);
      const uint32_t baud = baud_;
      sim::UartLine& uart = board_.uart();
      // On the wire from the moment it was read, one byte after another.
      // A board ahead of the wall clock puts them on the wire later than read.
      if (measure_) {
        for (ssize_t i = 0; i < n; ++i) from_port_.add(board_.now() > at ? board_.now() - at : 0);
      }
      // Not before the board's present: read at 5 ms with the board at 7 ms, the bytes start at 7
      // ms.
      board_.schedule(std::max(at, board_.now()),
                      [&uart, bytes, baud] { uart.send(bytes.data(), bytes.size(), baud); });
      continue;
    }
    if (n == 0) {
      lost("the port has gone (unplugged?)");
    } else if (errno == EIO || errno == ENXIO || errno == ENODEV) {
      lost(std::string("the port has gone (unplugged?): ") + strerror(errno));
    } else if (errno != EAGAIN && errno != EINTR) {
      lost(std::string("reading failed: ") + strerror(errno));
    }
    return;
  }
}

}  // namespace skyref
