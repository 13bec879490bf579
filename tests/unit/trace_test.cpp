// The trace's lines, field by field: numbers written as printf writes them,
// whatever their sign or size.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/trace.h"
#include "sim/trace_reader.h"

namespace {

using sim::Nanos;

// Checks the trace from both ends: the lines the writer makes, what the reader gets back from
// them, and the size arithmetic for limiting a trace. The writer's lines are collected through a
// listener and compared with text built by printf or written out by hand. The reader tests feed it
// lines from the writer as well as broken ones. The size tests need no trace at all, just the
// parser, the formatter and the estimate.
std::string printf_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string printf_line(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

TEST(Trace, NumbersAndHexAreWrittenAsPrintfWritesThem) {
  sim::Trace trace;
  std::vector<std::string> lines;
  trace.set_listener([&](const std::string& l) { lines.push_back(l); });
  // Times go in as nanoseconds and come out as whole microseconds, cut and not rounded: 999 gives
  // 0 and 1000 gives 1. The last value is the largest 64-bit one.
  const Nanos times[] = {0, 999, 1000, 123456789012345678ull, 18446744073709551615ull};
  const int ints[] = {0, 7, -1, -128, 127, 2147483647, INT_MIN};
  const uint32_t words[] = {0, 1, 0x1FF000, 4294967295u};
  std::vector<std::string> want;
  for (Nanos t : times) {
    trace.power(t, true);
    want.push_back(printf_line("{\"t\":%" PRIu64 ",\"ev\":\"power\",\"on\":true}\n", t / 1000));
  }
  for (int v : ints) {
    trace.gpio(5000, v, "input_pullup", v);
    want.push_back(printf_line("{\"t\":5,\"ev\":\"gpio\",\"pin\":%d,\"mode\":\"input_pullup\",\"level\":%d}\n", v, v));
    const uint8_t s[] = {'1', '2', ':', 0, '"', 200};
    // Halving before negating keeps INT_MIN in range: -(INT_MIN / 2) is 1073741824, while -INT_MIN
    // would overflow.
    trace.text(6000, v, -(v / 2), "FreeSans9pt7b", v, s, sizeof s);
    want.push_back(printf_line(
        "{\"t\":6,\"ev\":\"text\",\"x\":%d,\"y\":%d,\"font\":\"FreeSans9pt7b\",\"size\":%d,\"s\":\"12:\\u0000\\\"\\u00c8\"}\n",
        v, -(v / 2), v));
  }
  for (uint32_t w : words) {
    trace.flash(7000, "program", w, w);
    want.push_back(printf_line("{\"t\":7,\"ev\":\"flash\",\"op\":\"program\",\"offset\":%u,\"len\":%u}\n", w, w));
  }
  trace.led(8000, 0x00, 0xA5, 0xFF);
  want.push_back("{\"t\":8,\"ev\":\"led\",\"rgb\":\"#00a5ff\"}\n");
  const uint8_t w[] = {0x40, 0x00, 0xFF};
  const uint8_t r[] = {0x0A};
  trace.i2c(9000, 0x3C, w, sizeof w, r, sizeof r, true);
  want.push_back("{\"t\":9,\"ev\":\"i2c\",\"addr\":\"3c\",\"w\":\"4000ff\",\"r\":\"0a\",\"ack\":true}\n");
  // A null pointer with length 0 is an empty transfer, written as an empty hex string, and the
  // address keeps its leading zero.
  trace.i2c(9000, 0x05, nullptr, 0, nullptr, 0, false);
  want.push_back("{\"t\":9,\"ev\":\"i2c\",\"addr\":\"05\",\"w\":\"\",\"r\":\"\",\"ack\":false}\n");
  EXPECT_EQ(lines, want);
}

// What the firmware printed comes back byte for byte, escapes undone.
TEST(TraceReader, TextComesBackAsTheBytesThatWerePrinted) {
  sim::Trace trace;
  std::string text;
  trace.set_listener([&](const std::string& l) { text += l; });
  const uint8_t s[] = {'1', '2', ':', 0, '"', '\\', '\n', 200, 0xFF};
  trace.text(6000, 1, 2, "builtin", 1, s, sizeof s);
  trace.power(7000, false);
  std::vector<sim::TraceEvent> events;
  std::string err;
  ASSERT_TRUE(sim::parse_trace(text, &events, &err)) << err;
  ASSERT_EQ(events.size(), 2u);
  // The expected string is built with its size because the bytes include a NUL, at which a C
  // string would end.
  EXPECT_EQ(events[0].str("s"), std::string(reinterpret_cast<const char*>(s), sizeof s));
  EXPECT_EQ(events[1].ev, "power");
  EXPECT_FALSE(events[1].flag("on"));
}

// A line that does not read is an error naming it, never skipped.
TEST(TraceReader, ALineThatDoesNotReadStopsTheTraceNamingIt) {
  const std::string good = "{\"t\":1,\"ev\":\"led\",\"rgb\":\"#000000\"}\n";
  const char* const bad[] = {
      "{\"t\":2,\"ev\":\"led\"",                // cut off
      "{\"t\":2 \"ev\":\"led\"}",               // no comma
      "{\"t\":2,\"ev\":\"led\"} {\"t\":3}",     // two on a line
      "{\"ev\":\"led\"}",                       // no time
      "",                                       // an empty line
      "{\"t\":2,\"ev\":\"text\",\"s\":\"\\q\"}",  // an unknown escape
  };
  for (const char* line : bad) {
    std::vector<sim::TraceEvent> events;
    std::string err;
    EXPECT_FALSE(sim::parse_trace(good + line + "\n" + good, &events, &err)) << line;
    EXPECT_EQ(err.rfind("line 2: ", 0), 0u) << line << " said: " << err;
  }
}

}  // namespace

namespace {

TEST(TraceSize, SizesReadAsBytesWithBinaryUnits) {
  // Units are powers of 1024, in either case, with an optional b and no space before them.
  // 99999999999T is refused because the product, about 1.1e23, does not fit 64 bits.
  struct Case {
    const char* text;
    bool ok;
    uint64_t bytes;
  } cases[] = {{"1000000", true, 1000000},         {"500M", true, 500ull << 20}, {"4GB", true, 4ull << 30},
               {"2t", true, 2ull << 40},           {"16kb", true, 16384},        {"", false, 0},
               {"GB", false, 0},                   {"4 GB", false, 0},           {"4XB", false, 0},
               {"99999999999T", false, 0},         {"-1G", false, 0}};
  for (const Case& c : cases) {
    uint64_t got = 0;
    EXPECT_EQ(sim::parse_byte_size(c.text, &got), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(got, c.bytes) << c.text;
    }
  }
  // The text shows a decimal for 4.0 GB but none for 312 MB.
  EXPECT_EQ(sim::byte_size_text(4ull << 30), "4.0 GB");
  EXPECT_EQ(sim::byte_size_text(312ull << 20), "312 MB");
}

TEST(TraceSize, TheEstimateGrowsWithTheLengthAndTheKindsTraced) {
  // The mask for three kinds is parsed from names, as a user would give them, and must bring the
  // estimate for the same hour well below that for all kinds.
  uint32_t few = 0;
  std::string bad;
  ASSERT_TRUE(sim::parse_trace_kinds("led,text,clk0", &few, &bad));
  const sim::Nanos hour = 3600 * sim::kNsPerSecond;
  // A full trace is some 80 MB an hour in monitor mode, twice that while editing.
  EXPECT_GT(sim::estimate_trace_bytes(hour, sim::kAllTraceKinds), 80ull << 20);
  EXPECT_LT(sim::estimate_trace_bytes(hour, sim::kAllTraceKinds), 200ull << 20);
  EXPECT_LT(sim::estimate_trace_bytes(hour, few), 8ull << 20);
  EXPECT_GT(sim::estimate_trace_bytes(1000000000 * sim::kNsPerSecond, sim::kAllTraceKinds), sim::kDefaultTraceLimit);
  // A run without an end must also come out above the limit, so the arithmetic may not wrap round
  // to a small number.
  EXPECT_GT(sim::estimate_trace_bytes(sim::kForever, sim::kAllTraceKinds), sim::kDefaultTraceLimit);
}

}  // namespace
