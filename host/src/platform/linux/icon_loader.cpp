/*
 * Finds the embedded icon whose path is "/32x32.png" and decodes it as a PNG with gdk-pixbuf. It
 * then copies the image into an Icon as tightly packed 8-bit RGBA rows. A missing file, a failed
 * decode or an unexpected pixel format gives nullopt.
 */
#include "icon_loader.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

#include "core/embedded.h"

namespace quillory {

namespace {
// Linux has no system-wide standard icon size; use the usual 32 pixels.
constexpr int kStandardIconSize = 32;
}  // namespace

std::optional<Icon> load_default_window_icon() {
  // For the 32-pixel size this builds "/32x32.png", which must equal an embedded path exactly.
  const std::string wanted = "/" + std::to_string(kStandardIconSize) + "x" + std::to_string(kStandardIconSize) + ".png";
  for (const EmbeddedFile& file : embedded_icons()) {
    if (!file.path || wanted != file.path) continue;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return std::nullopt;
    // Closing must succeed as well, since the loader only finishes decoding and yields a complete
    // pixbuf once it is closed.
    bool ok = gdk_pixbuf_loader_write(loader, file.data, file.size, nullptr) && gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    std::optional<Icon> icon;
    if (pixbuf && gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB &&
        gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
      // Every pixel is copied as four bytes, so a pixbuf without alpha gets an opaque alpha
      // channel added. Either branch yields a reference that the unref below releases.
      GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pixbuf) ? g_object_ref(pixbuf) : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
      Icon out;
      out.width = gdk_pixbuf_get_width(rgba);
      out.height = gdk_pixbuf_get_height(rgba);
      const int stride = gdk_pixbuf_get_rowstride(rgba);
      const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
      // Rows may be padded out to the rowstride, and only width*4 bytes of each are kept: a
      // 32-pixel-wide icon gives 128 bytes per row.
      for (int y = 0; y < out.height; ++y)
        out.rgba.insert(out.rgba.end(), pixels + y * stride, pixels + y * stride + out.width * 4);
      g_object_unref(rgba);
      icon = std::move(out);
    }
    g_object_unref(loader);
    // Only the first matching file is tried, and a decode failure ends the search with nullopt.
    return icon;
  }
  return std::nullopt;
}

}  // namespace quillory
