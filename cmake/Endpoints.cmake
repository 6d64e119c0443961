# Every outside host is a build setting with a default; an environment variable of the
# same name overrides it at run time. A value is "host[:port]" or "scheme://host[:port]".
set(WEBINSTALLER_UPDATE_HOST "update.corvane.net" CACHE STRING "main update server")
set(WEBINSTALLER_UPDATE_HOST_REGIONAL "update-cn.corvane.net" CACHE STRING "regional update server")
set(WEBINSTALLER_EXCEPTION_HOST "report.corvane.net" CACHE STRING "exception report server")
set(WEBINSTALLER_VENDOR_WEB_HOST "www.corvane.net" CACHE STRING "vendor web site (service discovery)")
set(WEBINSTALLER_USER_SERVICE_URL "https://user.corvane.net" CACHE STRING "user service base URL")
set(WEBINSTALLER_GEO_HOST "geo.corvane.net" CACHE STRING "IP geolocation service")
set(WEBINSTALLER_UA_HOST "www.google-analytics.com" CACHE STRING "Universal Analytics collector")
set(WEBINSTALLER_GA4_HOST "www.google-analytics.com" CACHE STRING "GA4 collector")
set(WEBINSTALLER_REPORT_HOST "collect.corvane-data.net" CACHE STRING "data report collector")
set(WEBINSTALLER_REPORT_TEST_HOST "collect-test.corvane-data.net" CACHE STRING "data report test collector")
set(WEBINSTALLER_CA_FILE "" CACHE STRING "extra CA bundle trusted for TLS")
set(WEBINSTALLER_CODESIGN_CA_FILE "" CACHE STRING "extra trusted root for code signatures")
set(WEBINSTALLER_PUBLISHER_SHA256 "" CACHE STRING
    "SHA-256 fingerprints of the vendor's code-signing certificates or issuing CA (empty: any trusted signer)")
set(WEBINSTALLER_STATE_DIR "" CACHE STRING "folder of the settings store (empty: per-user/system default)")

configure_file(${CMAKE_SOURCE_DIR}/cmake/endpoint_defaults.h.in
               ${CMAKE_BINARY_DIR}/generated/endpoint_defaults.h @ONLY)
