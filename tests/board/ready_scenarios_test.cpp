// Every ready scenario in scenarios/, and every example in docs/scenarios.md,
// does what its `# expect:` lines say: judged by `skyref-sim check`, as a user
// would judge their own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <fstream>
#include <regex>
#include <sstream>

#include "support/board_run.h"
#include "support/ready_scenarios.h"

namespace {

// The parameter is a bare file name, which the test joins to the scenarios directory; the suite
// gets one test per file listed.
class ReadyScenario : public testing::TestWithParam<std::string> {};

TEST_P(ReadyScenario, RunsToItsEndWithTheOutcomeItsHeaderStates) {
  const std::string path = std::string(SKYREF_SOURCE_DIR) + "/scenarios/" + GetParam();
  std::string out, err;
  EXPECT_EQ(test::run_sim({"check", path}, &out, &err), 0) << out << err;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ReadyScenario, testing::ValuesIn(test::ready_scenario_files()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           // Test names may hold only letters, digits and underscores, so the last
                           // four characters (the extension) go and hyphens become underscores:
                           // "a-b.txt" gives "a_b". A name shorter than four characters would make
                           // the length wrap around.
                           std::string n = info.param.substr(0, info.param.size() - 4);
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

// The ```scenario blocks of the page, in order.
std::vector<std::string> doc_examples() {
  const std::string page = test::read_file(std::string(SKYREF_SOURCE_DIR) + "/docs/scenarios.md");
  std::vector<std::string> out;
  // The body may hold no backtick, so a block containing one is not matched and yields no example.
  // Group 1 is the text between the fences.
  const std::regex block("```scenario\n([^`]*)```");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), block); it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[1]);
  }
  return out;
}

TEST(DocumentedScenarios, EveryExampleDoesWhatItsCommentsSay) {
  // Beside the examples, the recorded logs they name.
  const std::string dir = test::temp_dir() + "/docs-examples";
  mkdir(dir.c_str(), 0755);
  symlink((std::string(SKYREF_TEST_DATA) + "/real-gps").c_str(), (dir + "/real-gps").c_str());
  std::vector<std::string> files;
  const std::vector<std::string> examples = doc_examples();
  // With no examples the loop would check nothing, so an empty list ends the test here.
  ASSERT_FALSE(examples.empty());
  for (size_t i = 0; i < examples.size(); ++i) {
    EXPECT_NE(examples[i].find("# expect:"), std::string::npos) << "example " << i + 1 << " states no outcome";
    files.push_back(dir + "/example-" + std::to_string(i + 1) + ".txt");
    // The temporary stream closes at the end of this statement, so each file is complete on disk
    // before the simulator reads it.
    std::ofstream(files.back()) << examples[i];
  }
  std::vector<std::string> args = {"check"};
  args.insert(args.end(), files.begin(), files.end());
  std::string out, err;
  EXPECT_EQ(test::run_sim(args, &out, &err), 0) << out << err;
}

TEST(CheckCommand, AFailedExpectationIsNamedAndABadOneStopsTheCheck) {
  const std::string dir = test::temp_dir();
  std::ofstream(dir + "/fails.txt") << "end 6s\n0s gps sats 8\n# expect: led green\n# expect: text \"Finding\"\n";
  std::ofstream(dir + "/bad.txt") << "end 6s\n# expect: led purple\n";
  std::string out, err;
  EXPECT_EQ(test::run_sim({"check", dir + "/fails.txt"}, &out, &err), 1) << out << err;
  EXPECT_NE(out.find(dir + "/fails.txt:4: expected text \"Finding\": it was never printed"), std::string::npos) << out;
  EXPECT_EQ(out.find("fails.txt:3"), std::string::npos) << "the LED was green: " << out;

  // One file fails and the other cannot be understood: status 2 wins over the 1 that the first
  // file gives alone.
  EXPECT_EQ(test::run_sim({"check", dir + "/fails.txt", dir + "/bad.txt"}, &out, &err), 2) << out << err;
  EXPECT_NE(err.find(dir + "/bad.txt:2: `# expect: led purple`: expected `led COLOUR`"), std::string::npos) << err;
  EXPECT_EQ(test::run_sim({"check", dir}, &out, &err), 2);
  EXPECT_NE(err.find("is a directory"), std::string::npos) << err;
}

}  // namespace
