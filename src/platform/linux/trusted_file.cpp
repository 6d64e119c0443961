#include "platform/trusted_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/private_folder.h"

namespace platform {

bool mayTrustAsRoot(const std::string& path) {
  if (::geteuid() != 0) return true;
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(path, ec);
  if (ec) return false;
  struct stat info {};
  if (::lstat(real.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (info.st_uid != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
  return isSafeAncestry(real.parent_path().string());
}

}  // namespace platform
