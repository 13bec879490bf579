// The options of our commands: each option is declared once with what its value
// must be, and every mistake comes back as one message in the command's own
// words (the command prints it and exits 2). Nothing here exits.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace options {

// Takes a value; false, with the complaint in *err, when it is not one.
using Taker = std::function<bool(const std::string& value, std::string* err)>;

class Parser {
 public:
  // `command` starts every message ("skyref-sim run"); `see` is the hint for an
  // unknown option ("skyref-sim run --help").
  Parser(std::string command, std::string see) : command_(std::move(command)), see_(std::move(see)) {}

  // An option without a value. `names` are the spellings, such as {"--png-colour", "--png-color"}.
  Parser& flag(std::vector<std::string> names, bool* out);
  // An option with a value; `what` says what it needs ("a file name").
  Parser& text(std::vector<std::string> names, std::string what, std::string* out);
  Parser& value(std::vector<std::string> names, std::string what, Taker take);
  // The words that are not options, in order.
  Parser& words(Taker take);

  enum class Outcome { kGo, kHelp, kError };
  // --help or -h anywhere asks for the help, before anything else is judged.
  Outcome parse(const std::vector<std::string>& args);
  // "skyref-sim run: --trace needs a file name".
  const std::string& error() const { return error_; }
  // Prints error() on standard error; the exit status for a usage error.
  int fail() const;

 private:
  struct Option {
    std::vector<std::string> names;
    std::string what;  // "" for a flag
    Taker take;
  };
  const Option* find(const std::string& name) const;

  std::string command_, see_, error_;
  std::vector<Option> options_;
  Taker words_;
};

// Takers for the values our commands use.
// A whole number from lo to hi; `says` is how the complaint starts ("--png-scale takes a number from 1 to 32").
Taker whole_number(long long lo, long long hi, std::string says, long long* out);
Taker whole_number(long long lo, long long hi, std::string says, int* out);
// A real number above 0 and up to hi.
Taker positive_number(double hi, std::string says, double* out);

}  // namespace options
