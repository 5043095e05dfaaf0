#pragma once

// Recording for conformance cases and the automation host: run-time element-ID declarations, the
// opened-URL and announcement logs, the recorded panic message and the current case.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zun/guarded_cell.hpp>
#include <zun/unique_function.hpp>

namespace zun_core::conformance {

// An element-ID declaration made at run time; the identity word tells declarations apart.
struct Declaration {
  std::string id;
  std::string library;
  std::string version;
  bool keyed = false;
  std::uint64_t identity = 0;
  friend bool operator==(const Declaration&, const Declaration&) = default;
};

// The conformance case being run.
struct CaseRecord {
  std::string name;
  std::vector<std::string> proves;
  friend bool operator==(const CaseRecord&, const CaseRecord&) = default;
};

// A conformance test of the program's table: its qualified path ("a::b::button_tap") and the
// constructor of its case.
struct TestRecord {
  std::string_view path;
  CaseRecord (*construct)() = nullptr;
};

// The name of a test: the text after the last "::" of its path (the whole path without one),
// trimmed of white space, with every "_" replaced by "-".
std::string test_name(std::string_view path);

// Registers a run-time declaration, after the earlier ones.
void declare_runtime(Declaration declaration);

// Appends to the list every run-time declaration whose identity word is not in it yet, in
// registration order.
void append_runtime_declarations(std::vector<Declaration>& list);

// While the opened-URL log records, appends a copy of the URL and answers true; else false.
bool record_opened_url(const std::string& url);
// The same for announcements.
bool record_announcement(const std::string& text);

// Replace the log with an empty one (recording) or none (not recording).
void reset_opened_urls(bool recording);
void reset_announcements(bool recording);
// Both logs at once.
void set_recording(bool recording);

// Copies of the logs; none while not recording.
std::optional<std::vector<std::string>> opened_urls();
std::optional<std::vector<std::string>> announcements();

// Replaces the current case.
void set_current_case(std::optional<CaseRecord> record);
std::optional<CaseRecord> current_case();

// The panic message recorded while a case runs.
void record_panic(std::string message);
std::optional<std::string> take_recorded_panic();

// Makes the guard at every entry from C record each message it contains as the panic message of
// the thread it ran on (once per process; the launch hooks install it). A failure on a thread that
// may not reach the framework context, or contained while the slot is held or gone, is only
// logged.
void install_panic_recording();

// Conformance recording.
struct ConformanceBlock {
  zun::GuardedCell<std::vector<Declaration>> runtime_declarations;
  zun::GuardedCell<std::optional<std::string>> recorded_panic;
  zun::GuardedCell<std::optional<std::vector<std::string>>> opened_urls;
  zun::GuardedCell<std::optional<std::vector<std::string>>> announcements;
  zun::GuardedCell<std::optional<CaseRecord>> current_case;
  zun::GuardedCell<zun::SharedFn<void()>> hook;
};

}  // namespace zun_core::conformance
