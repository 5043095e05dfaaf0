#pragma once

// Icons and images: pictures of image elements, small recoloured icons beside text, and the
// content of buttons with an icon. Images are found by name through the framework's asset
// lookup (image and vector files) and the packaged resources under "/zun/images/".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <gtk/gtk.h>

#include <zun_geometry/color.hpp>
#include <zun_spec/theme.hpp>

namespace zun_toolkit_gtk {

// The colour symbolic images take without a tint of their own: white in the dark style, else
// (26, 26, 26).
zun_geometry::Rgba theme_foreground_tint();

// Sets the colour of every pixel of a pixbuf with an alpha channel, keeping its alpha.
void tint_pixbuf(GdkPixbuf* pixbuf, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// Shows the named image in the picture, in the tint when one is given or, for a symbolic image
// without one, in the theme's foreground colour. Untinted names are looked up as vector file,
// packaged resource, image file; an empty or unknown name leaves the picture as it is.
void set_picture_image(GtkPicture* picture, std::string_view source,
                       const std::optional<zun_spec::theme::Color>& tint, bool symbolic);
void set_picture_image_plain(GtkPicture* picture, std::string_view source);

// Shows an image entry in its picture: its source in its tint, or in the theme's foreground
// colour in the symbolic mode (set_picture_image). Run again after a theme change.
struct ImageContent;
void show_image_content(GtkPicture* picture, const ImageContent& content);

// A 20-pixel image of the named vector or image file, recoloured in the tint (else the theme's
// foreground colour); null when there is no such file or it does not load. A new floating widget.
GtkWidget* icon_image(std::string_view name, const std::optional<zun_spec::theme::Color>& tint);

// The icon-theme name of an image name's symbolic icon: "<name>-symbolic", else the name itself,
// when the display's icon theme has it; none for an empty name, an unknown one or no display.
// (Icons generated from the framework's vector files are not made yet.)
std::optional<std::string> vector_symbolic_icon(std::string_view name);

// The content of a button with an icon: the icon (a named file in the button's content colour,
// or the icon theme's icon of that name) alone with the label as its tooltip when icon_only,
// else beside the label. Without an icon that can be shown the label alone. Remembered, so that
// it can be rebuilt in a new content colour.
void set_button_content(GtkButton* button, std::string_view label,
                        const std::optional<std::string>& icon, bool icon_only);

}  // namespace zun_toolkit_gtk
