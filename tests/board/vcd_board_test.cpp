// The wires in a VCD, read back the way a builder reads them: sigrok-cli's
// protocol decoders, and our own look at the timing where a decoder says too
// little. Each decoded stream must be what the trace says went over that bus.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "support/board_run.h"

namespace {

using test::run_board;

// 10 MHz saved: the start programs the Si5351.
const char* kStartUp = "eeprom 80 96 98 00\nend 6s\n";

std::string vcd_path(const std::string& name) { return test::temp_dir() + "/" + name; }

// sigrok-cli's output, one annotation a line.
std::vector<std::string> sigrok(const std::string& args) {
  std::string cmd = "sigrok-cli " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  EXPECT_NE(p, nullptr);
  std::vector<std::string> lines;
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) {
    std::string l = buf;
    if (!l.empty() && l.back() == '\n') l.pop_back();
    lines.push_back(l);
  }
  EXPECT_EQ(p ? pclose(p) : -1, 0) << cmd << " (sigrok-cli comes with tools/install-deps)";
  return lines;
}

// The text after "decoder-1: ", or after the sample numbers before it.
std::string annotation(const std::string& line) {
  size_t c = line.find(": ");
  return c == std::string::npos ? line : line.substr(c + 2);
}

std::string hex(const std::vector<uint8_t>& b) {
  std::string s;
  char x[4];
  for (uint8_t v : b) {
    snprintf(x, sizeof x, "%02X", v);
    s += x;
  }
  return s;
}

// A VCD of ours, read for checks of timing: each signal's changes in order.
struct Vcd {
  std::map<std::string, char> ids;
  std::map<char, std::vector<std::pair<uint64_t, int>>> changes;
  bool times_rise = true;  // every timestamp after the one before
  uint64_t end = 0;

  explicit Vcd(const std::string& path) {
    std::ifstream f(path);
    std::string line;
    uint64_t t = 0;
    bool any = false;
    while (std::getline(f, line)) {
      if (line.rfind("$var", 0) == 0) {
        std::istringstream w(line);
        std::string var, type, width, id, name;
        w >> var >> type >> width >> id >> name;
        ids[name] = id[0];
      } else if (!line.empty() && line[0] == '#') {
        uint64_t next = std::stoull(line.substr(1));
        if (any && next <= t) times_rise = false;
        t = next;
        any = true;
        end = t;
      } else if (line.size() == 2 && (line[0] == '0' || line[0] == '1')) {
        changes[line[1]].push_back({t, line[0] - '0'});
      }
    }
  }
  const std::vector<std::pair<uint64_t, int>>& of(const std::string& name) { return changes[ids.at(name)]; }
};

struct StartUpVcd : ::testing::Test {
  static void SetUpTestSuite() {
    path_ = new std::string(vcd_path("startup.vcd"));
    run_ = new test::BoardRun(run_board(kStartUp, {"--vcd", *path_}));
  }
  static void TearDownTestSuite() {
    delete run_;
    delete path_;
  }
  static std::string* path_;
  static test::BoardRun* run_;
};
std::string* StartUpVcd::path_ = nullptr;
test::BoardRun* StartUpVcd::run_ = nullptr;

TEST_F(StartUpVcd, I2cDecoderReadsTheTracesTransactionsWithTheSi5351sTwelveWritesAndThePanel) {
  ASSERT_EQ(run_->exit_code, 0) << run_->stderr_text;
  // Every transaction as sigrok's I2C decoder gives it: "60 W:1A7F" and so on.
  std::vector<std::string> decoded;
  for (const std::string& l :
       sigrok("-I vcd:downsample=100 -i " + *path_ +
              " -P i2c:scl=i2c0_scl:sda=i2c0_sda -A i2c=address-read:address-write:data-read:data-write")) {
    std::string a = annotation(l);
    if (a.rfind("Address write: ", 0) == 0) decoded.push_back(a.substr(15) + " W:");
    if (a.rfind("Address read: ", 0) == 0) decoded.push_back(a.substr(14) + " R:");
    if (a.rfind("Data ", 0) == 0 && !decoded.empty()) decoded.back() += a.substr(a.size() - 2);
  }
  std::vector<std::string> traced;
  for (const auto& e : run_->of("i2c")) {
    std::string addr = e.str("addr");
    for (char& c : addr) c = static_cast<char>(toupper(c));
    bool read = !e.str("r").empty();
    traced.push_back(addr + (read ? " R:" : " W:") + hex(sim::hex_bytes(read ? e.str("r") : e.str("w"))));
  }
  EXPECT_EQ(decoded, traced);

  std::vector<int> si5351_registers;
  bool panel = false;
  for (const std::string& d : decoded) {
    if (d.rfind("60 W:", 0) == 0 && d.size() >= 7) si5351_registers.push_back(std::stoi(d.substr(5, 2), nullptr, 16));
    panel = panel || d.rfind("3C W:", 0) == 0;
  }
  const std::vector<int> set_output = {26, 27, 28, 29, 30, 31, 32, 33, 44, 45, 46, 177};
  EXPECT_NE(std::search(si5351_registers.begin(), si5351_registers.end(), set_output.begin(), set_output.end()),
            si5351_registers.end());
  EXPECT_TRUE(panel);
}

TEST_F(StartUpVcd, UartDecoderReadsBothDirectionsAt9600WithTheSevenUbxFrames) {
  for (const char* dir : {"tx", "rx"}) {
    std::vector<uint8_t> decoded;
    for (const std::string& l : sigrok("-I vcd:downsample=100 -i " + *path_ + " -P uart:rx=uart0_" + dir +
                                       ":baudrate=9600 -A uart=rx-data")) {
      decoded.push_back(static_cast<uint8_t>(std::stoi(annotation(l), nullptr, 16)));
    }
    EXPECT_EQ(hex(decoded), hex(run_->uart_bytes(dir))) << dir;
    if (std::string(dir) == "tx") {
      int frames = 0;
      for (size_t i = 0; i + 1 < decoded.size(); ++i) frames += decoded[i] == 0xB5 && decoded[i + 1] == 0x62;
      EXPECT_EQ(frames, 7);
    }
  }
}

TEST_F(StartUpVcd, AnI2cByteTakesNineBitTimesAt400kHz) {
  // Sample numbers at 10 MHz: one bit is 25 of them.
  std::vector<long> starts;
  for (const std::string& l : sigrok("-I vcd:downsample=100 -i " + *path_ +
                                     " -P i2c:scl=i2c0_scl:sda=i2c0_sda -A i2c=data-write "
                                     "--protocol-decoder-samplenum")) {
    starts.push_back(std::stol(l));
  }
  ASSERT_GT(starts.size(), 1000u);  // the panel's pushes
  std::map<long, int> gaps;
  for (size_t i = 1; i < starts.size(); ++i) ++gaps[starts[i] - starts[i - 1]];
  // Within a transaction the bytes follow each other nine bits apart.
  EXPECT_GT(gaps[225], static_cast<int>(starts.size()) / 2);
  Vcd v(*path_);
  EXPECT_TRUE(v.times_rise);
  // SCL's high and low halves of 1.25 us each.
  const auto& scl = v.of("i2c0_scl");
  std::map<uint64_t, int> half;
  for (size_t i = 1; i < scl.size(); ++i) ++half[scl[i].first - scl[i - 1].first];
  EXPECT_GT(half[1250], static_cast<int>(scl.size()) * 9 / 10);
}

TEST_F(StartUpVcd, LedBitsGiveTheColoursInOrderToSigrokAndToOurTimingCheck) {
  // sigrok's WS281x decoder reads the first byte as green (the part's usual
  // order); this board's LED takes red, green, blue.
  std::vector<std::string> want;
  for (const std::string& c : run_->led_colours()) want.push_back("#" + c.substr(3, 2) + c.substr(1, 2) + c.substr(5, 2));
  std::vector<std::string> decoded;
  for (const std::string& l : sigrok("-I vcd:downsample=100:compress=1000 -i " + *path_ +
                                     " -P rgb_led_ws281x:din=ws2812_din -A rgb_led_ws281x=rgb")) {
    decoded.push_back(annotation(l));
  }
  EXPECT_EQ(decoded, want);

  // Our own: each bit 1.25 us from rise to rise, high 0.4 us for a 0 and
  // 0.8 us for a 1; a frame is 24 bits after a long low.
  Vcd v(*path_);
  const auto& din = v.of("ws2812_din");
  std::vector<std::string> frames;
  uint32_t bits = 0;
  int n = 0;
  for (size_t i = 0; i + 1 < din.size(); ++i) {
    if (din[i].second != 1) continue;
    uint64_t high = din[i + 1].first - din[i].first;
    ASSERT_TRUE(high == 400 || high == 800) << "at " << din[i].first << ": high for " << high << " ns";
    if (n > 0) {
      EXPECT_EQ(din[i].first - din[i - 2].first, 1250u);
    }
    bits = bits << 1 | (high == 800);
    if (++n == 24) {
      char s[8];
      snprintf(s, sizeof s, "#%06x", bits);
      frames.push_back(s);
      bits = 0;
      n = 0;
    }
  }
  EXPECT_EQ(frames, run_->led_colours());
}

TEST(Vcd, WindowsCutTheFileAndTheClocksRunOnlyInTheirOwn) {
  const std::string path = vcd_path("window.vcd");
  auto r = run_board("end 4s\n", {"--vcd", path, "--vcd-from", "3s", "--vcd-to", "3500ms", "--vcd-clock-from",
                                  "3100ms", "--vcd-clock-to", "3101ms"});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  Vcd v(path);
  EXPECT_TRUE(v.times_rise);
  EXPECT_EQ(v.end, 500000000u);  // times count from --vcd-from; the file lasts to --vcd-to
  // GPIO15: 10 MHz for 1 ms, 20,000 edges (the oscillator is within 25 ppm).
  // Both lines rest at 0 outside their window.
  auto inside = [](const std::vector<std::pair<uint64_t, int>>& all) {
    std::vector<std::pair<uint64_t, int>> in;
    for (const auto& c : all) {
      if (c.first >= 100000000u && c.first < 101000000u) {
        in.push_back(c);
      } else {
        EXPECT_EQ(c.second, 0) << "at " << c.first;
      }
    }
    return in;
  };
  const auto osc = inside(v.of("gpio15_osc_in"));
  EXPECT_GE(osc.size(), 19999u);
  EXPECT_LE(osc.size(), 20001u);
  // GPIO14: 100 kHz at half duty, each change on a rising edge of GPIO15.
  std::map<uint64_t, int> osc_at;
  for (const auto& c : osc) osc_at[c.first] = c.second;
  const auto div = inside(v.of("gpio14_div_out"));
  ASSERT_GE(div.size(), 199u);
  for (size_t i = 2; i < div.size(); ++i) {  // the first period is cut by the window's start
    EXPECT_NEAR(static_cast<double>(div[i].first - div[i - 1].first), 5000, 2) << i;
    EXPECT_EQ(osc_at.count(div[i].first) ? osc_at[div[i].first] : -1, 1) << div[i].first;
  }
}

TEST(Vcd, APowerCycleTakesEveryLineDownAndTheFileGoesOnInOrder) {
  const std::string path = vcd_path("cycle.vcd");
  auto r = run_board("end 5s\n3s power cycle\n", {"--vcd", path});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  Vcd v(path);
  EXPECT_TRUE(v.times_rise);
  const auto& power = v.of("power");
  ASSERT_EQ(power.size(), 3u);
  EXPECT_EQ(power[1], (std::pair<uint64_t, int>{3000000000u, 0}));
  EXPECT_EQ(power[2], (std::pair<uint64_t, int>{3500000000u, 1}));
  for (const char* line : {"i2c0_scl", "i2c0_sda", "uart0_rx", "button"}) {
    bool down = false;
    for (const auto& c : v.of(line)) down = down || (c.first == 3000000000u && c.second == 0);
    EXPECT_TRUE(down) << line;
  }
}

TEST(Vcd, BadOptionsAndOversizedFilesAreRefusedBeforeTheRun) {
  const std::string out = vcd_path("refused.vcd");
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--vcd-from", "1s"}, "need --vcd"},
      {{"--vcd", out, "--vcd-from", "2s", "--vcd-to", "1s"}, "must come after --vcd-from"},
      {{"--vcd", out, "--vcd-to", "soon"}, "takes a moment such as 2s"},
      {{"--vcd", out, "--vcd-clock-from", "1s"}, "both --vcd-clock-from and --vcd-clock-to"},
      {{"--vcd", out, "--vcd-limit", "lots"}, "takes a size such as 10GB"},
      // 20 s of a 10 MHz clock is some 7 GB.
      {{"--vcd", out, "--vcd-clock-from", "0s", "--vcd-clock-to", "20s"}, "the VCD of this run is estimated at"},
      {{"--vcd", out, "--vcd-limit", "1K"}, "more than the limit of 1.0 KB"},
  };
  for (const Case& c : cases) {
    std::remove(out.c_str());
    auto r = run_board("end 30s\n", c.args);
    EXPECT_EQ(r.exit_code, 2) << c.says;
    EXPECT_NE(r.stderr_text.find(c.says), std::string::npos) << r.stderr_text;
    EXPECT_NE(access(out.c_str(), F_OK), 0) << c.says << ": nothing is written";
  }
}

}  // namespace
