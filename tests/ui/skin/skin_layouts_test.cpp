// The layouts of the shipped skin, read as XML: window sizes and attributes, fonts, the
// include graph, every control name the program looks up, the language combo, and every
// picture a layout names (present, and cut from inside the picture).
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "program/language.h"
#include "program/program_skin.h"
#include "ui/kit/layout/control_tree.h"
#include "ui/kit/layout/layout_parser.h"
#include "ui/skin/skin_files.h"

namespace {

using skintest::SkinFiles;

// One layout file and, through its includes, everything it pulls in.
class Layout {
 public:
  // Loads the entry at depth 0 and everything it includes. Failure throws nothing: ok() stays
  // false and root() null, so callers check ok() before they use the root.
  explicit Layout(const std::string& entry) { load(entry, 0); }

  // Speaks for the top file alone. An include that is missing or does not parse leaves this true
  // and shows only as a gap in files().
  bool ok() const { return ok_; }
  // Points into a document this object owns, so it must not be used after the Layout is gone.
  const tinyxml2::XMLElement* root() const { return root_; }
  // Names in the order they were loaded, each spelled as the include wrote it. A file included
  // twice is listed twice.
  const std::vector<std::string>& files() const { return files_; }

  // The element is borrowed from one of the loaded documents; the file name is copied.
  struct Named {
    const tinyxml2::XMLElement* element;
    std::string file;
  };
  // Every element with a name attribute, with the file it is written in.
  const std::multimap<std::string, Named>& named() const { return named_; }
  // Gives null for an unknown name. With duplicates it returns just one of them, so a test that
  // needs a unique name has to check named().count() as well.
  const Named* find(const std::string& name) const {
    auto it = named_.find(name);
    return it == named_.end() ? nullptr : &it->second;
  }
  // Root element of an included file.
  const tinyxml2::XMLElement* includedRoot(const std::string& source) const {
    // The roots are stored under the folded key, so the caller's spelling may differ from the
    // include's in case or slashes.
    auto it = roots_.find(SkinFiles::key(source));
    return it == roots_.end() ? nullptr : it->second;
  }

 private:
  // Reads and parses one file, records it, then walks its elements; walk() calls back here for
  // each include. A file that cannot be read or parsed is skipped silently, and the tests notice
  // it by the files or controls that are then absent.
  void load(const std::string& entry, int depth) {
    // Ends an include cycle: the top file is depth 0, so at most nine levels are read.
    if (depth > 8) return;
    auto text = SkinFiles::embedded().read(entry);
    if (!text) return;
    // Allocated separately because the recorded element pointers lead into the document. When the
    // vector grows, it moves the owning pointers and leaves the documents where they are.
    auto document = std::make_unique<tinyxml2::XMLDocument>();
    if (document->Parse(text->data(), text->size()) != tinyxml2::XML_SUCCESS) return;
    const tinyxml2::XMLElement* root = document->RootElement();
    // Only the top file decides the root and the success flag; included files must not overwrite
    // them.
    if (depth == 0) {
      root_ = root;
      ok_ = true;
    }
    roots_[SkinFiles::key(entry)] = root;
    files_.push_back(entry);
    // Ownership passes to the member before the walk, yet root stays valid, since moving the
    // unique_ptr does not move the document.
    documents_.push_back(std::move(document));
    walk(root, entry, depth);
  }

  // Visits the elements depth first and records the named controls. The depth counts includes, not
  // nested elements, so it is passed on unchanged to the children.
  void walk(const tinyxml2::XMLElement* element, const std::string& file, int depth) {
    // An include stands for the other file's content, so its own name and children are ignored.
    // Without a source it adds nothing.
    if (std::strcmp(element->Name(), "Include") == 0) {
      if (const char* source = element->Attribute("source")) load(source, depth + 1);
      return;
    }
    // Fonts and defaults carry a name too, but are not controls.
    bool control =
        std::strcmp(element->Name(), "Font") != 0 && std::strcmp(element->Name(), "Default") != 0;
    // An empty name attribute is recorded too, under the empty key; code that goes through all
    // names has to skip it.
    if (const char* name = element->Attribute("name"); name && control)
      named_.emplace(name, Named{element, file});
    for (auto* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
      walk(child, file, depth);
  }

  bool ok_ = false;
  const tinyxml2::XMLElement* root_ = nullptr;
  // Keeps every parsed document alive for the pointers in root_, roots_ and named_.
  std::vector<std::unique_ptr<tinyxml2::XMLDocument>> documents_;
  std::vector<std::string> files_;
  std::map<std::string, const tinyxml2::XMLElement*> roots_;
  // A multimap, so that a name used twice stays visible as a count of 2 instead of being dropped.
  std::multimap<std::string, Named> named_;
};

// Parsed on the first call and shared by all tests afterwards, which is fine because nothing
// changes it. The element pointers taken from it stay valid until the program ends.
const Layout& mainLayout() {
  static const Layout layout("InstallMainWnd.xml");
  return layout;
}

// Accepts a null element. A missing attribute and an empty one both give an empty string, so
// comparing with "" means "not set".
std::string attr(const tinyxml2::XMLElement* element, const char* name) {
  const char* value = element ? element->Attribute(name) : nullptr;
  return value ? value : "";
}

// Collects direct child elements only; text and comments between them are left out, so the size
// counts pages or items. The element must not be null.
std::vector<const tinyxml2::XMLElement*> children(const tinyxml2::XMLElement* element) {
  std::vector<const tinyxml2::XMLElement*> out;
  for (auto* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
    out.push_back(child);
  return out;
}

// Compares the attributes as text, so a different spelling of the same numbers fails as well.
TEST(SkinLayouts, WindowsHaveTheirSizesAndAttributes) {
  struct Case {
    const char* file;
    const char* size;
  };
  for (const Case& c : {Case{"InstallMainWnd.xml", "650,560"}, Case{"MessageBox.xml", "500,190"},
                        Case{"MessageBox_down.xml", "452,190"}, Case{"transWnd.xml", "320,320"}}) {
    Layout layout(c.file);
    ASSERT_TRUE(layout.ok()) << c.file;
    EXPECT_STREQ(layout.root()->Name(), "Window") << c.file;
    EXPECT_EQ(attr(layout.root(), "size"), c.size) << c.file;
  }
  const tinyxml2::XMLElement* main = mainLayout().root();
  EXPECT_EQ(attr(main, "caption"), "0,0,0,310");
  EXPECT_EQ(attr(main, "sizebox"), "4,4,6,6");
  EXPECT_EQ(attr(main, "roundcorner"), "2,2");
  EXPECT_EQ(attr(main, "showshadow"), "false");
  // Light link colours: the links stand on the dark picture area (contrast 4.5:1).
  EXPECT_EQ(attr(main, "linkfontcolor"), "#ff9bf2c8");
  EXPECT_EQ(attr(main, "linkhoverfontcolor"), "#ffffd27f");

  Layout waiting("transWnd.xml");
  EXPECT_EQ(attr(waiting.root(), "bktrans"), "true");
  // The caption height of 320 equals the window's full height.
  EXPECT_EQ(attr(waiting.root(), "caption"), "0,0,0,320");  // dragged by any point
  EXPECT_EQ(attr(waiting.root(), "sizebox"), "0,0,0,0");
}

// One expected font. Its position in the table is the font's number, so rows may not be reordered
// or removed.
struct FontRow {
  int size;
  bool bold;
  bool italic;
  bool underline;
  const char* family;  // the stand-in of the original family
};

TEST(SkinLayouts, MainWindowFontsKeepTheirNumbersSizesAndStyles) {
  // Sans stands in for Tahoma, Serif for Times New Roman, CJK for Microsoft YaHei.
  const char* sans = "DejaVu Sans";
  const char* serif = "DejaVu Serif";
  const char* cjk = "Noto Sans CJK SC";
  const std::vector<FontRow> expected = {
      {14, false, false, false, sans},  {13, false, false, false, sans},
      {18, true, false, false, sans},   {12, false, false, false, sans},
      {13, false, false, false, sans},  {13, false, true, false, sans},
      {14, false, false, false, serif}, {14, false, false, false, sans},
      {10, false, false, false, sans},  {10, false, false, false, serif},
      {18, false, false, false, sans},  {14, false, false, false, sans},
      {12, false, false, false, cjk},   {13, false, false, false, sans},
      {12, false, false, false, sans},  {12, false, true, false, sans},
      {13, false, false, true, sans},   {20, false, false, false, cjk},
      {16, false, false, false, cjk},   {12, false, false, false, cjk},
      {18, false, false, false, cjk},   {12, true, false, false, cjk},
      {14, true, false, false, cjk},    {12, false, false, false, serif}};
  // Takes only Font elements that stand directly under the main window's root; fonts inside
  // included files would not be counted.
  std::vector<const tinyxml2::XMLElement*> fonts;
  for (auto* child : children(mainLayout().root()))
    if (std::strcmp(child->Name(), "Font") == 0) fonts.push_back(child);
  // Must be fatal, because the loop uses the same index for both lists.
  ASSERT_EQ(fonts.size(), expected.size());
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    SCOPED_TRACE("font " + std::to_string(i));
    // The first eight are numbered by position and carry no id.
    EXPECT_EQ(attr(fonts[i], "id"), i < 8 ? "" : std::to_string(i));
    // IntAttribute() gives 0 and BoolAttribute() false when the attribute is missing, so a plain
    // font need not spell out bold, italic or underline.
    EXPECT_EQ(fonts[i]->IntAttribute("size"), expected[i].size);
    EXPECT_EQ(fonts[i]->BoolAttribute("bold"), expected[i].bold);
    EXPECT_EQ(fonts[i]->BoolAttribute("italic"), expected[i].italic);
    EXPECT_EQ(fonts[i]->BoolAttribute("underline"), expected[i].underline);
    EXPECT_EQ(attr(fonts[i], "name"), expected[i].family);
  }
  // Returns the sizes in file order, which is also the order of the font numbers. The file has to
  // load, since children() follows the root without a check.
  auto fontSizes = [](const char* file) {
    Layout layout(file);
    std::vector<int> sizes;
    for (auto* child : children(layout.root()))
      if (std::strcmp(child->Name(), "Font") == 0) sizes.push_back(child->IntAttribute("size"));
    return sizes;
  };
  EXPECT_EQ(fontSizes("MessageBox.xml"), (std::vector<int>{12, 14}));
  EXPECT_EQ(fontSizes("MessageBox_down.xml"), (std::vector<int>{12, 14}));
  EXPECT_EQ(fontSizes("transWnd.xml"), (std::vector<int>{18}));
}

// Because load() skips a broken include without a word, this exact comparison is where a missing
// page file shows up. An additional include fails it too.
TEST(SkinLayouts, MainWindowIncludesItsPagesAndData) {
  std::set<std::string> files(mainLayout().files().begin(), mainLayout().files().end());
  EXPECT_EQ(files,
            (std::set<std::string>{"InstallMainWnd.xml", "scrollbar.xml", "InstallSetting.xml",
                                   "InstallCustom.xml", "InstallFinished.xml", "InstallRunning.xml",
                                   "License.xml", "configure/configure.xml"}));
  // A page file holds exactly one page, so an include adds one page whether the toolkit
  // inserts the file's root element or its children.
  for (const char* page :
       {"InstallSetting.xml", "InstallRunning.xml", "InstallCustom.xml", "InstallFinished.xml"}) {
    const tinyxml2::XMLElement* root = mainLayout().includedRoot(page);
    // Null means that the include was not loaded; the following checks need the root.
    ASSERT_NE(root, nullptr) << page;
    EXPECT_EQ(children(root).size(), 1u) << page;
    EXPECT_TRUE(root->FirstAttribute() == nullptr)
        << page << ": the wrapper must not style the page";
  }
}

// Pages are counted as direct children, and an Include element counts as one like any other. The
// start page is a zero-based index kept as text, so set_layout with "1" opens on its second page.
TEST(SkinLayouts, TabLayoutsHaveTheirPagesAndStartPages) {
  struct Case {
    const char* name;
    std::size_t pages;
    const char* selected;
  };
  for (const Case& c :
       {Case{"main_tablayout", 3, "0"}, Case{"page_layout", 2, "0"}, Case{"set_layout", 2, "1"}}) {
    const auto* found = mainLayout().find(c.name);
    ASSERT_NE(found, nullptr) << c.name;
    EXPECT_STREQ(found->element->Name(), "TabLayout");
    EXPECT_EQ(children(found->element).size(), c.pages) << c.name;
    EXPECT_EQ(attr(found->element, "selectedid"), c.selected) << c.name;
  }
}

// The name, element and file are borrowed pointers. A caller may build the name in place, as the
// numbered loops do, because the temporary string lives until the whole call has ended.
struct NamedControl {
  const char* name;
  const char* element;
  const char* file;
  std::map<std::string, std::string> attributes;  // expected values where they matter
};

// Checks that the name is unique, then the element type, the file it is written in and the listed
// attributes. A failed ASSERT leaves only this helper, so the caller goes on with its next
// control.
void expectControl(const Layout& layout, const NamedControl& c) {
  SCOPED_TRACE(c.name);
  // Counting comes first because find() would hide a duplicate by returning just one of them.
  EXPECT_EQ(layout.named().count(c.name), 1u) << "control names must be unique in a window";
  const auto* found = layout.find(c.name);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->element->Name(), c.element);
  EXPECT_EQ(found->file, c.file);
  for (const auto& [key, value] : c.attributes)
    EXPECT_EQ(attr(found->element, key.c_str()), value) << key;
}

// The file column is the one the control is written in, not the one that includes it, so moving a
// control to another page file fails here even though the window would still contain it.
TEST(SkinLayouts, MainWindowHasEveryControlTheProgramLooksUp) {
  const std::vector<NamedControl> controls = {
      {"main_tablayout", "TabLayout", "InstallMainWnd.xml", {}},
      {"backgroudlayout",
       "VerticalLayout",
       "InstallSetting.xml",
       {{"height", "360"}, {"bkimage", "skin\\backgroud.png"}}},
      {"minbtn", "Button", "InstallSetting.xml", {{"width", "20"}, {"height", "20"}}},
      {"closebtn", "Button", "InstallSetting.xml", {{"width", "20"}, {"height", "20"}}},
      {"text_product_name",
       "Text",
       "InstallSetting.xml",
       {{"text", "{f 17}Corvane Vantor{/f}"}, {"align", "center"}, {"showhtml", "true"}}},
      {"text_fail_retry", "Text", "InstallSetting.xml", {{"textcolor", "#FFFFD98A"}}},
      {"page_layout", "TabLayout", "InstallSetting.xml", {}},
      {"set_layout", "TabLayout", "InstallSetting.xml", {}},
      {"license_text_layout", "HorizontalLayout", "InstallSetting.xml", {}},
      {"license_text", "Text", "InstallSetting.xml", {{"showhtml", "true"}}},
      {"select_language_text", "Label", "InstallSetting.xml", {}},
      {"install_path_text", "Label", "InstallSetting.xml", {}},
      {"language_combox", "Combo", "InstallSetting.xml", {}},
      {"install_file_path_edit", "Edit", "InstallSetting.xml", {{"width", "470"}}},
      {"browser_btn", "Button", "InstallSetting.xml", {{"width", "110"}, {"height", "28"}}},
      {"space_need", "Label", "InstallSetting.xml", {}},
      {"space_free", "Label", "InstallSetting.xml", {}},
      {"agree_improvement_checkbox", "CheckBox", "InstallSetting.xml", {{"selected", "true"}}},
      {"agree_improvement", "Text", "InstallSetting.xml", {}},
      {"install_btn", "Button", "InstallCustom.xml", {{"width", "200"}, {"height", "40"}}},
      {"license_checkbox", "CheckBox", "InstallCustom.xml", {{"selected", "true"}}},
      {"license_link", "Text", "InstallCustom.xml", {{"showhtml", "true"}}},
      {"install_setting", "Button", "InstallCustom.xml", {}},
      {"text_startshortcut", "Text", "InstallFinished.xml", {{"showhtml", "true"}}},
      {"start_app", "Button", "InstallFinished.xml", {{"width", "200"}, {"height", "40"}}},
      {"img_warning",
       "HorizontalLayout",
       "InstallFinished.xml",
       {{"bkimage", "skin\\warning.png"}}},
      {"text_fail_advice", "Text", "InstallFinished.xml", {{"showhtml", "true"}}},
      {"image_play",
       "VerticalLayout",
       "InstallRunning.xml",
       {{"width", "648"}, {"bkimage", "skin\\anima\\1.png"}}},
      {"install_progress",
       "Progress",
       "InstallRunning.xml",
       {{"min", "0"}, {"max", "100"}, {"hor", "true"}}},
      {"install_label", "Label", "InstallRunning.xml", {{"showhtml", "true"}}},
      {"install_minbtn", "Button", "InstallRunning.xml", {{"width", "110"}, {"height", "28"}}},
  };
  for (const NamedControl& c : controls) expectControl(mainLayout(), c);
  // Five hidden labels, one more than the four pictures and dots of the carousel.
  for (int i = 1; i <= 5; ++i) {
    expectControl(mainLayout(), {("anima_text_" + std::to_string(i)).c_str(),
                                 "Label",
                                 "InstallSetting.xml",
                                 {{"visible", "false"}}});
  }
  for (int i = 1; i <= 4; ++i) {
    expectControl(mainLayout(),
                  {("image_play_option" + std::to_string(i)).c_str(),
                   "Option",
                   "InstallRunning.xml",
                   {{"width", "6"}, {"height", "6"}, {"group", "image_play_option"}}});
  }
  // The carousel stops at the first missing dot.
  EXPECT_EQ(mainLayout().find("image_play_option5"), nullptr);
  // The size labels sit in a row that stays hidden.
  for (const char* name : {"space_need", "space_free"}) {
    // The visibility is set on the parent row and not on the label, so the test goes up one level;
    // it relies on the label being a direct child of that row.
    auto* row = mainLayout().find(name)->element->Parent()->ToElement();
    EXPECT_EQ(attr(row, "visible"), "false") << name;
  }
  // Links are marked up so that clicking them reaches the window.
  EXPECT_NE(attr(mainLayout().find("license_link")->element, "text").find("{a}"),
            std::string::npos);
  EXPECT_NE(attr(mainLayout().find("text_fail_advice")->element, "text").find("{a}"),
            std::string::npos);
  // The configuration labels the window reads at start.
  for (const char* name : {"Downloader_id", "Site_id", "Language_id", "Gif_duration",
                           "NeedStart_flag", "admin_flag", "Software_name", "Software_version",
                           "Extra_download_url", "ProductSize", "product_url_chinesetrad"}) {
    expectControl(mainLayout(), {name, "Label", "configure/configure.xml", {}});
  }
}

// The position in the combo is the language index, so the items must follow the table's order
// exactly. Inserting a language in the middle of either one would shift all those behind it.
TEST(SkinLayouts, LanguageComboListsTheTwentyLanguagesInIndexOrder) {
  const auto* combo = mainLayout().find("language_combox");
  ASSERT_NE(combo, nullptr);
  auto items = children(combo->element);
  // Fatal, because the loop indexes the items up to kLanguageCount.
  ASSERT_EQ(items.size(), static_cast<std::size_t>(kLanguageCount));
  for (int i = 0; i < kLanguageCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(items[i]->Name(), "ListLabelElement");
    EXPECT_EQ(attr(items[i], "text"), languageInfo(i)->comboText);
    // Only the first item carries the attribute; for the others the empty string means that it is
    // not set.
    EXPECT_EQ(attr(items[i], "selected"), i == 0 ? "true" : "");
    // Hindi is listed but hidden.
    EXPECT_EQ(attr(items[i], "visible"), i == 15 ? "false" : "");
  }
}

TEST(SkinLayouts, LicenceHasOneRichEditPerLanguage) {
  for (int i = 0; i < kLanguageCount; ++i) {
    // The copy lives through the whole loop body, so the pointer from c_str() stays valid while
    // expectControl() reads it.
    std::string name(languageInfo(i)->licenseControl);
    expectControl(mainLayout(), {name.c_str(), "RichEdit", "License.xml", {}});
    std::string text = attr(mainLayout().find(name)->element, "text");
    // The size is in bytes of UTF-8, not in characters. The limit only catches a licence that is
    // empty or a mere stub.
    EXPECT_GT(text.size(), 500u) << name;
    EXPECT_NE(text.find("Corvane Vantor"), std::string::npos) << name;
  }
}

// Both message windows must offer the same six names, including a minimise button that stays
// hidden. They differ in the icon, which only MessageBox.xml has.
TEST(SkinLayouts, MessageAndWaitingWindowsHaveTheirControls) {
  for (const char* file : {"MessageBox.xml", "MessageBox_down.xml"}) {
    Layout layout(file);
    ASSERT_TRUE(layout.ok()) << file;
    for (const char* name :
         {"msg_describe", "msg_question", "btn_yes", "btn_no", "minbtn", "closebtn"}) {
      EXPECT_EQ(layout.named().count(name), 1u) << file << " " << name;
    }
    EXPECT_EQ(attr(layout.find("minbtn")->element, "visible"), "false") << file;
  }
  EXPECT_NE(Layout("MessageBox.xml").find("iconimage"), nullptr);
  EXPECT_EQ(Layout("MessageBox_down.xml").find("iconimage"), nullptr);
  // The second button of the .NET prompt stays hidden: it only has an OK button.
  EXPECT_EQ(attr(Layout("MessageBox_down.xml").find("btn_no")->element, "visible"), "false");

  // The picture layer starts on frame 0 of the waiting animation, and the version text uses font
  // 0, the only one this layout defines.
  Layout waiting("transWnd.xml");
  const auto* layer = waiting.find("foreImage");
  ASSERT_NE(layer, nullptr);
  EXPECT_STREQ(layer->element->Name(), "VerticalLayout");
  EXPECT_EQ(attr(layer->element, "bkimage"), "skin\\gif\\bg00.png");
  const auto* version = waiting.find("version");
  ASSERT_NE(version, nullptr);
  EXPECT_STREQ(version->element->Name(), "Text");
  EXPECT_EQ(attr(version->element, "font"), "0");
  EXPECT_FALSE(attr(version->element, "text").empty());
}

// ---------------------------------------------------------------------- pictures

struct ImageUse {
  std::string file;
  std::string source;  // "l,t,r,b" or empty
  std::string where;
};

// Appends every picture named by the element and its descendants. Includes are not followed, so
// the caller has to pass each file itself.
void collectImageUses(const tinyxml2::XMLElement* element, const std::string& file,
                      std::vector<ImageUse>& uses) {
  static const std::set<std::string> kImageAttributes = {
      "bkimage",     "foreimage",     "normalimage",  "hotimage",
      "pushedimage", "disabledimage", "disableimage", "selectedimage"};
  // A description is either a bare path or a string such as file='a.png' source='0,0,20,20'.
  // Without the file= part the whole value is taken as the path.
  static const std::regex kFile("file='([^']*)'");
  static const std::regex kSource("source='([^']*)'");
  auto addDescription = [&](const std::string& value, const std::string& where) {
    std::smatch match;
    if (std::regex_search(value, match, kFile)) {
      // The file name is copied into the struct before the next search, which overwrites match.
      ImageUse use{match[1], "", where};
      // Without a source the member stays empty, which stands for the whole picture.
      if (std::regex_search(value, match, kSource)) use.source = match[1];
      uses.push_back(use);
    } else if (!value.empty()) {
      uses.push_back({value, "", where});
    }
  };
  for (auto* a = element->FirstAttribute(); a; a = a->Next()) {
    std::string where = file + ": " + element->Name() + " " + a->Name();
    if (kImageAttributes.count(a->Name())) addDescription(a->Value(), where);
    // Default elements keep their picture descriptions one level deeper, inside the text of their
    // value attribute, so the plain attribute check above cannot see them.
    if (std::strcmp(element->Name(), "Default") == 0 && std::strcmp(a->Name(), "value") == 0) {
      // name="image description" pairs inside the value
      static const std::regex kPair("(\\w+image)=\"([^\"]*)\"");
      // Needs a named string, because the regex iterators point into it for the whole loop. For
      // normalimage="file='a.png'" group 1 is normalimage and group 2 the description between the
      // double quotes.
      std::string value = a->Value();
      for (std::sregex_iterator it(value.begin(), value.end(), kPair), end; it != end; ++it)
        addDescription((*it)[2], where + " " + (*it)[1].str());
    }
  }
  for (auto* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
    collectImageUses(child, file, uses);
}

// Tries PNG first, then BMP, and gives nothing for other formats.
std::optional<std::pair<int, int>> pictureSize(const std::string& bytes) {
  if (auto png = skintest::pngSize(bytes)) return png;
  // The height field ends at byte 25, so 26 bytes are the least that may be read.
  if (bytes.size() >= 26 && bytes.compare(0, 2, "BM") == 0) {
    // Puts four bytes together, lowest first: 90 01 00 00 (hex) gives 0x190 = 400. The casts to
    // unsigned char keep bytes from 0x80 up from turning negative.
    auto le32 = [&](std::size_t at) {
      return static_cast<int>(static_cast<unsigned char>(bytes[at]) |
                              (static_cast<unsigned char>(bytes[at + 1]) << 8) |
                              (static_cast<unsigned char>(bytes[at + 2]) << 16) |
                              (static_cast<unsigned char>(bytes[at + 3]) << 24));
    };
    // Width stands at offset 18 and height at 22. A bitmap stored from the top row down has a
    // negative height, hence the absolute value.
    return std::make_pair(le32(18), std::abs(le32(22)));
  }
  return std::nullopt;
}

// Gathers all picture uses first and checks them afterwards, so each failure can name the file,
// element and attribute through the trace.
TEST(SkinLayouts, EveryPictureALayoutNamesExistsAndHoldsItsSourceRectangle) {
  const SkinFiles& skin = SkinFiles::embedded();
  std::vector<ImageUse> uses;
  for (const char* file : {"InstallMainWnd.xml", "InstallSetting.xml", "InstallCustom.xml",
                           "InstallFinished.xml", "InstallRunning.xml", "MessageBox.xml",
                           "MessageBox_down.xml", "transWnd.xml", "scrollbar.xml"}) {
    // May go out of scope after each round, since the collected uses hold copies.
    tinyxml2::XMLDocument document;
    auto text = skin.read(file);
    ASSERT_TRUE(text) << file;
    ASSERT_EQ(document.Parse(text->data(), text->size()), tinyxml2::XML_SUCCESS) << file;
    collectImageUses(document.RootElement(), file, uses);
  }
  // Without a lower limit the test would pass on an empty list if the collector stopped
  // recognising the attributes.
  ASSERT_GT(uses.size(), 40u);
  for (const ImageUse& use : uses) {
    SCOPED_TRACE(use.where);
    // Layouts write backslashes; read() finds the entry all the same because names are folded
    // before the lookup.
    auto bytes = skin.read(use.file);
    ASSERT_TRUE(bytes) << "missing picture " << use.file;
    auto size = pictureSize(*bytes);
    ASSERT_TRUE(size) << use.file << " is neither PNG nor BMP";
    if (use.source.empty()) continue;
    int l = 0, t = 0, r = 0, b = 0;
    ASSERT_EQ(std::sscanf(use.source.c_str(), "%d,%d,%d,%d", &l, &t, &r, &b), 4) << use.source;
    // Right and bottom are exclusive and may equal the picture's size. In the 400 x 30 strip of
    // btn_yes.png a source of 300,0,400,30 fits, while a right edge of 401 does not. Empty or
    // reversed rectangles fail too.
    EXPECT_TRUE(0 <= l && l < r && r <= size->first && 0 <= t && t < b && b <= size->second)
        << use.file << " source " << use.source;
  }
}

}  // namespace

namespace {

// The toolkit reads every layout of the shipped skin without leaving anything out, and the
// built trees answer every name the windows look up.
TEST(SkinLayouts, ToolkitBuildsEveryLayoutWithoutWarnings) {
  // Goes through the program's own skin and the toolkit's parser, where the tests above read the
  // same files with tinyxml2.
  std::shared_ptr<const kit::SkinArchive> skin = programSkin();
  ASSERT_TRUE(skin);
  kit::LayoutParser parser(skin);
  for (const char* file :
       {"InstallMainWnd.xml", "MessageBox.xml", "MessageBox_down.xml", "transWnd.xml"}) {
    kit::ParseResult result = parser.parse(file);
    // The tree is used below, so a failed parse has to end the test here, with the parser's
    // message.
    ASSERT_TRUE(result.ok()) << file << ": " << result.message;
    // Every warning counts as a failure of its own, so one run lists all of them.
    for (const std::string& warning : result.warnings) ADD_FAILURE() << file << ": " << warning;
    EXPECT_GT(result.tree->window().size.width, 0) << file;
  }
  kit::ParseResult main = parser.parse("InstallMainWnd.xml");
  ASSERT_TRUE(main.ok());
  // The names come from the separate XML walk, so a control that the toolkit drops while building
  // its tree is noticed even without a warning.
  for (const auto& [name, named] : mainLayout().named()) {
    if (name.empty()) continue;
    EXPECT_NE(main.tree->findControl(name), nullptr) << name;
  }
  // The same 24 fonts that the font table above lists row by row.
  EXPECT_EQ(main.tree->fonts().size(), 24u);
  EXPECT_FALSE(main.tree->scrollBar().thumb.empty()) << "scroll bar look of scrollbar.xml";
}

}  // namespace
