#include <zun_spec/accessibility.hpp>

namespace zun_spec {

void Accessibility::merge_from(Accessibility& record, const Accessibility& update) {
  if (update.label) record.label = update.label;
  if (update.description) record.description = update.description;
  if (update.value_text) record.value_text = update.value_text;
  if (update.identifier) record.identifier = update.identifier;
  if (update.flags != 0) record.flags = update.flags;
  if (update.traits != 0) record.traits = update.traits;
  if (update.expanded != kTriUnset) record.expanded = update.expanded;
  if (update.selected != kTriUnset) record.selected = update.selected;
}

}  // namespace zun_spec
