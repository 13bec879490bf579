// The u-blox receiver on UART0: 9600 Bd 8N1 both ways. From power-up it sends
// its standard NMEA sentences once a second, takes UBX frames (CFG-MSG, CFG-TP5,
// CFG-NAV5) and acknowledges them, and puts out its time pulse. Its sky (time,
// satellites, fix) and its faults follow the scenario (docs/scenarios.md, "gps").
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sim/device.h"
#include "sim/scenario.h"
#include "sim/time.h"
#include "sim/uart.h"
#include "sim/ublox_scenario.h"

namespace sim {

class UbloxReceiver : public Device, public UartPeer {
 public:
  // The standard NMEA sentences, by their CFG-MSG id (class 0xF0), in the order
  // the receiver sends them each second.
  enum Sentence { kGga, kGll, kGsa, kGsv, kRmc, kVtg, kSentenceCount };
  // How long after a frame's last byte its answer is ready.
  static constexpr Nanos kAckDelay = 5 * kNsPerMs;
  // What waits to go out beyond this is dropped, as a receiver whose port is too
  // slow for its output drops messages.
  static constexpr size_t kTxBufferBytes = 1024;

  explicit UbloxReceiver(Board& board);

  void on_uart_byte(uint8_t b, uint32_t baud) override;
  void apply(const GpsAction& a);
  void power_on() override;
  void power_off() override;
  // Not on the board at all (a real receiver on a serial port is): never powers up,
  // sends nothing, puts out no time pulse.
  void set_absent() { absent_ = true; }

  // What the TIMEPULSE pin puts out now: 0 (off, or no pulse configured), else
  // the rate of the set in use: the unlocked one before GNSS time is valid, the
  // locked one (100 kHz once configured) after. The loop voltage settles once it
  // is locked.
  double time_pulse_hz() const;
  double time_pulse_duty() const;  // high time over period, 0..1
  bool time_pulse_locked() const;

  // The sky as the receiver sees it now. The default cold sky reports no fix
  // and no satellites until its time is known; a sky the scenario set (`gps
  // sats`, `gps fix`, `gps utc`) is settled from the first line.
  int satellites() const;
  bool sky_given() const;
  bool knows_time() const;
  bool has_fix() const;
  bool time_valid() const;  // GNSS time valid: the time pulse can lock
  // Output rate on UART1 of one standard sentence: 0 off, N once every N seconds.
  int sentence_rate(Sentence s) const { return uart1_rate_[s]; }
  bool sentence_enabled(Sentence s) const { return uart1_rate_[s] != 0; }
  // Rate of NAV-PVT on UART1, as for a sentence; NAV-EOE closes each epoch's UBX output.
  int nav_pvt_rate() const { return nav_pvt_rate_; }
  int dynamic_model() const { return nav_dyn_model_; }  // CFG-NAV5 dynModel (0 portable, 2 stationary)
  uint64_t dropped_messages() const { return dropped_; }

  // A sentence as the receiver would write it now, without its line end and
  // without faults (GSV: all its parts, one a line).
  std::string sentence(Sentence s) const;

  // Bytes waiting to go out, and a UBX frame half taken in (a long run's memory watch).
  size_t footprint() const;

 private:
  // One piece of output. Lines (NMEA sentences and empty lines) are what the
  // line faults act on; answers and raw text go out as they are.
  struct Chunk {
    enum Kind { kBytes, kLine, kNextLine } kind = kBytes;
    std::vector<uint8_t> bytes;
  };
  struct TimePulse {
    bool active = true, lock_gnss = true, locked_other_set = true;
    double hz = 1, hz_locked = 1;
    double duty = 0, duty_locked = 0.1;
  };

  void epoch(uint64_t generation);
  void produce_epoch();
  void queue_line(const std::string& text);
  void queue_answer(std::vector<uint8_t> frame, Nanos delay);
  bool next_chunk(std::vector<uint8_t>* out);
  void apply_line_faults(std::vector<uint8_t>* line);
  void pump();
  void frame_complete();
  void accept(uint8_t cls, uint8_t id, const std::vector<uint8_t>& payload);
  void answer(bool ack, uint8_t cls, uint8_t id, std::vector<uint8_t> reply);
  std::vector<uint8_t> tp5_payload() const;
  std::vector<uint8_t> nav_pvt_payload() const;
  uint32_t gps_time_of_week_ms() const;
  void queue_frame(std::vector<uint8_t> frame);
  void start_log(const GpsLog& log);
  void cut_in(Chunk c);  // at the next boundary between lines; not for an earlier power-up
  Nanos since_boot() const;
  uint64_t utc_seconds() const;  // seconds since the start of the base day
  bool one_shot_in_past() const;

  bool powered_ = false;
  bool absent_ = false;
  uint64_t generation_ = 0;  // events of an earlier power-up are ignored
  Nanos boot_ = 0;
  uint64_t epochs_ = 0;

  // UBX input
  enum class Rx { kSync1, kSync2, kClass, kId, kLen1, kLen2, kPayload, kCkA, kCkB } rx_ = Rx::kSync1;
  uint8_t cls_ = 0, id_ = 0;
  uint16_t len_ = 0;
  std::vector<uint8_t> payload_;
  uint8_t ck_a_ = 0, ck_b_ = 0, got_a_ = 0;

  // Configuration: lost at power-off, nothing is saved in the receiver.
  std::array<uint8_t, kSentenceCount> uart1_rate_{};
  TimePulse tp_;
  std::vector<uint8_t> tp5_raw_;
  std::vector<uint8_t> nav5_raw_;
  int nav_dyn_model_ = 0;
  int nav_pvt_rate_ = 0, nav_eoe_rate_ = 0;

  // Output
  std::deque<Chunk> boundary_;  // at the next boundary between two lines
  std::deque<Chunk> epoch_;     // this second's sentences, in order
  size_t epoch_bytes_ = 0;
  uint64_t dropped_ = 0;

  // The sky, faults and replays from the scenario; they outlive a power cycle.
  int sats_override_ = -1;     // -1: the cold-start default
  int64_t utc_override_ = -1;  // seconds of the day at utc_set_at_
  Nanos utc_set_at_ = 0;
  int fix_override_ = -1;      // -1 default, 0 off, 1 on
  bool silent_ = false;
  bool cut_pending_ = false;
  bool nolf_ = false;
  GpsAckMode ack_mode_ = GpsAckMode::kOn;
  Nanos ack_late_ = 0;

  struct Replay {
    bool active = false;
    bool raw = false;
    Nanos start = 0;
    std::vector<std::vector<std::string>> seconds;  // sentences, without line ends
    std::vector<uint8_t> bytes;                     // raw: the file after its # lines
    size_t next = 0;                                // next second, or next raw byte
  } log_;
};

}  // namespace sim
