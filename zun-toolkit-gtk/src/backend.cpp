// The backend value, its widget handles and the operations of piece renderers. The operations no
// module builds yet answer their absent form below, grouped by the module that builds them; each
// moves into its module's source file when that module lands.

#include <zun_spec/theme.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/pieces.hpp>
#include <zun_toolkit_gtk/shell.hpp>
#include <zun_toolkit_gtk/text_measure.hpp>
#include <zun_toolkit_gtk/theme.hpp>

namespace zun_toolkit_gtk {

using zun_core::Widget;
namespace tree = zun_core::tree;

namespace {

void ref_object(void* object) noexcept {
  g_object_ref(object);
}
void unref_object(void* object) noexcept {
  g_object_unref(object);
}

}  // namespace

const zun_core::WidgetRefOps kGObjectRefOps{&ref_object, &unref_object};

Widget retain_widget(GtkWidget* widget) {
  return Widget::retain(widget, &kGObjectRefOps);
}

Widget adopt_widget(GtkWidget* widget) {
  if (widget != nullptr && g_object_is_floating(widget)) g_object_ref_sink(widget);
  return Widget::adopt(widget, &kGObjectRefOps);
}

GtkWidget* gtk_widget_of(const Widget& widget) {
  return static_cast<GtkWidget*>(widget.get());
}

GtkBackend::GtkBackend(zun_spec::RendererRegistry renderers)
    : renderers_(std::make_shared<const zun_spec::RendererRegistry>(std::move(renderers))) {}

// --- pieces, through their renderers (widgets are created in widgets.cpp and updated in
// widget_updates.cpp) ---

void GtkBackend::unmount_piece(tree::ElementTree&, std::string_view kind, const Widget& widget) {
  zun_spec::RendererContext context = renderer_context();
  unmount_piece_widget(renderers(), context, gtk_widget_of(widget), kind);
}

Widget GtkBackend::native_ref_sink(tree::ElementTree&, const Widget& widget) {
  GtkWidget* native = gtk_widget_of(widget);
  if (native == nullptr) return {};
  return Widget::adopt(g_object_ref_sink(native), &kGObjectRefOps);
}

// --- appearance (theme.cpp) ---

bool GtkBackend::is_dark() {
  return zun_toolkit_gtk::is_dark();
}

bool GtkBackend::prefers_reduced_motion() {
  return zun_toolkit_gtk::prefers_reduced_motion();
}

// --- widget updates ---

void GtkBackend::set_text_direction(const Widget&, std::string_view, std::uint8_t) {}

// --- text measurement and fonts ---

tree::Size GtkBackend::measure_label(const Widget& widget, std::string_view kind,
                                     const tree::SizeProposal& proposal) {
  return zun_toolkit_gtk::measure_label(renderers(), gtk_widget_of(widget), kind, proposal);
}
std::optional<double> GtkBackend::has_baseline_at_width(const Widget& widget, std::string_view kind,
                                                        double width, double) {
  if (std::optional<int> baseline = natural_baseline_at_width(gtk_widget_of(widget), kind, width))
    return static_cast<double>(*baseline);
  return std::nullopt;
}
double GtkBackend::text_scale_factor() {
  return zun_toolkit_gtk::text_scale_factor();
}
std::vector<std::string> GtkBackend::list_font_families() {
  return zun_toolkit_gtk::list_font_families();
}
std::shared_ptr<const tree::FontMetrics> GtkBackend::font_metrics(
    std::shared_ptr<const tree::FontRequest> request) {
  if (!request) return nullptr;
  return std::make_shared<const tree::FontMetrics>(zun_toolkit_gtk::font_metrics(*request));
}

// --- accessibility, capabilities and inspection ---

std::optional<tree::NativeState> GtkBackend::native_state(const Widget&) {
  return std::nullopt;
}
tree::VisualState GtkBackend::visual_state(const Widget&) {
  return {};
}
void GtkBackend::apply_accessibility(tree::ElementTree&, const Widget&,
                                     const zun_spec::Accessibility&) {}
void GtkBackend::announce(std::string_view, std::uint8_t) {}
std::uint8_t GtkBackend::capability_support(std::uint8_t) {
  return 2;  // unsupported, until the capability table lands
}

// --- theme, colour roles and style sheets ---

zun_geometry::Rgba GtkBackend::resolve_role_color(std::uint8_t role) {
  return zun_toolkit_gtk::resolve_role_color(role);
}
void GtkBackend::set_color_scheme(std::uint8_t appearance) {
  zun_toolkit_gtk::set_color_scheme(appearance);
}

// --- window snapshots and capture (the window and root snapshots are in capture.cpp) ---

tree::BytesOrError GtkBackend::snapshot_dialog_png(tree::ElementTree&, const Widget&) {
  return zun::Err(std::string("dialog not presented"));
}
std::optional<tree::WindowInsets> GtkBackend::window_insets(const Widget&) {
  return std::nullopt;  // the pictures are of the content container, without decoration
}
tree::CaptureAnswer GtkBackend::capture_after_paint(tree::ElementTree&,
                                                    const std::optional<Widget>&,
                                                    std::shared_ptr<const tree::CaptureArgument>) {
  return tree::CaptureError{"captures are not available"};
}

// --- tray status item and launcher entry ---

void GtkBackend::set_launcher_badge(const tree::LauncherBadge&) {}
void GtkBackend::set_status_item(std::shared_ptr<const tree::StatusItem>) {}
void GtkBackend::set_launcher_progress(std::shared_ptr<const tree::LauncherProgress>) {}

}  // namespace zun_toolkit_gtk
