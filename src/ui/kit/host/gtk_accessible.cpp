/*
 * Presents controls that are painted inside one GtkWindow, and so are no widgets of their own, to
 * screen readers as a tree of ATK objects. In sync() the bridge pulls the current nodes from
 * NativeWindowEvents, matches each with the entry kept from the last pass and sends ATK events for
 * the differences. The ATK objects borrow pointers to their entry and bridge; they answer from the
 * node last presented, or from the live control where text is concerned. Requests go the other
 * way: edits reach the control at once, while actions are posted to the UI thread. Until the
 * window's accessible is attached, passes do nothing.
 */
#include "ui/kit/host/gtk_accessible.h"

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>

#include "ui/kit/controls/control.h"
#include "ui/kit/controls/edit.h"
#include "ui/kit/controls/text_controls.h"
#include "ui/kit/host/ui_thread.h"
#include "ui/kit/layout/control_tree.h"

namespace kit {

// One presented node and its ATK object; the object points back at it until the node goes.
struct AccessEntry {
  AtkObject* object = nullptr;  // a reference of ours
  AccessNode node;              // as last presented, children left out
  // Null for a node directly under the window and also for the announcer, which indexInParent()
  // therefore recognises by its address.
  AccessEntry* parent = nullptr;
  // Borrowed pointers: entries_ owns the entries, so these lists must be brought up to date before
  // an entry is erased.
  std::vector<AccessEntry*> children;
  std::string text;  // entries: the text, caret and selection last presented
  // The unit depends on the control: update() stores a character index for an edit, but the byte
  // offset from readingCaret() for a readable text. It is only compared with the next value of the
  // same kind.
  std::size_t caret = 0;
  std::pair<std::size_t, std::size_t> selection;
  // The mark of a mark-and-sweep pass: sync() clears it on the whole map, update() sets it, and
  // entries still unmarked at the end are retired.
  bool seen = false;
};

}  // namespace kit

namespace {

using kit::AccessEntry;
using kit::GtkAccessBridge;

// Key under which the window widget carries its bridge. The constructor sets it and the destructor
// clears it, so callbacks that know only the widget find the bridge, or null once it is gone.
const char* const kBridgeKey = "kit-access-bridge";

GtkAccessBridge* bridgeOfWidget(GtkWidget* widget) {
  return widget ? static_cast<GtkAccessBridge*>(g_object_get_data(G_OBJECT(widget), kBridgeKey))
                : nullptr;
}

// Only none leaves the switch without a role of its own, and it becomes ATK_ROLE_UNKNOWN.
AtkRole atkRole(kit::AccessRole role) {
  switch (role) {
    case kit::AccessRole::frame:
      return ATK_ROLE_FRAME;
    case kit::AccessRole::dialog:
      return ATK_ROLE_DIALOG;
    case kit::AccessRole::alert:
      return ATK_ROLE_ALERT;
    case kit::AccessRole::pushButton:
      return ATK_ROLE_PUSH_BUTTON;
    case kit::AccessRole::checkBox:
      return ATK_ROLE_CHECK_BOX;
    case kit::AccessRole::radioButton:
      return ATK_ROLE_RADIO_BUTTON;
    case kit::AccessRole::link:
      return ATK_ROLE_LINK;
    case kit::AccessRole::comboBox:
      return ATK_ROLE_COMBO_BOX;
    // A combo's drop list is presented as GTK's own combos present theirs, a menu of items:
    // screen readers then say the item alone, as part of the combo.
    case kit::AccessRole::list:
      return ATK_ROLE_MENU;
    case kit::AccessRole::listItem:
      return ATK_ROLE_MENU_ITEM;
    case kit::AccessRole::entry:
      return ATK_ROLE_ENTRY;
    case kit::AccessRole::text:
      return ATK_ROLE_TEXT;
    case kit::AccessRole::progressBar:
      return ATK_ROLE_PROGRESS_BAR;
    case kit::AccessRole::label:
      return ATK_ROLE_LABEL;
    case kit::AccessRole::pageTab:
      return ATK_ROLE_PAGE_TAB;
    case kit::AccessRole::image:
      return ATK_ROLE_IMAGE;
    case kit::AccessRole::none:
      break;
  }
  return ATK_ROLE_UNKNOWN;
}

struct StateMap {
  unsigned state;
  AtkStateType atk;
};
// One kit state may stand in several rows: kAccessEnabled yields both ENABLED and SENSITIVE. State
// queries and change events both walk this table, so a row added here reaches both.
const StateMap kStates[] = {
    {kit::kAccessEnabled, ATK_STATE_ENABLED},       {kit::kAccessEnabled, ATK_STATE_SENSITIVE},
    {kit::kAccessVisible, ATK_STATE_VISIBLE},       {kit::kAccessShowing, ATK_STATE_SHOWING},
    {kit::kAccessFocusable, ATK_STATE_FOCUSABLE},   {kit::kAccessFocused, ATK_STATE_FOCUSED},
    {kit::kAccessCheckable, ATK_STATE_CHECKABLE},   {kit::kAccessChecked, ATK_STATE_CHECKED},
    {kit::kAccessExpandable, ATK_STATE_EXPANDABLE}, {kit::kAccessExpanded, ATK_STATE_EXPANDED},
    {kit::kAccessEditable, ATK_STATE_EDITABLE},     {kit::kAccessSingleLine, ATK_STATE_SINGLE_LINE},
    {kit::kAccessMultiLine, ATK_STATE_MULTI_LINE},  {kit::kAccessSelectable, ATK_STATE_SELECTABLE},
    {kit::kAccessSelected, ATK_STATE_SELECTED},     {kit::kAccessReadOnly, ATK_STATE_READ_ONLY},
};

const gchar* actionName(const std::string& action) {
  // Strings that outlive every object: ATK hands them out without copying.
  if (action == "press") return "press";
  if (action == "click") return "click";
  // An action without a literal here has no name to give: ATK gets null, though the action still
  // counts in kitActionCount().
  return nullptr;
}

std::string percentText(double value, double minimum, double maximum) {
  double span = maximum - minimum;
  // Adding 0.5 before the cast rounds to the nearest whole percent: value 1 in the range 0 to 8
  // gives 12.5 + 0.5, so "13%". An empty or reversed range gives "0%" instead of a division by
  // zero.
  int percent = span > 0 ? static_cast<int>((value - minimum) * 100.0 / span + 0.5) : 0;
  char text[16];
  std::snprintf(text, sizeof text, "%d%%", percent);
  return text;
}

// ---- the ATK object of one node ----

struct KitAccessible {
  // GObject needs the parent instance as the first member. The casts between AtkObject and
  // KitAccessible rely on that layout too.
  AtkObject parent;
  // Both pointers are borrowed and become null when the node is retired. A screen reader may hold
  // a reference to the object for longer than the entry or the bridge lives, so every callback has
  // to cope with null.
  AccessEntry* entry;
  GtkAccessBridge* bridge;
};
struct KitAccessibleClass {
  AtkObjectClass parent_class;
};

void kit_accessible_component_init(AtkComponentIface* iface);
void kit_accessible_action_init(AtkActionIface* iface);

// The types for entries, values and selections derive from this one and so inherit its component
// and action interfaces.
G_DEFINE_TYPE_WITH_CODE(KitAccessible, kit_accessible, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, kit_accessible_component_init)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, kit_accessible_action_init))

KitAccessible* kitAccessible(gpointer object) {
  // An unchecked cast. It also holds for the derived types below, because each has a KitAccessible
  // as its first member.
  return reinterpret_cast<KitAccessible*>(object);
}
AccessEntry* entryOf(gpointer object) {
  return kitAccessible(object)->entry;
}

void kit_accessible_init(KitAccessible* self) {
  // The object answers as defunct until update() or announce() fills in both pointers, straight
  // after g_object_new().
  self->entry = nullptr;
  self->bridge = nullptr;
}

gint kitAccessibleChildCount(AtkObject* object) {
  KitAccessible* self = kitAccessible(object);
  return self->entry && self->bridge ? self->bridge->childCount(self->entry) : 0;
}

AtkObject* kitAccessibleRefChild(AtkObject* object, gint index) {
  KitAccessible* self = kitAccessible(object);
  AtkObject* child =
      self->entry && self->bridge ? self->bridge->child(self->entry, index) : nullptr;
  // ATK's ref_child hands the caller a reference of its own, while the bridge returns a borrowed
  // pointer; hence the extra ref.
  return child ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

gint kitAccessibleIndexInParent(AtkObject* object) {
  KitAccessible* self = kitAccessible(object);
  return self->entry && self->bridge ? self->bridge->indexInParent(self->entry) : -1;
}

AtkStateSet* kitAccessibleStates(AtkObject* object) {
  AtkStateSet* set = atk_state_set_new();
  AccessEntry* entry = entryOf(object);
  // No entry means the node was retired while someone still held the object. DEFUNCT is then the
  // only state reported.
  if (!entry) {
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  for (const StateMap& map : kStates)
    if (entry->node.states & map.state) atk_state_set_add_state(set, map.atk);
  return set;
}

// Name, description, role and parent stay with ATK's base class, which update() fills through the
// atk_object_set functions. Only what is read from the entry is overridden. Entry and bridge are
// borrowed, so there is nothing to release in a finalizer.
void kit_accessible_class_init(KitAccessibleClass* klass) {
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->get_n_children = kitAccessibleChildCount;
  atk->ref_child = kitAccessibleRefChild;
  atk->get_index_in_parent = kitAccessibleIndexInParent;
  atk->ref_state_set = kitAccessibleStates;
}

// AtkComponent: where the control is, so magnifiers can follow the focus.
void kitComponentExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                         AtkCoordType coords) {
  KitAccessible* self = kitAccessible(component);
  kit::Rect box = self->entry ? self->entry->node.extents : kit::Rect{};
  kit::Point origin;
  // Extents are kept relative to the window, so screen coordinates need the window's origin added.
  if (self->bridge && coords == ATK_XY_SCREEN) origin = self->bridge->screenOrigin();
  // Parent coordinates subtract the parent's corner: a box at left 120 in a parent at left 100
  // gives x = 20. A node directly under the window has no parent entry and keeps its window
  // coordinates.
  if (coords == ATK_XY_PARENT && self->entry && self->entry->parent) {
    origin.x = -self->entry->parent->node.extents.left;
    origin.y = -self->entry->parent->node.extents.top;
  }
  // A retired node or one without an area reports position -1, -1 and size 0, 0, rather than a
  // place on the screen that a magnifier would move to. Any of the out pointers may be null.
  if (box.empty()) {
    if (x) *x = -1;
    if (y) *y = -1;
    if (width) *width = 0;
    if (height) *height = 0;
    return;
  }
  if (x) *x = box.left + origin.x;
  if (y) *y = box.top + origin.y;
  if (width) *width = box.width();
  if (height) *height = box.height();
}

gboolean kitComponentGrabFocus(AtkComponent* component) {
  AccessEntry* entry = entryOf(component);
  // Only a whole control can take the focus. A node for a part of one, such as an item of a list,
  // refuses even if it carries the focusable state.
  if (!entry || !entry->node.control || entry->node.part != kit::kAccessWhole ||
      !(entry->node.states & kit::kAccessFocusable))
    return FALSE;
  // A control outside a tree, or a tree without a host, has nobody to pass the request to.
  kit::ControlTree* tree = entry->node.control->tree();
  if (!tree || !tree->host()) return FALSE;
  tree->host()->requestFocus(entry->node.control);
  return TRUE;
}

void kit_accessible_component_init(AtkComponentIface* iface) {
  iface->get_extents = kitComponentExtents;
  iface->grab_focus = kitComponentGrabFocus;
}

// AtkAction: "click" and "press" do what the mouse does, after the caller has its answer (a
// click may open a modal message box).
gint kitActionCount(AtkAction* action) {
  AccessEntry* entry = entryOf(action);
  return entry ? static_cast<gint>(entry->node.actions.size()) : 0;
}

const gchar* kitActionName(AtkAction* action, gint index) {
  AccessEntry* entry = entryOf(action);
  if (!entry || index < 0 || index >= static_cast<gint>(entry->node.actions.size())) return nullptr;
  return actionName(entry->node.actions[static_cast<std::size_t>(index)]);
}

gboolean kitActionDo(AtkAction* action, gint index) {
  AccessEntry* entry = entryOf(action);
  if (!entry || !entry->node.control || index < 0 ||
      index >= static_cast<gint>(entry->node.actions.size()))
    return FALSE;
  // The entry may be retired before the posted task runs, so the task captures the control, part
  // and index and not the entry.
  kit::Control* control = entry->node.control;
  if (!control->tree()) return FALSE;
  int part = entry->node.part;
  // The token is locked when the task runs, not now: if the tree has gone by then, the lock fails
  // and the control pointer is not touched.
  kit::postToUiThread([token = control->tree()->lifeToken(), control, part, index] {
    if (token.lock()) kit::performAccessAction(*control, part, index);
  });
  // TRUE says that the action was queued, not that it has been carried out.
  return TRUE;
}

void kit_accessible_action_init(AtkActionIface* iface) {
  iface->get_n_actions = kitActionCount;
  iface->get_name = kitActionName;
  iface->get_localized_name = kitActionName;
  iface->do_action = kitActionDo;
}

// ---- entries: AtkText and AtkEditableText over the edit control ----

struct KitEntryAccessible {
  // Adds no fields: the subtype exists so that only text nodes offer the text interfaces, which
  // ATK clients discover from the object's type.
  KitAccessible parent;
};
struct KitEntryAccessibleClass {
  KitAccessibleClass parent_class;
};

void kit_entry_accessible_text_init(AtkTextIface* iface);
void kit_entry_accessible_editable_init(AtkEditableTextIface* iface);

G_DEFINE_TYPE_WITH_CODE(KitEntryAccessible, kit_entry_accessible, kit_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, kit_entry_accessible_text_init)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_EDITABLE_TEXT,
                                                  kit_entry_accessible_editable_init))

void kit_entry_accessible_init(KitEntryAccessible*) {}
void kit_entry_accessible_class_init(KitEntryAccessibleClass*) {}

// Null for a retired node and for a control that is not an Edit. This type also serves read-only
// texts, so the editing callbacks below refuse whenever this returns null.
kit::Edit* editOf(gpointer object) {
  AccessEntry* entry = entryOf(object);
  return entry ? dynamic_cast<kit::Edit*>(entry->node.control) : nullptr;
}

gchar* substring(const std::string& text, glong start, glong end) {
  glong count = g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size()));
  // A negative end means the end of the text, as ATK callers pass -1. With "hello", 2 and -1 give
  // "llo"; 9 and 3 clamp the start to 3 and give an empty string.
  if (end < 0 || end > count) end = count;
  start = std::clamp<glong>(start, 0, end);
  // The copy is newly allocated and belongs to the caller.
  return g_utf8_substring(text.c_str(), start, end);
}

// A read-only text read line by line (a licence while it is shown).
kit::Text* readableOf(gpointer object) {
  AccessEntry* entry = entryOf(object);
  auto* text = entry ? dynamic_cast<kit::Text*>(entry->node.control) : nullptr;
  return text && text->readable() ? text : nullptr;
}

std::string textOf(gpointer object) {
  // Read from the live control, so a query made between two passes can already see text for which
  // no event has been sent yet.
  if (kit::Edit* edit = editOf(object)) return edit->shownText();
  if (kit::Text* readable = readableOf(object)) return readable->readableText();
  return {};
}

// Turns a byte offset in UTF-8 text into the character offset ATK counts in. In "éa", where é
// takes two bytes, byte 3 is character 2. Offsets beyond the text are cut to its end; others must
// fall on a character boundary.
glong charactersIn(const std::string& text, std::size_t bytes) {
  bytes = std::min(bytes, text.size());
  return g_utf8_pointer_to_offset(text.c_str(), text.c_str() + bytes);
}

gchar* kitTextGet(AtkText* text, gint start, gint end) {
  return substring(textOf(text), start, end);
}

gint kitTextCount(AtkText* text) {
  std::string value = textOf(text);
  return static_cast<gint>(g_utf8_strlen(value.c_str(), static_cast<gssize>(value.size())));
}

gint kitTextCaret(AtkText* text) {
  if (kit::Edit* edit = editOf(text)) return static_cast<gint>(edit->caretCharacter());
  if (kit::Text* readable = readableOf(text))
    return static_cast<gint>(charactersIn(readable->readableText(), readable->readingCaret()));
  return 0;
}

gboolean kitTextSetCaret(AtkText* text, gint offset) {
  kit::Edit* edit = editOf(text);
  if (!edit || offset < 0) return FALSE;
  edit->setCaretCharacter(static_cast<std::size_t>(offset));
  // No event is sent here. The pass this schedules compares the caret with the one last presented
  // and emits "text-caret-moved" if it differs.
  if (GtkAccessBridge* bridge = kitAccessible(text)->bridge) bridge->changed();
  return TRUE;
}

gunichar kitTextCharacter(AtkText* text, gint offset) {
  std::string value = textOf(text);
  // An offset at or beyond the end gives 0; without this test the pointer walk below would leave
  // the string.
  if (offset < 0 || offset >= g_utf8_strlen(value.c_str(), static_cast<gssize>(value.size())))
    return 0;
  return g_utf8_get_char(g_utf8_offset_to_pointer(value.c_str(), offset));
}

// A field is one line without markup: every unit but a character is the whole text. A
// read-only text is read by its drawn lines: every unit but a character is the line.
gchar* kitTextUnit(AtkText* text, gint offset, bool character, gint* start, gint* end) {
  std::string value = textOf(text);
  gint count = static_cast<gint>(g_utf8_strlen(value.c_str(), static_cast<gssize>(value.size())));
  gint from = 0;
  gint to = count;
  if (character) {
    // At the end of the text both bounds equal count, so the result is an empty string and not an
    // error.
    from = std::clamp(offset, 0, count);
    to = std::min(from + 1, count);
  } else if (kit::Text* readable = readableOf(text)) {
    for (const auto& [first, last] : readable->readableLines()) {
      // The lines come as byte offsets while offset is in characters, so the bounds are converted
      // before they are compared.
      gint lineStart = static_cast<gint>(charactersIn(value, first));
      gint lineEnd = static_cast<gint>(charactersIn(value, last));
      if (offset < lineStart) break;
      from = lineStart;
      to = lineEnd;
    }
  }
  if (start) *start = from;
  if (end) *end = to;
  return substring(value, from, to);
}

gchar* kitTextStringAt(AtkText* text, gint offset, AtkTextGranularity granularity, gint* start,
                       gint* end) {
  return kitTextUnit(text, offset, granularity == ATK_TEXT_GRANULARITY_CHAR, start, end);
}

gchar* kitTextAt(AtkText* text, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
  // The older boundary call and the granularity call above share kitTextUnit(), so both kinds of
  // caller get the same units.
  return kitTextUnit(text, offset, boundary == ATK_TEXT_BOUNDARY_CHAR, start, end);
}

gint kitTextSelections(AtkText* text) {
  kit::Edit* edit = editOf(text);
  if (!edit) return 0;
  auto selection = edit->selectionCharacters();
  // An edit has at most one selection; equal ends mean that nothing is selected.
  return selection.first != selection.second ? 1 : 0;
}

gchar* kitTextSelection(AtkText* text, gint number, gint* start, gint* end) {
  kit::Edit* edit = editOf(text);
  if (!edit || number != 0) return nullptr;
  auto selection = edit->selectionCharacters();
  // The offsets are written before the test for an empty selection, so a caller that gets null
  // still has start and end filled in.
  if (start) *start = static_cast<gint>(selection.first);
  if (end) *end = static_cast<gint>(selection.second);
  if (selection.first == selection.second) return nullptr;
  return substring(edit->shownText(), static_cast<glong>(selection.first),
                   static_cast<glong>(selection.second));
}

gboolean kitTextSetSelection(AtkText* text, gint number, gint start, gint end) {
  kit::Edit* edit = editOf(text);
  if (!edit || number != 0 || start < 0 || end < 0) return FALSE;
  edit->selectCharacters(static_cast<std::size_t>(start), static_cast<std::size_t>(end));
  // The pass scheduled here finds the new selection and tells the listeners.
  if (GtkAccessBridge* bridge = kitAccessible(text)->bridge) bridge->changed();
  return TRUE;
}

gboolean kitTextAddSelection(AtkText* text, gint start, gint end) {
  // With only one selection possible, adding one replaces whatever was selected before.
  return kitTextSetSelection(text, 0, start, end);
}

gboolean kitTextRemoveSelection(AtkText* text, gint number) {
  kit::Edit* edit = editOf(text);
  if (!edit || number != 0) return FALSE;
  // Setting the caret where it already stands counts on the edit dropping its selection when the
  // caret is placed. The text and the caret position stay as they were.
  edit->setCaretCharacter(edit->caretCharacter());
  if (GtkAccessBridge* bridge = kitAccessible(text)->bridge) bridge->changed();
  return TRUE;
}

void kitTextCharacterExtents(AtkText* text, gint offset, gint* x, gint* y, gint* width,
                             gint* height, AtkCoordType coords) {
  kit::Edit* edit = editOf(text);
  kit::Rect box =
      edit ? edit->characterBox(static_cast<std::size_t>(std::max(offset, 0))) : kit::Rect{};
  kit::Point origin;
  GtkAccessBridge* bridge = kitAccessible(text)->bridge;
  // Boxes from the edit are relative to the window, so the window's origin is added for screen
  // coordinates only.
  if (bridge && coords == ATK_XY_SCREEN) origin = bridge->screenOrigin();
  if (x) *x = box.left + origin.x;
  if (y) *y = box.top + origin.y;
  if (width) *width = box.width();
  if (height) *height = box.height();
}

gint kitTextOffsetAtPoint(AtkText* text, gint x, gint y, AtkCoordType coords) {
  kit::Edit* edit = editOf(text);
  if (!edit) return -1;
  kit::Point origin;
  GtkAccessBridge* bridge = kitAccessible(text)->bridge;
  if (bridge && coords == ATK_XY_SCREEN) origin = bridge->screenOrigin();
  // The reverse of the shift in kitTextCharacterExtents(): with the window at x = 300, a screen x
  // of 340 asks the edit about 40.
  return static_cast<gint>(edit->characterAt({x - origin.x, y - origin.y}));
}

// One run of plain text over the whole field: screen readers skip a line whose text has no
// attribute run.
AtkAttributeSet* plainAttributes() {
  // The caller frees the whole set, names and values included, with GLib's allocator. That is why
  // even constant strings are duplicated.
  auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
  attribute->name = g_strdup(atk_text_attribute_get_name(ATK_TEXT_ATTR_INVISIBLE));
  attribute->value = g_strdup("false");
  return g_slist_prepend(nullptr, attribute);
}

AtkAttributeSet* kitTextRunAttributes(AtkText* text, gint, gint* start, gint* end) {
  // The offset asked about does not matter, as the single run always covers the whole text.
  if (start) *start = 0;
  if (end) *end = kitTextCount(text);
  return plainAttributes();
}

AtkAttributeSet* kitTextDefaultAttributes(AtkText*) {
  return plainAttributes();
}

void kit_entry_accessible_text_init(AtkTextIface* iface) {
  iface->get_text = kitTextGet;
  iface->get_run_attributes = kitTextRunAttributes;
  iface->get_default_attributes = kitTextDefaultAttributes;
  iface->get_character_count = kitTextCount;
  iface->get_caret_offset = kitTextCaret;
  iface->set_caret_offset = kitTextSetCaret;
  iface->get_character_at_offset = kitTextCharacter;
  iface->get_string_at_offset = kitTextStringAt;
  iface->get_text_at_offset = kitTextAt;
  iface->get_n_selections = kitTextSelections;
  iface->get_selection = kitTextSelection;
  iface->set_selection = kitTextSetSelection;
  iface->add_selection = kitTextAddSelection;
  iface->remove_selection = kitTextRemoveSelection;
  iface->get_character_extents = kitTextCharacterExtents;
  iface->get_offset_at_point = kitTextOffsetAtPoint;
}

// Changes through at-spi are the user's changes: the window hears "textchanged".
void kitEditableSetContents(AtkEditableText* text, const gchar* contents) {
  kit::Edit* edit = editOf(text);
  if (!edit) return;
  // Replaces the whole range in one call; null contents empty the field.
  edit->replaceCharacters(0, edit->characterCount(), contents ? contents : "");
  if (GtkAccessBridge* bridge = kitAccessible(text)->bridge) bridge->changed();
}

void kitEditableInsert(AtkEditableText* text, const gchar* string, gint length, gint* position) {
  kit::Edit* edit = editOf(text);
  if (!edit || !string || !position) return;
  // A negative length means a null-terminated string. Otherwise length counts bytes, while
  // position counts characters.
  std::string added =
      length < 0 ? std::string(string) : std::string(string, static_cast<std::size_t>(length));
  std::size_t at = static_cast<std::size_t>(std::max(*position, 0));
  // The count is taken before and after, because the edit decides how much it accepts. The
  // position then moves past what really arrived: with 5 characters, an insert asked for at 9 of
  // which 3 are kept ends at 5 + 3 = 8.
  std::size_t before = edit->characterCount();
  edit->replaceCharacters(at, at, added);
  *position = static_cast<gint>(std::min(at, before) + (edit->characterCount() - before));
  if (GtkAccessBridge* bridge = kitAccessible(text)->bridge) bridge->changed();
}

void kitEditableDelete(AtkEditableText* text, gint start, gint end) {
  kit::Edit* edit = editOf(text);
  if (!edit || start < 0) return;
  // A negative end deletes up to the end of the text.
  std::size_t to = end < 0 ? edit->characterCount() : static_cast<std::size_t>(end);
  edit->replaceCharacters(static_cast<std::size_t>(start), to, "");
  if (GtkAccessBridge* bridge = kitAccessible(text)->bridge) bridge->changed();
}

void kit_entry_accessible_editable_init(AtkEditableTextIface* iface) {
  iface->set_text_contents = kitEditableSetContents;
  iface->insert_text = kitEditableInsert;
  iface->delete_text = kitEditableDelete;
}

// ---- progress bars: AtkValue ----

struct KitValueAccessible {
  // No fields of its own: the value is read from the entry's node, so it is the one presented in
  // the last pass and agrees with the last event sent.
  KitAccessible parent;
};
struct KitValueAccessibleClass {
  KitAccessibleClass parent_class;
};

void kit_value_accessible_value_init(AtkValueIface* iface);

G_DEFINE_TYPE_WITH_CODE(KitValueAccessible, kit_value_accessible, kit_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_VALUE, kit_value_accessible_value_init))

void kit_value_accessible_init(KitValueAccessible*) {}
void kit_value_accessible_class_init(KitValueAccessibleClass*) {}

kit::AccessValue valueOf(gpointer object) {
  AccessEntry* entry = entryOf(object);
  // A retired node, or one that has lost its value, answers with a default AccessValue.
  return entry && entry->node.value ? *entry->node.value : kit::AccessValue{};
}

void setDouble(GValue* out, double value) {
  if (!out) return;
  // Type 0 marks a GValue that was zeroed but never initialised, and it needs a type before it can
  // be set. One the caller has already initialised is used as it is.
  if (G_VALUE_TYPE(out) == 0) g_value_init(out, G_TYPE_DOUBLE);
  g_value_set_double(out, value);
}

// These GValue functions are the deprecated half of AtkValue. They are kept beside the newer calls
// below so that callers of either form get an answer.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
void kitValueCurrent(AtkValue* value, GValue* out) {
  setDouble(out, valueOf(value).current);
}
void kitValueMaximum(AtkValue* value, GValue* out) {
  setDouble(out, valueOf(value).maximum);
}
void kitValueMinimum(AtkValue* value, GValue* out) {
  setDouble(out, valueOf(value).minimum);
}
void kitValueIncrement(AtkValue*, GValue* out) {
  setDouble(out, 1.0);
}
G_GNUC_END_IGNORE_DEPRECATIONS

void kitValueAndText(AtkValue* value, gdouble* current, gchar** text) {
  kit::AccessValue v = valueOf(value);
  if (current) *current = v.current;
  // Uses the same percentText() as the "value-changed" event in update(), so a query and an event
  // word the value alike.
  if (text) *text = g_strdup(percentText(v.current, v.minimum, v.maximum).c_str());
}

AtkRange* kitValueRange(AtkValue* value) {
  kit::AccessValue v = valueOf(value);
  // The range is allocated for the caller, who frees it.
  return atk_range_new(v.minimum, v.maximum, nullptr);
}

gdouble kitValueStep(AtkValue*) {
  return 1.0;
}

void kit_value_accessible_value_init(AtkValueIface* iface) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  iface->get_current_value = kitValueCurrent;
  iface->get_maximum_value = kitValueMaximum;
  iface->get_minimum_value = kitValueMinimum;
  iface->get_minimum_increment = kitValueIncrement;
  G_GNUC_END_IGNORE_DEPRECATIONS
  iface->get_value_and_text = kitValueAndText;
  iface->get_range = kitValueRange;
  iface->get_increment = kitValueStep;
}

// ---- combos and their lists: AtkSelection, the chosen (or highlighted) item ----

struct KitSelectionAccessible {
  // No state of its own: the selection is found each time from the selected flags of the item
  // nodes.
  KitAccessible parent;
};
struct KitSelectionAccessibleClass {
  KitAccessibleClass parent_class;
};

void kit_selection_accessible_selection_init(AtkSelectionIface* iface);

G_DEFINE_TYPE_WITH_CODE(KitSelectionAccessible, kit_selection_accessible, kit_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_SELECTION,
                                              kit_selection_accessible_selection_init))

void kit_selection_accessible_init(KitSelectionAccessible*) {}
void kit_selection_accessible_class_init(KitSelectionAccessibleClass*) {}

// The items: the list's children; a combo's are those of its list.
const std::vector<AccessEntry*>* itemsOf(gpointer object) {
  AccessEntry* entry = entryOf(object);
  if (!entry) return nullptr;
  // A combo's items sit two levels down, combo to list to item. The list is taken to be the
  // combo's first child; a combo without children has no items.
  if (entry->node.role == kit::AccessRole::comboBox)
    return entry->children.empty() ? nullptr : &entry->children.front()->children;
  return &entry->children;
}

AccessEntry* selectedItem(gpointer object) {
  const std::vector<AccessEntry*>* items = itemsOf(object);
  if (!items) return nullptr;
  for (AccessEntry* item : *items)
    if (item->node.states & kit::kAccessSelected) return item;
  return nullptr;
}

gint kitSelectionCount(AtkSelection* selection) {
  return selectedItem(selection) ? 1 : 0;
}

AtkObject* kitSelectionRef(AtkSelection* selection, gint index) {
  // This index counts selected items, not the items of the list. At most one is reported as
  // selected, so only 0 can match.
  AccessEntry* item = index == 0 ? selectedItem(selection) : nullptr;
  return item ? ATK_OBJECT(g_object_ref(item->object)) : nullptr;
}

gboolean kitSelectionIsSelected(AtkSelection* selection, gint index) {
  const std::vector<AccessEntry*>* items = itemsOf(selection);
  if (!items || index < 0 || index >= static_cast<gint>(items->size())) return FALSE;
  // Here the index is the item's place in the list, unlike the one in kitSelectionRef().
  return ((*items)[static_cast<std::size_t>(index)]->node.states & kit::kAccessSelected) != 0;
}

// Choosing an item through the interface does what a click on it does.
gboolean kitSelectionAdd(AtkSelection* selection, gint index) {
  const std::vector<AccessEntry*>* items = itemsOf(selection);
  if (!items || index < 0 || index >= static_cast<gint>(items->size())) return FALSE;
  AccessEntry* item = (*items)[static_cast<std::size_t>(index)];
  kit::Control* control = item->node.control;
  if (!control || !control->tree()) return FALSE;
  int part = item->node.part;
  // Posted for the same reason as in kitActionDo(): the caller gets its answer first, and the
  // token guards against a tree that has gone meanwhile. Action 0 of the item's part is the one
  // that chooses it.
  kit::postToUiThread([token = control->tree()->lifeToken(), control, part] {
    if (token.lock()) kit::performAccessAction(*control, part, 0);
  });
  return TRUE;
}

void kit_selection_accessible_selection_init(AtkSelectionIface* iface) {
  iface->get_selection_count = kitSelectionCount;
  iface->ref_selection = kitSelectionRef;
  iface->is_child_selected = kitSelectionIsSelected;
  iface->add_selection = kitSelectionAdd;
}

// ---- the window: a GtkWindow whose accessible lists the painted controls ----

struct KitWindowAccessible {
  // GTK's own window accessible stays the base. Only its children, name and description are
  // replaced with what the bridge presents.
  GtkWindowAccessible parent;
};
struct KitWindowAccessibleClass {
  GtkWindowAccessibleClass parent_class;
};

G_DEFINE_TYPE(KitWindowAccessible, kit_window_accessible, GTK_TYPE_WINDOW_ACCESSIBLE)

GtkAccessBridge* bridgeOfAccessible(AtkObject* object) {
  // The widget may be null once GTK has destroyed it. bridgeOfWidget() passes that on as null, and
  // the callbacks then fall back to no children or to GTK's own answers.
  return bridgeOfWidget(gtk_accessible_get_widget(GTK_ACCESSIBLE(object)));
}

void kit_window_accessible_init(KitWindowAccessible*) {}

void kitWindowInitialize(AtkObject* object, gpointer data) {
  // The parent runs first, because it ties the accessible to its widget. Attaching then runs a
  // pass at once, and callbacks during that pass look the bridge up through that widget.
  ATK_OBJECT_CLASS(kit_window_accessible_parent_class)->initialize(object, data);
  // This is where the bridge learns of the window's object, so it must already be set on the
  // widget when the accessible is first asked for.
  if (GtkAccessBridge* bridge = bridgeOfWidget(GTK_WIDGET(data)))
    bridge->attachWindowAccessible(object);
}

gint kitWindowChildCount(AtkObject* object) {
  GtkAccessBridge* bridge = bridgeOfAccessible(object);
  // A null parent stands for the window itself in childCount() and child().
  return bridge ? bridge->childCount(nullptr) : 0;
}

AtkObject* kitWindowRefChild(AtkObject* object, gint index) {
  GtkAccessBridge* bridge = bridgeOfAccessible(object);
  AtkObject* child = bridge ? bridge->child(nullptr, index) : nullptr;
  return child ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

const gchar* kitWindowName(AtkObject* object) {
  GtkAccessBridge* bridge = bridgeOfAccessible(object);
  // The pointer handed out belongs to the bridge's stored window data, so it holds only until a
  // later pass replaces that data. An empty name falls back to GTK's own.
  if (bridge && !bridge->window().name.empty()) return bridge->window().name.c_str();
  return ATK_OBJECT_CLASS(kit_window_accessible_parent_class)->get_name(object);
}

const gchar* kitWindowDescription(AtkObject* object) {
  GtkAccessBridge* bridge = bridgeOfAccessible(object);
  if (bridge && !bridge->window().description.empty()) return bridge->window().description.c_str();
  return ATK_OBJECT_CLASS(kit_window_accessible_parent_class)->get_description(object);
}

void kit_window_accessible_class_init(KitWindowAccessibleClass* klass) {
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->initialize = kitWindowInitialize;
  atk->get_n_children = kitWindowChildCount;
  atk->ref_child = kitWindowRefChild;
  atk->get_name = kitWindowName;
  atk->get_description = kitWindowDescription;
}

struct KitWindow {
  // A GtkWindow subtype is needed because GTK takes the accessible type from the widget's class
  // and not from the single widget.
  GtkWindow parent;
};
struct KitWindowClass {
  GtkWindowClass parent_class;
};

G_DEFINE_TYPE(KitWindow, kit_window, GTK_TYPE_WINDOW)

void kit_window_init(KitWindow*) {}
void kit_window_class_init(KitWindowClass* klass) {
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), kit_window_accessible_get_type());
}

// Chooses the interfaces an object will offer. They are fixed by its GType, so the choice is made
// once, when the entry is created; a later change of role alters only the role told. Text types
// also need the matching control class, since the text callbacks read from the control.
AtkObject* newNodeObject(const kit::AccessNode& node) {
  GType type = kit_accessible_get_type();
  if ((node.role == kit::AccessRole::entry && dynamic_cast<kit::Edit*>(node.control)) ||
      (node.role == kit::AccessRole::text && dynamic_cast<kit::Text*>(node.control)))
    type = kit_entry_accessible_get_type();
  else if (node.value)
    type = kit_value_accessible_get_type();
  else if (node.role == kit::AccessRole::comboBox || node.role == kit::AccessRole::list)
    type = kit_selection_accessible_get_type();
  return ATK_OBJECT(g_object_new(type, nullptr));
}

// Differences of two texts in characters: the common start and the changed middles.
struct TextChange {
  glong at = 0;
  std::string removed;
  std::string inserted;
  glong removedLength = 0;
  glong insertedLength = 0;
};

// Reduces an edit to one replaced middle by stripping the common start and then the common end.
// From "abcd" to "abXd" the prefix is 2 and the suffix 1, so "c" is removed and "X" inserted at 2.
TextChange textChange(const std::string& before, const std::string& after) {
  glong oldLength = 0;
  glong newLength = 0;
  // Decoded to whole characters, so that the comparison cannot split a multi-byte one and the
  // offsets come out in ATK's unit.
  gunichar* a = g_utf8_to_ucs4_fast(before.c_str(), static_cast<glong>(before.size()), &oldLength);
  gunichar* b = g_utf8_to_ucs4_fast(after.c_str(), static_cast<glong>(after.size()), &newLength);
  glong prefix = 0;
  while (prefix < oldLength && prefix < newLength && a[prefix] == b[prefix]) ++prefix;
  glong suffix = 0;
  // The suffix may not reach back into the prefix. From "aa" to "aaa" the prefix takes both old
  // characters, so the suffix must stay 0 and one "a" is inserted at 2; otherwise the removed
  // length would turn negative.
  while (suffix < oldLength - prefix && suffix < newLength - prefix &&
         a[oldLength - 1 - suffix] == b[newLength - 1 - suffix])
    ++suffix;
  g_free(a);
  g_free(b);
  TextChange change;
  change.at = prefix;
  change.removedLength = oldLength - prefix - suffix;
  change.insertedLength = newLength - prefix - suffix;
  gchar* removed = g_utf8_substring(before.c_str(), prefix, prefix + change.removedLength);
  gchar* inserted = g_utf8_substring(after.c_str(), prefix, prefix + change.insertedLength);
  change.removed = removed;
  change.inserted = inserted;
  g_free(removed);
  g_free(inserted);
  return change;
}

}  // namespace

namespace kit {

GtkWidget* GtkAccessBridge::newToplevel() {
  // The "type" property can be set only during construction, so it is passed to g_object_new().
  return GTK_WIDGET(g_object_new(kit_window_get_type(), "type", GTK_WINDOW_TOPLEVEL, nullptr));
}

GtkAccessBridge::GtkAccessBridge(NativeWindowEvents& events, GtkWidget* window)
    : events_(events), widget_(window) {
  // No reference is taken on the widget. It has to outlive the bridge, because the destructor
  // clears this key again.
  g_object_set_data(G_OBJECT(widget_), kBridgeKey, this);
}

GtkAccessBridge::~GtkAccessBridge() {
  // The pending idle holds a bare pointer to this bridge and must not fire after it is gone.
  if (idle_ != 0) g_source_remove(idle_);
  g_object_set_data(G_OBJECT(widget_), kBridgeKey, nullptr);
  auto retire = [](AccessEntry& entry) {
    KitAccessible* object = kitAccessible(entry.object);
    // The pointers are cut before the event, so a listener that queries the object in response
    // sees it as defunct and does not reach a dying entry. Our reference goes last, as it may be
    // the one keeping the object alive.
    object->entry = nullptr;
    object->bridge = nullptr;
    atk_object_notify_state_change(entry.object, ATK_STATE_DEFUNCT, TRUE);
    g_object_unref(entry.object);
  };
  for (auto& [key, entry] : entries_) retire(*entry);
  // The announcer lives outside entries_ and has to be retired separately.
  if (announcer_) retire(*announcer_);
}

void GtkAccessBridge::attachWindowAccessible(AtkObject* window) {
  windowObject_ = window;
  // Nobody asked before: no events to send for what is there already.
  syncNow();
}

void GtkAccessBridge::changed() {
  // Joins any number of changes into one pass: while an idle is pending, further calls add
  // nothing. Without an attached window object there is nobody to tell.
  if (!windowObject_ || idle_ != 0) return;
  idle_ = g_idle_add(onIdle, this);
}

int GtkAccessBridge::onIdle(void* data) {
  auto* self = static_cast<GtkAccessBridge*>(data);
  // Cleared before the pass, so a change reported while it runs can schedule another one.
  // Returning G_SOURCE_REMOVE ends this source, so nothing else may remove it by its old id.
  self->idle_ = 0;
  self->sync();
  return G_SOURCE_REMOVE;
}

void GtkAccessBridge::syncNow() {
  // The pass below covers whatever the pending idle was meant to do, so that idle is dropped.
  if (idle_ != 0) {
    g_source_remove(idle_);
    idle_ = 0;
  }
  sync();
}

int GtkAccessBridge::childCount(const AccessEntry* parent) const {
  if (parent) return static_cast<int>(parent->children.size());
  // The announcer counts as an extra last child of the window; child() and indexInParent() place
  // it at the same index.
  return static_cast<int>(top_.size()) + (announcer_ ? 1 : 0);
}

AtkObject* GtkAccessBridge::child(const AccessEntry* parent, int index) const {
  // The pointer returned is borrowed; the ref_child callbacks add the caller's reference.
  const std::vector<AccessEntry*>& list = parent ? parent->children : top_;
  if (index >= 0 && index < static_cast<int>(list.size()))
    return list[static_cast<std::size_t>(index)]->object;
  if (!parent && announcer_ && index == static_cast<int>(top_.size())) return announcer_->object;
  return nullptr;
}

int GtkAccessBridge::indexInParent(const AccessEntry* entry) const {
  // Tested first because the announcer also has no parent and would otherwise be looked for in
  // top_, where it never is.
  if (entry == announcer_.get()) return static_cast<int>(top_.size());
  const std::vector<AccessEntry*>& list = entry->parent ? entry->parent->children : top_;
  auto at = std::find(list.begin(), list.end(), entry);
  return at == list.end() ? -1 : static_cast<int>(at - list.begin());
}

Point GtkAccessBridge::screenOrigin() const {
  Point origin;
  // A widget that is not realised has no GdkWindow, and the default origin is returned.
  if (GdkWindow* shown = gtk_widget_get_window(widget_))
    gdk_window_get_origin(shown, &origin.x, &origin.y);
  return origin;
}

void GtkAccessBridge::announce(const std::string& text) {
  if (!windowObject_) return;
  // Each announcement is an object of its own: a screen reader that saw the last one renamed
  // would say both texts.
  guint index = static_cast<guint>(top_.size());
  if (announcer_) {
    AtkObject* old = announcer_->object;
    // Removal is told while the old object is still whole; then it is cut loose, declared defunct
    // and released, and only after that is its entry freed.
    g_signal_emit_by_name(windowObject_, "children-changed::remove", index, old);
    kitAccessible(old)->entry = nullptr;
    kitAccessible(old)->bridge = nullptr;
    atk_object_notify_state_change(old, ATK_STATE_DEFUNCT, TRUE);
    g_object_unref(old);
    announcer_.reset();
  }
  announcer_ = std::make_unique<AccessEntry>();
  announcer_->node.role = AccessRole::label;
  announcer_->node.states = kAccessVisible | kAccessEnabled | kAccessShowing;
  AtkObject* object = ATK_OBJECT(g_object_new(kit_accessible_get_type(), nullptr));
  // The object is fully linked, named and given its parent before the "add" event, so a listener
  // can query it straight away.
  kitAccessible(object)->entry = announcer_.get();
  kitAccessible(object)->bridge = this;
  announcer_->object = object;
  // The ATK role is set directly: the node says label, but a notification is what screen readers
  // are meant to take it for.
  atk_object_set_role(object, ATK_ROLE_NOTIFICATION);
  atk_object_set_name(object, text.c_str());
  atk_object_set_parent(object, windowObject_);
  g_signal_emit_by_name(windowObject_, "children-changed::add", index, object);
  atk_object_notify_state_change(object, ATK_STATE_SHOWING, TRUE);
}

// Brings one node and its subtree up to date, creating the entry when its key is new. A fresh
// entry is filled silently, apart from its focus, which is noted for later; a known one has its
// differences sent as events.
AccessEntry* GtkAccessBridge::update(const AccessNode& node, AccessEntry* parent) {
  // Control and part together identify a node across passes, so a screen reader keeps the same
  // object while the node goes on being presented.
  std::unique_ptr<AccessEntry>& slot = entries_[{node.control, node.part}];
  bool fresh = !slot;
  if (fresh) {
    slot = std::make_unique<AccessEntry>();
    AtkObject* object = newNodeObject(node);
    kitAccessible(object)->entry = slot.get();
    kitAccessible(object)->bridge = this;
    slot->object = object;
    slot->parent = parent;
    atk_object_set_parent(object, parent ? parent->object : windowObject_);
  }
  // Refers to the entry itself and not to the map's slot. The recursion below adds to entries_,
  // and the heap-allocated entry stays where it is.
  AccessEntry& entry = *slot;
  AtkObject* object = entry.object;
  entry.seen = true;
  // The old node is kept for comparison, and the new one is stored before any event goes out, so a
  // listener that asks for states or value in response gets the new ones.
  const AccessNode old = entry.node;
  entry.node = node;
  // The tree's shape is kept in entry.children; a second copy in the node would only go stale.
  entry.node.children.clear();

  // Put off until sync() has linked the new entries into the tree, so that the focus event does
  // not name an object its parent does not list yet.
  if (fresh && (node.states & kAccessFocused)) freshFocus_.push_back(&entry);
  if (fresh || old.role != node.role) {
    // A password field is announced as one, and tells only its bullets.
    const auto* edit = dynamic_cast<const kit::Edit*>(node.control);
    atk_object_set_role(object, edit && edit->password() && node.role == kit::AccessRole::entry
                                    ? ATK_ROLE_PASSWORD_TEXT
                                    : atkRole(node.role));
  }
  if (fresh || old.name != node.name) atk_object_set_name(object, node.name.c_str());
  if (fresh || old.description != node.description)
    atk_object_set_description(object, node.description.c_str());
  if (!fresh) {
    // The exclusive or leaves just the bits that differ, so states that stayed the same send
    // nothing. A change of kAccessEnabled sends two events, one for each of its rows in kStates.
    unsigned changed = old.states ^ node.states;
    for (const StateMap& map : kStates) {
      if (!(changed & map.state)) continue;
      atk_object_notify_state_change(object, map.atk, (node.states & map.state) != 0);
    }
    // A newly chosen item: its combo tells (the combo's value changed).
    if (node.role == AccessRole::listItem && (changed & kAccessSelected) &&
        (node.states & kAccessSelected) && entry.parent && entry.parent->parent)
      g_signal_emit_by_name(entry.parent->parent->object, "selection-changed");
    // An event goes out only when the current value differs from the one last presented, or when
    // the node had no value before.
    if (node.value && (!old.value || old.value->current != node.value->current)) {
      std::string text = percentText(node.value->current, node.value->minimum, node.value->maximum);
      g_object_notify(G_OBJECT(object), "accessible-value");
      g_signal_emit_by_name(object, "value-changed", node.value->current, text.c_str());
    }
  }
  // Limited to the node of the whole control, so that nodes for parts of an edit do not report its
  // text again.
  if (auto* edit = dynamic_cast<Edit*>(node.control); edit && node.part == kAccessWhole) {
    const std::string text = edit->shownText();
    std::size_t caret = edit->caretCharacter();
    auto selection = edit->selectionCharacters();
    if (!fresh && text != entry.text) {
      // The removal is sent before the insertion and both carry the same offset, so a listener
      // that applies them in turn arrives at the new text.
      TextChange change = textChange(entry.text, text);
      if (change.removedLength > 0)
        g_signal_emit_by_name(object, "text-remove", static_cast<gint>(change.at),
                              static_cast<gint>(change.removedLength), change.removed.c_str());
      if (change.insertedLength > 0)
        g_signal_emit_by_name(object, "text-insert", static_cast<gint>(change.at),
                              static_cast<gint>(change.insertedLength), change.inserted.c_str());
    }
    if (!fresh && caret != entry.caret)
      g_signal_emit_by_name(object, "text-caret-moved", static_cast<gint>(caret));
    if (!fresh && selection != entry.selection)
      g_signal_emit_by_name(object, "text-selection-changed");
    // Stored for fresh entries too, as the starting point for the next pass; otherwise the whole
    // text would later be reported as inserted.
    entry.text = text;
    entry.caret = caret;
    entry.selection = selection;
  }

  if (auto* text = dynamic_cast<Text*>(node.control); text && text->readable()) {
    std::size_t caret = text->readingCaret();
    // Compared as byte offsets, which avoids fetching the text when nothing moved. Only the event
    // needs the character offset.
    if (!fresh && caret != entry.caret) {
      std::string value = text->readableText();
      g_signal_emit_by_name(object, "text-caret-moved",
                            static_cast<gint>(charactersIn(value, caret)));
    }
    entry.caret = caret;
  }

  std::vector<AccessEntry*> children;
  // Children are updated before the lists are compared, so each new child has its object and its
  // own subtree ready when "add" is sent.
  for (const AccessNode& child : node.children) children.push_back(update(child, &entry));
  if (fresh) {
    // No child events for a fresh entry: its own arrival is announced by the list it joins.
    entry.children = std::move(children);
  } else {
    replaceChildren(object, entry.children, children);
  }
  return &entry;
}

void GtkAccessBridge::replaceChildren(AtkObject* owner, std::vector<AccessEntry*>& current,
                                      const std::vector<AccessEntry*>& next) {
  if (current == next) return;
  auto within = [](const std::vector<AccessEntry*>& list, AccessEntry* entry) {
    return std::find(list.begin(), list.end(), entry) != list.end();
  };
  std::vector<AccessEntry*> old = current;
  // Walks from the back so that each index still fits the shrinking list: taking out entry i
  // leaves the ones before it in place. From A, B, C to A, C, D, B goes at 1, then D is added at
  // 2.
  for (std::size_t i = old.size(); i-- > 0;) {
    if (within(next, old[i])) continue;
    current.erase(current.begin() + static_cast<std::ptrdiff_t>(i));
    g_signal_emit_by_name(owner, "children-changed::remove", static_cast<guint>(i), old[i]->object);
  }
  // The whole new list is in place before the first "add", so the index in each event matches what
  // childCount() and child() answer.
  current = next;
  for (std::size_t i = 0; i < next.size(); ++i) {
    if (within(old, next[i])) continue;
    g_signal_emit_by_name(owner, "children-changed::add", static_cast<guint>(i), next[i]->object);
  }
}

void GtkAccessBridge::sync() {
  if (!windowObject_) return;
  AccessWindow window = events_.accessibleWindow();
  AtkRole role = atkRole(window.role);
  if (atk_object_get_role(windowObject_) != role) atk_object_set_role(windowObject_, role);
  bool renamed = window.name != window_.name;
  bool described = window.description != window_.description;
  // Compared before the move and notified after it, so a listener that reads the name or
  // description in response gets the new one.
  window_ = std::move(window);
  if (renamed) g_object_notify(G_OBJECT(windowObject_), "accessible-name");
  if (described) g_object_notify(G_OBJECT(windowObject_), "accessible-description");

  for (auto& [key, entry] : entries_) entry->seen = false;
  std::vector<AccessEntry*> top;
  for (const AccessNode& node : events_.accessibleNodes()) top.push_back(update(node, nullptr));
  // Must come before the sweep below: the removal events still need the objects of entries that
  // are about to be erased.
  replaceChildren(windowObject_, top_, top);
  // A control that appears with the focus (the button of a page just shown) is a focus change.
  std::vector<AccessEntry*> focused;
  // Swapped out first, so the member list is already empty if a listener causes new entries to be
  // noted.
  focused.swap(freshFocus_);
  for (AccessEntry* entry : focused)
    if (entry->seen) atk_object_notify_state_change(entry->object, ATK_STATE_FOCUSED, TRUE);
  // Nodes no longer presented: their objects die (screen readers may still hold them).
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second->seen) {
      ++it;
      continue;
    }
    AtkObject* object = it->second->object;
    kitAccessible(object)->entry = nullptr;
    kitAccessible(object)->bridge = nullptr;
    // Sent after the pointers are cut, so the object already answers as defunct when listeners
    // hear of it. Erasing the entry waits until nothing refers to it any more.
    atk_object_notify_state_change(object, ATK_STATE_DEFUNCT, TRUE);
    g_object_unref(object);
    it = entries_.erase(it);
  }
}

}  // namespace kit
