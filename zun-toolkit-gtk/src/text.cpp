#include <algorithm>
#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include <zun/text.hpp>
#include <zun_spec/text.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/text.hpp>

namespace zun_toolkit_gtk {

namespace {

constexpr std::uint8_t kHeadlineStyle = 4;
constexpr std::uint8_t kFamilyStyle = 12;

int pango_weight(const zun_spec::LabelUpdate::Style& style) {
  return style.style == kHeadlineStyle ? PANGO_WEIGHT_SEMIBOLD : PANGO_WEIGHT_NORMAL;
}

int pango_size(const zun_spec::LabelUpdate::Style& style) {
  return zun::sat_cast<int>(std::max(style_points(style), 1.0) * PANGO_SCALE);
}

guint16 colour_channel(double c) {
  return static_cast<guint16>(std::lround(std::clamp(c, 0.0, 1.0) * 65535.0));
}

std::string markup_of(const LabelTextRecord& record) {
  std::string out = "<span";
  if (record.style.style == kFamilyStyle && record.style.font_family) {
    out += " font_family=\"";
    zun_spec::text::escape_markup(out, *record.style.font_family, false);
    out += "\"";
  }
  out += fmt::format(" size=\"{}\" weight=\"{}\"", pango_size(record.style),
                     pango_weight(record.style));
  const zun_geometry::Rgba& c = record.record.color;
  if (c.alpha > 0.0) {
    const auto byte = [](double v) { return std::lround(std::clamp(v, 0.0, 1.0) * 255.0); };
    out += fmt::format(" foreground=\"#{:02x}{:02x}{:02x}\"", byte(c.red), byte(c.green),
                       byte(c.blue));
    if (c.alpha < 1.0)
      out +=
          fmt::format(" alpha=\"{}\"", std::min<long>(65535, static_cast<long>(c.alpha * 65535.0)));
  }
  out += ">";
  out += zun_spec::text::runs_to_markup(record.text, record.runs, false,
                                        std::max(style_points(record.style), 1.0));
  out += "</span>";
  return out;
}

}  // namespace

double style_points(const zun_spec::LabelUpdate::Style& style) {
  switch (style.style) {
    case 0:
      return 26.0;
    case 1:
      return 22.0;
    case 2:
      return 17.0;
    case 3:
      return 15.0;
    case 4:
      return 13.0;
    case 5:
      return 11.0;
    case 6:
      return 13.0;
    case 7:
      return 12.0;
    case 11:
    case 12:
      return style.custom_size.value_or(10.0);
    default:
      return 10.0;
  }
}

double screen_dpi() {
  GtkSettings* settings = gtk_settings_get_default();
  int xft_dpi = 0;
  if (settings != nullptr) g_object_get(settings, "gtk-xft-dpi", &xft_dpi, nullptr);
  const double dpi = xft_dpi / 1024.0;
  return dpi >= 1.0 ? dpi : 96.0;
}

ResolvedTextStyle resolve_text_style(const zun_spec::text::TextStyle& style, double dpi) {
  using zun_spec::text::NamedTextStyle;
  double points = 10.0;
  bool headline = false;
  if (const auto* named = std::get_if<NamedTextStyle>(&style.size)) {
    headline = *named == NamedTextStyle::Headline;
    points = style_points(zun_spec::LabelUpdate::Style{static_cast<std::uint8_t>(*named)});
  } else {
    points = std::get<double>(style.size);
  }
  ResolvedTextStyle resolved;
  resolved.pixel_size = points * style.scale * dpi / 72.0;
  if (style.weight_class != zun_spec::kWeightUnset)
    resolved.weight_class = style.weight_class;
  else
    resolved.weight_class = headline ? 5 : 3;
  return resolved;
}

void apply_label_attributes(GtkLabel* label, const LabelTextRecord& record) {
  if (record.runs.empty()) {
    PangoAttrList* attributes = pango_attr_list_new();
    if (record.style.style == kFamilyStyle && record.style.font_family)
      pango_attr_list_insert(attributes, pango_attr_family_new(record.style.font_family->c_str()));
    pango_attr_list_insert(attributes, pango_attr_size_new(pango_size(record.style)));
    pango_attr_list_insert(
        attributes, pango_attr_weight_new(static_cast<PangoWeight>(pango_weight(record.style))));
    const zun_geometry::Rgba& c = record.record.color;
    if (c.alpha > 0.0) {
      pango_attr_list_insert(
          attributes, pango_attr_foreground_new(colour_channel(c.red), colour_channel(c.green),
                                                colour_channel(c.blue)));
      if (c.alpha < 1.0)
        pango_attr_list_insert(attributes,
                               pango_attr_foreground_alpha_new(colour_channel(c.alpha)));
    }
    gtk_label_set_attributes(label, attributes);
    pango_attr_list_unref(attributes);
  } else {
    gtk_label_set_attributes(label, nullptr);
    gtk_label_set_markup(label, markup_of(record).c_str());
  }

  const zun_spec::LabelRecord& layout = record.record;
  const bool wrap = layout.truncation == 0;
  const bool limited = wrap && layout.max_lines > 0;
  gtk_label_set_wrap(label, wrap);
  gtk_label_set_lines(label, limited ? zun::sat_cast<int>(layout.max_lines) : -1);
  PangoEllipsizeMode ellipsize = PANGO_ELLIPSIZE_NONE;
  if (limited) {
    ellipsize = PANGO_ELLIPSIZE_END;
  } else if (!wrap) {
    ellipsize = layout.truncation == 2   ? PANGO_ELLIPSIZE_MIDDLE
                : layout.truncation == 3 ? PANGO_ELLIPSIZE_START
                                         : PANGO_ELLIPSIZE_END;
  }
  gtk_label_set_ellipsize(label, ellipsize);
  if (limited) gtk_widget_set_overflow(GTK_WIDGET(label), GTK_OVERFLOW_HIDDEN);
}

FontDescription ui_font_family() {
  FontDescription family(pango_font_description_new());
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return family;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-font-name", &name, nullptr);
  if (name != nullptr && name[0] != '\0') {
    FontDescription parsed(pango_font_description_from_string(name));
    if (const char* name_family = pango_font_description_get_family(parsed.get()))
      pango_font_description_set_family(family.get(), name_family);
  }
  g_free(name);
  return family;
}

namespace {

bool optional_follows_theme(const std::optional<zun_spec::theme::Color>& color) {
  return color && color_follows_theme(*color);
}

bool decoration_follows_theme(const std::optional<zun_spec::text::TextDecoration>& decoration) {
  return decoration && optional_follows_theme(decoration->color);
}

// The label record's own colour is a literal; only its runs can follow the theme.
bool label_follows_theme(const LabelTextRecord& record) {
  for (const zun_spec::text::TextRun& run : record.runs) {
    const zun_spec::text::TextStyle& style = run.style;
    if (optional_follows_theme(style.foreground) || optional_follows_theme(style.background) ||
        decoration_follows_theme(style.underline) || decoration_follows_theme(style.strikethrough))
      return true;
  }
  return false;
}

}  // namespace

void reapply_label_styles(LabelRestyle which) {
  struct Styled {
    GRef<GtkLabel> label;
    LabelTextRecord record;
  };
  std::vector<Styled> labels = zun_spec::widget_table_with(
      label_group().records, [which](const zun_spec::WidgetMap<LabelTextRecord>& map) {
        std::vector<Styled> found;
        for (const auto& [key, record] : map) {
          if (which == LabelRestyle::ThemeColoured && !label_follows_theme(record)) continue;
          if (GRef<GtkLabel> label = record.label.upgrade())
            found.push_back(Styled{std::move(label), record});
        }
        return found;
      });
  for (const Styled& styled : labels)
    apply_label_attributes(styled.label.get(), styled.record);
}

}  // namespace zun_toolkit_gtk
