// The application's id on the desktop: the Wayland app id and the class part of X11's
// WM_CLASS, by which task bars, Alt+Tab and the overview group and name the windows. It comes
// from the vendor's configured product name, never from the file name (which carries a
// download's tracking id).
#pragma once

#include <string>
#include <string_view>

namespace kit {
class SkinArchive;
}

// "Corvane Vantor" gives "CorvaneVantorSetup": the name's ASCII letters and digits, each word
// starting with a capital, then "Setup". "WebInstallerSetup" for a name without any.
std::string applicationIdForProductName(std::string_view productName);

// The text of the label named Software_name in a configure.xml; empty when there is none.
std::string productNameFromConfigureText(std::string_view fileBytes);

// The id for the archive's configure.xml ("WebInstallerSetup" without one).
std::string applicationId(const kit::SkinArchive* archive);
