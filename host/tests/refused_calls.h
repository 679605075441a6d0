/*
 * Holds one shared table of calls that decode_call refuses, each with the exact text of its
 * refusal, for tests to replay.
 */
#pragma once
#include <map>
#include <string>
#include <vector>

namespace quillory {

// Calls decode_call refuses, with its text: a call is judged by them whichever way it came.
struct RefusedCall {
  // The parts of a call as they arrive: command name, body text and headers.
  std::string command, body;
  std::map<std::string, std::string> headers;
  std::string text;
};

inline const std::vector<RefusedCall>& refused_calls() {
  // Built once on first use; the forty opening brackets exceed the 32-level nesting limit.
  static const std::vector<RefusedCall> cases = {
      {"", "", {}, "the command name is not valid"},
      {"a", "{", {}, "the command arguments are not valid JSON"},
      {"a", "[1]", {}, "the command arguments must be a JSON object"},
      {"a", std::string(40, '[') + std::string(40, ']'), {}, "the command arguments are nested deeper than 32 levels"},
      {"a", "x", {{"x-path", "%"}}, "the x-path header is not valid URI encoding"},
      {"a", "x", {{"x-path", "%2"}}, "the x-path header is not valid URI encoding"},
      {"a", "x", {{"x-path", "%zz"}}, "the x-path header is not valid URI encoding"},
      {"a", "x", {{"x-path", "/a%00b"}}, "the x-path header is not valid URI encoding"},
      {"a", "x", {{"x-path", "/a"}, {"x-options", "[]"}}, "the x-options header is not a JSON object"},
  };
  return cases;
}

}  // namespace quillory
