// The windows' icon: the skin's logo, registered with the toolkit under an icon id.
#pragma once

#include <memory>

namespace kit {
class SkinArchive;
}

// False when the skin has no decodable logo ("skin/logo.png").
bool registerWindowIcon(const std::shared_ptr<const kit::SkinArchive>& skin, int iconId);
