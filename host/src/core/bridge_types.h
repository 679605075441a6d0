#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "json.h"

namespace quillory {

class InFlightHold;
class HeldFile;

using Bytes = std::vector<std::uint8_t>;

// One call from the interface: a command name with a JSON object of
// arguments, or (for the raw file write) the bytes as the body with the
// options in headers.
struct Request {
  std::string command;
  Json args = Json::object();
  Bytes body;                                  // raw body (fs write_file)
  // A raw body that came as a sealed memory file, kept as it came instead of `body`.
  std::shared_ptr<const HeldFile> bodyFile;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string window = "main";                 // label of the calling window
  // What the request holds of the in-flight budget, given back with its answer.
  std::shared_ptr<InFlightHold> held;
};

// The answer: a JSON value, JSON text written ahead (handed over as it is),
// raw bytes (in memory, or a sealed memory file handed on as it is), or a rejection with a plain text, and with a code where the
// interface must tell one kind of failure from another without reading the text.
struct Response {
  enum class Kind { Json, JsonText, Bytes, File, Error };
  Kind kind = Kind::Json;
  quillory::Json json;
  std::string text;  // JsonText: valid JSON, UTF-8
  quillory::Bytes bytes;
  std::shared_ptr<const HeldFile> file;
  std::string error;
  std::string errorCode;  // empty: the text alone

  static Response value(quillory::Json j) {
    Response r;
    r.json = std::move(j);
    return r;
  }
  static Response json_text(std::string t) {
    Response r;
    r.kind = Kind::JsonText;
    r.text = std::move(t);
    return r;
  }
  static Response raw(quillory::Bytes b) {
    Response r;
    r.kind = Kind::Bytes;
    r.bytes = std::move(b);
    return r;
  }
  static Response sealed(std::shared_ptr<const HeldFile> f) {
    Response r;
    r.kind = Kind::File;
    r.file = std::move(f);
    return r;
  }
  static Response fail(std::string text, std::string code = {}) {
    Response r;
    r.kind = Kind::Error;
    r.error = std::move(text);
    r.errorCode = std::move(code);
    return r;
  }
  bool ok() const { return kind != Kind::Error; }
};

// Called exactly once per request, possibly from another thread.
using Reply = std::function<void(Response)>;

}  // namespace quillory
