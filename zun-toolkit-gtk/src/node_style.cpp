/*
 * Turns a surface style into CSS and keeps one style sheet per styled widget, and gives buttons
 * their look. apply_node_style is the hub: it splits the work between the sheet and what a fixed
 * widget paints itself, then stores the style in the thread's widget tables. Resizing, background
 * changes and theme switches start from that stored style and load new CSS into the same provider.
 * Buttons follow a parallel path, in which a tint becomes a CSS class named after its colour and
 * that class's sheet is added once per thread.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include <zun/text.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/icons.hpp>
#include <zun_toolkit_gtk/input.hpp>
#include <zun_toolkit_gtk/node_style.hpp>
#include <zun_toolkit_gtk/theme.hpp>
#include <zun_toolkit_gtk/widget_classes.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

namespace zun_toolkit_gtk {

namespace paint = zun_spec::paint;
using zun_geometry::Rgba;
using zun_spec::ButtonProminence;

namespace {

// The tint classes whose style sheet exists on this thread.
struct TintRegistry {
  // Grows only: ensure_tint_css adds a name after its sheet is in place, and nothing here takes
  // one out.
  std::unordered_set<std::string> classes;
};

std::string number(double value) {
  return zun::shortest_decimal(value);
}

// Four fixed decimals keep exponents out of the CSS: 33.333333 becomes 33.3333.
std::string fixed4(double value) {
  return fmt::format("{:.4f}", value);
}

constexpr const char* kTransparent = "rgba(0,0,0,0)";

// CSS takes an angle and percentages along its own gradient line, while the style gives two points
// as fractions of the box. The points are scaled to the box, the direction becomes the angle, and
// each stop is placed again on the CSS line. Without a usable size a 1 by 1 box stands in, so a
// slanted gradient needs new CSS once the size is known.
std::string linear_css(const paint::LinearGradient& g, double width, double height) {
  const double w = width > 0.0 && height > 0.0 ? width : 1.0;
  const double h = width > 0.0 && height > 0.0 ? height : 1.0;
  const double sx = g.start.x * w, sy = g.start.y * h;
  const double dx = g.end.x * w - sx, dy = g.end.y * h - sy;
  const double length = std::hypot(dx, dy);
  // Two points that coincide give no direction to divide by. The last stop's colour then fills the
  // box; without stops the fill is transparent.
  if (length <= std::numeric_limits<double>::epsilon() || g.stops.empty()) {
    const std::string c = g.stops.empty() || length > std::numeric_limits<double>::epsilon()
                              ? std::string(kTransparent)
                              : css_color(g.stops.back().color);
    return fmt::format("linear-gradient({}, {})", c, c);
  }
  const double ux = dx / length, uy = dy / length;
  // CSS measures from straight up and clockwise, with y growing downwards here: a direction of (1,
  // 0) gives 90 degrees, (0, 1) gives 180.
  const double angle = std::atan2(ux, -uy) * 57.29577951308232;
  // The length CSS gives its gradient line through the box centre at this angle.
  const double line = std::abs(w * ux) + std::abs(h * uy);
  const double p = (sx - w / 2.0) * ux + (sy - h / 2.0) * uy;
  return fmt::format("linear-gradient({}deg, {})", fixed4(angle),
                     gradient_stops_css(g.stops, length, p, line));
}

std::string gradient_css(const paint::Gradient& gradient, double width, double height) {
  // Radial and conic stops sit at offset x 100 percent.
  const auto percent = [](const std::vector<paint::GradientStop>& stops) {
    // With these factors the formula reduces to offset x 100: (0.3 - 0.5) / 1 + 0.5 gives 30%.
    return gradient_stops_css(stops, 1.0, -0.5, 1.0);
  };
  if (const auto* linear = std::get_if<paint::LinearGradient>(&gradient))
    return linear_css(*linear, width, height);
  if (const auto* radial = std::get_if<paint::RadialGradient>(&gradient)) {
    if (radial->stops.empty()) return "none";
    // The radius is a fraction of the box on both axes, so a box that is not square gets an
    // ellipse. A negative radius counts as 0.
    const double r = std::max(radial->radius, 0.0) * 100.0;
    return fmt::format("radial-gradient(ellipse {}% {}% at {}% {}%, {})", fixed4(r), fixed4(r),
                       fixed4(radial->centre.x * 100.0), fixed4(radial->centre.y * 100.0),
                       percent(radial->stops));
  }
  const auto& conic = std::get<paint::ConicGradient>(gradient);
  if (conic.stops.empty()) return "none";
  // The style's angle 0 points right, as in the painter's conic code, while CSS starts at the top;
  // hence the 90 degrees added.
  return fmt::format("conic-gradient(from {}deg at {}% {}%, {})", fixed4(conic.start_angle + 90.0),
                     fixed4(conic.centre.x * 100.0), fixed4(conic.centre.y * 100.0),
                     percent(conic.stops));
}

// Each corner's radius: the style's radius where the mask rounds the corner, else 0.
CornerRadii corner_radii(const zun_spec::SurfaceStyle& style) {
  // The order is top left, top right, bottom right, bottom left, which is the order CSS
  // border-radius expects in style_css.
  CornerRadii radii{};
  const std::uint8_t bits[4] = {zun_spec::kCornerTopLeft, zun_spec::kCornerTopRight,
                                zun_spec::kCornerBottomRight, zun_spec::kCornerBottomLeft};
  for (int i = 0; i < 4; ++i) {
    radii[i] =
        style.corner_radius > 0.0 && (style.corner_mask & bits[i]) != 0 ? style.corner_radius : 0.0;
  }
  return radii;
}

// The pointer leads into the given style, so it holds only while that style lives and keeps its
// background.
const paint::ConicGradient* conic_background(const zun_spec::SurfaceStyle& style) {
  if (!style.background) return nullptr;
  const auto* gradient = std::get_if<paint::Gradient>(&*style.background);
  return gradient != nullptr ? std::get_if<paint::ConicGradient>(gradient) : nullptr;
}

// Two lowercase hex digits per colour channel, each limited to 0..1 and cut to a byte.
std::string rgb_hex(const Rgba& c) {
  // Cuts where packed_color rounds: 0.5 gives 127 (7f) here and 128 there. Alpha is not part of
  // the result.
  const auto byte = [](double v) { return static_cast<int>(std::clamp(v, 0.0, 1.0) * 255.0); };
  return fmt::format("{:02x}{:02x}{:02x}", byte(c.red), byte(c.green), byte(c.blue));
}

Rgba plain_content_color() {
  return is_dark() ? Rgba{1.0, 1.0, 1.0, 1.0} : Rgba{26.0 / 255.0, 26.0 / 255.0, 26.0 / 255.0, 1.0};
}

}  // namespace

// Places each stop at ((a x offset + b) / c + 0.5) x 100 percent. For a linear gradient a is the
// distance between its points, b the start's distance from the box centre and c the CSS line's
// length, which must not be 0.
std::string gradient_stops_css(const std::vector<paint::GradientStop>& stops, double a, double b,
                               double c) {
  std::string out;
  for (const paint::GradientStop& stop : stops) {
    if (!out.empty()) out += ", ";
    out += css_color(stop.color) + " " + fixed4(((a * stop.offset + b) / c + 0.5) * 100.0) + "%";
  }
  return out;
}

// Packs alpha into the top byte, then red, green and blue, so opaque red is 0xffff0000. The colour
// is resolved at the time of the call, and the number does not follow a later theme change.
std::uint32_t packed_color(const zun_spec::theme::Color& color) {
  const Rgba c = zun_spec::theme::resolve_color(color);
  const auto byte = [](double v) {
    // NaN counts as 0, like any channel below the range.
    return static_cast<std::uint32_t>(std::lround((v > 0.0 ? std::min(v, 1.0) : 0.0) * 255.0));
  };
  return byte(c.alpha) << 24 | byte(c.red) << 16 | byte(c.green) << 8 | byte(c.blue);
}

std::vector<PackedColorStop> packed_color_stops(const std::vector<ColorStop>& stops) {
  std::vector<PackedColorStop> packed;
  packed.reserve(stops.size());
  for (const ColorStop& stop : stops)
    packed.push_back(PackedColorStop{stop.first, stop.second, packed_color(stop.color)});
  return packed;
}

// Writes declarations only; the caller wraps them in a selector. Width and height matter just for
// linear gradients. A style that sets nothing gives an empty string.
std::string style_css(const zun_spec::SurfaceStyle& style, bool emit_border, double width,
                      double height) {
  std::string css;
  if (style.background) {
    if (const auto* color = std::get_if<zun_spec::theme::Color>(&*style.background)) {
      css += "background-color: " + css_color(*color) + ";";
    } else {
      css += "background-image: " +
             gradient_css(std::get<paint::Gradient>(*style.background), width, height) + ";";
    }
  }
  if (style.corner_radius > 0.0) {
    const CornerRadii r = corner_radii(style);
    css += fmt::format("border-radius: {}px {}px {}px {}px;", number(r[0]), number(r[1]),
                       number(r[2]), number(r[3]));
  }
  std::vector<std::string> shadows;
  if (style.shadow) {
    shadows.push_back(fmt::format(
        "{}px {}px {}px {}", number(style.shadow->offset_x), number(style.shadow->offset_y),
        number(std::max(style.shadow->blur, 0.0)), css_color(style.shadow->color)));
  }
  // The border is drawn as an inset shadow, which takes no room in the layout. It shares one
  // box-shadow declaration with the drop shadow because a second declaration would replace the
  // first: "0px 2px 4px C, inset 0 0 0 1px B".
  if (emit_border && style.border && style.border->width > 0.0) {
    shadows.push_back(fmt::format("inset 0 0 0 {}px {}", number(style.border->width),
                                  css_color(style.border->color)));
  }
  if (!shadows.empty()) css += fmt::format("box-shadow: {};", fmt::join(shadows, ", "));
  return css;
}

// The widget's address makes the name unique among living widgets, so a sheet added for the whole
// display still matches one widget only.
std::string surface_class(GtkWidget* widget) {
  return fmt::format("zun-surface-{}", reinterpret_cast<std::uintptr_t>(widget));
}

// May be called again and again for the same widget: the first call creates its class, provider
// and table entry, later ones only replace the style and reload the sheet. A fixed widget gets its
// border through fixed_set_border instead of the CSS.
void apply_node_style(GtkWidget* widget, const zun_spec::SurfaceStyle& style) {
  const std::string css_class = surface_class(widget);
  const bool fixed = is_zun_fixed(widget);
  zun_spec::SurfaceStyle css_style = style;
  if (fixed) {
    std::optional<FixedBorder> border;
    if (style.border && style.border->width > 0.0)
      border = FixedBorder{style.border->color, style.border->width, corner_radii(style)};
    fixed_set_border(widget, std::move(border));
    // Taken from the parameter, not from css_style, whose background may be reset below while this
    // pointer is still of interest.
    const paint::ConicGradient* conic = conic_background(style);
    if (conic != nullptr && !probe_mesh_rendering()) {
      // The toolkit's CSS cannot draw this one: the widget paints it itself.
      input::set_fixed_decorations(widget, FixedGradient{*conic, corner_radii(style)});
      // Only the copy used for the CSS loses its background. The stored style keeps the gradient,
      // so later comparisons and theme changes still see it.
      css_style.background.reset();
    } else {
      input::set_fixed_decorations(widget, std::nullopt);
    }
  }

  GRef<GtkCssProvider> provider;
  double width = 0.0;
  double height = 0.0;
  // A stored entry hands back its provider and last known size; reusing the provider avoids piling
  // up sheets for one widget.
  if (std::optional<SurfaceReplaced> stored = surface_style_replace(widget, style, fixed)) {
    provider = std::move(stored->provider);
    width = stored->width;
    height = stored->height;
  } else {
    // The sheet starts empty, since its text depends on the size read just below. It is loaded
    // once both branches have set the provider and the size.
    provider = add_style_sheet("");
    gtk_widget_add_css_class(widget, css_class.c_str());
    width = gtk_widget_get_width(widget);
    height = gtk_widget_get_height(widget);
    SurfaceEntry entry;
    entry.width = width;
    entry.height = height;
    entry.provider = provider;
    entry.widget = WeakRef<GtkWidget>(widget);
    entry.style = style;
    entry.self_drawn = fixed;
    zun_spec::widget_table_insert(backend_widget_state().surface_styles, widget, std::move(entry));
  }
  const std::string css =
      fmt::format(".{} {{ {} }}", css_class, style_css(css_style, !fixed, width, height));
  gtk_css_provider_load_from_data(provider.get(), css.data(), static_cast<gssize>(css.size()));

  // The order decides: an explicit clip wins, then a shadow keeps the overflow visible even with
  // rounded corners, and rounded corners alone cut the content to their shape. A style with none
  // of these leaves the widget's overflow as it was.
  if (style.clip) {
    gtk_widget_set_overflow(widget, GTK_OVERFLOW_HIDDEN);
  } else if (style.shadow) {
    gtk_widget_set_overflow(widget, GTK_OVERFLOW_VISIBLE);
  } else if (style.corner_radius > 0.0) {
    gtk_widget_set_overflow(widget, GTK_OVERFLOW_HIDDEN);
  }
}

// Loads new CSS only when the table asks for it, so a widget without a stored style, or one whose
// CSS needs no reload, costs no parsing.
void resize_node_style(GtkWidget* widget, double width, double height) {
  std::optional<SurfaceResize> resized = surface_style_resize(widget, width, height);
  if (!resized || !resized->reload) return;
  const std::string css = fmt::format(".{} {{ {} }}", surface_class(widget), resized->reload->css);
  gtk_css_provider_load_from_data(resized->reload->provider.get(), css.data(),
                                  static_cast<gssize>(css.size()));
}

// Changes the background alone and keeps the rest of the stored style. Returns whether anything
// changed; setting no background on a widget that has no style returns false and creates no sheet.
bool set_node_background(GtkWidget* widget, const std::optional<paint::Paint>& background) {
  zun_spec::SurfaceStyle style = surface_style_snapshot(widget).value_or(zun_spec::SurfaceStyle{});
  // Colours compare channel by channel, gradients by geometry and stop by stop, exactly.
  if (style.background == background) return false;
  style.background = background;
  apply_node_style(widget, style);
  return true;
}

// Builds a whole new style, so a border, shadow or clip from an earlier style is dropped as well.
// Without a colour the widget has no background of its own.
void apply_background_fill(GtkWidget* widget, const std::optional<zun_spec::theme::Color>& color,
                           double corner_radius) {
  zun_spec::SurfaceStyle style;
  if (color) style.background = paint::Paint(*color);
  style.corner_radius = corner_radius;
  style.corner_mask = zun_spec::kAllCorners;
  apply_node_style(widget, style);
}

void restyle_themed_surfaces() {
  // Collected first: the re-application below may use every table.
  for (ThemedSurface& surface : collect_themed_surfaces())
    apply_node_style(surface.widget.get(), surface.style);
}

void rerender_themed_images() {
  for (ThemedImage& image : collect_themed_images())
    show_image_content(image.picture.get(), image.content);
}

void reapply_themed_tints() {
  for (ThemedTint& tint : collect_themed_tints()) {
    // A bound button takes its look again: its tint class and its content colour follow the
    // theme's resolution of the colour.
    if (!GTK_IS_BUTTON(tint.widget.get())) continue;
    // The look is held by value, because apply_button_style writes the same table entry again
    // while this one is in use.
    if (std::optional<ButtonLook> look =
            zun_spec::widget_table_get(backend_widget_state().button_looks, tint.widget.get()))
      apply_button_style(GTK_BUTTON(tint.widget.get()), look->style);
  }
}

void restyle_for_theme() {
  restyle_themed_surfaces();
  rerender_themed_images();
  reapply_themed_tints();
}

// The sheet is written once per class name and never updated, so the name must determine the
// colour; apply_button_style ensures this by building it from the hex digits.
void ensure_tint_css(const std::string& tint_class, const Rgba& tint) {
  TintRegistry& registry = zun_core::tree::thread_block<TintRegistry>();
  // Without a display nothing is recorded, so a later call with a display still adds the sheet.
  if (registry.classes.contains(tint_class) || gdk_display_get_default() == nullptr) return;
  add_style_sheet(fmt::format("button.{} {{ background-image: image(#{}); color: #{}; }}",
                              tint_class, rgb_hex(tint),
                              rgb_hex(zun_spec::text_color_for_background(tint))));
  registry.classes.insert(tint_class);
}

std::size_t tint_sheet_count() {
  return zun_core::tree::thread_block<TintRegistry>().classes.size();
}

// Clears what an earlier style may have left before adding the new classes, so a button can move
// freely between styles. Tinted without a tint matches no branch and ends up as a plain button.
void apply_button_style(GtkButton* button, const zun_spec::ButtonStyle& style) {
  GtkWidget* widget = GTK_WIDGET(button);
  gtk_widget_remove_css_class(widget, "suggested-action");
  gtk_widget_remove_css_class(widget, "flat");
  // This is a copy of the class list, so removing classes from the widget does not disturb the
  // walk. The copy must be freed.
  char** classes = gtk_widget_get_css_classes(widget);
  for (char** c = classes; *c != nullptr; ++c) {
    if (g_str_has_prefix(*c, "zun-tint-")) gtk_widget_remove_css_class(widget, *c);
  }
  g_strfreev(classes);

  Rgba content = plain_content_color();
  if (style.prominence == ButtonProminence::Prominent) {
    gtk_widget_add_css_class(widget, "suggested-action");
    content = Rgba{1.0, 1.0, 1.0, 1.0};
  } else if (style.prominence == ButtonProminence::Tinted && style.tint) {
    const Rgba tint = zun_spec::theme::resolve_color(*style.tint);
    // A tint of (1, 0.5, 0) gives zun-tint-ff7f00. Tints that cut to the same bytes share one
    // class and one sheet.
    const std::string tint_class = "zun-tint-" + rgb_hex(tint);
    ensure_tint_css(tint_class, tint);
    gtk_widget_add_css_class(widget, tint_class.c_str());
    content = zun_spec::text_color_for_background(tint);
  } else if (style.prominence == ButtonProminence::Flat) {
    gtk_widget_add_css_class(widget, "flat");
  }

  // Stored for reapply_themed_tints, which starts from this style after a theme change.
  zun_spec::widget_table_insert(backend_widget_state().button_looks, widget,
                                ButtonLook{style, content});
  if (std::optional<ButtonIconPart> icon =
          zun_spec::widget_table_get(backend_widget_state().button_icons, widget);
      icon && icon->icon) {
    set_button_content(button, icon->label, icon->icon, icon->icon_only);
  }
}

}  // namespace zun_toolkit_gtk
