// The display from power-up on the whole board: a missing panel, the two push
// modes, and the pictures that skyref-sim writes.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/board_run.h"
#include "support/panel_canvas.h"

namespace {

// Keeps the events in trace order, so the first element is the earliest attempt, and an unanswered
// address counts as traffic too.
std::vector<sim::TraceEvent> panel_traffic(const test::BoardRun& r) {
  std::vector<sim::TraceEvent> out;
  for (const auto& e : r.of("i2c"))
    if (e.str("addr") == "3c") out.push_back(e);
  return out;
}

// A PNG of the panel read back at one sample per panel pixel; false if unreadable.
bool read_panel_png(const std::string& path, int scale, test::Canvas* out) {
  // libpng's simplified reader wants the struct zeroed and the version set before the first call,
  // or it refuses to start.
  png_image img;
  memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  // Set only after the header is read, since that call fills in the file's own format.
  // PNG_IMAGE_SIZE below depends on it: one grey byte per pixel.
  img.format = PNG_FORMAT_GRAY;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
  // A row stride of 0 means tightly packed rows, which is why the sampling below can step by
  // img.width.
  if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) return false;
  // A picture of another size must be turned away before sampling, because the indices below
  // assume exactly 128 x 64 blocks of scale pixels.
  if (img.width != 128u * scale || img.height != 64u * scale) return false;
  // Each panel pixel is read at the middle of its block. At scale 2, x 5 and y 3 give column 11 of
  // row 7, so px[7 * 256 + 11]. A grey above 64 counts as lit.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x) out->set(x, y, px[(y * scale + scale / 2) * img.width + x * scale + scale / 2] > 64);
  return true;
}

TEST(DisplayBoard, MissingPanelGivesTheDisplayFaultWithNoFurtherPanelTraffic) {
  const test::BoardRun r = test::run_board("display absent\nend 3s\n");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  const auto tries = panel_traffic(r);
  // Exactly one attempt in the whole 3 s, so a retry would fail here. It must be an ASSERT because
  // tries[0] is read below.
  ASSERT_EQ(tries.size(), 1u);
  EXPECT_FALSE(tries[0].flag("ack"));
  EXPECT_TRUE(r.of("frame").empty());
  EXPECT_TRUE(r.of("text").empty());

  // From the unanswered address on: red 100 ms, dark 100 ms, for ever.
  std::vector<sim::TraceEvent> blink;
  for (const auto& e : r.of("led"))
    if (e.t > tries[0].t) blink.push_back(e);
  // Nine changes span eight intervals, four full red and dark periods. Without a minimum, the loop
  // would pass on an empty list.
  ASSERT_GE(blink.size(), 9u);
  for (size_t i = 0; i < blink.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(blink[i].str("rgb"), i % 2 == 0 ? "#ff0000" : "#000000");
    if (i > 0) {
      // Trace times are microseconds: 100 ms, give or take 0.1 ms.
      EXPECT_NEAR(static_cast<double>(blink[i].t - blink[i - 1].t), 100000.0, 100.0);
    }
  }
  EXPECT_LT(blink[0].t - tries[0].t, 1000u) << "the fault follows at once";
}

// Runs one scenario in both push modes and compares the frames' contents and order, leaving out
// their times.
TEST(DisplayBoard, PagePushShowsTheSameFrames) {
  const char* scenario = "end 10s\n";
  const test::BoardRun whole = test::run_board(scenario);
  const test::BoardRun pages = test::run_board(scenario, {"--page-push"});
  ASSERT_EQ(whole.exit_code, 0) << whole.stderr_text;
  ASSERT_EQ(pages.exit_code, 0) << pages.stderr_text;
  std::vector<std::string> a, b;
  for (const auto& f : whole.of("frame")) a.push_back(f.str("hex"));
  for (const auto& f : pages.of("frame")) b.push_back(f.str("hex"));
  // Two empty lists would compare equal, so a minimum is required first.
  ASSERT_GE(a.size(), 2u) << "start screen and error screen";
  EXPECT_EQ(a, b);
}

TEST(DisplayBoard, PicturesOfEveryFrameAcrossPowerUpsAndOfTheEnd) {
  const std::string dir = test::temp_dir() + "/frames";
  const std::string png = test::temp_dir() + "/end.png";
  // Left over from an earlier run: the user's, so the folder is refused; with
  // --overwrite they go, so that the series is this run's alone.
  mkdir(dir.c_str(), 0777);
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // simulator starts. This run comes nowhere near number 99999, so the file can only vanish by
  // being deleted, not by being overwritten.
  std::ofstream(dir + "/frame-99999.png") << "old";
  std::ofstream(dir + "/notes.txt") << "mine";
  const test::BoardRun refused = test::run_board("end 14s\n", {"--frames", dir});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.stderr_text.find("already holds 1 frame picture"), std::string::npos) << refused.stderr_text;
  EXPECT_NE(refused.stderr_text.find("--overwrite"), std::string::npos) << refused.stderr_text;
  struct stat kept;
  EXPECT_EQ(stat((dir + "/frame-99999.png").c_str(), &kept), 0) << "nothing deleted unasked";

  const test::BoardRun r = test::run_board("end 14s\n3s power cycle\n",
                                           {"--frames", dir, "--overwrite", "--png", png, "--png-scale", "2"});
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  const auto frames = r.of("frame");
  ASSERT_GE(frames.size(), 2u);
  EXPECT_LT(frames.front().t, 3000000u) << "a frame from the first power-up";
  EXPECT_GT(frames.back().t, 3500000u) << "and from the second";

  // Picture numbers start at 1 and run on across the power cycle: trace frame 0 is
  // frame-00001.png.
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    char name[32];
    snprintf(name, sizeof name, "/frame-%05zu.png", i + 1);
    test::Canvas pic;
    ASSERT_TRUE(read_panel_png(dir + name, 2, &pic));
    EXPECT_EQ(test::differs(pic, test::canvas_from_hex(frames[i].str("hex")), 0, 0, 128, 64), "");
  }
  struct stat st;
  char past_last[32];
  // The loop proved that each frame has its picture; the next number being absent proves that the
  // series stops there.
  snprintf(past_last, sizeof past_last, "/frame-%05zu.png", frames.size() + 1);
  EXPECT_NE(stat((dir + past_last).c_str(), &st), 0) << "one picture per frame";
  EXPECT_NE(stat((dir + "/frame-99999.png").c_str(), &st), 0);
  EXPECT_EQ(stat((dir + "/notes.txt").c_str(), &st), 0) << "other files are left alone";

  test::Canvas end;
  ASSERT_TRUE(read_panel_png(png, 2, &end));
  EXPECT_EQ(test::differs(end, test::canvas_from_hex(frames.back().str("hex")), 0, 0, 128, 64), "");

  // A run that ends with the power off ends with a dark panel.
  const test::BoardRun off = test::run_board("end 4s\n3s power off\n", {"--png", png, "--png-scale", "1"});
  ASSERT_EQ(off.exit_code, 0) << off.stderr_text;
  // The panel must have shown something first, or a dark picture would prove nothing about the
  // power going off.
  ASSERT_FALSE(off.of("frame").empty());
  test::Canvas dark;
  ASSERT_TRUE(read_panel_png(png, 1, &dark));
  EXPECT_EQ(test::differs(dark, test::Canvas{}, 0, 0, 128, 64), "");
}

TEST(DisplayBoard, PictureOptionsSayWhatIsWrong) {
  const std::string scenario = test::temp_dir() + "/short.scenario";
  std::ofstream(scenario) << "end 1s\n";
  const std::string file = test::temp_dir() + "/plain-file";
  std::ofstream(file) << "x";
  // In these cases exit code 1 goes with a path that cannot be used, and 2 with an option whose
  // value is missing or not accepted.
  const struct {
    std::vector<std::string> args;
    int code;
    const char* says;
  } cases[] = {
      {{"--png", "/nonexistent-folder/end.png"}, 1, "cannot write the picture /nonexistent-folder/end.png"},
      {{"--frames", file}, 1, "is not a folder"},
      {{"--frames", "/nonexistent-folder/a/b"}, 1, "cannot make the frames folder"},
      {{"--png-scale", "0"}, 2, "--png-scale takes a number from 1 to 32"},
      {{"--png-colour", "green"}, 2, "--png-colour takes white or blue"},
      {{"--png"}, 2, "--png needs a file name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args = {"run", scenario};
    // The options go last, so a bare --png really has nothing after it to take as its file name.
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string out, err;
    EXPECT_EQ(test::run_sim(args, &out, &err), c.code);
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
  }
  // The a/b case must not have created the missing parent folders on its way to failing.
  struct stat st;
  EXPECT_NE(stat("/nonexistent-folder", &st), 0);
}

}  // namespace
