/*
 * Checks PopupPolicy, which decides the page's requests to open new windows. A request is allowed
 * only for an https URL whose parsed host, compared without case or port, equals the configured
 * sign-in host; every other request is denied. Some denied URLs are also handed to the opener
 * callback. That callback always fails here, which shows that a failed hand-off leaves the
 * decision unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/main_window.hpp"

namespace {

using mv::platform::NewWindowDecision;

struct Case {
  const char* url;
  NewWindowDecision decision;
  bool opened_outside;
};

TEST(PopupPolicy, DecidesByParsedSchemeAndHost) {
  const Case cases[] = {
      {"https://auth.example.net/login?next=/play#x", NewWindowDecision::Allow, false},
      {"https://AUTH.Example.NET:8443/login", NewWindowDecision::Allow,
       false},  // host parsed, port ignored
      {"https://user:pw@auth.example.net/", NewWindowDecision::Allow, false},
      {"http://auth.example.net/", NewWindowDecision::Deny, true},
      {"https://www.auth.example.net/", NewWindowDecision::Deny,
       true},  // sub-domain is another host
      {"https://auth.example.net./", NewWindowDecision::Deny,
       true},  // trailing dot is another host
      {"https://news.example.org/", NewWindowDecision::Deny, true},
      {"mailto:support@example.org", NewWindowDecision::Deny, true},
      {"tel:+15550100", NewWindowDecision::Deny, false},
      {"about:blank", NewWindowDecision::Deny, false},
      {"javascript:alert(1)", NewWindowDecision::Deny, false},
      {"data:text/html,hi", NewWindowDecision::Deny, false},
      {"file:///etc/passwd", NewWindowDecision::Deny, false},
      {"ftp://auth.example.net/", NewWindowDecision::Deny, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> opened;
    mv::shell::PopupPolicy policy(
        "auth.example.net", [&](const std::string& t) -> mv::Result<void> {
          opened.push_back(t);
          return mv::fail("no handler (os error 2)");  // a refusal changes nothing
        });
    auto url = mv::Url::parse(c.url);
    ASSERT_TRUE(url.has_value()) << c.url;
    EXPECT_EQ(policy(*url, {}), c.decision) << c.url;
    // In this table, only the denied http, https and mailto URLs reach the opener, and it receives
    // the parsed URL's href; tel, about, javascript, data, file and ftp are denied without it.
    if (c.opened_outside) {
      ASSERT_EQ(opened.size(), 1u) << c.url;
      EXPECT_EQ(opened[0], url->href());
    } else {
      EXPECT_TRUE(opened.empty()) << c.url;
    }
  }
}

}  // namespace
