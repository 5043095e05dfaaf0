#pragma once

// The languages the user prefers, read from the POSIX locale environment. The shell hands the
// list to localisation (zun_localization::set_system_languages) at start-up.

#include <string>
#include <vector>

namespace zun_spec {

// Language tags, most preferred first: the ":"-separated entries of LANGUAGE, then the values of
// LC_ALL, LC_MESSAGES and LANG (each counted when set and valid UTF-8). Each is cut at its first
// "." (dropping the encoding and anything after it), "_" becomes "-", and empty values, "C",
// "POSIX" and repeats are left out. Possibly empty.
std::vector<std::string> system_languages();

}  // namespace zun_spec
