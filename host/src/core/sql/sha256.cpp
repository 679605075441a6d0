#include "core/sql/sha256.h"

#include <glib.h>

namespace quillory {

std::string sha256_hex(std::string_view data) {
  gchar* digest = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(data.data()),
                                              data.size());
  std::string hex = digest;
  g_free(digest);
  return hex;
}

}  // namespace quillory
