/*
 * Reads the logo from a skin, decodes it and registers it as an icon; a failing step returns false
 * before anything is registered.
 */
#include "ui/window_icon.h"

#include "ui/kit/kit.h"

bool registerWindowIcon(const std::shared_ptr<const kit::SkinArchive>& skin, int iconId) {
  if (!skin) return false;
  std::optional<std::string> bytes = skin->read("skin/logo.png");
  if (!bytes) return false;
  kit::Bitmap logo = kit::decodeImage(*bytes);
  if (!logo.valid()) return false;
  kit::registerIcon(iconId, std::make_shared<const kit::Bitmap>(std::move(logo)));
  return true;
}
