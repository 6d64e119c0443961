// The skin viewer tool on the shipped skin and on a folder of skin sources, and how it says
// why it cannot render.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

namespace {

// Falls back to the current directory when the variable is unset. An existing folder is no error,
// so every caller may ask for it again.
std::string renderFolder() {
  const char* binary = std::getenv("WEBINSTALLER_BINARY_DIR");
  std::string folder = std::string(binary ? binary : ".") + "/ui_skinview_renders";
  std::filesystem::create_directories(folder);
  return folder;
}

// Runs the tool through the shell and returns its exit code with all it printed. Standard error is
// merged into the output so that tests can search the messages. The code is -1 when the pipe
// cannot be opened or the process did not exit normally, for example when a signal ended it.
std::pair<int, std::string> runSkinview(const std::string& arguments) {
  const char* binary = std::getenv("WEBINSTALLER_BINARY_DIR");
  std::string command =
      std::string(binary ? binary : ".") + "/bin/webinstaller-skinview " + arguments + " 2>&1";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, ""};
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(SkinViewTool, RendersALayoutOrSaysWhyNot) {
  std::string out = renderFolder() + "/skinview_th.png";
  // A picture left by an earlier run would satisfy the existence check below, so it is removed
  // first.
  std::filesystem::remove(out);
  auto [code, text] =
      runSkinview(std::string(WEBINSTALLER_SKIN_ZIP) + " InstallMainWnd.xml " + out + " --lang 16");
  EXPECT_EQ(code, 0) << text;
  EXPECT_TRUE(std::filesystem::exists(out));
  EXPECT_EQ(text.find("no glyph"), std::string::npos) << text;

  // A folder of skin sources works too (pictures drawn at build time are not in it).
  auto folder = runSkinview(std::string(WEBINSTALLER_SOURCE_DIR) + "/skin MessageBox.xml " +
                            renderFolder() + "/folder.png");
  EXPECT_EQ(folder.first, 0) << folder.second;

  // Exit code 1 stands for input that cannot be used: a skin that is absent, a file that is not a
  // skin archive, or a layout the skin does not have.
  auto missingSkin = runSkinview("/nonexistent/skin.zip InstallMainWnd.xml " + out);
  EXPECT_EQ(missingSkin.first, 1);
  EXPECT_NE(missingSkin.second.find("cannot read the skin"), std::string::npos);
  auto notZip = runSkinview(std::string(WEBINSTALLER_SOURCE_DIR) +
                            "/tests/ui/kit/fixtures/basic_skin/Main.xml Main.xml " + out);
  EXPECT_EQ(notZip.first, 1) << notZip.second;
  auto missingLayout = runSkinview(std::string(WEBINSTALLER_SKIN_ZIP) + " Nope.xml " + out);
  EXPECT_EQ(missingLayout.first, 1);
  EXPECT_NE(missingLayout.second.find("Nope.xml"), std::string::npos);
  // Exit code 2 stands for arguments the tool refuses, here a language index of 20 and a call with
  // too few arguments.
  EXPECT_EQ(
      runSkinview(std::string(WEBINSTALLER_SKIN_ZIP) + " InstallMainWnd.xml " + out + " --lang 20")
          .first,
      2);
  EXPECT_EQ(runSkinview("only-one-argument").first, 2);
}

}  // namespace
