/*
 * Backs ScriptedDialogs: each dialog call is logged, then takes and removes the head of the queued
 * answers under one lock, and open and save turn that answer into the shape their callbacks
 * expect.
 */
#include "platform/automation/scripted_dialogs.h"

#include <fstream>
#include <sstream>

#include "core/json.h"

namespace quillory {

namespace {

Json read_answers(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return Json::array();
  std::stringstream text;
  text << in.rdbuf();
  // Parsing without exceptions yields a discarded value on bad text; that, a non-array or a
  // missing file all read as an empty queue, so the dialog cancels.
  Json answers = Json::parse(text.str(), nullptr, false);
  return answers.is_array() ? answers : Json::array();
}

void write_answers(const std::filesystem::path& file, const Json& answers) {
  // Renamed into place so a test reading or writing meanwhile never sees half a file.
  const auto partial = file.string() + ".partial";
  std::ofstream(partial) << answers.dump();
  std::filesystem::rename(partial, file);
}

Json describe(const char* kind, const DialogOptions& options) {
  Json filters = Json::array();
  for (const auto& filter : options.filters) filters.push_back({{"name", filter.name}, {"extensions", filter.extensions}});
  return {{"kind", kind},
          {"title", options.title ? Json(*options.title) : Json()},
          {"filters", filters},
          {"defaultPath", options.defaultPath ? Json(*options.defaultPath) : Json()},
          {"multiple", options.multiple},
          {"directory", options.directory}};
}

}  // namespace

ScriptedDialogs::ScriptedDialogs(std::filesystem::path folder) : folder_(std::move(folder)) {}

Json ScriptedDialogs::next_answer(const char* kind, const DialogOptions& options) {
  // The lock makes the read, pop and rewrite of answers.json one step, so two dialogs at once
  // never take the same answer.
  std::lock_guard lock(mutex_);
  std::filesystem::create_directories(folder_);
  // Logged before the queue is read, so a dialog that finds nothing queued still shows up in
  // shown.jsonl.
  std::ofstream(folder_ / "shown.jsonl", std::ios::app) << describe(kind, options).dump() << '\n';
  const auto file = folder_ / "answers.json";
  Json answers = read_answers(file);
  if (answers.empty()) return nullptr;
  Json answer = answers.front();
  answers.erase(answers.begin());
  write_answers(file, answers);
  return answer;
}

void ScriptedDialogs::open(const DialogOptions& options,
                           std::function<void(std::optional<std::vector<std::string>>)> done) {
  const Json answer = next_answer("open", options);
  if (answer.is_string()) return done(std::vector<std::string>{answer.get<std::string>()});
  if (answer.is_array()) {
    std::vector<std::string> paths;
    // Non-string elements are dropped; an empty array still answers with an empty list, not a
    // cancel.
    for (const auto& path : answer)
      if (path.is_string()) paths.push_back(path.get<std::string>());
    return done(paths);
  }
  // Null, numbers, booleans and objects all cancel.
  done(std::nullopt);
}

void ScriptedDialogs::save(const DialogOptions& options, std::function<void(std::optional<std::string>)> done) {
  const Json answer = next_answer("save", options);
  // Save takes only a single path string; an array answers as a cancel.
  if (answer.is_string()) return done(answer.get<std::string>());
  done(std::nullopt);
}

}  // namespace quillory
