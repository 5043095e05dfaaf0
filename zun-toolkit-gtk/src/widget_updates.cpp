// Widget updates: the change records of the built-in kinds applied to their widgets, pieces
// through their renderers, and the per-property operations of the element tree.

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include <zun/text.hpp>
#include <zun_core/native_event.hpp>
#include <zun_spec/host.hpp>
#include <zun_spec/kinds.hpp>
#include <zun_spec/updates.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/animation.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/closures.hpp>
#include <zun_toolkit_gtk/icons.hpp>
#include <zun_toolkit_gtk/input.hpp>
#include <zun_toolkit_gtk/input_hookups.hpp>
#include <zun_toolkit_gtk/lists.hpp>
#include <zun_toolkit_gtk/nav.hpp>
#include <zun_toolkit_gtk/node_style.hpp>
#include <zun_toolkit_gtk/picker.hpp>
#include <zun_toolkit_gtk/pieces.hpp>
#include <zun_toolkit_gtk/placement.hpp>
#include <zun_toolkit_gtk/textarea.hpp>
#include <zun_toolkit_gtk/widget_classes.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>
#include <zun_toolkit_gtk/widget_updates.hpp>
#include <zun_toolkit_gtk/widgets.hpp>

#include "widgets_internal.hpp"

namespace zun_toolkit_gtk {

using zun_spec::BuiltinKind;
using zun_spec::widget_table_get;
using zun_spec::widget_table_insert;

namespace {

// A whole pixel count for GTK: rounded half away from zero, clamped to the int range, NaN as 0.
int pixels(double value) {
  return zun::sat_cast<int>(std::round(value));
}

// The record of that type, when the update is one.
template <class Update>
const Update* record_of(const std::any& update) {
  // The pointer form of any_cast gives null instead of throwing when the stored type differs, so a
  // record of another kind simply yields no update.
  return std::any_cast<Update>(&update);
}

// --- labels ---

void update_label(GtkLabel* label, const zun_spec::LabelUpdate& update) {
  GtkWidget* widget = GTK_WIDGET(label);
  using U = zun_spec::LabelUpdate;
  // The secondary text goes only to assistive technology as the description. It never enters the
  // label record, so it returns before the record is read.
  if (const auto* secondary = std::get_if<U::SecondaryText>(&update.change)) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(label), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                   secondary->text.c_str(), -1);
    return;
  }
  // Each change carries one part of the label, so the stored record is the base and the other
  // parts keep their earlier values. A label without a record starts from an empty one.
  LabelTextRecord record =
      widget_table_get(label_group().records, widget).value_or(LabelTextRecord{});
  record.label = WeakRef<GtkLabel>(label);
  if (const auto* text = std::get_if<U::Text>(&update.change)) {
    // Kept in the record too, so that a later change of another part shows this text.
    record.text = text->text;
    // The record can be moved away here because the lines below read only the update's own text.
    widget_table_insert(label_group().records, widget, std::move(record));
    if (text->text != gtk_label_get_text(label)) gtk_label_set_text(label, text->text.c_str());
    return;
  }
  if (const auto* r = std::get_if<U::Record>(&update.change)) {
    record.record = r->record;
  } else if (const auto* style = std::get_if<U::Style>(&update.change)) {
    record.style = *style;
  } else if (const auto* runs = std::get_if<U::Runs>(&update.change)) {
    // A change without runs empties both the text and the run list. The two are set together so
    // that the runs describe the text stored beside them.
    record.text = runs->runs ? runs->runs->text : std::string();
    record.runs = runs->runs ? runs->runs->runs : std::vector<zun_spec::text::TextRun>{};
  }
  // Copied rather than moved, since the same record is shown on the next line.
  widget_table_insert(label_group().records, widget, record);
  widgets::show_label_record(label, record);
}

// --- buttons ---

void update_button(GtkButton* button, const zun_spec::ButtonUpdate& update) {
  GtkWidget* widget = GTK_WIDGET(button);
  using U = zun_spec::ButtonUpdate;
  if (const auto* title = std::get_if<U::Title>(&update.change)) {
    gtk_button_set_label(button, title->text.c_str());
  } else if (const auto* content = std::get_if<U::Content>(&update.change)) {
    set_button_content(button, content->title, content->icon, content->icon_only);
  } else if (const auto* enabled = std::get_if<U::Enabled>(&update.change)) {
    gtk_widget_set_sensitive(widget, enabled->enabled);
  } else if (const auto* checked = std::get_if<U::Checked>(&update.change)) {
    // Read before the flags change: the branch for an unchecked button needs the old state to tell
    // a real release from a button that was already up.
    const bool was = (gtk_widget_get_state_flags(widget) & GTK_STATE_FLAG_CHECKED) != 0;
    if (checked->checked) {
      // The last argument FALSE adds the flag to those already set; TRUE would clear the others,
      // such as hover or focus.
      gtk_widget_set_state_flags(widget, GTK_STATE_FLAG_CHECKED, FALSE);
      gtk_accessible_update_state(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_STATE_PRESSED,
                                  GTK_ACCESSIBLE_TRISTATE_TRUE, -1);
    } else {
      gtk_widget_unset_state_flags(widget, GTK_STATE_FLAG_CHECKED);
      // A button that was never pressed tells nothing.
      if (was)
        gtk_accessible_update_state(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_STATE_PRESSED,
                                    GTK_ACCESSIBLE_TRISTATE_FALSE, -1);
    }
  } else if (const auto* style = std::get_if<U::Style>(&update.change)) {
    apply_button_style(button, style->style);
  }
}

// --- toggles, sliders, progress, text fields ---

void update_toggle(GtkWidget* widget, const zun_spec::ToggleUpdate& update) {
  if (const auto* enabled = std::get_if<zun_spec::ToggleUpdate::Enabled>(&update.change)) {
    gtk_widget_set_sensitive(widget, enabled->enabled);
    return;
  }
  // With Enabled handled above, the change must be Checked; std::get would throw for anything
  // else.
  const bool on = std::get<zun_spec::ToggleUpdate::Checked>(update.change).checked;
  // Toggles are admitted as any GtkWidget, so the concrete class is settled here, and a widget
  // that is neither a switch nor a check button is left alone. The state is set only when it
  // differs, which avoids needless change signals.
  if (GTK_IS_SWITCH(widget)) {
    if ((gtk_switch_get_active(GTK_SWITCH(widget)) != FALSE) != on)
      gtk_switch_set_active(GTK_SWITCH(widget), on);
  } else if (GTK_IS_CHECK_BUTTON(widget)) {
    if ((gtk_check_button_get_active(GTK_CHECK_BUTTON(widget)) != FALSE) != on)
      gtk_check_button_set_active(GTK_CHECK_BUTTON(widget), on);
  }
}

// Applies a change of the enabled state or of the value. A value set from here is marked as
// programmatic, so that it can be told from a drag by the user.
void update_slider(GtkScale* scale, const zun_spec::SliderUpdate& update) {
  if (const auto* enabled = std::get_if<zun_spec::SliderUpdate::Enabled>(&update.change)) {
    gtk_widget_set_sensitive(GTK_WIDGET(scale), enabled->enabled);
    return;
  }
  // The test below is written negated so that NaN also returns: a comparison with NaN is false,
  // and its negation true. From 0.5, a new value of 0.5005 is skipped (difference 0.0005), while
  // 0.6 is set.
  const double value = std::get<zun_spec::SliderUpdate::Value>(update.change).value;
  // Differences this small are the slider's own rounding: setting them would only echo.
  if (!(std::abs(gtk_range_get_value(GTK_RANGE(scale)) - value) > 0.001)) return;
  *programmatic_change().slider = true;
  // GTK emits value-changed inside this call, so the flag has to be up before it and down right
  // after; otherwise a handler could not tell this change from the user's.
  gtk_range_set_value(GTK_RANGE(scale), value);
  *programmatic_change().slider = false;
}

// The two changes suit different widgets: Indeterminate reaches only a spinner, Fraction only a
// progress bar. Each is ignored on the other.
void update_progress(GtkWidget* widget, const zun_spec::ProgressUpdate& update) {
  if (const auto* spinning = std::get_if<zun_spec::ProgressUpdate::Indeterminate>(&update.change)) {
    update_spinner(widget, spinning->spinning);
  } else if (const auto* f = std::get_if<zun_spec::ProgressUpdate::Fraction>(&update.change)) {
    if (!GTK_IS_PROGRESS_BAR(widget)) return;
    GtkProgressBar* bar = GTK_PROGRESS_BAR(widget);
    // Steps of 0.0001 or less are dropped to save redraws: from 0.5, a fraction of 0.50005 changes
    // nothing. A NaN fraction fails the comparison too and leaves the bar as it is.
    if (std::abs(gtk_progress_bar_get_fraction(bar) - f->fraction) > 0.0001)
      gtk_progress_bar_set_fraction(bar, f->fraction);
  }
}

// Applies one change to a single-line entry: its text, placeholder, enabled state or selection.
void update_text_field(GtkEntry* entry, const zun_spec::TextFieldUpdate& update) {
  GtkEditable* editable = GTK_EDITABLE(entry);
  using U = zun_spec::TextFieldUpdate;
  if (const auto* text = std::get_if<U::Text>(&update.change)) {
    // Equal text returns early because setting it again would replace the contents and lose the
    // cursor position and selection while the user types. The record can also ask for the text to
    // be skipped outright.
    if (text->skip || text->text == gtk_editable_get_text(editable)) return;
    *programmatic_change().text_field = true;
    // The entry's changed signal fires inside this call, so the flag brackets it as it does for
    // the slider.
    gtk_editable_set_text(editable, text->text.c_str());
    *programmatic_change().text_field = false;
  } else if (const auto* placeholder = std::get_if<U::Placeholder>(&update.change)) {
    gtk_entry_set_placeholder_text(entry, placeholder->text.c_str());
  } else if (const auto* enabled = std::get_if<U::Enabled>(&update.change)) {
    gtk_widget_set_sensitive(GTK_WIDGET(entry), enabled->enabled);
  } else if (const auto* selection = std::get_if<U::Selection>(&update.change)) {
    // The range is fitted to the text the entry holds at this moment, so a text change that
    // belongs with a selection has to be applied first.
    const auto [start, end] = zun_spec::clamp_selection(selection->start, selection->end,
                                                        gtk_editable_get_text(editable));
    gtk_editable_select_region(editable, static_cast<int>(start), static_cast<int>(end));
  }
}

// --- images ---

void update_image(GtkPicture* picture, const zun_spec::ImageUpdate& update) {
  GtkWidget* widget = GTK_WIDGET(picture);
  // Set when there is content to show at the end; both branches fill it from the image content
  // kept for the widget.
  std::optional<ImageContent> content;
  if (const auto* source = std::get_if<zun_spec::ImageUpdate::Source>(&update.change)) {
    content = image_content_set_source(widget, source->source);
    // Without content for this widget the source is put on the picture directly, and there is
    // nothing further to show.
    if (!content) {
      set_picture_image_plain(picture, source->source);
      return;
    }
  } else {
    const zun_spec::ImageProps& props = std::get<zun_spec::ImageUpdate::Props>(update.change).props;
    // The source is set before the look, and its result serves only as a test here: the content
    // shown is the one returned by image_content_set_look, after both changes.
    if (!image_content_set_source(widget, props.source)) return;
    content = image_content_set_look(widget, props.tint, props.tint_mode);
    static constexpr GtkContentFit kFit[] = {GTK_CONTENT_FIT_CONTAIN, GTK_CONTENT_FIT_COVER,
                                             GTK_CONTENT_FIT_FILL};
    // The enum value is used as an index into kFit, so the table's order has to match the enum's.
    // A value past the end, such as 3, falls back to index 0, contain.
    const auto fit = static_cast<std::size_t>(props.fit);
    gtk_picture_set_content_fit(picture, kFit[fit < 3 ? fit : 0]);
  }
  if (content) show_image_content(picture, *content);
}

// --- splits, inspectors, containers ---

void update_split(GtkWidget* widget, const zun_spec::SplitUpdate& update) {
  // The table holds shared pointers, and this copy keeps the record alive for the whole function.
  // A widget without a record is not updated.
  std::optional<std::shared_ptr<SplitRecord>> found =
      widget_table_get(backend_widget_state().split_records, widget);
  if (!found) return;
  SplitRecord& split = **found;
  GtkWidget* paned = GTK_WIDGET(split.paned.get());
  if (const auto* o = std::get_if<zun_spec::SplitUpdate::Orientation>(&update.change)) {
    const bool vertical = o->orientation == zun_spec::Orientation::Vertical;
    gtk_orientable_set_orientation(
        GTK_ORIENTABLE(paned), vertical ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL);
    // A negative or NaN minimum becomes 0, since -1 would mean "no request" to GTK.
    const int least = std::max(pixels(split.min_size), 0);
    // The minimum applies along the axis the split divides, and -1 drops the request left from the
    // other orientation. With a minimum of 120, a vertical split asks for (-1, 120) and a
    // horizontal one for (120, -1).
    for (const GRef<GtkWidget>& place : split.places) {
      if (vertical)
        gtk_widget_set_size_request(place.get(), -1, least);
      else
        gtk_widget_set_size_request(place.get(), least, -1);
    }
  } else {
    const double fraction = std::get<zun_spec::SplitUpdate::Fraction>(update.change).fraction;
    if (std::isnan(fraction)) return;  // no place to put the divider at: it stays
    // Stored even when the divider can't be moved yet. The NaN check above is needed because
    // std::clamp would pass NaN through; 1.4 becomes 1.0.
    split.fraction = std::clamp(fraction, 0.0, 1.0);
  }
  // Until a first position has been applied, only the record and the widget's orientation change.
  if (!split.position_applied) return;
  // Read back from the paned, as a Fraction change carries no orientation. An Orientation change
  // has already set the new one, so the kept fraction is now applied along the new axis.
  const bool vertical =
      gtk_orientable_get_orientation(GTK_ORIENTABLE(paned)) == GTK_ORIENTATION_VERTICAL;
  apply_split_fraction(split,
                       vertical ? gtk_widget_get_height(paned) : gtk_widget_get_width(paned));
}

// Shows or hides the second place of the inspector and, when showing it, puts the divider back to
// match the recorded width.
void update_inspector(GtkWidget* widget, const zun_spec::InspectorUpdate& update) {
  std::optional<std::shared_ptr<InspectorRecord>> found =
      widget_table_get(backend_widget_state().inspector_records, widget);
  if (!found) return;
  InspectorRecord& inspector = **found;
  inspector.shown = update.shown;
  gtk_widget_set_visible(inspector.places[1].get(), update.shown);
  if (update.shown) {
    const int width = std::max(pixels(inspector.width), 0);
    // A paned position counts from the start edge, so for an inspector at the start the width is
    // itself the position.
    std::optional<int> position = width;
    if (inspector.from_end) {
      const int total = gtk_widget_get_width(widget);
      // At the end the position is what remains: with a total of 800 and a width of 240 it is 800
      // - 1 - 240 = 559. It never goes below 0 in a narrow window. A total of 0 means the widget
      // has no size yet, and then no position is set.
      position = total > 0 ? std::optional<int>(std::max(total - 1 - width, 0)) : std::nullopt;
    }
    if (position) {
      // Setting the position notifies its listeners at once; the flag lets them tell this move
      // from one made by dragging the divider.
      inspector.programmatic = true;
      gtk_paned_set_position(inspector.paned.get(), *position);
      inspector.programmatic = false;
    }
  }
  // Queued for hiding as well as showing, and also when no position could be set above.
  queue_inspector_sizes(widget);
}

// Applies either a whole surface style or just a new background, then updates the overflow mark
// from the style in force.
void update_container(GtkWidget* widget, const zun_spec::ContainerUpdate& update,
                      const std::optional<zun_core::tree::Transition>& transition) {
  zun_spec::SurfaceStyle style;
  if (const auto* surface = std::get_if<zun_spec::ContainerUpdate::Surface>(&update.change)) {
    style = surface->style;
    // A fade still running belongs to the earlier background, so it ends before the new style is
    // applied.
    animation_end_background(widget);
    apply_node_style(widget, style);
  } else {
    // A new background fades in from the one shown under a transition (animation.hpp).
    animate_background(widget, std::get<zun_spec::ContainerUpdate::Background>(update.change).fill,
                       transition);
    // A Background change says nothing of shadow or clip, so these come from the style recorded
    // for the widget. With no entry the default style stands in.
    if (std::optional<SurfaceEntry> entry =
            widget_table_get(backend_widget_state().surface_styles, widget))
      style = entry->style;
  }
  // Shadow is tested before clip, so a style with both is marked as visible overflow.
  const zun_spec::WidgetTable<bool>& marks = backend_widget_state().overflow_visible;
  if (style.shadow)
    widget_table_insert(marks, widget, true);
  else if (!style.clip)
    widget_table_insert(marks, widget, false);
}

// --- covers ---

void update_cover(GtkBackend& backend, GtkWidget* cover, const zun_spec::CoverUpdate& update) {
  const std::optional<NodeId> recorded =
      widget_table_get(backend_widget_state().fixed_layout_nodes, cover);
  // The event target for both branches; a cover with no recorded node reports to kNoTarget.
  const std::uint64_t node = recorded ? recorded->to_u64() : zun_core::kNoTarget;
  // Takes the cover out of its layer if it is in one. A cover without a parent, or under another
  // kind of parent, is not touched, so this may be called at any stage.
  const auto leave_layer = [cover] {
    GtkWidget* parent = gtk_widget_get_parent(cover);
    if (parent != nullptr && GTK_IS_FIXED(parent)) gtk_fixed_remove(GTK_FIXED(parent), cover);
  };
  if (std::holds_alternative<zun_spec::CoverUpdate::Dismiss>(update.change)) {
    // Removal from the layer drops the parent's reference, which may be the last. This one keeps
    // the cover alive for the calls that follow.
    GRef<GtkWidget> hold = GRef<GtkWidget>::retain(cover);
    gtk_widget_set_visible(cover, FALSE);
    leave_layer();
    remove_shown_cover(cover);
    // Sent last, so that whoever handles it finds the cover already hidden, out of its layer and
    // off the list of shown covers.
    dispatch_native_event(node, zun_core::CoverDismissed{});
    return;
  }
  const auto* present = std::get_if<zun_spec::CoverUpdate::Present>(&update.change);
  if (present == nullptr) return;
  // The CSS class "background" gives the theme's window background. It is taken off when the cover
  // brings its own style and put on when it doesn't, because the same cover can be presented again
  // with a different choice.
  if (present->background) {
    gtk_widget_remove_css_class(cover, "background");
    apply_node_style(cover, *present->background);
  } else {
    gtk_widget_add_css_class(cover, "background");
  }
  GRef<GtkWidget> hold = GRef<GtkWidget>::retain(cover);
  // Presenting a cover that is already in the layer removes it and puts it back, since GTK refuses
  // a child that still has a parent. It also ends up last among the children and so is drawn on
  // top. The reference above carries it across the gap.
  leave_layer();
  GtkWidget* layer = backend.content_root.get();
  if (layer == nullptr || !GTK_IS_FIXED(layer)) return;
  gtk_fixed_put(GTK_FIXED(layer), cover, 0.0, 0.0);
  // The size comes from the layer's parent when it has one, and from the layer itself otherwise.
  GtkWidget* area = gtk_widget_get_parent(layer) != nullptr ? gtk_widget_get_parent(layer) : layer;
  const int width = gtk_widget_get_width(area);
  const int height = gtk_widget_get_height(area);
  int h = height;
  int y = 0;
  if (zun_spec::widget_table_contains(cover_group().half_height, cover)) {
    // Only the height is rounded and y is the rest, so the cover always reaches the bottom edge: a
    // height of 601 gives h = 301 and y = 300.
    h = pixels(0.5 * height);
    y = height - h;
  }
  gtk_fixed_move(GTK_FIXED(layer), cover, 0.0, y);
  size_fixed_child(cover, width, h);
  gtk_widget_set_visible(cover, TRUE);
  add_shown_cover(cover, node);
  // Reports the size just requested and not a measured one, as GTK allocates the cover only in a
  // later layout pass.
  dispatch_native_event(node,
                        zun_core::SizeChanged{static_cast<double>(width), static_cast<double>(h)});
}

// --- list items ---

void update_list_item(GtkWidget* row, const zun_spec::ListItemUpdate& update) {
  const zun_spec::WidgetTable<zun_spec::ListItemProps>& table = list_item_rows().records;
  std::optional<zun_spec::ListItemProps> item = widget_table_get(table, row);
  // Only rows with a recorded item can be changed, because the row is filled again from the whole
  // item and not from the change alone.
  if (!item) return;
  using U = zun_spec::ListItemUpdate;
  // The type of the change selects at compile time the one field to overwrite; the other fields of
  // the item keep their values.
  std::visit(
      [&](const auto& change) {
        using C = std::decay_t<decltype(change)>;
        if constexpr (std::is_same_v<C, U::Title>) item->title = change.text;
        if constexpr (std::is_same_v<C, U::Subtitle>) item->subtitle = change.text;
        if constexpr (std::is_same_v<C, U::Detail>) item->detail = change.text;
        if constexpr (std::is_same_v<C, U::Icon>) item->icon = change.name;
        if constexpr (std::is_same_v<C, U::Tint>) item->tint = change.tint;
        if constexpr (std::is_same_v<C, U::Selected>) item->selected = change.selected;
      },
      update.change);
  // Stored before the row is filled, so the next change builds on this one.
  widget_table_insert(table, row, *item);
  widgets::fill_list_item_row(row, *item);
}

// Applies the update when it is the kind's record and the widget is of the kind's class.
template <class Update, class Widget, class Apply>
void apply_to(GtkWidget* widget, GType type, const std::any& update, Apply&& apply) {
  // Order matters: the widget is tested for null before G_OBJECT_TYPE, which reads through the
  // pointer. A wrong record or class is ignored silently.
  const Update* u = record_of<Update>(update);
  if (u == nullptr || widget == nullptr || !g_type_is_a(G_OBJECT_TYPE(widget), type)) return;
  // GTK instance structs are plain C types with no C++ inheritance between them, hence the
  // reinterpret_cast; the class test above is what makes it valid. Kinds listed with
  // GTK_TYPE_WIDGET get no narrowing here and check further in their own function.
  apply(reinterpret_cast<Widget*>(widget), *u);
}

}  // namespace

// Chooses by kind name which record type to expect and which GTK class the widget must have, then
// hands both to the matching function. A kind that isn't built in goes to its registered renderer.
void update_piece(GtkBackend& backend, GtkWidget* widget, std::string_view kind,
                  const std::any& update,
                  const std::optional<zun_core::tree::Transition>& transition) {
  using namespace zun_spec;
  switch (builtin_kind_from_name(kind)) {
    case BuiltinKind::Other: {
      RendererContext context = backend.renderer_context();
      update_piece_widget(backend.renderers(), context, widget, kind, update);
      return;
    }
    case BuiltinKind::Label:
      return apply_to<LabelUpdate, GtkLabel>(widget, GTK_TYPE_LABEL, update, update_label);
    case BuiltinKind::Button:
      return apply_to<ButtonUpdate, GtkButton>(widget, GTK_TYPE_BUTTON, update, update_button);
    case BuiltinKind::Toggle:
      return apply_to<ToggleUpdate, GtkWidget>(widget, GTK_TYPE_WIDGET, update, update_toggle);
    case BuiltinKind::Slider:
      return apply_to<SliderUpdate, GtkScale>(widget, GTK_TYPE_SCALE, update, update_slider);
    case BuiltinKind::Progress:
      return apply_to<ProgressUpdate, GtkWidget>(widget, GTK_TYPE_WIDGET, update, update_progress);
    case BuiltinKind::TextField:
      return apply_to<TextFieldUpdate, GtkEntry>(widget, GTK_TYPE_ENTRY, update, update_text_field);
    // Pickers, text areas and the navigation kinds take the update undecoded, so the checks of
    // apply_to don't run for them.
    case BuiltinKind::Picker:
      return picker_update(widget, update);
    case BuiltinKind::TextArea:
      return text_area_update(widget, update);
    case BuiltinKind::Image:
      return apply_to<ImageUpdate, GtkPicture>(widget, GTK_TYPE_PICTURE, update, update_image);
    case BuiltinKind::Split:
      return apply_to<SplitUpdate, GtkWidget>(widget, GTK_TYPE_WIDGET, update, update_split);
    case BuiltinKind::Inspector:
      return apply_to<InspectorUpdate, GtkWidget>(widget, GTK_TYPE_WIDGET, update,
                                                  update_inspector);
    case BuiltinKind::Container:
      // apply_to passes on only the widget and the record, so the transition travels in the
      // lambda. Capturing by reference is fine because the lambda runs before this call returns;
      // the same holds for the backend in the Cover case.
      return apply_to<ContainerUpdate, GtkWidget>(
          widget, GTK_TYPE_FIXED, update, [&transition](GtkWidget* w, const ContainerUpdate& u) {
            update_container(w, u, transition);
          });
    case BuiltinKind::Cover:
      return apply_to<CoverUpdate, GtkWidget>(
          widget, GTK_TYPE_FIXED, update,
          [&backend](GtkWidget* cover, const CoverUpdate& u) { update_cover(backend, cover, u); });
    case BuiltinKind::ListItem:
      return apply_to<ListItemUpdate, GtkWidget>(widget, GTK_TYPE_BOX, update, update_list_item);
    case BuiltinKind::List:
      return apply_to<zun_core::tree::ListUpdate, GtkWidget>(widget, GTK_TYPE_WIDGET, update,
                                                             update_list);
    case BuiltinKind::Tree:
      return apply_to<zun_core::tree::TreeUpdate, GtkWidget>(widget, GTK_TYPE_WIDGET, update,
                                                             update_tree);
    case BuiltinKind::Nav:
      return update_nav(widget, update);
    case BuiltinKind::NavMenu:
      return update_nav_menu(widget, update);
    default:
      // The other kinds have no change record.
      return;
  }
}

void update_spinner(GtkWidget* widget, bool spinning) {
  if (widget == nullptr || !GTK_IS_SPINNER(widget)) return;
  if (spinning)
    gtk_spinner_start(GTK_SPINNER(widget));
  else
    gtk_spinner_stop(GTK_SPINNER(widget));
}

void set_tooltip(GtkWidget* widget, std::string_view text) {
  if (widget == nullptr) return;
  // A string_view need not end in a null byte, which GTK's C strings require, so the text is
  // copied.
  const std::string owned(text);
  // Null removes the tooltip, whereas an empty string would still count as one.
  gtk_widget_set_tooltip_text(widget, owned.empty() ? nullptr : owned.c_str());
}

void set_cursor(GtkWidget* widget, const std::optional<std::string>& name) {
  if (widget == nullptr) return;
  if (!name || *name == "default") {
    gtk_widget_set_cursor(widget, nullptr);  // the parent's cursor shows
    return;
  }
  // GTK takes the cursor from the widget under the pointer, so the widget has to be a pointer
  // target for its cursor to show. Where hit-test state exists the wish is recorded there;
  // otherwise the widget is made a target directly.
  if (HitTestState* hit = input::hit_test_state(widget))
    hit->cursor_set = true;
  else
    gtk_widget_set_can_target(widget, TRUE);
  GdkCursor* fallback = gdk_cursor_new_from_name("default", nullptr);
  // The fallback shows when the cursor theme has no cursor of this name.
  GdkCursor* cursor = gdk_cursor_new_from_name(name->c_str(), fallback);
  gtk_widget_set_cursor(widget, cursor);
  // The widget and the cursor hold references of their own, so both local ones are released here.
  if (cursor != nullptr) g_object_unref(cursor);
  if (fallback != nullptr) g_object_unref(fallback);
}

void set_label_selectable(GtkWidget* widget, bool selectable) {
  if (widget == nullptr || !GTK_IS_LABEL(widget)) return;
  gtk_label_set_selectable(GTK_LABEL(widget), selectable);
  // The pointer can select text only in a label that receives its events.
  if (selectable) gtk_widget_set_can_target(widget, TRUE);
}

// Maps the field's options to GTK's input purpose and hints, which an input method or on-screen
// keyboard may use. Hints don't restrict what can be typed.
EntryInput entry_input(const zun_core::tree::TextFieldOptions& options) {
  // Combining C enum values with | gives an integer in C++, so the result is cast back to the
  // flags type.
  constexpr auto hints = [](auto... h) { return static_cast<GtkInputHints>((h | ... | 0)); };
  const GtkInputHints secret =
      hints(GTK_INPUT_HINT_PRIVATE, GTK_INPUT_HINT_NO_EMOJI, GTK_INPUT_HINT_NO_SPELLCHECK);
  using Content = zun_core::tree::TextContentType;
  // A secure field is decided first, whatever its content type: Digits gives the PIN purpose, and
  // Email, for example, gives the password purpose instead of the email one.
  if (options.secure)
    return {options.content_type == Content::Digits ? GTK_INPUT_PURPOSE_PIN
                                                    : GTK_INPUT_PURPOSE_PASSWORD,
            secret};
  const GtkInputHints plain = hints(GTK_INPUT_HINT_NO_EMOJI, GTK_INPUT_HINT_NO_SPELLCHECK);
  const GtkInputHints address =
      hints(GTK_INPUT_HINT_NO_EMOJI, GTK_INPUT_HINT_LOWERCASE, GTK_INPUT_HINT_NO_SPELLCHECK);
  switch (options.content_type) {
    case Content::Name:
      return {GTK_INPUT_PURPOSE_NAME,
              hints(GTK_INPUT_HINT_UPPERCASE_WORDS, GTK_INPUT_HINT_NO_SPELLCHECK)};
    case Content::Email:
      return {GTK_INPUT_PURPOSE_EMAIL, address};
    case Content::Url:
      return {GTK_INPUT_PURPOSE_URL, address};
    case Content::Phone:
      return {GTK_INPUT_PURPOSE_PHONE, plain};
    case Content::Digits:
      return {GTK_INPUT_PURPOSE_DIGITS, plain};
    case Content::Number:
      return {GTK_INPUT_PURPOSE_NUMBER, plain};
    case Content::Username:
    case Content::OneTimeCode:
      return {GTK_INPUT_PURPOSE_FREE_FORM, plain};
    // Reached only when the field isn't marked secure. The purpose and hints still treat it as a
    // password, but whether the characters are hidden depends on options.secure alone.
    case Content::Password:
    case Content::NewPassword:
      return {GTK_INPUT_PURPOSE_PASSWORD, secret};
    // Listed by name with no default case, so a compiler can warn when a content type is added and
    // not handled here.
    case Content::FreeText:
    case Content::Unspecified:
      break;
  }
  return {GTK_INPUT_PURPOSE_FREE_FORM, GTK_INPUT_HINT_NONE};
}

void configure_entry(GtkWidget* widget, const zun_core::tree::TextFieldOptions& options) {
  if (widget == nullptr || !GTK_IS_ENTRY(widget)) return;
  GtkEntry* entry = GTK_ENTRY(widget);
  gtk_entry_set_visibility(entry, !options.secure);
  const EntryInput input = entry_input(options);
  gtk_entry_set_input_purpose(entry, input.purpose);
  gtk_entry_set_input_hints(entry, input.hints);
  gtk_editable_set_editable(GTK_EDITABLE(widget), !options.read_only);
  // GTK reads 0 as no limit and accepts at most 65535, so a maximum of 100000 is lowered to 65535.
  // The minimum is taken while the value is unsigned, before the cast to int.
  gtk_entry_set_max_length(
      entry,
      options.has_maximum ? static_cast<int>(std::min<std::uint32_t>(options.maximum, 65535)) : 0);
}

void replace_draw_state(GtkWidget* widget, std::vector<zun_spec::paint::DrawCommand> commands,
                        double width, double height) {
  if (widget == nullptr) return;
  // The commands are drawn by the painter once it encodes them; kept until then as they came.
  widget_table_insert(
      drawing_data().states, widget,
      std::make_shared<const DrawState>(DrawState{std::move(commands), width, height}));
  // GTK can't see a change in the table, so without this the old drawing would stay until
  // something else caused a redraw.
  gtk_widget_queue_draw(widget);
}

// --- the backend's entry points ---

void GtkBackend::update_piece(zun_core::tree::ElementTree&, const zun_core::Widget& widget,
                              std::string_view kind, zun_core::PieceUpdate update,
                              const std::optional<zun_core::tree::Transition>& transition) {
  // Qualified with the namespace because the member of the same name would otherwise be found
  // first. The other entry points that forward do the same.
  zun_toolkit_gtk::update_piece(*this, gtk_widget_of(widget), kind, update, transition);
}

void GtkBackend::set_sensitive(zun_core::tree::ElementTree&, const zun_core::Widget& widget,
                               zun_core::tree::NodeId, bool sensitive) {
  if (GtkWidget* w = gtk_widget_of(widget)) gtk_widget_set_sensitive(w, sensitive);
}

void GtkBackend::set_tooltip(zun_core::tree::ElementTree&, const zun_core::Widget& widget,
                             std::string_view text) {
  zun_toolkit_gtk::set_tooltip(gtk_widget_of(widget), text);
}

std::optional<zun_core::Widget> GtkBackend::set_label_selectable(zun_core::tree::ElementTree& tree,
                                                                 const zun_core::Widget& widget,
                                                                 bool selectable) {
  GtkWidget* native = gtk_widget_of(widget);
  // Null and widgets that aren't labels are ignored inside, but the code below tests again before
  // it uses the widget as a label.
  zun_toolkit_gtk::set_label_selectable(native, selectable);
  // A label made selectable after its creation reports its selection from now on, for the node
  // that shows it.
  if (selectable && native != nullptr && GTK_IS_LABEL(native) &&
      !zun_spec::widget_table_contains(label_group().selectable, native)) {
    std::optional<zun_core::tree::NodeId> shown_by;
    // The call isn't given the node, so the tree is searched for the one holding this widget. The
    // first match is kept; with no match the label stays selectable but isn't watched.
    tree.nodes.for_each([&](zun_core::tree::NodeId key, const zun_core::tree::Node& node) {
      if (!shown_by && node.widget.get() == native) shown_by = key;
    });
    if (shown_by) watch_selectable_label(GTK_LABEL(native), shown_by->to_u64());
  }
  return std::nullopt;  // changed in place
}

std::optional<zun_core::Widget> GtkBackend::configure_entry(
    zun_core::tree::ElementTree&, const zun_core::Widget& widget,
    std::shared_ptr<const zun_core::tree::TextFieldOptions> options) {
  // Null options leave the entry as it was.
  if (options) zun_toolkit_gtk::configure_entry(gtk_widget_of(widget), *options);
  return std::nullopt;  // changed in place
}

void GtkBackend::set_visible(zun_core::tree::ElementTree&, const zun_core::Widget& widget,
                             bool visible) {
  if (GtkWidget* w = gtk_widget_of(widget)) gtk_widget_set_visible(w, visible);
}

void GtkBackend::set_cursor(zun_core::tree::ElementTree&, const zun_core::Widget& widget,
                            const std::optional<std::string>& cursor) {
  zun_toolkit_gtk::set_cursor(gtk_widget_of(widget), cursor);
}

void GtkBackend::replace_draw_state(zun_core::tree::ElementTree&, const zun_core::Widget& widget,
                                    std::vector<zun_spec::paint::DrawCommand> commands,
                                    double width, double height) {
  zun_toolkit_gtk::replace_draw_state(gtk_widget_of(widget), std::move(commands), width, height);
}

}  // namespace zun_toolkit_gtk
