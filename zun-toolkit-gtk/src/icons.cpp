#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include <adwaita.h>

#include <zun_spec/assets.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/gobject.hpp>
#include <zun_toolkit_gtk/icons.hpp>
#include <zun_toolkit_gtk/theme.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

namespace zun_toolkit_gtk {

using zun_geometry::Rgba;

namespace {

constexpr int kIconSize = 20;

std::uint8_t channel_byte(double c) {
  return static_cast<std::uint8_t>(std::clamp(c, 0.0, 1.0) * 255.0);
}

std::string resource_path(std::string_view name) {
  return "/zun/images/" + std::string(name);
}

bool resource_exists(const std::string& path) {
  return g_resources_get_info(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr,
                              nullptr) != FALSE;
}

// The pixbuf of an image file with an alpha channel, every pixel in the colour.
GRef<GdkPixbuf> tinted_pixbuf(GRef<GdkPixbuf> pixbuf, const Rgba& color) {
  if (!pixbuf) return {};
  if (gdk_pixbuf_get_has_alpha(pixbuf.get()) == FALSE)
    pixbuf = GRef<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(pixbuf.get(), FALSE, 0, 0, 0));
  if (!pixbuf) return {};
  tint_pixbuf(pixbuf.get(), channel_byte(color.red), channel_byte(color.green),
              channel_byte(color.blue));
  return pixbuf;
}

GRef<GdkPixbuf> load_pixbuf(const std::filesystem::path& path, int size) {
  GdkPixbuf* pixbuf =
      size > 0 ? gdk_pixbuf_new_from_file_at_scale(path.c_str(), size, size, TRUE, nullptr)
               : gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  return GRef<GdkPixbuf>::adopt(pixbuf);
}

GtkWidget* image_of(GRef<GdkPixbuf> pixbuf) {
  GRef<GdkTexture> texture = GRef<GdkTexture>::adopt(gdk_texture_new_for_pixbuf(pixbuf.get()));
  return gtk_image_new_from_paintable(GDK_PAINTABLE(texture.get()));
}

}  // namespace

Rgba theme_foreground_tint() {
  return is_dark() ? Rgba{1.0, 1.0, 1.0, 1.0} : Rgba{26.0 / 255.0, 26.0 / 255.0, 26.0 / 255.0, 1.0};
}

void tint_pixbuf(GdkPixbuf* pixbuf, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  if (channels < 4) return;
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < height; ++y) {
    guchar* p = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x, p += channels) {
      p[0] = red;
      p[1] = green;
      p[2] = blue;
    }
  }
}

void set_picture_image_plain(GtkPicture* picture, std::string_view source) {
  if (source.empty()) return;
  if (std::optional<std::filesystem::path> vector = zun_spec::assets::find_vector(source)) {
    gtk_picture_set_filename(picture, vector->c_str());
    return;
  }
  if (const std::string path = resource_path(source); resource_exists(path)) {
    gtk_picture_set_resource(picture, path.c_str());
    return;
  }
  if (std::optional<std::filesystem::path> image = zun_spec::assets::find_image(source))
    gtk_picture_set_filename(picture, image->c_str());
}

void set_picture_image(GtkPicture* picture, std::string_view source,
                       const std::optional<zun_spec::theme::Color>& tint, bool symbolic) {
  std::optional<Rgba> color;
  if (tint)
    color = zun_spec::theme::resolve_color(*tint);
  else if (symbolic)
    color = theme_foreground_tint();
  // Vector files are drawn as they are until the vector paintable takes the tint.
  if (color && !source.empty() && !zun_spec::assets::find_vector(source)) {
    if (std::optional<std::filesystem::path> image = zun_spec::assets::find_image(source)) {
      if (GRef<GdkPixbuf> pixbuf = tinted_pixbuf(load_pixbuf(*image, 0), *color)) {
        GRef<GdkTexture> texture =
            GRef<GdkTexture>::adopt(gdk_texture_new_for_pixbuf(pixbuf.get()));
        gtk_picture_set_paintable(picture, GDK_PAINTABLE(texture.get()));
        return;
      }
    }
  }
  set_picture_image_plain(picture, source);
}

std::optional<std::string> vector_symbolic_icon(std::string_view name) {
  if (name.empty()) return std::nullopt;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::nullopt;
  GtkIconTheme* theme = gtk_icon_theme_get_for_display(display);
  for (std::string candidate : {std::string(name) + "-symbolic", std::string(name)}) {
    if (gtk_icon_theme_has_icon(theme, candidate.c_str())) return candidate;
  }
  return std::nullopt;
}

void show_image_content(GtkPicture* picture, const ImageContent& content) {
  set_picture_image(picture, content.source, content.tint,
                    content.tint_mode == zun_spec::ImageTintMode::Symbolic);
}

GtkWidget* icon_image(std::string_view name, const std::optional<zun_spec::theme::Color>& tint) {
  const Rgba color = tint ? zun_spec::theme::resolve_color(*tint) : theme_foreground_tint();
  std::optional<std::filesystem::path> svg = zun_spec::assets::find_vector(name);
  if (!svg) {
    std::filesystem::path path(name);
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::error_code error;
    if (extension == ".svg" && std::filesystem::is_regular_file(path, error)) svg = path;
  }
  if (svg) {
    GRef<GdkPixbuf> pixbuf = tinted_pixbuf(load_pixbuf(*svg, kIconSize), color);
    if (!pixbuf) return nullptr;
    GtkWidget* image = image_of(pixbuf);
    gtk_widget_set_halign(image, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(image, GTK_ALIGN_CENTER);
    return image;
  }
  std::optional<std::filesystem::path> file = zun_spec::assets::find_image(name);
  if (!file) return nullptr;
  GRef<GdkPixbuf> pixbuf = tinted_pixbuf(load_pixbuf(*file, 0), color);
  if (!pixbuf) return nullptr;
  GtkWidget* image = image_of(pixbuf);
  gtk_image_set_pixel_size(GTK_IMAGE(image), kIconSize);
  return image;
}

void set_button_content(GtkButton* button, std::string_view label,
                        const std::optional<std::string>& icon, bool icon_only) {
  GtkWidget* widget = GTK_WIDGET(button);
  GtkWidget* image = nullptr;
  if (icon) {
    const std::optional<ButtonLook> look =
        zun_spec::widget_table_get(backend_widget_state().button_looks, widget);
    image = icon_image(
        *icon, look ? std::optional<zun_spec::theme::Color>(look->content_color) : std::nullopt);
    GdkDisplay* display = gdk_display_get_default();
    if (image == nullptr && display != nullptr &&
        gtk_icon_theme_has_icon(gtk_icon_theme_get_for_display(display), icon->c_str())) {
      image = gtk_image_new_from_icon_name(icon->c_str());
    }
  }
  zun_spec::widget_table_insert(backend_widget_state().button_icons, widget,
                                ButtonIconPart{std::string(label), icon, icon_only});
  const std::string text(label);
  if (image == nullptr) {
    gtk_button_set_label(button, text.c_str());
    gtk_widget_set_tooltip_text(widget, nullptr);
    return;
  }
  gtk_image_set_pixel_size(GTK_IMAGE(image), kIconSize);
  if (icon_only) {
    gtk_button_set_child(button, image);
    gtk_widget_set_tooltip_text(widget, text.c_str());
    return;
  }
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
  gtk_box_append(GTK_BOX(box), image);
  gtk_box_append(GTK_BOX(box), gtk_label_new(text.c_str()));
  gtk_button_set_child(button, box);
  gtk_widget_set_tooltip_text(widget, nullptr);
}

}  // namespace zun_toolkit_gtk
