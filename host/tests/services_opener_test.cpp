/*
 * Tests the opener service by calling it through the service harness while a FakeOpener stands in
 * for the desktop launcher. Each test sends open_path or open_url calls and then compares the
 * fake's record of what it was handed, in call order, with the cases that should have been
 * allowed. Refused calls must answer with an error and never reach the launcher. Bad arguments
 * throw ArgumentError from start rather than producing an answer. The last test drives the real
 * GioOpener with an address scheme that no handler takes.
 */
#include "core/args.h"
#include "core/services/opener_service.h"
#include "platform/linux/gio_opener.h"
#include "platform/memory/fake_opener.h"
#include "services_harness.h"

namespace quillory::testing {
namespace {

class OpenerServiceTest : public ServiceHarness {
 protected:
  // Both helpers wait for the answer through call, so each refused or allowed case is settled
  // before the next one starts.
  Response open_path(const std::string& path) { return call(opener, "plugin:opener|open_path", {{"path", path}}); }
  Response open_url(const std::string& url) { return call(opener, "plugin:opener|open_url", {{"url", url}}); }

  // The fixture and the service share the launcher, so the tests can read what the service asked
  // it to open. It is declared before opener because members are built in declaration order and
  // opener's initializer reads it.
  std::shared_ptr<FakeOpener> launcher = std::make_shared<FakeOpener>();
  OpenerService opener{launcher};
};

TEST_F(OpenerServiceTest, PathsInTheOpenScopesAreOpenedOthersRefused) {
  struct Case {
    const char* place;
    bool allowed;
  };
  // These cases create no files, so a .pdf name inside an open scope is enough to be launched
  // here. The last case begins with temp as text but resolves into outside and must be refused.
  const Case cases[] = {
      {"temp/check-1042-1714567890123.pdf", true}, {"document/a.pdf", true}, {"download/a.pdf", true},
      {"desktop/a.pdf", true},                      {"config/quillory.db", false}, {"outside/a.pdf", false},
      {"temp/../outside/a.pdf", false},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    std::string path = at(c.place);
    Response answer = open_path(path);
    if (c.allowed) {
      // A successful open answers with a null value and nothing more.
      EXPECT_TRUE(answer.ok() && answer.json.is_null()) << c.place << ": " << answer.error;
      expected.push_back(path);
    } else {
      EXPECT_EQ(error_of(answer), "Not allowed to open path " + path);
    }
  }
  // Only the allowed paths appear here, and in the order they were called, which proves that no
  // refused path reached the launcher.
  EXPECT_EQ(launcher->opened(), expected);
}

// The desktop would run a script, an AppImage or a .desktop file it is handed.
TEST_F(OpenerServiceTest, OnlyPdfAndCsvFilesAreOpened) {
  // A folder named like a PDF and a link named like a PDF, pointing at a shell script, check that
  // the service looks at what a path really is, not only at its name.
  std::filesystem::create_directories(at("document/scripts"));
  std::filesystem::create_directories(at("temp/folder.pdf"));
  std::filesystem::create_symlink(at("temp/build.sh"), at("temp/link.pdf"));
  // Upper-case .PDF is accepted. x.pdf.sh is refused because only the last extension counts. A
  // bare "pdf" and a hidden ".pdf" are refused as well.
  const std::pair<const char*, bool> cases[] = {
      {"temp/statement.PDF", true},     {"document/schedule.csv", true}, {"download/tool.AppImage", false},
      {"desktop/backup.desktop", false}, {"document/scripts/run.sh", false}, {"temp/build.sh", false},
      {"temp/x.pdf.sh", false},         {"temp/pdf", false},              {"temp/.pdf", false},
      {"temp/folder.pdf", false},       {"temp/link.pdf", false},
  };
  std::vector<std::string> expected;
  for (const auto& [place, allowed] : cases) {
    const std::string path = at(place);
    // Directories and links are left as they are. Every other path gets a plain file. The link's
    // target, build.sh, is written earlier in the loop, so by the time the link is opened it
    // points at a real script.
    if (!std::filesystem::exists(path) && !std::filesystem::is_symlink(path)) write_text(path, "content");
    Response answer = open_path(path);
    if (allowed) {
      EXPECT_TRUE(answer.ok()) << place << ": " << answer.error;
      expected.push_back(path);
    } else {
      EXPECT_EQ(error_of(answer), "Not allowed to open path " + path) << place;
    }
  }
  EXPECT_EQ(launcher->opened(), expected);
}

// The opened path is expected with the link and the "./" already resolved, so the launcher
// receives temp/x.pdf rather than the path that was passed in.
TEST_F(OpenerServiceTest, PathIsOpenedInItsNormalForm) {
  std::filesystem::create_symlink(at("temp"), at("download/to-temp"));
  ASSERT_TRUE(open_path(at("download/to-temp/./x.pdf")).ok());
  EXPECT_EQ(launcher->opened(), std::vector<std::string>{at("temp/x.pdf")});
}

TEST_F(OpenerServiceTest, PickedFileOutsideTheOpenScopesIsStillRefused) {
  // Being picked by the user does not widen the open scope: this path is still refused.
  picked.add(at("outside/backup.qlrbak"));
  EXPECT_EQ(error_of(open_path(at("outside/backup.qlrbak"))), "Not allowed to open path " + at("outside/backup.qlrbak"));
}

TEST_F(OpenerServiceTest, AddressesOfWebMailAndPhoneOnly) {
  // Scheme matching ignores case, and the address reaches the launcher exactly as given. file,
  // javascript, ftp, a bare path, an address holding a newline and an empty string are all
  // refused.
  const std::pair<const char*, bool> cases[] = {
      {"https://bank.example/login", true}, {"http://bank.example", true}, {"HTTPS://bank.example", true},
      {"mailto:office@bank.example", true}, {"tel:+15551234567", true},    {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},       {"ftp://bank.example", false}, {"/tmp/x.pdf", false},
      {"https://bank.example/\nx", false},  {"", false},
  };
  std::vector<std::string> expected;
  for (const auto& [url, allowed] : cases) {
    Response answer = open_url(url);
    if (allowed) {
      EXPECT_TRUE(answer.ok()) << url << ": " << answer.error;
      expected.push_back(url);
    } else {
      EXPECT_EQ(error_of(answer), std::string("Not allowed to open url ") + url);
    }
  }
  EXPECT_EQ(launcher->opened(), expected);
}

TEST_F(OpenerServiceTest, LaunchFailureIsTheCallersError) {
  std::string path = at("temp/statement.pdf");
  // fail_on makes the fake report this text for this path. The expectation shows the service
  // answers with the launcher's text unchanged.
  launcher->fail_on(path, "no application for PDF files");
  EXPECT_EQ(error_of(open_path(path)), "no application for PDF files");
}

TEST_F(OpenerServiceTest, WrongArgumentsAreRefused) {
  // The cases cover a missing key, a wrong type, an extra "with" program and a misnamed key. Each
  // throws from start before any answer exists.
  const std::pair<const char*, Json> cases[] = {
      {"open_path", Json::object()},
      {"open_path", {{"path", 1}}},
      {"open_path", {{"path", at("temp/a.pdf")}, {"with", "/bin/sh"}}},
      {"open_url", {{"path", "https://x"}}},
      {"open_url", {{"url", "https://x"}, {"with", "firefox"}}},
  };
  for (const auto& [command, args] : cases)
    EXPECT_THROW(start(opener, std::string("plugin:opener|") + command, args), ArgumentError) << args;
  // A null "with" is accepted as if it were absent.
  EXPECT_TRUE(call(opener, "plugin:opener|open_url", {{"url", "https://x"}, {"with", nullptr}}).ok());
}

TEST(GioOpener, AddressWithNoHandlerFailsWithATextAndLaunchesNothing) {
  auto failure = GioOpener().open_uri("quillory-no-such-scheme:nothing");
  ASSERT_TRUE(failure.has_value());
  // rfind from position 0 succeeds only at the front, so this checks that the message begins with
  // the prefix; the rest of the text is left to the system.
  EXPECT_EQ(failure->rfind("failed to open quillory-no-such-scheme:nothing: ", 0), 0u) << *failure;
}

}  // namespace
}  // namespace quillory::testing
