/*
 * Turns a command's arguments into calls of takers, closures that check one string and store the
 * result through a pointer. Options are declared first by chained calls; parse() then walks the
 * arguments from left to right and stops at the first complaint, which fail() prints. Values
 * stored before a mistake stay stored, and the pointers given must still be valid when parse()
 * runs.
 */
#include "tools/options/options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "sim/printable.h"

namespace options {

Parser& Parser::flag(std::vector<std::string> names, bool* out) {
  options_.push_back({std::move(names), "", [out](const std::string&, std::string*) {
                        *out = true;
                        return true;
                      }});
  return *this;
}

Parser& Parser::text(std::vector<std::string> names, std::string what, std::string* out) {
  return value(std::move(names), std::move(what), [out](const std::string& v, std::string*) {
    *out = v;
    return true;
  });
}

Parser& Parser::value(std::vector<std::string> names, std::string what, Taker take) {
  options_.push_back({std::move(names), std::move(what), std::move(take)});
  return *this;
}

Parser& Parser::words(Taker take) {
  words_ = std::move(take);
  return *this;
}

// A spelling declared twice finds the earlier option. The pointer leads into options_, so a later
// declaration may invalidate it.
const Parser::Option* Parser::find(const std::string& name) const {
  for (const Option& o : options_) {
    for (const std::string& n : o.names) {
      if (n == name) return &o;
    }
  }
  return nullptr;
}

Parser::Outcome Parser::parse(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") return Outcome::kHelp;
  }
  auto complain = [this](const std::string& what) {
    error_ = command_ + ": " + what;
    return Outcome::kError;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" and an empty argument count as words.
    if (a.size() > 1 && a[0] == '-') {
      const Option* o = find(a);
      if (!o) return complain("unknown option " + a + " (see " + see_ + ")");
      std::string v;
      if (!o->what.empty()) {
        if (i + 1 >= args.size()) return complain(a + " needs " + o->what);
        // The next argument is taken whatever it looks like, so a value may begin with a dash,
        // such as "-5".
        v = args[++i];
      }
      std::string err;
      if (!o->take(v, &err)) return complain(err);
      continue;
    }
    std::string err;
    if (!words_) return complain("unexpected `" + a + "` (see " + see_ + ")");
    if (!words_(a, &err)) return complain(err);
  }
  return Outcome::kGo;
}

int Parser::fail() const {
  fprintf(stderr, "%s\n", sim::printable(error_).c_str());  // what was typed may hold any byte
  return 2;
}

Taker whole_number(long long lo, long long hi, std::string says, long long* out) {
  return [lo, hi, says, out](const std::string& v, std::string* err) {
    bool digits = !v.empty();
    for (size_t i = 0; i < v.size(); ++i) {
      // strtoll would let leading spaces, a plus sign and trailing text pass. Here "-5" passes,
      // while "-", "+5" and "5x" do not.
      if (!(v[i] >= '0' && v[i] <= '9') && !(i == 0 && v[i] == '-' && v.size() > 1)) digits = false;
    }
    // strtoll sets errno on overflow but does not clear it on success.
    errno = 0;
    long long n = digits ? strtoll(v.c_str(), nullptr, 10) : 0;
    if (!digits || errno == ERANGE || n < lo || n > hi) {
      *err = says + ", not `" + v + "`";
      return false;
    }
    *out = n;
    return true;
  };
}

Taker whole_number(long long lo, long long hi, std::string says, int* out) {
  // The inner taker holds a bare pointer to this number; the shared pointer captured beside it
  // keeps the number alive in every copy of the taker. Both limits must fit an int, because the
  // result is narrowed.
  auto n = std::make_shared<long long>(0);
  Taker inner = whole_number(lo, hi, std::move(says), n.get());
  return [inner, n, out](const std::string& v, std::string* err) {
    if (!inner(v, err)) return false;
    *out = static_cast<int>(*n);
    return true;
  };
}

Taker positive_number(double hi, std::string says, double* out) {
  return [hi, says, out](const std::string& v, std::string* err) {
    char* end = nullptr;
    double x = v.empty() ? 0 : strtod(v.c_str(), &end);
    // The empty test comes first because end is still null then. Written as !(x > 0), the test
    // refuses NaN too.
    if (v.empty() || *end != '\0' || !(x > 0) || !(x <= hi) || !std::isfinite(x)) {
      *err = says + ", not `" + v + "`";
      return false;
    }
    *out = x;
    return true;
  };
}

}  // namespace options
