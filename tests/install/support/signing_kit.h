// A test PKI on disk (roots, code-signing leaves good and bad, a timestamping authority, a
// CRL) and the signing steps the suites use, made once per test program.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "test_support/temp_dir.h"

namespace testkit {

class SigningKit {
 public:
  static SigningKit& instance();

  const std::string& dir() const { return dir_.path(); }
  // The extra trust file: the test root, its CRL and a root distrusted for code signing.
  std::string trustFile() const { return dir() + "/trust.pem"; }
  std::string certFile(const std::string& identity) const;
  std::string keyFile(const std::string& identity) const;
  // SHA-256 fingerprint of the identity's certificate in hex, bytes joined by ":" as openssl
  // prints them when withColons ("" when unreadable).
  std::string fingerprint(const std::string& identity, bool withColons = false) const;
  // Intermediate certificates an identity needs ("" when none).
  std::string chainFile(const std::string& identity) const;
  std::string path(const std::string& name) const { return dir() + "/" + name; }

  // osslsigncode sign with the identity's key; extra arguments are appended.
  bool signPe(const std::string& in, const std::string& out, const std::string& identity,
              const std::vector<std::string>& extra = {}) const;
  // webinstaller-sign with the identity's key.
  bool signNative(const std::string& in, const std::string& out, const std::string& identity) const;

  // A small PE image built by x86_64-w64-mingw32-gcc at build time ("" when unavailable).
  static std::string mingwImage();

 private:
  SigningKit();
  testsupport::TempDir dir_;
  std::map<std::string, std::string> chains_;
};

std::string readFile(const std::string& path);
bool writeFile(const std::string& path, const std::string& data);

}  // namespace testkit
