/*
 * Checks the updater's parts that run without a service: minisign key and signature parsing and
 * verification over a file, version comparison, and reading one platform's entry from the update
 * feed. The Signature fixture writes a short message to a temporary file. Its `verify` runs key
 * parsing, signature parsing and file verification in that order and returns the first failure
 * text, or nullopt. Signatures come from the test SigningKey in prehashed and legacy forms, and
 * from fixture files made by the minisign tool.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/updater/feed.h"
#include "core/updater/minisign.h"
#include "core/updater/semver.h"
#include "services_harness.h"
#include "updater_test_support.h"

namespace quillory {
namespace {

using namespace updatertest;
// QUILLORY_SOURCE_DIR is set by the build, so the fixtures are read from the source tree.
const std::string kFixtures = std::string(QUILLORY_SOURCE_DIR) + "/tests/fixtures/updater/";

class Signature : public ::testing::Test {
 protected:
  Signature() {
    char pattern[] = "/tmp/quillory-signature-XXXXXX";
    folder = mkdtemp(pattern);
    path = folder + "/package";
    testing::write_text(path, message);
  }
  ~Signature() override { std::filesystem::remove_all(folder); }

  // The verdict for `signatureText` over the file, with the build's key `pubkey`.
  std::optional<std::string> verify(const std::string& pubkey, const std::string& signatureText) {
    // The key is parsed first, so a bad build key is reported even alongside a good signature, as
    // with an empty key.
    auto key = parse_minisign_key(pubkey);
    if (auto* failure = std::get_if<std::string>(&key)) return *failure;
    auto signature = parse_minisign_signature(signatureText);
    if (auto* failure = std::get_if<std::string>(&signature)) return *failure;
    // Verification reads the file at `path`, so tests either rewrite it or point `path` elsewhere
    // between calls.
    return verify_minisign_file(std::get<MinisignKey>(key), std::get<MinisignSignature>(signature), path);
  }

  std::string folder, path;
  std::string message = "the package's bytes\n";
  SigningKey key;
};

TEST_F(Signature, AcceptsThePrehashedAndTheLegacyForm) {
  // `true` signs in the prehashed form and `false` in the legacy form, and both must verify.
  EXPECT_EQ(verify(key.pubkey_setting(), key.sign(message, true)), std::nullopt);
  EXPECT_EQ(verify(key.pubkey_setting(), key.sign(message, false)), std::nullopt);
}

TEST_F(Signature, AcceptsSignaturesMadeByTheMinisignTool) {
  // `path` points at the file the tool signed, so its two signatures are checked over the bytes
  // they were made for.
  path = kFixtures + "signed.txt";
  // The whole key file is Base64-encoded, which is the form the build setting takes, and that form
  // is 152 characters long.
  const std::string pubkey = to_base64(read_file(kFixtures + "key.pub"));
  EXPECT_EQ(pubkey.size(), 152u);
  EXPECT_EQ(verify(pubkey, read_file(kFixtures + "signed.txt.minisig")), std::nullopt);
  EXPECT_EQ(verify(pubkey, read_file(kFixtures + "signed.txt.legacy.minisig")), std::nullopt);
}

TEST_F(Signature, RefusesATamperedPackageInBothForms) {
  for (bool prehashed : {true, false}) {
    std::string signature = key.sign(message, prehashed);
    // One character of the file changes; it is restored so the next form signs and checks the
    // original message.
    testing::write_text(path, "the package's bytez\n");
    EXPECT_EQ(verify(key.pubkey_setting(), signature), "the update's signature does not match the package");
    testing::write_text(path, message);
  }
}

TEST_F(Signature, RefusesATruncatedPackage) {
  std::string signature = key.sign(message);
  testing::write_text(path, message.substr(0, message.size() - 1));
  EXPECT_EQ(verify(key.pubkey_setting(), signature), "the update's signature does not match the package");
}

TEST_F(Signature, RefusesAChangedTrustedComment) {
  std::string signature = key.sign(message, true, "file:package");
  // The replacement has the same length, so only the comment's content differs and the refusal
  // names the comment, not the package.
  signature.replace(signature.find("file:package"), 12, "file:pockage");
  EXPECT_EQ(verify(key.pubkey_setting(), signature), "the update's trusted comment does not match its signature");
}

TEST_F(Signature, RefusesAnotherKeyWithTheSameIdAndAnotherKeyId) {
  SigningKey sameId(0x5a);
  EXPECT_EQ(verify(key.pubkey_setting(), sameId.sign(message)), "the update's signature does not match the package");
  SigningKey otherId(0x11);
  // A key with another id is refused by id, before any signature check.
  EXPECT_EQ(verify(key.pubkey_setting(), otherId.sign(message)), "the update's signature was made with another key");
}

TEST_F(Signature, RefusesTruncatedOrMalformedSignatureFiles) {
  const std::string good = key.sign(message);
  const std::string malformed = "the update's signature is not a minisign signature";
  // The four cases are: half the file; the file without its last line, since rfind from size-2
  // finds the newline that ends the line before it; an empty text; and lines that are not Base64.
  for (const std::string& bad : {good.substr(0, good.size() / 2), good.substr(0, good.rfind('\n', good.size() - 2)),
                                 std::string(), std::string("untrusted comment: x\nnot base64\ntrusted comment: \nx\n")})
    EXPECT_EQ(verify(key.pubkey_setting(), bad), malformed) << bad;
  // One character less in the signature line.
  std::string shortLine = good;
  // Erases four characters at the start of the line after the first newline. Four Base64
  // characters stand for three bytes, so the decoded line comes out short.
  shortLine.erase(shortLine.find('\n') + 1, 4);
  EXPECT_EQ(verify(key.pubkey_setting(), shortLine), malformed);
}

TEST_F(Signature, RefusesAMalformedBuildKey) {
  EXPECT_EQ(verify("", key.sign(message)), "the update key of this build is not a minisign public key");
  // Dropping the first four characters leaves text that is no longer a minisign public key.
  EXPECT_EQ(verify(key.pubkey_setting().substr(4), key.sign(message)),
            "the update key of this build is not a minisign public key");
}

// --- versions -----------------------------------------------------------------

TEST(Versions, AreComparedAsNumbers) {
  // Parts are compared as numbers (2.0.10 is above 2.0.9). A pre-release is below its release, and
  // build metadata after "+" does not make a version newer. A leading "v", "V" or space, a missing
  // part, a leading zero, a trailing hyphen, an empty offer or an unreadable running version is
  // never newer.
  struct Case {
    const char *offered, *running;
    bool newer;
  };
  for (const Case& c : {Case{"2.0.3", "2.0.2", true}, Case{"2.0.10", "2.0.9", true}, Case{"10.0.0", "9.9.9", true},
                        Case{"2.0.2", "2.0.2", false}, Case{"2.0.1", "2.0.2", false}, Case{"1.9.99", "2.0.0", false},
                        Case{"2.1.0-rc.1", "2.0.2", true}, Case{"2.1.0-rc.1", "2.1.0", false},
                        Case{"2.1.0", "2.1.0-rc.1", true}, Case{"2.1.0-rc.10", "2.1.0-rc.9", true},
                        Case{"2.1.0-rc.1", "2.1.0-beta.5", true}, Case{"2.0.3+build.7", "2.0.2", true},
                        Case{"2.0.2+build.7", "2.0.2", false}, Case{"v2.0.3", "2.0.2", false},
                        Case{"V2.0.3", "2.0.2", false}, Case{" 2.0.3", "2.0.2", false},
                        Case{"2.0", "1.0.0", false}, Case{"2.0.02", "1.0.0", false}, Case{"2.0.x", "1.0.0", false},
                        Case{"2.0.3-", "2.0.2", false}, Case{"", "2.0.2", false}, Case{"2.0.3", "not", false}})
    EXPECT_EQ(is_newer_version(c.offered, c.running), c.newer) << c.offered << " vs " << c.running;
}

// --- the feed -------------------------------------------------------------------

std::string feed_with(const std::function<void(Json&)>& change) {
  // A complete, valid feed that `change` edits before it is serialized, so each case differs from
  // a good feed by one change.
  Json feed = {{"version", "2.0.3"},
               {"notes", "Fixes."},
               {"date", "2026-12-01T00:00:00Z"},
               {"platforms",
                {{"linux-x86_64", {{"url", "https://updates.example/q.tar.gz"}, {"signature", to_base64("sig\n")}}}}}};
  change(feed);
  return feed.dump();
}

TEST(Feed, ReadsTheEntryOfThePlatform) {
  auto parsed = parse_feed(feed_with([](Json&) {}), "linux-x86_64");
  ASSERT_TRUE(std::holds_alternative<FeedEntry>(parsed)) << std::get<std::string>(parsed);
  const auto& entry = std::get<FeedEntry>(parsed);
  EXPECT_EQ(entry.version, "2.0.3");
  EXPECT_EQ(entry.notes, "Fixes.");
  EXPECT_EQ(entry.date, "2026-12-01T00:00:00Z");
  EXPECT_EQ(entry.url, "https://updates.example/q.tar.gz");
  EXPECT_EQ(entry.signature, "sig\n");
  EXPECT_EQ(entry.raw["version"], "2.0.3");
}

TEST(Feed, NotesAndDateMayBeAbsent) {
  // A removed notes field and a null date both read back as empty text.
  auto parsed = parse_feed(feed_with([](Json& f) {
                             f.erase("notes");
                             f["date"] = nullptr;
                           }),
                           "linux-x86_64");
  ASSERT_TRUE(std::holds_alternative<FeedEntry>(parsed));
  EXPECT_EQ(std::get<FeedEntry>(parsed).notes, "");
  EXPECT_EQ(std::get<FeedEntry>(parsed).date, "");
}

TEST(Feed, RefusesMissingAndWrongFields) {
  struct Case {
    std::function<void(Json&)> change;
    std::string failure;
  };
  // Returns a reference into the feed, so the cases' edits land in the platform's entry itself.
  auto package = [](Json& f) -> Json& { return f["platforms"]["linux-x86_64"]; };
  const std::vector<Case> cases = {
      {[](Json& f) { f.erase("version"); }, "the update feed names no version"},
      {[](Json& f) { f["version"] = 3; }, "the update feed names no version"},
      {[](Json& f) { f["version"] = "three"; }, "the update feed's version three is not a version"},
      {[](Json& f) { f["version"] = "v3.0.0"; }, "the update feed's version v3.0.0 is not a version"},
      {[](Json& f) { f["notes"] = Json::array(); }, "the update feed's notes is not text"},
      {[](Json& f) { f.erase("platforms"); }, "the update feed offers no package for linux-x86_64"},
      {[](Json& f) { f["platforms"] = {{"windows-x86_64", Json::object()}}; },
       "the update feed offers no package for linux-x86_64"},
      {[&](Json& f) { package(f).erase("url"); }, "the update feed gives no address for the linux-x86_64 package"},
      {[&](Json& f) { package(f)["url"] = "http://updates.example/q.tar.gz"; },
       "the update feed's package address is not an HTTPS address"},
      {[&](Json& f) { package(f)["url"] = "file:///etc/passwd"; },
       "the update feed's package address is not an HTTPS address"},
      {[&](Json& f) { package(f).erase("signature"); },
       "the update feed gives no signature for the linux-x86_64 package"},
      {[&](Json& f) { package(f)["signature"] = "not*base64"; }, "the update feed's signature is not Base64 text"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_feed(feed_with(c.change), "linux-x86_64");
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.failure;
    EXPECT_EQ(std::get<std::string>(parsed), c.failure);
  }
  // A JSON value that is not an object and text that is not JSON at all get the same message.
  EXPECT_EQ(std::get<std::string>(parse_feed("[1]", "linux-x86_64")), "the update feed is not a JSON object");
  EXPECT_EQ(std::get<std::string>(parse_feed("{", "linux-x86_64")), "the update feed is not a JSON object");
}

}  // namespace
}  // namespace quillory
