/*
 * Checks how endpoint addresses are put together and how numbers are read from text. An endpoint's
 * setting comes from its environment variable or, failing that, from the build's default; it is
 * then turned into a base URL, to which a path is appended. The number tests compare a strict
 * reader, which reports failure, with a lenient one that always returns a number.
 */
#include "config/endpoints.h"

#include <gtest/gtest.h>

#include "config/number_text.h"
#include "endpoint_defaults.h"
#include "test_support/temp_dir.h"

TEST(EndpointsTest, ValueIsHostOrSchemeAndHost) {
  EXPECT_EQ(endpoints::resolveBaseUrl("update.example.test", "https"),
            "https://update.example.test");
  EXPECT_EQ(endpoints::resolveBaseUrl("127.0.0.1:8080", "https"), "https://127.0.0.1:8080");
  // A value with its own scheme keeps it over the one passed in, and the trailing slash goes, so
  // an appended path does not start with two.
  EXPECT_EQ(endpoints::resolveBaseUrl("http://127.0.0.1:8080/", "https"), "http://127.0.0.1:8080");
  testsupport::ScopedEnv env("WEBINSTALLER_UPDATE_HOST", "http://127.0.0.1:9");
  EXPECT_EQ(endpoints::url(endpoints::Endpoint::UpdateHost, "https", "/queryDownloader"),
            "http://127.0.0.1:9/queryDownloader");
}

// Each endpoint reads its own variable: unset or empty, the build's default applies; set, the
// value does.
TEST(EndpointsTest, EachEndpointHasItsVariableAndItsBuildDefault) {
  using endpoints::Endpoint;
  struct Case {
    Endpoint endpoint;
    const char* variable;
    const char* buildDefault;
  };
  const Case cases[] = {
      {Endpoint::UpdateHost, "WEBINSTALLER_UPDATE_HOST", endpoint_defaults::kUpdateHost},
      {Endpoint::UpdateHostRegional, "WEBINSTALLER_UPDATE_HOST_REGIONAL",
       endpoint_defaults::kUpdateHostRegional},
      {Endpoint::ExceptionHost, "WEBINSTALLER_EXCEPTION_HOST", endpoint_defaults::kExceptionHost},
      {Endpoint::VendorWebHost, "WEBINSTALLER_VENDOR_WEB_HOST", endpoint_defaults::kVendorWebHost},
      {Endpoint::UserServiceUrl, "WEBINSTALLER_USER_SERVICE_URL",
       endpoint_defaults::kUserServiceUrl},
      {Endpoint::GeoHost, "WEBINSTALLER_GEO_HOST", endpoint_defaults::kGeoHost},
      {Endpoint::UaHost, "WEBINSTALLER_UA_HOST", endpoint_defaults::kUaHost},
      {Endpoint::Ga4Host, "WEBINSTALLER_GA4_HOST", endpoint_defaults::kGa4Host},
      {Endpoint::ReportHost, "WEBINSTALLER_REPORT_HOST", endpoint_defaults::kReportHost},
      {Endpoint::ReportTestHost, "WEBINSTALLER_REPORT_TEST_HOST",
       endpoint_defaults::kReportTestHost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    // An empty default would make the unset and empty cases below prove nothing.
    ASSERT_STRNE(c.buildDefault, "");
    {
      // The variable changes between calls in one process, so a setting must be read afresh each
      // time, not cached.
      testsupport::ScopedEnv unset(c.variable, std::nullopt);
      EXPECT_EQ(endpoints::setting(c.endpoint), c.buildDefault);
    }
    {
      testsupport::ScopedEnv empty(c.variable, "");
      EXPECT_EQ(endpoints::setting(c.endpoint), c.buildDefault);
    }
    // The value contains the variable's name, so an endpoint reading another's variable would
    // fail.
    const std::string own = std::string("http://127.0.0.1:1/") + c.variable;
    testsupport::ScopedEnv set(c.variable, own);
    EXPECT_EQ(endpoints::setting(c.endpoint), own);
  }
  testsupport::ScopedEnv unset("WEBINSTALLER_CA_FILE", std::nullopt);
  EXPECT_EQ(endpoints::caFile(), endpoint_defaults::kCaFile);
  testsupport::ScopedEnv set("WEBINSTALLER_CA_FILE", "/tmp/extra.pem");
  EXPECT_EQ(endpoints::caFile(), "/tmp/extra.pem");
}

// Leading spaces and a sign are accepted, and reading stops at the first other character: "  -12x"
// gives -12. Without digits the strict reader gives nullopt and the lenient one 0; out of range,
// nullopt and the nearer limit.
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
  // 3000000000 fits 64 bits but exceeds the int maximum of 2147483647, so the narrower readers
  // need their own range check.
  EXPECT_EQ(numbertext::parseLeadingInt("3000000000"), std::nullopt);
  EXPECT_EQ(numbertext::textToInt("3000000000"), INT32_MAX);
}
