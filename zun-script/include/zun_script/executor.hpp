#pragma once

// The step executor, on the UI thread. execute_step is the entry that the dispatcher's posted
// work and the conformance run hand one step at a time: it notes which element the step names
// and what a success would prove about it, runs the step, and completes the reply with
// element-ID evidence and the fast-animation flag. It keeps no state between steps.
//
// run_step hands each step to the handler of its kind's family (the family table below). A
// family whose handler this host does not have yet answers "step {op} is not supported by this
// host", not retryably. A thread may put a handler of its own in place of a family's
// (set_family_handler), for its own steps only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include <zun/unique_function.hpp>
#include <zun_script_protocol/messages.hpp>
#include <zun_script_protocol/step.hpp>

namespace zun_script {

// The families of step kinds, each handled as one.
enum class StepFamily : std::uint8_t {
  kInput = 0,        // pointer, touch, key and text input
  kControl = 1,      // controls, lists, trees and scrolling
  kMenu = 2,         // menus, the toolbar and context menus
  kAssertion = 3,    // element assertions
  kCapture = 4,      // screenshots and pixel sampling
  kApplication = 5,  // the application, navigation, windows, memory and tests
  kDialogWeb = 6,    // dialogs and web evaluation
};
inline constexpr std::size_t kStepFamilyCount = 7;

// The family of a step's kind.
StepFamily step_family(const zun_script_protocol::Step& step);

// What a successful step proves about the first element ID it names: none for the kinds that
// prove nothing about an element (press, drop, undo, ...). A web_eval asserts when it names a
// `contains` or a `text`, else it only observes.
std::optional<zun_script_protocol::EvidenceClass> step_evidence_class(
    const zun_script_protocol::Step& step);

// A family's handler: takes the step (owning it) and the capture revision, answers the reply.
// Handlers never set id_evidence, fast_animations or main_thread_stalled.
using FamilyHandler = zun::SharedFn<zun_script_protocol::Response(zun_script_protocol::Step step,
                                                                  std::uint32_t& capture_revision)>;

// Replaces the handler of a family for the calling thread; null puts the host's own back.
void set_family_handler(StepFamily family, FamilyHandler handler);

// Runs the step on the UI thread (a tree is installed there: the dispatcher made sure) and
// completes its reply:
//  - id_evidence, when the reply is a success, the step's kind has an evidence class, it names an
//    element ID that passes the check against the catalogue copy, and the element counted as
//    present (a tap, select or context_menu with if_present whose element is absent proves
//    nothing): one entry with the declared family of the first ID it names and the class;
//  - fast_animations, on every path: whether fast animations are in force.
zun_script_protocol::Response execute_step(zun_script_protocol::Step step,
                                           std::uint32_t capture_revision);

// The step's reply from its family's handler. Of the application family, pause and expect_exit
// succeed at once (the client does the waiting) and memory_watch fails, since only a connection
// can serve it ("memory_watch requires a transport connection"); tests and run_tests are not
// this host's yet.
zun_script_protocol::Response run_step(zun_script_protocol::Step step,
                                       std::uint32_t& capture_revision);

}  // namespace zun_script
