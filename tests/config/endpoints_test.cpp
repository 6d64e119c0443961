#include "config/endpoints.h"

#include <gtest/gtest.h>

#include "config/number_text.h"
#include "test_support/temp_dir.h"

TEST(EndpointsTest, ValueIsHostOrSchemeAndHost) {
  EXPECT_EQ(endpoints::resolveBaseUrl("update.example.test", "https"),
            "https://update.example.test");
  EXPECT_EQ(endpoints::resolveBaseUrl("127.0.0.1:8080", "https"), "https://127.0.0.1:8080");
  EXPECT_EQ(endpoints::resolveBaseUrl("http://127.0.0.1:8080/", "https"), "http://127.0.0.1:8080");
  testsupport::ScopedEnv env("WEBINSTALLER_UPDATE_HOST", "http://127.0.0.1:9");
  EXPECT_EQ(endpoints::url(endpoints::Endpoint::UpdateHost, "https", "/queryDownloader"),
            "http://127.0.0.1:9/queryDownloader");
}

TEST(EndpointsTest, DefaultsApplyWhenUnset) {
  ::unsetenv("WEBINSTALLER_GA4_HOST");
  EXPECT_FALSE(endpoints::setting(endpoints::Endpoint::Ga4Host).empty());
}

TEST(NumberTextTest, LeadingDecimalNumber) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> strict;
    std::int64_t lenient;
  } cases[] = {
      {"148", 148, 148},
      {"  -12x", -12, -12},
      {"", std::nullopt, 0},
      {"abc", std::nullopt, 0},
      {"+7", 7, 7},
      {"-", std::nullopt, 0},
      {"9223372036854775807", INT64_MAX, INT64_MAX},
      {"-9223372036854775808", INT64_MIN, INT64_MIN},
      {"9223372036854775808", std::nullopt, INT64_MAX},
      {"99999999999999999999999999", std::nullopt, INT64_MAX},
      {"-99999999999999999999999999", std::nullopt, INT64_MIN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(numbertext::parseLeadingInt64(c.text), c.strict) << c.text;
    EXPECT_EQ(numbertext::textToInt64(c.text), c.lenient) << c.text;
  }
  EXPECT_EQ(numbertext::parseLeadingInt("3000000000"), std::nullopt);
  EXPECT_EQ(numbertext::textToInt("3000000000"), INT32_MAX);
}
