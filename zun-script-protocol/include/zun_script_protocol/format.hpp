#pragma once

// Steps as a YAML script: a document whose "flow" lists the steps in order, each as a one-entry
// mapping from its op word to its members, in block style:
//
//   flow:
//   - tap:
//       id: stepper
//       if_present: false
//       modifiers: []
//   - undo: null
//
// Every mapping lists its keys in byte order; a step's members that are null are left out, and
// a step with none left maps to null. Each step's item starts a line with "- " in the first
// column and each member of its body stands on a line of its own below it, which the action
// recorder relies on when it adds its label comments. The system writes scripts; it reads none.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <zun_script_protocol/step.hpp>

namespace zun_script_protocol::format {

// What a script does when a step fails.
enum class FailurePolicy : std::uint8_t { kStop = 0 };

struct ScriptStep {
  Step step;
  std::map<std::string, nlohmann::json> extra;  // members kept beside the step's own
};

struct ScriptDocument {
  std::vector<ScriptStep> flow;
  std::map<std::string, nlohmann::json> extra;  // further top-level members
  std::optional<FailurePolicy> on_failure;
};

// The script of the steps, with nothing beside them.
std::string steps_to_yaml_script(std::span<const Step> steps);

// The parts of it. A step's object: its extra members, then its own (which win; nav_back alone
// decides "native"). Its flow item: {op: body}, the body being the object without "op" and
// without null members other than those extra carries, or null when nothing is left.
nlohmann::json step_object(const ScriptStep& script_step);
nlohmann::json flow_item(const ScriptStep& script_step);
std::string document_text(const ScriptDocument& document);

}  // namespace zun_script_protocol::format
