#include "platform/linux/body_reader.h"

#include <memory>
#include <optional>

#include "core/in_flight.h"

namespace quillory {
namespace {

constexpr gsize kChunk = 1u << 20;

struct Reading {
  GInputStream* stream;
  std::size_t limit;
  BodyDone done;
  Bytes body;
  // The body as it is read counts with the requests in flight, so several
  // large bodies at once are refused while they arrive.
  std::optional<InFlightHold> held = InFlightBudget::process().take(0);
};

void finish(std::unique_ptr<Reading> reading, std::variant<Bytes, std::string> outcome) {
  g_input_stream_close_async(reading->stream, G_PRIORITY_DEFAULT, nullptr, nullptr, nullptr);
  g_object_unref(reading->stream);
  // The request that the body makes takes it over in the same turn of the
  // main loop: given back first, so it is not counted twice.
  reading->held.reset();
  reading->done(std::move(outcome));
}

void read_next(std::unique_ptr<Reading> reading);

void chunk_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Reading> reading(static_cast<Reading*>(data));
  GError* error = nullptr;
  GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  if (!chunk) {
    std::string text = std::string("could not read the request body: ") + (error ? error->message : "unknown error");
    if (error) g_error_free(error);
    return finish(std::move(reading), text);
  }
  gsize size = 0;
  const auto* bytes = static_cast<const std::uint8_t*>(g_bytes_get_data(chunk, &size));
  if (size == 0) {
    g_bytes_unref(chunk);
    Bytes body = std::move(reading->body);
    return finish(std::move(reading), std::move(body));
  }
  bool tooLarge = reading->body.size() + size > reading->limit;
  bool fits = !tooLarge && reading->held && reading->held->grow(size);
  if (fits) reading->body.insert(reading->body.end(), bytes, bytes + size);
  g_bytes_unref(chunk);
  if (tooLarge) return finish(std::move(reading), std::string("request body too large"));
  if (!fits) return finish(std::move(reading), InFlightBudget::process().refusal());
  read_next(std::move(reading));
}

void read_next(std::unique_ptr<Reading> reading) {
  GInputStream* stream = reading->stream;
  g_input_stream_read_bytes_async(stream, kChunk, G_PRIORITY_DEFAULT, nullptr, chunk_read, reading.release());
}

}  // namespace

void read_body_async(GInputStream* stream, std::size_t limit, BodyDone done) {
  g_object_ref(stream);
  read_next(std::unique_ptr<Reading>(new Reading{stream, limit, std::move(done), {}}));
}

}  // namespace quillory
