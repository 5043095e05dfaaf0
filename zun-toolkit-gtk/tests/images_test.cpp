// The image services on real codecs and cairo surfaces: decoding into the image table, encoding
// held images, image and PDF export, the answers as events, and a held image shown in a window.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>

#include <zun_spec/renderer.hpp>
#include <zun_toolkit_gtk/application.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/capture.hpp>
#include <zun_toolkit_gtk/images.hpp>

#include "gtk_fixture.hpp"

namespace zun_toolkit_gtk {
namespace {

namespace paint = zun_spec::paint;
namespace tree = zun_core::tree;
using Bytes = std::vector<std::uint8_t>;
using zun_geometry::Rgba;

// --- fixtures ---

// An RGB(A) pixbuf of that size whose pixels vary over it, so that codecs have something to do.
GRef<GdkPixbuf> pattern_pixbuf(int width, int height, bool alpha) {
  GRef<GdkPixbuf> pixbuf =
      GRef<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height));
  const int channels = alpha ? 4 : 3;
  // Rows may be padded, so each is reached through the stride and not through width times
  // channels. A row of 5 RGB pixels, for example, holds 15 bytes of data but may take up more.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      guchar* p = pixels + y * stride + channels * x;
      // Red runs from 0 at the left edge to 255 at the right: with width 5, x = 2 gives 510 / 4 =
      // 127. The max keeps an image one pixel wide from dividing by zero.
      p[0] = static_cast<guchar>(x * 255 / std::max(width - 1, 1));
      p[1] = static_cast<guchar>(y * 255 / std::max(height - 1, 1));
      p[2] = static_cast<guchar>((x + y) % 256);
      // Even with an alpha channel the pattern is fully opaque, so saving it as JPEG or BMP
      // involves no blending.
      if (alpha) p[3] = 255;
    }
  }
  return pixbuf;
}

// Encodes with gdk-pixbuf directly, both to make input for decoding and to give the expected bytes
// for encoding. One saver option can be passed as a key and value, such as "quality" and "87".
Bytes saved(GdkPixbuf* pixbuf, const char* type, const char* key = nullptr,
            const char* value = nullptr) {
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  // The save function takes options as a list ended by null, so without a key the list must end at
  // once; hence two separate calls.
  const bool ok =
      key != nullptr
          ? gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, &error, key, value, nullptr)
          : gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, &error, nullptr);
  EXPECT_TRUE(ok) << type << ": " << (error != nullptr ? error->message : "");
  g_clear_error(&error);
  Bytes out(buffer, buffer + size);
  g_free(buffer);
  return out;
}

// Takes over the caller's reference and drops it after copying, so the result of a GDK save
// function can be passed straight in. Do not use the GBytes afterwards.
Bytes bytes_of(GBytes* bytes) {
  gsize size = 0;
  const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
  Bytes out(data, data + size);
  g_bytes_unref(bytes);
  return out;
}

// A GIF of one pixel: the smallest image GIF's own rules allow (gdk-pixbuf writes no GIF).
const Bytes kOnePixelGif = {'G', 'I', 'F', '8', '9',  'a',  1,    0,    1,    0, 0x80, 0,
                            0,   0,   0,   0,   0xff, 0xff, 0xff, 0x2c, 0,    0, 0,    0,
                            1,   0,   1,   0,   0,    2,    2,    0x44, 0x01, 0, 0x3b};

// Holds the pixbuf (and a texture made from it) under the handle, as a decode would.
void hold(std::uint64_t handle, GRef<GdkPixbuf> pixbuf, bool with_pixbuf = true) {
  GRef<GdkTexture> texture = GRef<GdkTexture>::adopt(gdk_texture_new_for_pixbuf(pixbuf.get()));
  // The size and alpha are read here, before the pixbuf is moved into the entry. The format is
  // recorded as PNG whatever the pixbuf came from.
  const ImageInfo info{static_cast<double>(gdk_pixbuf_get_width(pixbuf.get())),
                       static_cast<double>(gdk_pixbuf_get_height(pixbuf.get())), 1.0,
                       ImageFormat::Png, gdk_pixbuf_get_has_alpha(pixbuf.get()) != 0};
  // Without the pixbuf the entry has a texture alone, which lets a test see which encoders depend
  // on the pixbuf.
  insert_image(handle,
               ImageEntry{std::move(texture), with_pixbuf ? std::move(pixbuf) : nullptr, info});
}

struct PixelSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The size of the image the bytes hold, read back through GDK; (0, 0) when they hold none.
PixelSize decoded_size(const Bytes& bytes) {
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  GdkTexture* texture = gdk_texture_new_from_bytes(data, nullptr);
  g_bytes_unref(data);
  // No real image has a side of 0, so the empty size never matches an expected one and a failed
  // decode shows up in the comparison.
  if (texture == nullptr) return {};
  PixelSize size{gdk_texture_get_width(texture), gdk_texture_get_height(texture)};
  g_object_unref(texture);
  return size;
}

// Straight (not premultiplied) RGBA pixels of a texture, row after row.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;

  // The coordinates must lie within the image, as nothing checks them. Pixel (21, 21) of an image
  // 201 wide starts at byte (21 * 201 + 21) * 4 = 16968.
  std::array<int, 4> at(int x, int y) const {
    const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

// Downloads the texture as premultiplied B, G, R, A, then swaps red and blue and divides the alpha
// out, so that tests can compare plain RGBA values.
Pixels pixels_of(GdkTexture* texture) {
  Pixels out{gdk_texture_get_width(texture), gdk_texture_get_height(texture), {}};
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(out.width) * out.height * 4);
  gdk_texture_download(texture, bgra.data(), static_cast<gsize>(out.width) * 4);
  out.rgba.resize(bgra.size());
  for (std::size_t i = 0; i < bgra.size(); i += 4) {
    const int a = bgra[i + 3];
    // Adding half of the alpha rounds to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128.
    // A transparent pixel becomes 0 without a division by zero, and the min keeps the result
    // within a byte.
    auto straight = [a](int c) { return a == 0 ? 0 : std::min(255, (c * 255 + a / 2) / a); };
    out.rgba[i] = static_cast<std::uint8_t>(straight(bgra[i + 2]));
    out.rgba[i + 1] = static_cast<std::uint8_t>(straight(bgra[i + 1]));
    out.rgba[i + 2] = static_cast<std::uint8_t>(straight(bgra[i]));
    out.rgba[i + 3] = static_cast<std::uint8_t>(a);
  }
  return out;
}

Pixels pixels_of_png(const Bytes& png) {
  GBytes* data = g_bytes_new(png.data(), png.size());
  GdkTexture* texture = gdk_texture_new_from_bytes(data, nullptr);
  g_bytes_unref(data);
  // Bytes that do not decode give an image of size 0 x 0, so callers compare sizes before they
  // look at pixels.
  if (texture == nullptr) return {};
  Pixels out = pixels_of(texture);
  g_object_unref(texture);
  return out;
}

// How many pixels differ by more than the tolerance in some channel.
int differing_pixels(const Pixels& a, const Pixels& b, int tolerance) {
  // Walks over the size of the first image and reads the second at the same places, so both must
  // have equal sizes; callers assert that first.
  int differing = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const std::array<int, 4> pa = a.at(x, y);
      const std::array<int, 4> pb = b.at(x, y);
      for (int c = 0; c < 4; ++c) {
        if (std::abs(pa[c] - pb[c]) > tolerance) {
          ++differing;
          // One channel beyond the tolerance is enough. Leaving the channel loop here counts the
          // pixel once, however many channels differ.
          break;
        }
      }
    }
  }
  return differing;
}

const Rgba kWhite{1, 1, 1, 1};
const Rgba kRed{1, 0, 0, 1};
const Rgba kBlue{0, 0, 1, 1};
const Rgba kGreen{0, 0.5, 0, 1};

// A drawing of the kinds of operation exports carry: on white, a shadowed rounded card, a
// gradient, an ellipse, a stroked line and a rectangle outline.
std::vector<paint::DrawCommand> sample_drawing(double width, double height, double shift) {
  // The shift moves the card to the right and the ellipse down. Two pages drawn with different
  // shifts therefore differ, and a mixed-up page order would be noticed.
  std::vector<paint::DrawCommand> out;
  out.emplace_back(paint::Fill{paint::Rectangle{{0, 0, width, height}}, kWhite});
  out.emplace_back(paint::Shadow{Rgba{0, 0, 0, 0.5}, {4, 4}, 3.0});
  out.emplace_back(paint::Fill{paint::RoundedRectangle{{10 + shift, 10, 60, 40}, 8}, kRed});
  // A shadow applies to the drawing commands that follow it. The empty one ends it, so only the
  // card is shadowed.
  out.emplace_back(paint::Shadow{});
  out.emplace_back(
      paint::Fill{paint::Rectangle{{90, 10, 80, 40}},
                  paint::Gradient{paint::LinearGradient{{{0, kRed}, {1, kBlue}}, {0, 0}, {1, 0}}}});
  out.emplace_back(paint::Fill{paint::Ellipse{{20, 60 + shift, 50, 30}}, kGreen});
  out.emplace_back(paint::Stroke{paint::Line{{90, 70}, {170, 90}}, paint::StrokeStyle{3.0}, kBlue});
  out.emplace_back(
      paint::Stroke{paint::Rectangle{{100.5, 60.5, 30, 20}}, paint::StrokeStyle{1.0}, kGreen});
  return out;
}

class Images : public testing::WidgetTest {
 protected:
  // The image table is not part of the fixture and outlives it. The handles are released before
  // the base class closes the windows, so that the next test starts without these entries.
  void TearDown() override {
    for (std::uint64_t handle : kHandles)
      release_image(handle);
    testing::WidgetTest::TearDown();
  }

  // The one event answered since the last call: to the application and of kind E.
  template <class E>
  E answer() {
    // Nothing is waited for: the event must already be there when the request returns. Taking the
    // events empties the list, so each call sees only what came since the one before.
    std::vector<Event> events = take_events();
    EXPECT_EQ(events.size(), 1u);
    if (events.empty()) return E{};
    EXPECT_EQ(events.front().first, zun_core::kNoTarget);
    const E* event = std::get_if<E>(&events.front().second);
    EXPECT_NE(event, nullptr) << "answered with event kind " << events.front().second.index();
    // On a wrong kind the failure is recorded and a default value returned, so the test goes on
    // without reading through a null pointer.
    return event != nullptr ? *event : E{};
  }

  // TearDown releases exactly these handles, so a test that holds an image under another one has
  // to add it here or release it itself.
  static constexpr std::uint64_t kHandles[] = {11, 12, 13, 14};
  GtkBackend backend_{zun_spec::register_renderers({})};
};

// --- decoding ---

TEST_F(Images, DecodesEveryFormatGdkReadsWithItsSizeFormatAndAlpha) {
  // The expected alpha depends on both the format and the source: the PNG is tried with and
  // without it, while the JPEG and the BMP are made from the opaque pattern.
  GRef<GdkPixbuf> opaque = pattern_pixbuf(5, 3, false);
  GRef<GdkPixbuf> translucent = pattern_pixbuf(5, 3, true);
  struct Case {
    const char* what;
    Bytes bytes;
    ImageInfo info;
  } cases[] = {
      {"PNG with alpha", saved(translucent.get(), "png"), {5, 3, 1, ImageFormat::Png, true}},
      {"PNG without alpha", saved(opaque.get(), "png"), {5, 3, 1, ImageFormat::Png, false}},
      {"JPEG", saved(opaque.get(), "jpeg"), {5, 3, 1, ImageFormat::Jpeg, false}},
      {"BMP", saved(opaque.get(), "bmp"), {5, 3, 1, ImageFormat::Bmp, false}},
      {"TIFF", saved(translucent.get(), "tiff"), {5, 3, 1, ImageFormat::Tiff, true}},
      {"GIF", kOnePixelGif, {1, 1, 1, ImageFormat::Gif, true}},
  };
  for (const Case& c : cases) {
    // Each case decodes into the same handle, so each also replaces the entry of the case before.
    // The returned description and the one in the table must agree.
    zun::Result<ImageInfo, std::string> decoded = decode_into_table(11, c.bytes);
    ASSERT_TRUE(decoded.ok()) << c.what << ": " << decoded.error();
    EXPECT_EQ(decoded.value(), c.info) << c.what;
    EXPECT_EQ(image_info(11), c.info) << c.what;
    GRef<GdkTexture> texture = image_texture(11);
    ASSERT_TRUE(texture) << c.what;
    EXPECT_EQ(gdk_texture_get_width(texture.get()), c.info.width) << c.what;
    EXPECT_TRUE(image_pixbuf(11)) << c.what << ": the painter draws the pixbuf";
  }
}

TEST_F(Images, BytesThatAreNoImageFailAndLeaveWhatTheHandleHeld) {
  const Bytes png = saved(pattern_pixbuf(7, 4, true).get(), "png");
  // The handle holds a good image first, so that a failed decode has something it could wrongly
  // damage.
  ASSERT_TRUE(decode_into_table(11, png).ok());
  GRef<GdkTexture> before = image_texture(11);
  // A PNG starts with an 8 byte signature and a 25 byte header chunk, 33 bytes in all. At 40 the
  // size can still be read, but no complete pixel data follows.
  Bytes truncated(png.begin(), png.begin() + 40);
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"no bytes", {}},
      {"text", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}},
      {"a PNG cut short", truncated},
      {"a WebP signature without a loader behind it",
       {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '}},
  };
  for (const Case& c : cases) {
    zun::Result<ImageInfo, std::string> decoded = decode_into_table(11, c.bytes);
    ASSERT_FALSE(decoded.ok()) << c.what;
    EXPECT_FALSE(decoded.error().empty()) << c.what;
    EXPECT_EQ(image_info(11), (ImageInfo{7, 4, 1, ImageFormat::Png, true})) << c.what;
    EXPECT_EQ(image_texture(11), before) << c.what << ": the very same texture is held";
  }
  // The same failure on a handle that held nothing must not leave an empty entry behind.
  EXPECT_FALSE(decode_into_table(12, cases[1].bytes).ok());
  EXPECT_EQ(image_info(12), std::nullopt) << "a failed decode holds nothing";
}

TEST_F(Images, ASecondDecodeReplacesTheEntryAndReleaseForgetsIt) {
  ASSERT_TRUE(decode_into_table(11, saved(pattern_pixbuf(7, 4, true).get(), "png")).ok());
  ASSERT_TRUE(decode_into_table(12, saved(pattern_pixbuf(2, 2, false).get(), "bmp")).ok());
  bool first_finalized = false;
  // The texture reference is a temporary that ends with this statement, and a weak reference does
  // not keep the object alive. The table is then its holder, so replacing the entry must finalise
  // it.
  testing::watch_finalize(image_texture(11).get(), &first_finalized);

  ASSERT_TRUE(decode_into_table(11, saved(pattern_pixbuf(9, 6, false).get(), "jpeg")).ok());
  EXPECT_TRUE(first_finalized) << "the replaced texture was released";
  EXPECT_EQ(image_info(11), (ImageInfo{9, 6, 1, ImageFormat::Jpeg, false}));

  release_image(99);  // unknown: nothing happens
  EXPECT_TRUE(image_info(11) && image_info(12));

  bool second_finalized = false;
  testing::watch_finalize(image_texture(11).get(), &second_finalized);
  release_image(11);
  EXPECT_TRUE(second_finalized);
  EXPECT_EQ(image_info(11), std::nullopt);
  EXPECT_FALSE(image_texture(11));
  EXPECT_FALSE(image_pixbuf(11));
  // Handle 12 was filled before the replacement and the release of handle 11, so it shows that
  // both touch one entry only.
  EXPECT_EQ(image_info(12), (ImageInfo{2, 2, 1, ImageFormat::Bmp, false})) << "others are kept";
}

// --- the description record ---

TEST_F(Images, TheDescriptionRecordCarriesEachFieldAndMarksAnAbsentImage) {
  tree::ImageInfo absent = backend_.image_info(99);
  tree::ImageInfo expected_absent{};
  // Byte 25 is the alpha flag, where 0 and 1 describe a real image. The value 2 marks that there
  // is none, since a zero filled record could not be told from a description.
  expected_absent[25] = 2;
  EXPECT_EQ(absent, expected_absent) << "has-alpha 2, every other byte 0";
  EXPECT_EQ(image_info_from_record(absent), std::nullopt);

  const ImageInfo info{201, 75.5, 2.0, ImageFormat::Tiff, true};
  tree::ImageInfo record = image_info_record(info);
  double width = 0;
  double scale = 0;
  // The record is a plain byte array, so the doubles are copied out and not read through a cast
  // pointer. Width lies at 0 and scale at 16, then come one byte for the format at 24 and one for
  // alpha at 25.
  std::memcpy(&width, record.data(), sizeof width);
  std::memcpy(&scale, record.data() + 16, sizeof scale);
  EXPECT_EQ(width, 201.0);
  EXPECT_EQ(scale, 2.0);
  EXPECT_EQ(record[24], 5);
  EXPECT_EQ(record[25], 1);
  // The way back covers what was not read by hand, such as the height of 75.5, which also shows
  // that fractions survive.
  EXPECT_EQ(image_info_from_record(record), info);
}

// --- encoding ---

TEST_F(Images, FormatsThatCannotBeWrittenAnswerCodeOneAndAnUnknownHandleCodeThree) {
  // The entry has both texture and pixbuf, so a refusal for handle 11 can only come from the
  // format. Handle 99 is asked for formats that can be written, so there the missing image is the
  // reason.
  hold(11, pattern_pixbuf(8, 6, true));
  struct Case {
    const char* what;
    std::uint64_t handle;
    EncodeOptions options;
    EncodeFailure failure;
  } cases[] = {
      {"WebP", 11, {ImageFormat::WebP}, EncodeFailure::NotEncodable},
      {"WebP within a size",
       11,
       {ImageFormat::WebP, {}, tree::Size{4, 4}},
       EncodeFailure::NotEncodable},
      {"GIF", 11, {ImageFormat::Gif}, EncodeFailure::NotEncodable},
      {"HEIF", 11, {ImageFormat::Heif}, EncodeFailure::NotEncodable},
      {"no format", 11, {ImageFormat::Unknown}, EncodeFailure::NotEncodable},
      {"a code no format has", 11, {static_cast<ImageFormat>(9)}, EncodeFailure::NotEncodable},
      {"PNG of an unknown handle", 99, {ImageFormat::Png}, EncodeFailure::NoImage},
      {"JPEG of an unknown handle", 99, {ImageFormat::Jpeg, 0.5}, EncodeFailure::NoImage},
  };
  for (const Case& c : cases) {
    zun::Result<Bytes, EncodeFailure> encoded = encode_held_image(c.handle, c.options);
    ASSERT_FALSE(encoded.ok()) << c.what;
    EXPECT_EQ(encoded.error(), c.failure) << c.what;
  }
  // The numbers themselves are pinned, not just the names, so reordering the enumerators would
  // fail here.
  EXPECT_EQ(static_cast<int>(EncodeFailure::NotEncodable), 1);
  EXPECT_EQ(static_cast<int>(EncodeFailure::NoImage), 3);
}

TEST_F(Images, WithoutAPixbufOnlyGdksOwnSaversWrite) {
  hold(11, pattern_pixbuf(8, 6, false), /*with_pixbuf=*/false);
  // PNG and TIFF can be written from the texture alone, so they succeed without the pixbuf.
  EXPECT_EQ(decoded_size(encode_held_image(11, {ImageFormat::Png}).value()), (PixelSize{8, 6}));
  EXPECT_EQ(decoded_size(encode_held_image(11, {ImageFormat::Tiff}).value()), (PixelSize{8, 6}));
  // JPEG and BMP need the pixbuf, and so does any scaling: even PNG is refused once a maximum size
  // asks for a smaller image.
  for (EncodeOptions options : {EncodeOptions{ImageFormat::Jpeg}, EncodeOptions{ImageFormat::Bmp},
                                EncodeOptions{ImageFormat::Png, {}, tree::Size{4, 4}}}) {
    zun::Result<Bytes, EncodeFailure> encoded = encode_held_image(11, options);
    ASSERT_FALSE(encoded.ok()) << static_cast<int>(options.format);
    EXPECT_EQ(encoded.error(), EncodeFailure::NotEncodable);
  }
}

TEST_F(Images, EachFormatIsWrittenByItsSaver) {
  GRef<GdkPixbuf> pixbuf = pattern_pixbuf(40, 30, true);
  hold(11, pixbuf);
  GRef<GdkTexture> texture = image_texture(11);
  // Comparing whole byte strings pins which library writes each format: GDK's texture savers for
  // PNG and TIFF, and gdk-pixbuf for BMP and JPEG without a quality.
  EXPECT_EQ(encode_held_image(11, {ImageFormat::Png}).value(),
            bytes_of(gdk_texture_save_to_png_bytes(texture.get())));
  EXPECT_EQ(encode_held_image(11, {ImageFormat::Tiff}).value(),
            bytes_of(gdk_texture_save_to_tiff_bytes(texture.get())));
  EXPECT_EQ(encode_held_image(11, {ImageFormat::Bmp}).value(), saved(pixbuf.get(), "bmp"));
  EXPECT_EQ(encode_held_image(11, {ImageFormat::Jpeg}).value(), saved(pixbuf.get(), "jpeg"));
  // The quality is a JPEG option only: other formats ignore it.
  EXPECT_EQ(encode_held_image(11, {ImageFormat::Bmp, 0.2}).value(), saved(pixbuf.get(), "bmp"));
}

TEST_F(Images, JpegQualityIsSavedAsAWholePercentage) {
  GRef<GdkPixbuf> pixbuf = pattern_pixbuf(64, 48, false);
  hold(11, pixbuf);
  const Bytes at_87 = saved(pixbuf.get(), "jpeg", "quality", "87");
  const Bytes by_default = saved(pixbuf.get(), "jpeg");
  // If both qualities gave the same bytes, the cases below would pass whatever quality was used.
  ASSERT_NE(at_87, by_default) << "the fixture tells the qualities apart";
  struct Case {
    const char* what;
    std::optional<double> quality;
    std::optional<tree::Size> max_size;
    Bytes expected;
  } cases[] = {
      {"0.874 rounds to 87", 0.874, std::nullopt, at_87},
      {"without a quality the saver's default", std::nullopt, std::nullopt, by_default},
      {"above 1 is 100", 7.0, std::nullopt, saved(pixbuf.get(), "jpeg", "quality", "100")},
      {"below 0 is 0", -1.0, std::nullopt, saved(pixbuf.get(), "jpeg", "quality", "0")},
      {"within a size it fits already", 0.874, tree::Size{64, 48}, at_87},
  };
  // The expected bytes come from gdk-pixbuf with the percentage written out: 0.874 * 100 = 87.4
  // becomes "87", 7.0 is cut to 100 and -1.0 raised to 0. The limit of 64 x 48 equals the image's
  // size, so nothing is scaled and the bytes stay the same.
  for (const Case& c : cases)
    EXPECT_EQ(encode_held_image(11, {ImageFormat::Jpeg, c.quality, c.max_size}).value(), c.expected)
        << c.what;
}

TEST_F(Images, AMaximumSizeScalesTheImageDownKeepingItsProportions) {
  // The factor is the smaller of 1000 / 4000 = 0.25 and 1000 / 3000 = 0.33, so the result is 1000
  // x 750.
  hold(11, pattern_pixbuf(4000, 3000, false));
  EXPECT_EQ(
      decoded_size(encode_held_image(11, {ImageFormat::Png, {}, tree::Size{1000, 1000}}).value()),
      (PixelSize{1000, 750}));

  // At 400 x 300, a limit of 100 x 1000 gives the factor 0.25 and so 100 x 75. With a NaN width
  // only 150 / 300 = 0.5 counts, giving 200 x 150. A limit of 1 x 1 would make the height 0.75,
  // which is raised to one pixel.
  hold(12, pattern_pixbuf(400, 300, false));
  const double nan = std::nan("");
  struct Case {
    const char* what;
    tree::Size max_size;
    PixelSize expected;
  } cases[] = {
      {"the tighter side wins", {100, 1000}, {100, 75}},
      {"a NaN side: the other one", {nan, 150}, {200, 150}},
      {"a larger size leaves it", {8000, 8000}, {400, 300}},
      {"both NaN leave it", {nan, nan}, {400, 300}},
      {"never below one pixel", {1, 1}, {1, 1}},
      {"a negative size is one pixel", {-5, -5}, {1, 1}},
  };
  for (const Case& c : cases) {
    for (ImageFormat format :
         {ImageFormat::Png, ImageFormat::Jpeg, ImageFormat::Bmp, ImageFormat::Tiff}) {
      zun::Result<Bytes, EncodeFailure> encoded = encode_held_image(12, {format, 0.9, c.max_size});
      ASSERT_TRUE(encoded.ok()) << c.what;
      // The signature is checked as well as the size, since a scaled image written in the wrong
      // format would still decode to the right size.
      EXPECT_EQ(zun_spec::image::sniff_format(encoded.value()), format) << c.what;
      EXPECT_EQ(decoded_size(encoded.value()), c.expected)
          << c.what << " as format " << static_cast<int>(format);
    }
  }
  EXPECT_EQ(image_info(12), (ImageInfo{400, 300, 1, ImageFormat::Png, false}))
      << "encoding leaves the held image as it was";
}

TEST_F(Images, APngDecodedAndWrittenAsJpegReadsBackAtItsSize) {
  // The source has an alpha channel, which JPEG cannot store, so the description read back must
  // say that there is none.
  ASSERT_TRUE(decode_into_table(11, saved(pattern_pixbuf(123, 45, true).get(), "png")).ok());
  zun::Result<Bytes, EncodeFailure> jpeg = encode_held_image(11, {ImageFormat::Jpeg, 0.9});
  ASSERT_TRUE(jpeg.ok());
  ASSERT_TRUE(decode_into_table(12, jpeg.value()).ok());
  EXPECT_EQ(image_info(12), (ImageInfo{123, 45, 1, ImageFormat::Jpeg, false}));
}

// --- image export ---

TEST_F(Images, AnExportIsHeldAtItsPixelSizeAndScale) {
  std::vector<paint::DrawCommand> drawing;
  drawing.emplace_back(paint::Fill{paint::Rectangle{{10, 10, 20, 20}}, kRed});
  zun::Result<ImageInfo, std::string> exported =
      export_into_table(11, tree::ExportPage{drawing, 100.2, 50}, 2.0);
  ASSERT_TRUE(exported.ok()) << exported.error();
  // The pixel size is rounded up: 100.2 * 2 = 200.4 becomes 201, while 50 * 2 is exactly 100. The
  // image was drawn and not decoded, so its format is unknown.
  const ImageInfo expected{201, 100, 2.0, ImageFormat::Unknown, true};
  EXPECT_EQ(exported.value(), expected);
  EXPECT_EQ(image_info_from_record(backend_.image_info(11)), expected);

  GRef<GdkTexture> texture = image_texture(11);
  ASSERT_TRUE(texture);
  Pixels pixels = pixels_of(texture.get());
  ASSERT_EQ(pixels.width, 201);
  ASSERT_EQ(pixels.height, 100);
  // The rectangle from 10 to 30 covers pixels 20 to 60 at scale 2. Points 21 and 58 lie inside it,
  // while (61, 61) and (19, 30) are just outside and stay transparent.
  EXPECT_EQ(pixels.at(21, 21), (std::array<int, 4>{255, 0, 0, 255})) << "drawn at twice the size";
  EXPECT_EQ(pixels.at(58, 58), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixels.at(61, 61)[3], 0);
  EXPECT_EQ(pixels.at(19, 30)[3], 0);
  GRef<GdkPixbuf> pixbuf = image_pixbuf(11);
  ASSERT_TRUE(pixbuf) << "a pixbuf to paint and encode with";
  EXPECT_EQ(gdk_pixbuf_get_width(pixbuf.get()), 201);
}

TEST_F(Images, AnExportMayDrawTheImageItReplaces) {
  GRef<GdkPixbuf> red = GRef<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 4, 4));
  gdk_pixbuf_fill(red.get(), 0xff0000ffu);
  ASSERT_TRUE(decode_into_table(11, saved(red.get(), "png")).ok());
  std::vector<paint::DrawCommand> drawing;
  // The drawing refers to handle 11, which is also the target of the export. The old image must
  // therefore stay in the table until the drawing is finished.
  drawing.emplace_back(paint::DrawImage{std::nullopt, {2, 2, 8, 8}, 1.0, 11});
  zun::Result<ImageInfo, std::string> exported =
      export_into_table(11, tree::ExportPage{drawing, 12, 12}, 1.0);
  ASSERT_TRUE(exported.ok()) << exported.error();
  Pixels pixels = pixels_of(image_texture(11).get());
  EXPECT_EQ(pixels.width, 12);
  // The image is drawn from 2 to 10 in both directions, so (6, 6) is inside it and (0, 0) is
  // untouched background.
  EXPECT_EQ(pixels.at(6, 6), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixels.at(0, 0)[3], 0);
}

TEST_F(Images, ExportsThatCannotBeMadeFailAndLeaveWhatTheHandleHeld) {
  // An export without drawing commands is valid. It gives the handle a texture whose identity
  // shows below that the failed exports left the entry alone.
  ASSERT_TRUE(export_into_table(11, tree::ExportPage{{}, 4, 4}, 1.0).ok());
  GRef<GdkTexture> before = image_texture(11);
  struct Case {
    const char* what;
    double width;
    double height;
    double scale;
    std::string error;
  } cases[] = {
      {"width x scale past the signed 32-bit range", 2147483647.0, 10, 2.0,
       "number too large to fit in target type"},
      {"height past it", 10, 3e9, 1.0, "number too large to fit in target type"},
      {"too large for cairo", 40000, 10, 1.0, cairo_status_to_string(CAIRO_STATUS_INVALID_SIZE)},
      {"no width", 0, 10, 1.0, "the image has no pixels"},
      {"a NaN scale", 10, 10, std::nan(""), "the image has no pixels"},
  };
  // The failures come from different limits. 2147483647 * 2 and 3e9 do not fit a signed 32-bit
  // integer; 40000 does, but is more than the 32767 pixels a side that a cairo image surface
  // allows. A zero width or a NaN scale leaves no pixels.
  for (const Case& c : cases) {
    zun::Result<ImageInfo, std::string> exported =
        export_into_table(11, tree::ExportPage{{}, c.width, c.height}, c.scale);
    ASSERT_FALSE(exported.ok()) << c.what;
    EXPECT_EQ(exported.error(), c.error) << c.what;
    EXPECT_EQ(image_texture(11), before) << c.what;
  }
}

// --- PDF export ---

std::string text_of(const Bytes& bytes) {
  // Built from the whole range and not from a C string, so zero bytes in compressed streams do not
  // cut the text short before the searches.
  return std::string(bytes.begin(), bytes.end());
}

// The page boxes of the document, as "width x height" texts, in the order they appear.
std::vector<std::string> media_boxes(const std::string& pdf) {
  std::vector<std::string> out;
  // Matches only boxes that start at 0 0 and are written as plain text in the file. The numbers
  // are kept as printed, so 200 must appear as "200".
  const std::regex box(R"(/MediaBox\s*\[\s*0\s+0\s+([0-9.]+)\s+([0-9.]+)\s*\])");
  for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), box); it != std::sregex_iterator();
       ++it)
    out.push_back((*it)[1].str() + " x " + (*it)[2].str());
  return out;
}

TEST_F(Images, APdfWithoutPagesIsAFinishedDocument) {
  zun::Result<Bytes, std::string> pdf = render_pdf(tree::PdfExport{});
  ASSERT_TRUE(pdf.ok()) << pdf.error();
  const std::string text = text_of(pdf.value());
  // Searching backwards from position 0 can match only at the very start, so this is a test for
  // the prefix.
  EXPECT_EQ(text.rfind("%PDF-", 0), 0u);
  EXPECT_NE(text.find("%%EOF"), std::string::npos) << "the surface was finished";
  // The loop accepts a document that lists no page box at all, but one that is listed must have
  // the placeholder size of 1 x 1.
  for (const std::string& box : media_boxes(text))
    EXPECT_EQ(box, "1 x 1");
}

TEST_F(Images, APdfHasAPageOfEachSizeAndItsMetadata) {
  tree::PdfExport document;
  document.pages.push_back(tree::ExportPage{sample_drawing(200, 100, 0), 200, 100});
  document.pages.push_back(tree::ExportPage{sample_drawing(300, 400, 5), 300, 400});
  document.title = "Quarterly figures";
  document.author = "Ada Lovelace";
  zun::Result<Bytes, std::string> pdf = render_pdf(document);
  ASSERT_TRUE(pdf.ok()) << pdf.error();
  const std::string text = text_of(pdf.value());
  // The boxes are compared in order, so each page must have its own size and come in the order of
  // the list.
  EXPECT_EQ(media_boxes(text), (std::vector<std::string>{"200 x 100", "300 x 400"}));
  EXPECT_NE(text.find("/Title (Quarterly figures)"), std::string::npos);
  EXPECT_NE(text.find("/Author (Ada Lovelace)"), std::string::npos);

  // The same document is rendered again without its metadata. The keys must then be missing
  // altogether, not present with empty values.
  document.title.reset();
  document.author.reset();
  const std::string untitled = text_of(render_pdf(document).value());
  EXPECT_EQ(untitled.find("/Title"), std::string::npos);
  EXPECT_EQ(untitled.find("/Author"), std::string::npos);
}

TEST_F(Images, APdfWithAPageOfNoSizeIsRefusedWhole) {
  const std::string invalid_size = cairo_status_to_string(CAIRO_STATUS_INVALID_SIZE);
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    double width;
    double height;
  } cases[] = {
      {"a negative width", -5, 100},
      {"no height", 100, 0},
      {"a NaN width", nan, 100},
      {"an infinite height", 100, inf},
  };
  for (const Case& c : cases) {
    // The bad page is tried before and after a good one, because it has to be refused wherever it
    // stands. One bad page fails the whole document, and the good page is not returned alone.
    for (bool first : {true, false}) {
      tree::PdfExport document;
      document.pages.push_back(tree::ExportPage{sample_drawing(200, 100, 0), 200, 100});
      document.pages.insert(first ? document.pages.begin() : document.pages.end(),
                            tree::ExportPage{{}, c.width, c.height});
      zun::Result<Bytes, std::string> pdf = render_pdf(document);
      ASSERT_FALSE(pdf.ok()) << c.what;
      EXPECT_EQ(pdf.error(), invalid_size) << c.what << (first ? " on the first page" : " later");
    }
  }
}

// A temporary directory removed with its files at the end.
class TempDir {
 public:
  TempDir() : path_(g_dir_make_tmp("zun-images-XXXXXX", nullptr)) {}
  // Removes the files directly in the directory and then the directory itself, which g_rmdir does
  // only when it is empty. Tests must therefore not create subdirectories here.
  ~TempDir() {
    if (GDir* dir = g_dir_open(path_.c_str(), 0, nullptr)) {
      while (const char* name = g_dir_read_name(dir))
        g_remove((path_ + "/" + name).c_str());
      g_dir_close(dir);
    }
    g_rmdir(path_.c_str());
  }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

TEST_F(Images, PdfPagesRenderedByPopplerMatchTheImageExportOfTheSamePages) {
  const std::array<std::pair<double, double>, 2> sizes = {{{200, 100}, {180, 120}}};
  tree::PdfExport document;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    // The second page uses a shift of 5 and another size, so a page compared with the wrong export
    // would not match.
    document.pages.push_back(tree::ExportPage{
        sample_drawing(sizes[i].first, sizes[i].second, 5.0 * i), sizes[i].first, sizes[i].second});
  }
  zun::Result<Bytes, std::string> pdf = render_pdf(document);
  ASSERT_TRUE(pdf.ok()) << pdf.error();

  TempDir dir;
  ASSERT_TRUE(g_file_set_contents(dir.file("export.pdf").c_str(),
                                  reinterpret_cast<const char*>(pdf.value().data()),
                                  static_cast<gssize>(pdf.value().size()), nullptr));
  // At 72 pixels per inch a point is a pixel.
  const std::string pdf_path = dir.file("export.pdf");
  const std::string prefix = dir.file("page");
  // pdftoppm writes one PNG per page and names it after the prefix and the page number, here
  // page-1.png and page-2.png.
  const char* argv[] = {"pdftoppm", "-r", "72", "-png", pdf_path.c_str(), prefix.c_str(), nullptr};
  gint status = 0;
  GError* error = nullptr;
  ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                           nullptr, nullptr, nullptr, &status, &error))
      << "pdftoppm (poppler-utils, scripts/install-deps): " << (error ? error->message : "");
  // g_spawn_sync succeeds as soon as the program has run, so its exit status needs a check of its
  // own.
  ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr));

  for (std::size_t i = 0; i < sizes.size(); ++i) {
    gchar* contents = nullptr;
    gsize length = 0;
    const std::string page = dir.file("page-" + std::to_string(i + 1) + ".png");
    ASSERT_TRUE(g_file_get_contents(page.c_str(), &contents, &length, nullptr)) << page;
    Pixels rendered = pixels_of_png(Bytes(contents, contents + length));
    g_free(contents);

    // The reference is the same page drawn through the image export at scale 1, so both routes
    // must turn the same commands into the same picture.
    ASSERT_TRUE(export_into_table(11, document.pages[i], 1.0).ok());
    Pixels exported = pixels_of(image_texture(11).get());
    ASSERT_EQ(rendered.width, exported.width) << "page " << i + 1;
    ASSERT_EQ(rendered.height, exported.height) << "page " << i + 1;
    // Anti-aliased edges and the blur's resolution differ a little; the drawing may not.
    const int area = exported.width * exported.height;
    // A pixel counts as different when a channel is off by more than 40, and fewer than one in a
    // hundred may be. For the first page that is fewer than 200 of 200 * 100 = 20000 pixels.
    EXPECT_LT(differing_pixels(rendered, exported, 40), area / 100) << "page " << i + 1;
    // The card spans x 10 to 70 and y 10 to 50, moved 5 to the right on the second page, so (40,
    // 30) lies well inside on both and must match exactly. The ellipse is probed at its centre,
    // (45, 75), which moves down with the shift.
    EXPECT_EQ(rendered.at(40, 30), exported.at(40, 30)) << "inside the card";
    EXPECT_EQ(rendered.at(45, 75 + 5 * static_cast<int>(i)),
              exported.at(45, 75 + 5 * static_cast<int>(i)))
        << "inside the ellipse";
  }
}

// --- the backend's operations answer by event ---

TEST_F(Images, TheBackendAnswersEachRequestOnceByEvent) {
  const Bytes png = saved(pattern_pixbuf(6, 4, true).get(), "png");
  backend_.decode_image(std::make_shared<tree::ImageRequest>(tree::ImageRequest{1, 11, png}));
  // The answer carries the request's id and, on success, the handle. The description is then read
  // from the table through image_info.
  EXPECT_EQ(answer<zun_core::ImageDecoded>(),
            (zun_core::ImageDecoded{1, zun::Ok(std::uint64_t{11})}));
  EXPECT_EQ(image_info_from_record(backend_.image_info(11)),
            (ImageInfo{6, 4, 1, ImageFormat::Png, true}));

  backend_.decode_image(
      std::make_shared<tree::ImageRequest>(tree::ImageRequest{2, 11, Bytes{1, 2, 3}}));
  zun_core::ImageDecoded failed = answer<zun_core::ImageDecoded>();
  // The request id must come back on failure too, since it is what ties an answer to its request.
  EXPECT_EQ(failed.request_id, 2u);
  EXPECT_FALSE(failed.result.ok());
  EXPECT_TRUE(image_info(11)) << "the earlier entry stays";

  backend_.encode_image(std::make_shared<tree::EncodeRequest>(
      tree::EncodeRequest{3, 11, ImageFormat::Jpeg, 0.874, tree::Size{3, 3}}));
  zun_core::ImageEncoded encoded = answer<zun_core::ImageEncoded>();
  EXPECT_EQ(encoded.request_id, 3u);
  ASSERT_TRUE(encoded.result.ok());
  // The held image is still the 6 x 4 one. Within 3 x 3 the factor is the smaller of 0.5 and 0.75,
  // giving 3 x 2.
  EXPECT_EQ(decoded_size(encoded.result.value()), (PixelSize{3, 2}));

  backend_.encode_image(std::make_shared<tree::EncodeRequest>(tree::EncodeRequest{4, 99}));
  // The failure code reaches the application as text, so the expected answer is built with the
  // same encode_failure_text.
  EXPECT_EQ(answer<zun_core::ImageEncoded>(),
            (zun_core::ImageEncoded{
                4, zun::Err(std::string(encode_failure_text(EncodeFailure::NoImage)))}));
  backend_.encode_image(
      std::make_shared<tree::EncodeRequest>(tree::EncodeRequest{5, 11, ImageFormat::WebP}));
  EXPECT_EQ(answer<zun_core::ImageEncoded>(),
            (zun_core::ImageEncoded{
                5, zun::Err(std::string(encode_failure_text(EncodeFailure::NotEncodable)))}));

  backend_.export_image(std::make_shared<tree::ExportRequest>(tree::ExportRequest{
      6, tree::ImageExport{12, tree::ExportPage{sample_drawing(50, 40, 0), 50, 40}, 1.5}}));
  EXPECT_EQ(answer<zun_core::ImageExported>(),
            (zun_core::ImageExported{6, zun::Ok(std::uint64_t{12})}));
  // 50 x 40 at scale 1.5 is 75 x 60 pixels, and the scale is kept with the entry.
  EXPECT_EQ(image_info(12), (ImageInfo{75, 60, 1.5, ImageFormat::Unknown, true}));
  backend_.export_image(std::make_shared<tree::ExportRequest>(
      tree::ExportRequest{7, tree::ImageExport{12, tree::ExportPage{{}, 3e9, 1}, 1.0}}));
  EXPECT_EQ(answer<zun_core::ImageExported>(),
            (zun_core::ImageExported{
                7, zun::Err(std::string("number too large to fit in target type"))}));

  tree::PdfExport document;
  document.pages.push_back(tree::ExportPage{sample_drawing(50, 40, 0), 50, 40});
  backend_.export_pdf(std::make_shared<tree::ExportRequest>(tree::ExportRequest{8, document}));
  zun_core::PdfExported pdf = answer<zun_core::PdfExported>();
  EXPECT_EQ(pdf.request_id, 8u);
  ASSERT_TRUE(pdf.result.ok());
  EXPECT_EQ(text_of(pdf.result.value()).rfind("%PDF-", 0), 0u);

  // A request of the other kind of export is refused, not misread.
  backend_.export_pdf(std::make_shared<tree::ExportRequest>(tree::ExportRequest{9}));
  EXPECT_FALSE(answer<zun_core::PdfExported>().result.ok());
  backend_.export_image(std::make_shared<tree::ExportRequest>(tree::ExportRequest{10, document}));
  EXPECT_FALSE(answer<zun_core::ImageExported>().result.ok());

  backend_.release_image(12);
  EXPECT_EQ(image_info_from_record(backend_.image_info(12)), std::nullopt);
  // The codes are compared as a list, so their order matters too. Code 5 is TIFF, as in the
  // description record.
  EXPECT_EQ(backend_.image_formats(), (std::vector<std::uint8_t>{0, 1, 5, 4}));
  EXPECT_TRUE(take_events().empty()) << "describing, releasing and the format list answer nothing";
}

// --- a held image in a real window ---

TEST_F(Images, AnExportedImageShowsInAPictureAsItWasDrawn) {
  ASSERT_TRUE(
      export_into_table(13, tree::ExportPage{sample_drawing(180, 100, 0), 180, 100}, 1.0).ok());
  GRef<GdkTexture> texture = image_texture(13);
  ASSERT_TRUE(texture);
  GtkWidget* picture = gtk_picture_new_for_paintable(GDK_PAINTABLE(texture.get()));
  // Centring keeps the picture at its natural 180 x 100. Filling the 300 x 200 window would scale
  // it, and the pixels could not be compared one to one.
  gtk_widget_set_halign(picture, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(picture, GTK_ALIGN_CENTER);
  show(picture, 300, 200);
  // show only waits until the width is above zero, so the final size is waited for separately.
  ASSERT_TRUE(wait_until([picture] { return gtk_widget_get_width(picture) == 180; }));
  ASSERT_EQ(gtk_widget_get_height(picture), 100);

  tree::BytesOrError shown = snapshot_widget_png(picture);
  ASSERT_TRUE(shown.ok()) << shown.error();
  Pixels on_screen = pixels_of_png(shown.value());
  Pixels drawn = pixels_of(texture.get());
  ASSERT_EQ(on_screen.width, drawn.width);
  ASSERT_EQ(on_screen.height, drawn.height);
  // Not a single pixel may be off by more than 2 in a channel. The small allowance covers rounding
  // when alpha is multiplied in and divided out again on the way through the PNG.
  EXPECT_EQ(differing_pixels(on_screen, drawn, 2), 0);
  // Comparing with a fixed colour as well rules out that both images are equal only because both
  // are blank.
  EXPECT_EQ(on_screen.at(40, 30), (std::array<int, 4>{255, 0, 0, 255})) << "the card";
}

}  // namespace
}  // namespace zun_toolkit_gtk
