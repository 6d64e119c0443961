#include "program/program_skin.h"

#include <mutex>

#include "log/log.h"
#include "skin/embedded_skin.h"

namespace {

std::mutex skinMutex;
std::shared_ptr<const kit::SkinArchive> chosenSkin;

std::shared_ptr<const kit::SkinArchive> embeddedSkin() {
  static const std::shared_ptr<const kit::SkinArchive> skin = [] {
    std::span<const unsigned char> bytes = embeddedSkinArchive();
    std::string error;
    std::shared_ptr<const kit::SkinArchive> archive =
        kit::SkinArchive::openStaticZip(bytes.data(), bytes.size(), &error);
    if (!archive) WLOG << " Embedded skin archive unreadable: " << error;
    return archive;
  }();
  return skin;
}

}  // namespace

std::shared_ptr<const kit::SkinArchive> programSkin() {
  {
    std::lock_guard<std::mutex> lock(skinMutex);
    if (chosenSkin) return chosenSkin;
  }
  return embeddedSkin();
}

void setProgramSkin(std::shared_ptr<const kit::SkinArchive> skin) {
  std::lock_guard<std::mutex> lock(skinMutex);
  chosenSkin = std::move(skin);
}

SkinEntryReader skinEntryReader(std::shared_ptr<const kit::SkinArchive> skin) {
  return [skin = std::move(skin)](std::string_view name) -> std::optional<std::string> {
    if (!skin) return std::nullopt;
    return skin->read(name);
  };
}

std::shared_ptr<const LanguageFile> programLanguageFile(int index) {
  // The file of the language last asked for, read again only when the language or the skin
  // changed: every text of a run comes from one reading per language switch.
  static std::mutex fileMutex;
  static std::shared_ptr<const kit::SkinArchive> fileSkin;
  static int fileIndex = -1;
  static std::shared_ptr<const LanguageFile> file;
  std::shared_ptr<const kit::SkinArchive> skin = programSkin();
  std::lock_guard<std::mutex> lock(fileMutex);
  if (!file || fileIndex != index || fileSkin != skin) {
    file = std::make_shared<const LanguageFile>(LanguageFile::read(index, skinEntryReader(skin)));
    fileIndex = index;
    fileSkin = std::move(skin);
  }
  return file;
}

std::string languageText(std::string_view page, std::string_view key, int index) {
  return programLanguageFile(index)->text(page, key);
}
