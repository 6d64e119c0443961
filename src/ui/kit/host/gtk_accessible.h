// The GTK host's accessibility: ATK objects for the controls a window paints itself, kept in
// step with the window's accessible nodes, and announcements. GTK loads the at-spi bridge
// that carries them to screen readers when accessibility is on.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/kit/host/host.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _AtkObject AtkObject;

namespace kit {

struct AccessEntry;

class GtkAccessBridge {
 public:
  // A toplevel window whose accessible presents the controls of the bridge attached to it.
  static GtkWidget* newToplevel();

  GtkAccessBridge(NativeWindowEvents& events, GtkWidget* window);
  ~GtkAccessBridge();
  GtkAccessBridge(const GtkAccessBridge&) = delete;
  GtkAccessBridge& operator=(const GtkAccessBridge&) = delete;

  // The nodes may have changed: brought up to date when the loop is idle.
  void changed();
  void announce(const std::string& text);

  // ---- for the ATK objects ----
  void attachWindowAccessible(AtkObject* window);
  int childCount(const AccessEntry* parent) const;
  AtkObject* child(const AccessEntry* parent, int index) const;
  int indexInParent(const AccessEntry* entry) const;
  const AccessWindow& window() const { return window_; }
  // Window coordinates to screen coordinates.
  Point screenOrigin() const;
  void syncNow();

 private:
  using Key = std::pair<const Control*, int>;
  AccessEntry* update(const AccessNode& node, AccessEntry* parent);
  void replaceChildren(AtkObject* owner, std::vector<AccessEntry*>& current,
                       const std::vector<AccessEntry*>& next);
  void sync();
  static int onIdle(void* self);

  NativeWindowEvents& events_;
  GtkWidget* widget_;
  AtkObject* windowObject_ = nullptr;
  AccessWindow window_;
  std::map<Key, std::unique_ptr<AccessEntry>> entries_;
  std::vector<AccessEntry*> top_;
  std::unique_ptr<AccessEntry> announcer_;
  // Objects made focused in this sync: their focus is told once they are in the tree.
  std::vector<AccessEntry*> freshFocus_;
  unsigned idle_ = 0;
};

}  // namespace kit
