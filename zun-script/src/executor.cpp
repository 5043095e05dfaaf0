// The step executor: the family table, the evidence classes and the UI-thread entry.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <zun_core/appearance.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_script/executor.hpp>
#include <zun_script/services.hpp>
#include <zun_script_protocol/catalog.hpp>
#include <zun_script_protocol/ids.hpp>

#include "families.hpp"

namespace zun_script {

namespace steps = zun_script_protocol::steps;
using zun_script_protocol::EvidenceClass;
using zun_script_protocol::kStepKindCount;
using zun_script_protocol::Response;
using zun_script_protocol::Step;

namespace {

// --- the family table ---

using Ops = std::span<const std::string_view>;

constexpr std::string_view kInputOps[] = {
    "tap",  "double_tap", "long_press", "press",  "touches", "pointer", "hover",  "drag",
    "drop", "pan",        "pinch",      "rotate", "key",     "input",   "submit", "focus",
};
constexpr std::string_view kControlOps[] = {
    "scroll_to", "set_value", "toggle", "activate",  "select",     "reorder",
    "undo",      "redo",      "expand", "tree_move", "delete_row", "swipe_row",
};
constexpr std::string_view kMenuOps[] = {"context_menu", "menu", "toolbar"};
constexpr std::string_view kAssertionOps[] = {
    "wait_for",      "assert_visible", "assert_missing",         "assert_hidden",
    "assert_text",   "assert_value",   "assert_frame",           "assert_displayed",
    "assert_native", "assert_focused", "assert_no_placeholders", "a11y_audit",
    "id_mounted",
};
constexpr std::string_view kCaptureOps[] = {"screenshot", "sample_pixel"};
constexpr std::string_view kApplicationOps[] = {
    // waiting, memory and the catalogue
    "id_catalog",
    "wait_idle",
    "memory_usage",
    "memory_watch",
    "pause",
    "expect_exit",
    // links, navigation and windows
    "close_window",
    "deep_link",
    "open_url",
    "navigate",
    "nav_back",
    "assert_route",
    "assert_opened_url",
    "assert_announced",
    "size_class",
    "resize",
    // conformance tests
    "tests",
    "run_tests",
};
constexpr std::string_view kDialogWebOps[] = {
    "web_eval", "dialog_mode", "assert_not_presented", "assert_presented", "respond",
};

// The position of an op word in the op table; a word that is not there stops the build.
constexpr std::size_t op_index(std::string_view op) {
  for (std::size_t i = 0; i < kStepKindCount; ++i)
    if (zun_script_protocol::kStepOps[i] == op) return i;
  throw "not an op word";
}

struct FamilyOps {
  StepFamily family;
  Ops ops;
};

constexpr std::array<FamilyOps, kStepFamilyCount> kFamilyOps{{
    {StepFamily::kInput, kInputOps},
    {StepFamily::kControl, kControlOps},
    {StepFamily::kMenu, kMenuOps},
    {StepFamily::kAssertion, kAssertionOps},
    {StepFamily::kCapture, kCaptureOps},
    {StepFamily::kApplication, kApplicationOps},
    {StepFamily::kDialogWeb, kDialogWebOps},
}};

// Each kind's family, by kind index; every kind in exactly one family, or the build stops.
constexpr std::array<StepFamily, kStepKindCount> kStepFamilies = [] {
  std::array<std::optional<StepFamily>, kStepKindCount> assigned{};
  for (const FamilyOps& family : kFamilyOps) {
    for (std::string_view op : family.ops) {
      std::optional<StepFamily>& slot = assigned[op_index(op)];
      if (slot) throw "an op word in two families";
      slot = family.family;
    }
  }
  std::array<StepFamily, kStepKindCount> table{};
  for (std::size_t i = 0; i < kStepKindCount; ++i) {
    if (!assigned[i]) throw "an op word in no family";
    table[i] = *assigned[i];
  }
  return table;
}();

// --- evidence classes ---

constexpr std::string_view kInteractionOps[] = {
    "scroll_to",    "tap",     "key",     "drag",      "hover",      "pan",
    "pinch",        "rotate",  "submit",  "input",     "set_value",  "toggle",
    "select",       "reorder", "expand",  "tree_move", "delete_row", "swipe_row",
    "context_menu", "menu",    "toolbar", "focus",
};
constexpr std::string_view kAssertionClassOps[] = {
    "assert_visible",   "assert_text",   "assert_value",   "assert_frame",
    "assert_displayed", "assert_native", "assert_focused",
};
constexpr std::string_view kObservedOps[] = {"wait_for"};
constexpr std::string_view kNegativeOps[] = {"assert_missing", "assert_hidden"};

// Each kind's class by kind index; web_eval is decided per step.
constexpr std::array<std::optional<EvidenceClass>, kStepKindCount> kEvidenceClasses = [] {
  std::array<std::optional<EvidenceClass>, kStepKindCount> table{};
  const std::pair<EvidenceClass, Ops> classes[] = {
      {EvidenceClass::kInteraction, kInteractionOps},
      {EvidenceClass::kAssertion, kAssertionClassOps},
      {EvidenceClass::kObserved, kObservedOps},
      {EvidenceClass::kNegative, kNegativeOps},
  };
  for (const auto& [evidence_class, ops] : classes) {
    for (std::string_view op : ops) {
      if (table[op_index(op)]) throw "an op word in two classes";
      table[op_index(op)] = evidence_class;
    }
  }
  return table;
}();

// --- the handlers ---

using OwnHandler = Response (*)(Step, std::uint32_t&);

// The host's own handler of each family, in family order.
constexpr std::array<OwnHandler, kStepFamilyCount> kOwnHandlers{
    families::run_input_step,        // input
    families::run_control_step,      // controls, lists and scrolling
    families::run_menu_step,         // menus and the toolbar
    families::run_assertion_step,    // assertions
    families::run_capture_step,      // screenshots and pixels
    families::run_application_step,  // application
    families::run_dialog_web_step,   // dialogs and web evaluation
};

// The handlers a thread put in place of the host's own.
struct FamilyBlock {
  std::array<FamilyHandler, kStepFamilyCount> handlers;
};

FamilyBlock& family_block() {
  return zun_core::tree::thread_block<FamilyBlock>();
}

// --- the frame ---

// Whether a step with an if_present field names an element that is absent; such a step
// succeeds without acting and proves nothing.
bool skipped_as_absent(const Step& step) {
  return std::visit(
      [](const auto& kind) {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, steps::Tap> || std::is_same_v<Kind, steps::Select> ||
                      std::is_same_v<Kind, steps::ContextMenu>) {
          return kind.if_present && !services::find_by_text(kind.id);
        } else {
          return false;
        }
      },
      step);
}

// The single evidence entry for the ID, or none when the catalogue copy or the ID check fails.
std::vector<zun_script_protocol::IdEvidence> evidence_for(const std::string& id,
                                                          EvidenceClass evidence_class) {
  zun_script_protocol::CatalogueAccess catalogue = zun_script_protocol::catalogue_copy();
  if (!catalogue) return {};
  auto declaration =
      zun_script_protocol::ids::validate_element_id(catalogue.value().get().declarations, id);
  if (!declaration) return {};
  return {zun_script_protocol::IdEvidence{declaration.value().get().family, evidence_class}};
}

}  // namespace

StepFamily step_family(const Step& step) {
  return kStepFamilies[step.index()];
}

std::optional<EvidenceClass> step_evidence_class(const Step& step) {
  if (const auto* eval = std::get_if<steps::WebEval>(&step))
    return eval->contains || eval->text ? EvidenceClass::kAssertion : EvidenceClass::kObserved;
  return kEvidenceClasses[step.index()];
}

void set_family_handler(StepFamily family, FamilyHandler handler) {
  // Kept on purpose until the table holds the new handler: the old one's captures are destroyed
  // after that, so a destructor that runs a step or sets a handler finds the table whole.
  FamilyHandler previous =
      std::exchange(family_block().handlers[static_cast<std::size_t>(family)], std::move(handler));
}

Response run_step(Step step, std::uint32_t& capture_revision) {
  const auto family = static_cast<std::size_t>(step_family(step));
  // A copy: the handler may replace itself while it runs.
  if (FamilyHandler handler = family_block().handlers[family])
    return (*handler)(std::move(step), capture_revision);
  return kOwnHandlers[family](std::move(step), capture_revision);
}

Response execute_step(Step step, std::uint32_t capture_revision) {
  const std::optional<EvidenceClass> evidence_class = step_evidence_class(step);
  std::vector<std::string> ids = zun_script_protocol::ids::step_element_ids(step);
  std::optional<std::string> first_id;
  if (!ids.empty()) first_id = std::move(ids.front());
  const bool present = !skipped_as_absent(step);

  Response reply = run_step(std::move(step), capture_revision);

  if (present && reply.ok && first_id && evidence_class) {
    std::vector<zun_script_protocol::IdEvidence> evidence =
        evidence_for(*first_id, *evidence_class);
    if (!evidence.empty()) reply.id_evidence = std::move(evidence);
  }
  reply.fast_animations = zun_core::reduced_motion();
  return reply;
}

}  // namespace zun_script
