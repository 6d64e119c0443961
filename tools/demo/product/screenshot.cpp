// Screen grabs of the current display (demo pictures and benchmarks under Xvfb):
//   demo-screenshot OUT.png [X Y WIDTH HEIGHT]   saves the screen (or that part) as a PNG
//   demo-screenshot --painted                   exit status 0 when anything but black is
//                                               on the screen
//   demo-screenshot --wait-painted SECONDS      prints "ready", then grabs back to back until
//                                               something is painted and prints the wall
//                                               clock time of that grab (seconds since 1970)
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool anythingPainted(GdkPixbuf* picture) {
  const int width = gdk_pixbuf_get_width(picture);
  const int height = gdk_pixbuf_get_height(picture);
  const int stride = gdk_pixbuf_get_rowstride(picture);
  const int channels = gdk_pixbuf_get_n_channels(picture);
  const guchar* pixels = gdk_pixbuf_read_pixels(picture);
  for (int y = 0; y < height; ++y) {
    const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      const guchar* p = row + x * channels;
      if (p[0] != 0 || p[1] != 0 || p[2] != 0) return true;
    }
  }
  return false;
}

}  // namespace

GdkPixbuf* grabRoot() {
  GdkWindow* root = gdk_get_default_root_window();
  return gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                    gdk_window_get_height(root));
}

int waitPainted(double seconds) {
  std::printf("ready\n");
  std::fflush(stdout);
  const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
  while (g_get_monotonic_time() < deadline) {
    GdkPixbuf* picture = grabRoot();
    const bool painted = picture != nullptr && anythingPainted(picture);
    if (picture != nullptr) g_object_unref(picture);
    if (painted) {
      std::printf("%.3f\n", static_cast<double>(g_get_real_time()) / 1e6);
      return 0;
    }
    g_usleep(2000);
  }
  return 1;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--wait-painted") == 0) {
    if (!gtk_init_check(nullptr, nullptr)) return 1;
    return waitPainted(std::atof(argv[2]));
  }
  if (argc != 2 && argc != 6) {
    std::fprintf(stderr, "usage: demo-screenshot OUT.png [X Y WIDTH HEIGHT] | --painted\n");
    return 2;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "demo-screenshot: no display\n");
    return 1;
  }
  GdkWindow* root = gdk_get_default_root_window();
  int x = 0;
  int y = 0;
  int width = gdk_window_get_width(root);
  int height = gdk_window_get_height(root);
  if (argc == 6) {
    // The part of the screen that is asked for and exists.
    const int left = std::atoi(argv[2]);
    const int top = std::atoi(argv[3]);
    const int right = std::min(width, left + std::atoi(argv[4]));
    const int bottom = std::min(height, top + std::atoi(argv[5]));
    x = std::max(0, left);
    y = std::max(0, top);
    width = right - x;
    height = bottom - y;
    if (width <= 0 || height <= 0) return 2;
  }
  GdkPixbuf* picture = gdk_pixbuf_get_from_window(root, x, y, width, height);
  if (picture == nullptr) return 1;
  bool ok = false;
  if (std::strcmp(argv[1], "--painted") == 0) {
    ok = anythingPainted(picture);
  } else {
    GError* error = nullptr;
    ok = gdk_pixbuf_save(picture, argv[1], "png", &error, nullptr);
    if (!ok) {
      std::fprintf(stderr, "demo-screenshot: %s\n", error->message);
      g_error_free(error);
    }
  }
  g_object_unref(picture);
  return ok ? 0 : 1;
}
