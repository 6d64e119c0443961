// Corvane Vantor, the demo vendor's product: shows its name, its version and the interface
// language its installer chose. With a display it opens a small window, without one it
// prints one line. Each start is recorded in $XDG_STATE_HOME/corvane-vantor/launches.log so
// that a script can tell that the product really ran.
#include <gtk/gtk.h>
#include <json/json.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#ifndef CORVANE_VANTOR_VERSION
// Used when the build does not define a version of its own.
#define CORVANE_VANTOR_VERSION "1.0.0.0"
#endif

namespace {

constexpr const char* kProductName = "Corvane Vantor";
constexpr const char* kVersion = CORVANE_VANTOR_VERSION;
// Where the installer keeps the product's language: the uninstall entry of the product,
// under the 32-bit branch when the installer found it, else under the native one.
constexpr const char* kUninstallKeys[] = {
    "software\\wow6432node\\microsoft\\windows\\currentversion\\uninstall\\{corvane vantor}_is1",
    "software\\microsoft\\windows\\currentversion\\uninstall\\{corvane vantor}_is1",
};
constexpr const char* kLanguageValue = "Inno Setup: Language";

struct Language {
  const char* code;
  const char* name;     // in its own language
  const char* welcome;  // the product's greeting
};

// The first entry doubles as the fallback in languageOf, so English has to stay at the top. Codes
// are matched exactly and are not all ISO ones: Swedish is "se" and Czech "cz", so "sv" would end
// up as English.
constexpr Language kLanguages[] = {
    {"en", "English", "Welcome"},
    {"ja", "日本語", "ようこそ"},
    {"zhcn", "简体中文", "欢迎"},
    {"es", "Español", "Bienvenido"},
    {"de", "Deutsch", "Willkommen"},
    {"fr", "Français", "Bienvenue"},
    {"ru", "Русский", "Добро пожаловать"},
    {"pt", "Português", "Bem-vindo"},
    {"ar", "العربية", "مرحبا"},
    {"it", "Italiano", "Benvenuto"},
    {"zhtw", "繁體中文", "歡迎"},
    {"ko", "한국어", "환영합니다"},
    {"nl", "Nederlands", "Welkom"},
    {"id", "Bahasa Indonesia", "Selamat datang"},
    {"tr", "Türkçe", "Hoş geldiniz"},
    {"hi", "हिन्दी", "स्वागत है"},
    {"th", "ไทย", "ยินดีต้อนรับ"},
    {"my", "Bahasa Melayu", "Selamat datang"},
    {"se", "Svenska", "Välkommen"},
    {"cz", "Čeština", "Vítejte"},
};

// Unset and empty variables look the same to callers, which test for empty.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string home() {
  std::string h = environment("HOME");
  return h.empty() ? std::string("/tmp") : h;
}

// The installer's settings store: one JSON file per hive.
std::string storeFolder() {
  // The explicit folder wins even for root. Otherwise root uses the fixed system folder and other
  // users their state folder: with HOME=/home/user and no XDG_STATE_HOME that is
  // /home/user/.local/state/webinstaller.
  std::string folder = environment("WEBINSTALLER_STATE_DIR");
  if (!folder.empty()) return folder;
  if (::geteuid() == 0) return "/var/lib/webinstaller";
  std::string state = environment("XDG_STATE_HOME");
  return (state.empty() ? home() + "/.local/state" : state) + "/webinstaller";
}

std::string languageFromStore() {
  std::ifstream in(storeFolder() + "/HKEY_LOCAL_MACHINE.json");
  if (!in) return {};
  Json::CharReaderBuilder builder;
  Json::Value root;
  std::string errors;
  // JsonCpp refuses lookup by name on a root that is an array or a plain value, so such a file is
  // treated like a missing one.
  if (!Json::parseFromStream(builder, in, &root, &errors) || !root.isObject()) return {};
  for (const char* key : kUninstallKeys) {
    // A missing key yields a null value here, which the next test rejects, so the search moves on
    // to the second key. The null members this creates exist in memory and are not written back.
    const Json::Value& value = root[key]["values"][kLanguageValue];
    // An empty string stored here ends the search as well, and main then turns to the install
    // folder.
    if (value.isObject() && value["data"].isString()) return value["data"].asString();
  }
  return {};
}

// The installer also leaves the language it ran with beside the program.
std::string languageFromInstallFolder() {
  std::error_code ec;
  // The link leads to the running program's real file, so install.ini is found whatever the
  // current folder is and even when the program was started through a symbolic link.
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  std::ifstream in(self.parent_path() / "install.ini");
  std::string line;
  while (std::getline(in, line)) {
    // rfind with position 0 matches at the start of the line alone, and 9 is the length of
    // "language=": "language=de" gives "de".
    if (line.rfind("language=", 0) == 0) return line.substr(9);
  }
  return {};
}

// The reference points into the constant table and stays valid for the whole run.
const Language& languageOf(const std::string& code) {
  for (const Language& language : kLanguages) {
    if (code == language.code) return language;
  }
  return kLanguages[0];
}

void recordLaunch(const std::string& code) {
  std::string state = environment("XDG_STATE_HOME");
  std::filesystem::path folder =
      std::filesystem::path(state.empty() ? home() + "/.local/state" : state) / "corvane-vantor";
  std::error_code ec;
  // With the error code version a folder that cannot be made does not throw. Opening the log then
  // fails quietly, and the product starts without a record.
  std::filesystem::create_directories(folder, ec);
  std::time_t now = std::time(nullptr);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", std::localtime(&now));
  // The temporary stream closes at the end of the statement, so the line is written out before any
  // window opens.
  std::ofstream(folder / "launches.log", std::ios::app)
      << stamp << " pid=" << ::getpid() << " version=" << kVersion << " language=" << code << "\n";
}

void showWindow(const Language& language, const std::string& source) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), kProductName);
  gtk_window_set_default_size(GTK_WINDOW(window), 440, 220);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  // Ends gtk_main below when the window goes, by the Close button or the window manager; without
  // it the process would keep running with nothing on the screen.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  gtk_container_set_border_width(GTK_CONTAINER(box), 24);
  gtk_container_add(GTK_CONTAINER(window), box);

  // The text is parsed as Pango markup, so a variable part that could hold & or < must be escaped
  // first, as the two language strings are.
  auto addLabel = [box](const std::string& markup) {
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), markup.c_str());
    gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
  };
  gchar* welcome = g_markup_escape_text(language.welcome, -1);
  gchar* name = g_markup_escape_text(language.name, -1);
  addLabel(std::string("<span size='xx-large' weight='bold' foreground='#1f6fb2'>") + kProductName +
           "</span>");
  addLabel(std::string("<span size='large'>") + welcome + "!</span>");
  addLabel(std::string("Version ") + kVersion);
  addLabel(std::string("Interface language: <b>") + name + "</b> (" + language.code + ")");
  addLabel("<span size='small' foreground='#777777'>set by the installer in " + source + "</span>");
  // The labels keep their own copies, so the escaped strings can go before the main loop starts.
  g_free(welcome);
  g_free(name);

  GtkWidget* close = gtk_button_new_with_label("Close");
  // The swapped form hands the window, not the button, to gtk_widget_destroy.
  g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_widget_destroy), window);
  gtk_box_pack_end(GTK_BOX(box), close, FALSE, FALSE, 0);
  gtk_widget_show_all(window);
  gtk_main();
}

}  // namespace

int main(int argc, char** argv) {
  // The store is asked first, then the install folder, then English is assumed; source follows
  // along so that the output can tell which one answered.
  std::string code = languageFromStore();
  std::string source = "the settings store";
  if (code.empty()) {
    code = languageFromInstallFolder();
    source = "the install folder";
  }
  if (code.empty()) {
    code = "en";
    source = "nothing (default)";
  }
  const Language& language = languageOf(code);
  // The code from the table is recorded, not the one that was read: an unknown "xx" is logged as
  // "en". It happens before showWindow, which returns only when the window is closed.
  recordLaunch(language.code);

  // Read before GTK sees the arguments, since gtk_init_check may remove some of them.
  bool console = argc > 1 && std::string(argv[1]) == "--console";
  // With --console GTK is not started at all. Without a display gtk_init_check returns false
  // instead of ending the process, and the printed line takes the window's place.
  if (!console && gtk_init_check(&argc, &argv)) {
    showWindow(language, source);
    return 0;
  }
  std::printf("%s %s: %s! Interface language: %s (%s), set by the installer in %s.\n", kProductName,
              kVersion, language.welcome, language.name, language.code, source.c_str());
  return 0;
}
