/*
 * Tests that read_body_async delivers a memory stream's bytes whole up to its limit, and that it
 * refuses a larger stream without reading far past the limit. read_all feeds in a stream of
 * patterned bytes and spins the default main context until the callback has run. It then records
 * how far the stream was read.
 */
#include "platform/linux/body_reader.h"

#include <gtest/gtest.h>

#include <optional>

namespace quillory {
namespace {

struct Outcome {
  std::variant<Bytes, std::string> body;
  goffset consumed;
};

// Reads a stream of `size` bytes under `limit` on the default main context.
Outcome read_all(std::size_t size, std::size_t limit) {
  Bytes data(size);
  // i * 7 truncated to a byte makes neighbouring bytes differ, so a shifted or reordered read
  // fails the prefix check below.
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  GBytes* bytes = g_bytes_new(data.data(), data.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  std::optional<std::variant<Bytes, std::string>> result;
  read_body_async(stream, limit, [&](std::variant<Bytes, std::string> body) { result = std::move(body); });
  while (!result) g_main_context_iteration(nullptr, TRUE);
  goffset consumed = g_seekable_tell(G_SEEKABLE(stream));
  g_object_unref(stream);
  if (auto* body = std::get_if<Bytes>(&*result)) {
    EXPECT_EQ(*body, Bytes(data.begin(), data.begin() + body->size()));
  }
  return {std::move(*result), consumed};
}

TEST(BodyReader, ReadsABodyUpToTheLimitWhole) {
  // The last size equals the limit, so a body exactly at the limit is accepted.
  for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(3u << 20), std::size_t((3u << 20) + 17)}) {
    Outcome outcome = read_all(size, (3u << 20) + 17);
    ASSERT_TRUE(std::holds_alternative<Bytes>(outcome.body)) << size;
    EXPECT_EQ(std::get<Bytes>(outcome.body).size(), size);
  }
}

// The whole body was once taken into memory before its size was looked at.
TEST(BodyReader, StopsReadingSoonAfterTheLimit) {
  const std::size_t limit = 2u << 20;
  Outcome outcome = read_all(64u << 20, limit);
  ASSERT_TRUE(std::holds_alternative<std::string>(outcome.body));
  EXPECT_EQ(std::get<std::string>(outcome.body), "request body too large");
  // At most 1 MiB past the limit may be read before the refusal: the 64 MiB stream must stop by 3
  // MiB.
  EXPECT_LE(outcome.consumed, goffset(limit + (1u << 20)));
  EXPECT_EQ(std::get<std::string>(read_all(limit + 1, limit).body), "request body too large");
}

}  // namespace
}  // namespace quillory
