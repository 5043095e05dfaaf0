/*
 * Folds an update into an existing accessibility record; fields the update leaves unset keep the
 * record's value.
 */
#include <zun_spec/accessibility.hpp>

namespace zun_spec {

void Accessibility::merge_from(Accessibility& record, const Accessibility& update) {
  if (update.label) record.label = update.label;
  if (update.description) record.description = update.description;
  if (update.value_text) record.value_text = update.value_text;
  if (update.identifier) record.identifier = update.identifier;
  if (update.role != AccessibilityRole::None) {
    record.role = update.role;
    // The level travels with the role, so an update without a role cannot change it.
    record.heading_level = update.heading_level;
  }
  // Once true, these two flags stay true.
  record.hidden = record.hidden || update.hidden;
  record.modal = record.modal || update.modal;
  if (update.expanded != kTriUnset) record.expanded = update.expanded;
  if (update.selected != kTriUnset) record.selected = update.selected;
}

}  // namespace zun_spec
