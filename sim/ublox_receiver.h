// The u-blox receiver on UART0: 9600 Bd 8N1 both ways. It sends its NMEA
// sentences once a second, takes UBX frames, and acknowledges what it accepts.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/device.h"
#include "sim/time.h"
#include "sim/uart.h"

namespace sim {

class UbloxReceiver : public Device, public UartPeer {
 public:
  // The standard NMEA sentences it can send, in the order it sends them each second.
  enum Sentence { kGga, kGll, kGsa, kGsv, kRmc, kVtg, kSentenceCount };
  static constexpr Nanos kAckDelay = 5 * kNsPerMs;

  explicit UbloxReceiver(Board& board) : Device(board) {}

  void on_uart_byte(uint8_t b, uint32_t baud) override;
  void apply(const Action& a) override;
  void power_on() override;
  void power_off() override;

  // What the receiver's TIMEPULSE pin puts out now: 0 (off), 1 Hz before GNSS
  // time is valid, the configured locked rate (100 kHz) after. The loop voltage
  // model settles once it is locked.
  double time_pulse_hz() const;
  bool time_pulse_locked() const;

  // The sky as the receiver sees it now.
  int satellites() const;
  bool knows_time() const;
  bool has_fix() const;
  bool sentence_enabled(Sentence s) const { return uart1_rate_[s] != 0; }

 private:
  void second_tick(uint64_t generation);
  void send_sentences();
  std::string sentence(Sentence s) const;
  void frame_complete();
  void accept(uint8_t cls, uint8_t id, const std::vector<uint8_t>& payload);
  void send_ack(bool ack, uint8_t cls, uint8_t id);
  Nanos since_boot() const;
  uint32_t utc_seconds() const;  // seconds of the day

  bool powered_ = false;
  uint64_t generation_ = 0;  // events of an earlier power-up are ignored
  Nanos boot_ = 0;

  // UBX input
  enum class Rx { kSync1, kSync2, kClass, kId, kLen1, kLen2, kPayload, kCkA, kCkB } rx_ = Rx::kSync1;
  uint8_t cls_ = 0, id_ = 0;
  uint16_t len_ = 0;
  std::vector<uint8_t> payload_;
  uint8_t ck_a_ = 0, ck_b_ = 0, got_a_ = 0;

  // Configuration (lost at power-off: nothing is saved in the receiver).
  std::array<uint8_t, kSentenceCount> uart1_rate_{};
  double tp_freq_ = 1, tp_freq_locked_ = 1;
  bool tp_active_ = true;

  // The sky and faults, from the scenario; they outlive a power cycle.
  int sats_override_ = -1;       // -1: the cold-start default
  int64_t utc_override_ = -1;    // seconds of the day at utc_set_at_
  Nanos utc_set_at_ = 0;
  int fix_override_ = -1;        // -1 default, 0 off, 1 on
  bool silent_ = false;
};

}  // namespace sim
