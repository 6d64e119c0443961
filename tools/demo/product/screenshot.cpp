// Saves the whole screen of the current display as a PNG (demo pictures under Xvfb).
#include <gtk/gtk.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: demo-screenshot OUT.png\n");
    return 2;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "demo-screenshot: no display\n");
    return 1;
  }
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* picture = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                                  gdk_window_get_height(root));
  if (picture == nullptr) return 1;
  GError* error = nullptr;
  bool saved = gdk_pixbuf_save(picture, argv[1], "png", &error, nullptr);
  if (!saved) {
    std::fprintf(stderr, "demo-screenshot: %s\n", error->message);
    g_error_free(error);
  }
  g_object_unref(picture);
  return saved ? 0 : 1;
}
