#pragma once

// Broken rules of the framework ("stops the program with a message") are panics: an exception
// carrying the exact text of the rule. RAII guards release borrows and restore counters while
// it unwinds, so whoever contains it (the guard at every entry from C) finds usable state.

#include <stdexcept>
#include <string>

namespace zun {

class Panic : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Throws zun::Panic with the given text.
[[noreturn]] void panic(std::string text);

}  // namespace zun
