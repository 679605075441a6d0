/*
 * Tests without_attachments, which removes attachment parameters from mailto addresses, and the
 * GuardedOpener that OpenerService calls for opener commands. The fixture sends plugin commands
 * through the service to a GuardedOpener. Its launcher is a fake that records what it was asked to
 * open, and its clock is the fixture's `now`, so time moves only when a test advances it.
 */
#include "core/services/guarded_opener.h"
#include "core/services/opener_service.h"
#include "platform/memory/fake_opener.h"
#include "services_harness.h"

namespace quillory::testing {
namespace {

TEST(WithoutAttachments, MailAddressesLoseTheirAttachmentParametersAndNothingElse) {
  // Each pair is an input and its expected result. Parameter names match regardless of case, after
  // percent-decoding and trimming spaces, and a '?' inside a value starts a new parameter. Schemes
  // other than mailto pass unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"mailto:a@bank.example?attach=/etc/passwd", "mailto:a@bank.example"},
      {"mailto:a@bank.example?subject=Hi&attach=/etc/passwd&body=x", "mailto:a@bank.example?subject=Hi&body=x"},
      {"mailto:a@bank.example?attachment=file:///home/u/.ssh/id_rsa&cc=b@x", "mailto:a@bank.example?cc=b@x"},
      {"MAILTO:a@bank.example?ATTACH=/etc/passwd", "MAILTO:a@bank.example"},
      {"mailto:a@bank.example?%61ttach=/etc/passwd", "mailto:a@bank.example"},
      {"mailto:a@bank.example?%20attach%20=/etc/passwd&subject=x", "mailto:a@bank.example?subject=x"},
      {"mailto:a@bank.example?subject=Hi?attach=/etc/passwd", "mailto:a@bank.example?subject=Hi"},
      {"mailto:a@bank.example?attachments=/a&attach=/b", "mailto:a@bank.example"},
      {"mailto:a@bank.example?subject=Hi?&body=Attached%20is", "mailto:a@bank.example?subject=Hi?&body=Attached%20is"},
      {"mailto:a@bank.example", "mailto:a@bank.example"},
      {"https://bank.example/?attach=x", "https://bank.example/?attach=x"},
      {"tel:+15551234567", "tel:+15551234567"},
  };
  // The failing input is printed with the mismatch.
  for (const auto& [address, expected] : cases) EXPECT_EQ(without_attachments(address), expected) << address;
}

class GuardedOpenerTest : public ServiceHarness {
 protected:
  Response open_url(const std::string& url) { return call(opener, "plugin:opener|open_url", {{"url", url}}); }
  Response open_path(const std::string& path) { return call(opener, "plugin:opener|open_path", {{"path", path}}); }

  // Starts at the clock's epoch and advances only by the test's own additions.
  std::chrono::steady_clock::time_point now{};
  // Shared so the test can read opened() while GuardedOpener keeps its own reference.
  std::shared_ptr<FakeOpener> launcher = std::make_shared<FakeOpener>();
  // Declared after now and launcher so both exist when this is built; the clock lambda reads now
  // through this.
  OpenerService opener{std::make_shared<GuardedOpener>(launcher, [this] { return now; })};
};

TEST_F(GuardedOpenerTest, OpenUrlHandsOnTheAddressWithoutAttachments) {
  ASSERT_TRUE(open_url("mailto:a@bank.example?subject=Loan&attach=/etc/passwd").ok());
  // Only the stripped address reached the launcher.
  EXPECT_EQ(launcher->opened(), std::vector<std::string>{"mailto:a@bank.example?subject=Loan"});
}

TEST_F(GuardedOpenerTest, AddressesGoOutInABurstThenOnePerInterval) {
  int refused = 0;
  for (int i = 0; i < 150; ++i) {
    Response answer = open_url("https://bank.example/" + std::to_string(i));
    if (!answer.ok()) {
      ++refused;
      EXPECT_EQ(error_of(answer), "too many addresses opened at once: try again in a moment");
    }
  }
  // Exactly kBurst of the 150 calls pass; the rest are refused with the same text.
  EXPECT_EQ(launcher->opened().size(), static_cast<std::size_t>(GuardedOpener::kBurst));
  EXPECT_EQ(refused, 150 - GuardedOpener::kBurst);
  // One interval restores exactly one opening, so the second call is refused.
  now += GuardedOpener::kInterval;
  EXPECT_TRUE(open_url("https://bank.example/later").ok());
  EXPECT_FALSE(open_url("https://bank.example/again").ok());
  // Files (the PDFs the program prints) are not addresses and are not held back.
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(open_path(at("temp/check-" + std::to_string(i) + ".pdf")).ok());
  // Sixty intervals refill the allowance only up to kBurst, so the call after the loop is refused.
  now += 60 * GuardedOpener::kInterval;
  for (int i = 0; i < GuardedOpener::kBurst; ++i) EXPECT_TRUE(open_url("https://bank.example/x").ok());
  EXPECT_FALSE(open_url("https://bank.example/x").ok());
}

}  // namespace
}  // namespace quillory::testing
