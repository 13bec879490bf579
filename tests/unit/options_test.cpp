// The option layer of our commands: every mistake becomes one message in the
// command's words, and nothing is taken half.
#include <gtest/gtest.h>

#include "tools/options/options.h"

namespace {

// The initial values are the ones in force when an option is not given. An empty `file` also means
// that no scenario word has been taken yet.
struct Parsed {
  std::string file, trace;
  int scale = 4;
  double speed = 1;
  bool quiet = false;
};

// Each call builds its own parser, so nothing carries over between cases. The declarations keep
// pointers into `*p`, which must outlive the call, and `*err` is overwritten on success too.
options::Parser::Outcome parse(const std::vector<std::string>& args, Parsed* p, std::string* err) {
  options::Parser opts("skyref-sim run", "skyref-sim run --help");
  opts.text({"--trace"}, "a file name", &p->trace)
      .value({"--png-scale", "--scale"}, "a number from 1 to 32",
             options::whole_number(1, 32, "--png-scale takes a number from 1 to 32", &p->scale))
      .value({"--speed"}, "a factor", options::positive_number(10000, "--speed takes a factor above 0", &p->speed))
      .flag({"--quiet"}, &p->quiet)
      .words([p](const std::string& w, std::string* e) {
        // The second plain word is refused here and the first one kept. The callback supplies only
        // the bare text; the parser puts "skyref-sim run: " in front of it.
        if (!p->file.empty()) {
          *e = "one scenario file at a time";
          return false;
        }
        p->file = w;
        return true;
      });
  auto outcome = opts.parse(args);
  *err = opts.error();
  return outcome;
}

TEST(Options, TakesWhatIsDeclaredInAnyOrder) {
  Parsed p;
  std::string err;
  ASSERT_EQ(parse({"--quiet", "s.txt", "--scale", "7", "--trace", "t.jsonl", "--speed", "0.5"}, &p, &err),
            options::Parser::Outcome::kGo)
      << err;
  EXPECT_EQ(p.file, "s.txt");
  EXPECT_EQ(p.trace, "t.jsonl");
  EXPECT_EQ(p.scale, 7);
  // 0.5 has an exact binary form, so plain equality holds.
  EXPECT_EQ(p.speed, 0.5);
  EXPECT_TRUE(p.quiet);
}

TEST(Options, EveryMistakeIsOneMessageInTheCommandsWords) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"s.txt", "--trace"}, "skyref-sim run: --trace needs a file name"},
      {{"--bogus"}, "skyref-sim run: unknown option --bogus (see skyref-sim run --help)"},
      {{"--png-scale", "0"}, "skyref-sim run: --png-scale takes a number from 1 to 32, not `0`"},
      {{"--png-scale", "4x"}, "skyref-sim run: --png-scale takes a number from 1 to 32, not `4x`"},
      {{"--png-scale", "99999999999999999999"}, "not `99999999999999999999`"},
      {{"--speed", "-1"}, "skyref-sim run: --speed takes a factor above 0, not `-1`"},
      {{"--speed", "nan"}, "not `nan`"},
      {{"--speed", ""}, "not ``"},
      {{"a.txt", "b.txt"}, "skyref-sim run: one scenario file at a time"},
  };
  // Some cases give only the tail of the message, hence the search instead of equality. The twenty
  // nines exceed what 64 bits can hold, and `nan` is text that `strtod` accepts, so neither is
  // caught by a check for digits alone.
  for (const Case& c : cases) {
    Parsed p;
    std::string err;
    EXPECT_EQ(parse(c.args, &p, &err), options::Parser::Outcome::kError) << c.message;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

TEST(Options, HelpAnywhereWinsOverMistakes) {
  Parsed p;
  std::string err;
  // Both mistakes come before `-h`, so the parser cannot stop at the first one: it has to find the
  // request for help behind them.
  EXPECT_EQ(parse({"--bogus", "--png-scale", "0", "-h"}, &p, &err), options::Parser::Outcome::kHelp);
  EXPECT_EQ(parse({"s.txt", "--help"}, &p, &err), options::Parser::Outcome::kHelp);
}

}  // namespace
