/*
 * Tests drive the dialog service with a fake chooser whose answers are scripted beforehand, and
 * check both what each open or save answers the page and which answered paths land in the
 * harness's picked set. The fs service serves as a probe: a read_file that succeeds on a path
 * outside every scope shows the pick was accepted there. Further tests check that malformed
 * options are refused before any chooser is shown, that accepted options reach the chooser, that
 * the automation build's file-queued chooser takes its answers in order, and how GTK filter
 * patterns are built.
 */
#include <sys/stat.h>

#include "core/args.h"
#include "core/services/dialog_service.h"
#include "core/services/fs_service.h"
#include "platform/automation/scripted_dialogs.h"
#include "platform/linux/gtk_dialogs.h"
#include "platform/memory/fake_dialogs.h"
#include "services_harness.h"

namespace quillory::testing {
namespace {

// Holds one fake chooser, a dialog service over it and an fs service, so a pick made through the
// dialog can be probed at once through fs.
class DialogServiceTest : public ServiceHarness {
 protected:
  // The page's options object is always nested under the "options" argument; open and save take
  // the same shape.
  Response open(Json options) { return call(dialog, "plugin:dialog|open", {{"options", options}}); }
  Response save(Json options) { return call(dialog, "plugin:dialog|save", {{"options", options}}); }
  // True only when fs will read the path, which for a path outside every scope means the pick was
  // remembered.
  bool accepted(const std::string& path) {
    return call(fs, "plugin:fs|read_file", {{"path", path}}).ok();
  }

  // Shared with the dialog service, so answers scripted here are the ones the service receives and
  // every dialog it shows is recorded here.
  std::shared_ptr<FakeDialogs> chooser = std::make_shared<FakeDialogs>();
  DialogService dialog{chooser};
  FsService fs;
};

// A filter list is an array of objects, each with a name and a list of extensions without dots.
const Json kBackupFilter = Json::array({{{"name", "Quillory backup"}, {"extensions", {"qlrbak"}}}});

// With nothing scripted the fake cancels, and a cancel answers null, never an empty string or
// list.
TEST_F(DialogServiceTest, CancelAnswersNullAndOpensNothingUp) {
  EXPECT_EQ(open({{"filters", kBackupFilter}}).json, nullptr);
  EXPECT_EQ(save({{"defaultPath", "Quillory-backup-2024-05-01.qlrbak"}}).json, nullptr);
  // An open that answers no paths also counts as a cancel: null, not an empty array.
  chooser->script_open(std::vector<std::string>{});
  EXPECT_EQ(open(Json::object()).json, nullptr);
}

TEST_F(DialogServiceTest, OpenedFileIsAnsweredAndReadableForTheRestOfTheRun) {
  std::string path = at("outside/mine.qlrbak");
  write_text(path, "sealed");
  // Before the pick the file lies outside every scope, so reading it is refused.
  EXPECT_FALSE(accepted(path));
  chooser->script_open(std::vector<std::string>{path});
  Response answer = open({{"filters", kBackupFilter}});
  EXPECT_EQ(answer.json, path);
  EXPECT_TRUE(accepted(path));
  EXPECT_TRUE(picked.contains(path));
}

TEST_F(DialogServiceTest, SavedPathIsAnsweredAndWritable) {
  std::string path = at("outside/Ab_Cd_-ledger.csv");
  chooser->script_save(path);
  EXPECT_EQ(save({{"defaultPath", "Ab_Cd_-ledger.csv"}}).json, path);
  EXPECT_TRUE(call(fs, "plugin:fs|write_file", {{"path", path}}, bytes("a,b")).ok());
  EXPECT_EQ(read_text(path), "a,b");
}

// With "multiple" the answer is an array in the chooser's order, and each path in it is
// remembered, not only the first.
TEST_F(DialogServiceTest, MultipleAnswersAListAndKeepsEveryFile) {
  std::vector<std::string> paths = {at("outside/a.qlrbak"), at("outside/b.qlrbak")};
  for (const auto& path : paths) write_text(path, "sealed");
  chooser->script_open(paths);
  EXPECT_EQ(open({{"multiple", true}}).json, Json(paths));
  EXPECT_TRUE(picked.contains(paths[0]));
  EXPECT_TRUE(picked.contains(paths[1]));
}

// A folder's path is answered, but it is kept out of the picked set, so nothing under it becomes
// readable.
TEST_F(DialogServiceTest, ChosenFolderIsAnsweredButNotOpenedUp) {
  chooser->script_open(std::vector<std::string>{at("outside")});
  EXPECT_EQ(open({{"directory", true}}).json, at("outside"));
  EXPECT_FALSE(picked.contains(at("outside")));
}

// A folder, a pipe or a device picked as a file would open up what it holds
// or hang the reader; a save may name a file not there yet, never a folder.
TEST_F(DialogServiceTest, OnlyRegularFilesAreRemembered) {
  // The folder, pipe, file and link set up here are the kinds the case table tells apart.
  std::filesystem::create_directories(at("outside/folder"));
  ASSERT_EQ(::mkfifo(at("outside/pipe").c_str(), 0600), 0);
  write_text(at("outside/file.qlrbak"), "sealed");
  // The link tells whether the check follows the name to its target; a link to a folder is treated
  // as a folder.
  std::filesystem::create_symlink(at("outside/folder"), at("outside/link-to-folder"));
  struct Case {
    const char* kind;
    std::string path;
    bool remembered;
  };
  // Open remembers only an existing regular file; save also remembers a name not yet there, but
  // not a folder, a pipe, a link to a folder, or a name whose parent is a file.
  const Case cases[] = {
      {"open", at("outside/file.qlrbak"), true},   {"open", at("outside/folder"), false},
      {"open", at("outside/pipe"), false},         {"open", "/dev/zero", false},
      {"open", at("outside/missing"), false},      {"open", at("outside/link-to-folder"), false},
      {"save", at("outside/new.csv"), true},       {"save", at("outside/file.qlrbak"), true},
      {"save", at("outside/folder"), false},       {"save", at("outside/pipe"), false},
      {"save", at("outside/link-to-folder"), false}, {"save", at("outside/file.qlrbak/x.csv"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.path);
    // Each case gets a fresh picked set, so a path remembered by one case cannot make a later case
    // pass.
    PickedFiles fresh;
    // A context built for the command by name, with its picked set swapped for the fresh one, so
    // this call records there and not in the harness's shared set.
    CallContext context = context_for(std::string("plugin:dialog|") + c.kind);
    context.picked = &fresh;
    if (std::string(c.kind) == "open")
      chooser->script_open(std::vector<std::string>{c.path});
    else
      chooser->script_save(c.path);
    // The reply arrives through a callback; the promise lets the test block until it has been
    // given.
    std::promise<Response> answer;
    Request request;
    request.args = {{"options", Json::object()}};
    call_command(dialog, c.kind, request, context, [&](Response response) { answer.set_value(std::move(response)); });
    // Whether or not a path is remembered, the page still receives it as chosen.
    EXPECT_EQ(answer.get_future().get().json, c.path);
    EXPECT_EQ(fresh.contains(c.path), c.remembered);
    // Every answered path is marked as seen under its normalised spelling, including those not
    // remembered.
    EXPECT_TRUE(fresh.seen(normalise_path(c.path).value_or("")));
  }
}

// The page looks at a picked file before reading it, to tell the user that a
// pipe is no backup: a look is all such a pick allows.
TEST_F(DialogServiceTest, APickedPipeOrDeviceCanBeLookedAtButNotReadOrWritten) {
  // Named with the backup extension so it passes the filter yet is no regular file.
  const std::string pipe = at("outside/pipe.qlrbak");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  for (const std::string& path : {pipe, std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    chooser->script_open(std::vector<std::string>{path});
    EXPECT_EQ(open({{"filters", kBackupFilter}}).json, path);
    // A stat is allowed and reports neither file nor folder, with size 0, so the page can tell the
    // user what was picked.
    EXPECT_EQ(call(fs, "plugin:fs|stat", {{"path", path}}).json,
              Json({{"isFile", false}, {"isDirectory", false}, {"size", 0}}));
    // The pick was not remembered, so even a short header read is refused as a forbidden path.
    EXPECT_EQ(error_of(call(fs, "plugin:fs|read_file", {{"path", path}, {"options", {{"length", 8}}}})),
              "forbidden path: " + path);
    EXPECT_EQ(error_of(call(fs, "plugin:fs|write_file", {{"path", path}}, bytes("x"))), "forbidden path: " + path);
    EXPECT_EQ(error_of(call(fs, "plugin:fs|remove", {{"path", path}})), "forbidden path: " + path);
  }
  // symlink_status checks the pipe's own entry, showing the refused remove left it in place.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(pipe)));
}

TEST_F(DialogServiceTest, OptionsReachTheChooser) {
  Json filters = Json::array({{{"name", "CSV"}, {"extensions", {"csv"}}}, {{"name", "All"}, {"extensions", {"*"}}}});
  save({{"title", "Export"}, {"filters", filters}, {"defaultPath", "x-ledger.csv"}});
  open({{"multiple", true}, {"directory", false}});
  // The fake records each dialog in the order shown: the save first, then the open.
  auto shown = chooser->shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].title, "Export");
  ASSERT_EQ(shown[0].filters.size(), 2u);
  EXPECT_EQ(shown[0].filters[0].name, "CSV");
  EXPECT_EQ(shown[0].filters[0].extensions, std::vector<std::string>{"csv"});
  EXPECT_EQ(shown[0].filters[1].extensions, std::vector<std::string>{"*"});
  EXPECT_EQ(shown[0].defaultPath, "x-ledger.csv");
  EXPECT_TRUE(shown[1].multiple);
  // A title the page never gave stays absent rather than becoming an empty title.
  EXPECT_FALSE(shown[1].title.has_value());
}

TEST_F(DialogServiceTest, WrongOptionsAreRefusedBeforeAnyChooserOpens) {
  // Missing options, options that are no object, a non-string title, a non-boolean multiple,
  // filters that are no array, a filter that is no object, one without extensions, and a
  // non-string extension.
  const Json cases[] = {
      Json::object(),
      {{"options", "x"}},
      {{"options", {{"title", 3}}}},
      {{"options", {{"multiple", "yes"}}}},
      {{"options", {{"filters", "csv"}}}},
      {{"options", {{"filters", {"csv"}}}}},
      {{"options", {{"filters", {{{"name", "CSV"}}}}}}},
      {{"options", {{"filters", {{{"name", "CSV"}, {"extensions", {1}}}}}}}},
  };
  for (const auto& args : cases) {
    // start throws while arguments are checked, before any work or reply, so no chooser has opened
    // yet.
    EXPECT_THROW(start(dialog, "plugin:dialog|open", args), ArgumentError) << args;
    EXPECT_THROW(start(dialog, "plugin:dialog|save", args), ArgumentError) << args;
  }
  EXPECT_TRUE(chooser->shown().empty());
}

// The service refuses commands outside its own set by name, with a text the page can show.
TEST_F(DialogServiceTest, MessageBoxIsNotOffered) {
  EXPECT_EQ(error_of(call(dialog, "plugin:dialog|message", {{"message", "hi"}})),
            "command message is not offered by the dialog service");
}

// The automation build's chooser: answers queued in a file by the test, in order.
TEST_F(DialogServiceTest, ScriptedChooserTakesQueuedAnswersInOrderAndRecordsEachDialog) {
  // The scripted chooser reads its queue from this folder and writes its record of shown dialogs
  // there.
  const std::string folder = at("dialogs");
  std::filesystem::create_directories(folder);
  const std::string picked_path = at("outside/signature.png");
  write_text(picked_path, "png");
  // Four answers in queue order: one path, a cancel, a two-path list and a save path.
  write_text(folder + "/answers.json",
             Json::array({picked_path, nullptr, Json::array({at("outside/a"), at("outside/b")}), at("out.csv")}).dump());
  DialogService scripted{std::make_shared<ScriptedDialogs>(folder)};
  auto open_with = [&](Json options) { return call(scripted, "plugin:dialog|open", {{"options", options}}).json; };

  EXPECT_EQ(open_with({{"title", "Signature"}, {"filters", {{{"name", "Images"}, {"extensions", {"png"}}}}}}),
            picked_path);
  // A scripted pick is remembered exactly as a chosen one is.
  EXPECT_TRUE(accepted(picked_path));
  EXPECT_EQ(open_with(Json::object()), nullptr);
  EXPECT_EQ(open_with({{"multiple", true}}), Json::array({at("outside/a"), at("outside/b")}));
  EXPECT_EQ(call(scripted, "plugin:dialog|save", {{"options", {{"defaultPath", "x.csv"}}}}).json, at("out.csv"));
  // Nothing left in the queue: the next dialog is cancelled.
  EXPECT_EQ(call(scripted, "plugin:dialog|save", {{"options", Json::object()}}).json, nullptr);
  // Each answer taken is removed from the file, so after four dialogs the queue is an empty array.
  EXPECT_EQ(Json::parse(read_text(folder + "/answers.json")), Json::array());

  std::vector<Json> shown;
  std::istringstream lines(read_text(folder + "/shown.jsonl"));
  // One JSON object per line, one line per dialog, including the fifth, which was cancelled by the
  // empty queue.
  for (std::string line; std::getline(lines, line);) shown.push_back(Json::parse(line));
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[0]["kind"], "open");
  EXPECT_EQ(shown[0]["title"], "Signature");
  EXPECT_EQ(shown[0]["filters"][0]["extensions"], Json::array({"png"}));
  // The third dialog is the open that asked for several files.
  EXPECT_EQ(shown[2]["multiple"], true);
  EXPECT_EQ(shown[3]["kind"], "save");
  EXPECT_EQ(shown[3]["defaultPath"], "x.csv");
}

// Each letter becomes a bracket of its lower and upper case, digits stay as they are, and "*"
// passes unchanged: "mp3" gives "*.[mM][pP]3".
TEST(GtkDialogs, ExtensionPatternsIgnoreCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"qlrbak", "*.[qQ][lL][rR][bB][aA][kK]"},
      {"csv", "*.[cC][sS][vV]"},
      {"mp3", "*.[mM][pP]3"},
      {"*", "*"},
  };
  for (const auto& [extension, pattern] : cases) EXPECT_EQ(GtkDialogs::extension_pattern(extension), pattern);
}

}  // namespace
}  // namespace quillory::testing
