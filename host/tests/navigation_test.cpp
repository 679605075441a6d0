/*
 * Checks decide_navigation on a table of addresses, each tried as a main-window load or as a
 * new-window request.
 */
#include <gtest/gtest.h>

#include "core/navigation.h"

namespace quillory {
namespace {

TEST(Navigation, TheWindowShowsOnlyTheEmbeddedPages) {
  struct Case {
    const char* uri;
    bool newWindow;
    Navigation expected;
  };
  // In the main window, only host exactly localhost with a path is shown. In a new window, http
  // and https in either case, mailto and tel go outside. Everything else is refused, including the
  // app's own pages and empty text.
  const Case cases[] = {
      {"quillory://localhost/index.html", false, Navigation::Show},
      {"quillory://localhost/index.html#/contacts", false, Navigation::Show},
      {"quillory://localhost", false, Navigation::Refuse},
      {"quillory://localhost.example/index.html", false, Navigation::Refuse},
      {"quillory://localhostx/index.html", false, Navigation::Refuse},
      {"quillory://other/index.html", false, Navigation::Refuse},
      {"https://example.com/", false, Navigation::Refuse},
      {"file:///etc/passwd", false, Navigation::Refuse},
      {"about:blank", false, Navigation::Refuse},
      {"", false, Navigation::Refuse},
      {"https://bank.example/login", true, Navigation::OpenExternally},
      {"HTTP://bank.example/", true, Navigation::OpenExternally},
      {"mailto:someone@example.com", true, Navigation::OpenExternally},
      {"tel:+15555550100", true, Navigation::OpenExternally},
      {"quillory://localhost/index.html", true, Navigation::Refuse},
      {"file:///tmp/x.pdf", true, Navigation::Refuse},
      {"javascript:alert(1)", true, Navigation::Refuse},
      {"ftp://example.com/", true, Navigation::Refuse},
      {"httpx://example.com/", true, Navigation::Refuse},
      {"", true, Navigation::Refuse},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decide_navigation(c.uri, c.newWindow), c.expected) << c.uri << (c.newWindow ? " (new window)" : "");
}

}  // namespace
}  // namespace quillory
