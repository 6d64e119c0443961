#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <json/json.h>

#include <cstdlib>
#include <memory>
#include <sstream>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/open_file.h"
#include "platform/system_info.h"

namespace platform {
namespace {

constexpr std::int64_t kMaxStoreBytes = 16 * 1024 * 1024;

const char* hiveFileName(RegistryHive hive) {
  return hive == RegistryHive::LocalMachine ? "HKEY_LOCAL_MACHINE.json" : "HKEY_CURRENT_USER.json";
}

// Without a home of our own there is no store: a shared folder would let others read and
// plant values.
std::string userStateFolder() {
  const std::string xdg = xdgBaseFolder("XDG_STATE_HOME");
  if (!xdg.empty()) return xdg + "/webinstaller";
  const std::string home = homeFolder();
  return home.empty() ? std::string() : home + "/.local/state/webinstaller";
}

// Key paths are compared without regard to case or separator, as the Windows registry does.
std::string normaliseKey(const std::string& key) {
  // "Software/Foo/" and "SOFTWARE\Foo" both become "software\foo". Only A to Z are folded, so
  // letters outside ASCII still differ by case.
  std::string out;
  out.reserve(key.size());
  for (char c : key) {
    if (c == '/') c = '\\';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out.push_back(c);
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

// Holds an flock for the length of a scope. The lock is on a file beside the store, not on the
// store itself, so it stays valid when the store is replaced. It belongs to the open file, so two
// threads of one process that each make a StoreLock exclude each other as well.
class StoreLock {
 public:
  StoreLock(const std::string& folder, RegistryHive hive, bool exclusive) {
    std::string path = folder + "/" + hiveFileName(hive) + ".lock";
    // Readers create the lock file too when it is missing. Close-on-exec matters because a child
    // that inherited the descriptor would keep the lock alive after we close ours.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0 && ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
      ::close(fd_);
      // A lock that could not be taken looks the same as a file that could not be opened, so
      // held() covers both.
      fd_ = -1;
    }
  }
  ~StoreLock() {
    if (fd_ >= 0) {
      ::flock(fd_, LOCK_UN);
      ::close(fd_);
    }
  }
  // A copy would unlock and close the same descriptor twice.
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A missing, truncated or garbled store reads as empty; the next write replaces it.
// The store's folder may be one named by the environment: a store someone else can write (or
// a link, or a pipe) is not ours and reads as empty too.
Json::Value loadStore(const std::string& path) {
  const std::optional<std::string> read =
      readTrustedFileStart(path, static_cast<std::size_t>(kMaxStoreBytes) + 1);
  if (!read || read->size() > static_cast<std::size_t>(kMaxStoreBytes)) {
    return Json::Value(Json::objectValue);
  }
  const std::string& text = *read;
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors) || !root.isObject()) {
    return Json::Value(Json::objectValue);
  }
  return root;
}

// Unlike operator[], find does not add a missing member; it returns null. The result points into
// object and lives no longer than it does.
const Json::Value* member(const Json::Value& object, const std::string& name) {
  return object.find(name.data(), name.data() + name.size());
}

// Checks the type at every level, so an entry of an unexpected shape counts as absent. The key is
// normalised but the value name is not: "Version" and "version" are two values.
const Json::Value* findValue(const Json::Value& store, const std::string& key,
                             const std::string& name) {
  const Json::Value* keyObject = member(store, normaliseKey(key));
  if (keyObject == nullptr || !keyObject->isObject()) return nullptr;
  const Json::Value* values = member(*keyObject, "values");
  if (values == nullptr || !values->isObject()) return nullptr;
  const Json::Value* value = member(*values, name);
  if (value == nullptr || !value->isObject()) return nullptr;
  return value;
}

std::optional<Json::Value> readValue(RegistryHive hive, const std::string& key,
                                     const std::string& name) {
  const std::string folder = registryFolder(hive);
  // A read does not create the folder; without one there are no values.
  if (!directoryExists(folder)) return std::nullopt;
  StoreLock lock(folder, hive, false);
  Json::Value store = loadStore(folder + "/" + hiveFileName(hive));
  const Json::Value* value = findValue(store, key, name);
  if (value == nullptr) return std::nullopt;
  // Returned as a copy, since value points into the local store.
  return *value;
}

template <typename Change>
bool modifyStore(RegistryHive hive, Change&& change) {
  const std::string folder = registryFolder(hive);
  if (!makeStateFolder(folder)) return false;
  StoreLock lock(folder, hive, true);
  if (!lock.held()) return false;
  const std::string path = folder + "/" + hiveFileName(hive);
  Json::Value store = loadStore(path);
  if (!change(store)) return false;
  Json::StreamWriterBuilder writer;
  writer["indentation"] = " ";
  return writeFileAtomically(path, Json::writeString(writer, store) + "\n");
}

bool writeValue(RegistryHive hive, const std::string& key, const std::string& name,
                Json::Value value) {
  return modifyStore(hive, [&](Json::Value& store) {
    // operator[] inserts a null for a new key, which the next check turns into an object, so new
    // and malformed keys take the same path.
    Json::Value& keyObject = store[normaliseKey(key)];
    if (!keyObject.isObject()) keyObject = Json::Value(Json::objectValue);
    // The map key is lower-cased, so the spelling is kept here; the latest writer's spelling wins.
    keyObject["path"] = key;
    Json::Value& values = keyObject["values"];
    if (!values.isObject()) values = Json::Value(Json::objectValue);
    // Replaces type and data together, so a string can become a number under the same name.
    values[name] = std::move(value);
    return true;
  });
}

}  // namespace

// The environment override serves both hives, which still differ by file name. Without root,
// LocalMachine falls back to the user's own folder.
std::string registryFolder(RegistryHive hive) {
  std::string folder = getEnvironment("WEBINSTALLER_STATE_DIR");
  if (!folder.empty()) return folder;
  if (hive == RegistryHive::LocalMachine && runningAsRoot()) return "/var/lib/webinstaller";
  return userStateFolder();
}

std::optional<std::string> readRegistryString(RegistryHive hive, const std::string& key,
                                              const std::string& name) {
  auto value = readValue(hive, key, name);
  // The stored type must match as well as the data, so a REG_DWORD is not converted to text.
  if (!value || (*value)["type"].asString() != "REG_SZ" || !(*value)["data"].isString()) {
    return std::nullopt;
  }
  return (*value)["data"].asString();
}

std::optional<std::uint32_t> readRegistryDword(RegistryHive hive, const std::string& key,
                                               const std::string& name) {
  auto value = readValue(hive, key, name);
  // isUInt also checks the range: -1 and 4294967296 give nothing, 4294967295 is accepted.
  if (!value || (*value)["type"].asString() != "REG_DWORD" || !(*value)["data"].isUInt()) {
    return std::nullopt;
  }
  return (*value)["data"].asUInt();
}

bool writeRegistryString(RegistryHive hive, const std::string& key, const std::string& name,
                         const std::string& value) {
  Json::Value entry(Json::objectValue);
  entry["type"] = "REG_SZ";
  entry["data"] = value;
  return writeValue(hive, key, name, std::move(entry));
}

bool writeRegistryDword(RegistryHive hive, const std::string& key, const std::string& name,
                        std::uint32_t value) {
  Json::Value entry(Json::objectValue);
  entry["type"] = "REG_DWORD";
  entry["data"] = Json::UInt(value);
  return writeValue(hive, key, name, std::move(entry));
}

bool deleteRegistryValue(RegistryHive hive, const std::string& key, const std::string& name) {
  bool found = false;
  bool written = modifyStore(hive, [&](Json::Value& store) {
    // Tests membership first, because operator[] alone would add the key being looked for.
    Json::Value* keyObject =
        store.isMember(normaliseKey(key)) ? &store[normaliseKey(key)] : nullptr;
    if (keyObject == nullptr || !keyObject->isObject() || !(*keyObject)["values"].isObject()) {
      return false;
    }
    Json::Value removed;
    // A name that is not there leaves found false, which also stops modifyStore from rewriting the
    // file.
    found = (*keyObject)["values"].removeMember(name, &removed);
    return found;
  });
  // The value may be gone from memory while saving failed, so both must hold.
  return found && written;
}

// Keys are stored flat: writing under "a\b" does not make "a" exist. A key whose last value was
// deleted still does.
bool registryKeyExists(RegistryHive hive, const std::string& key) {
  const std::string folder = registryFolder(hive);
  if (!directoryExists(folder)) return false;
  StoreLock lock(folder, hive, false);
  Json::Value store = loadStore(folder + "/" + hiveFileName(hive));
  const Json::Value* keyObject = member(store, normaliseKey(key));
  return keyObject != nullptr && keyObject->isObject();
}

}  // namespace platform
