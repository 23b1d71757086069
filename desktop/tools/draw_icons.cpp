// Draws the bundle icons of desktop/icons/ (the same mark the running shell draws for its windows and
// tray): PNGs at 32, 128 and 256 pixels, an .ico and an .icns holding PNG entries.
//   g++ -O1 -o draw_icons draw_icons.cpp $(pkg-config --cflags --libs cairo) && ./draw_icons desktop/icons
#include <cairo.h>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../src/window/icon_mark.h"
static cairo_status_t sink(void* c, const unsigned char* d, unsigned int n) { static_cast<std::string*>(c)->append((const char*)d, n); return CAIRO_STATUS_SUCCESS; }
std::string draw(int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  norvel::draw_mark(cr, size);
  cairo_destroy(cr);
  std::string png; cairo_surface_write_to_png_stream(surface, sink, &png); cairo_surface_destroy(surface);
  return png;
}
void put(std::string& o, uint32_t v, int n, bool big) { for (int i = 0; i < n; ++i) o.push_back(char(big ? (v >> (8 * (n - 1 - i))) : (v >> (8 * i)))); }
int main(int, char** argv) {
  std::string dir = argv[1];
  auto p32 = draw(32), p128 = draw(128), p256 = draw(256), p16 = draw(16), p48 = draw(48);
  std::ofstream(dir + "/32x32.png", std::ios::binary) << p32;
  std::ofstream(dir + "/128x128.png", std::ios::binary) << p128;
  std::ofstream(dir + "/128x128@2x.png", std::ios::binary) << p256;
  // ICO with PNG entries
  std::vector<std::pair<int, std::string*>> ico = {{16, &p16}, {32, &p32}, {48, &p48}, {256, &p256}};
  std::string o; put(o, 0, 2, false); put(o, 1, 2, false); put(o, ico.size(), 2, false);
  uint32_t off = 6 + 16 * ico.size();
  for (auto& [sz, png] : ico) { o.push_back(char(sz == 256 ? 0 : sz)); o.push_back(char(sz == 256 ? 0 : sz)); o.push_back(0); o.push_back(0);
    put(o, 1, 2, false); put(o, 32, 2, false); put(o, png->size(), 4, false); put(o, off, 4, false); off += png->size(); }
  for (auto& [sz, png] : ico) o += *png;
  std::ofstream(dir + "/icon.ico", std::ios::binary) << o;
  // ICNS with PNG entries ic07 (128) and ic08 (256)
  std::string body = "ic07"; put(body, 8 + p128.size(), 4, true); body += p128;
  body += "ic08"; put(body, 8 + p256.size(), 4, true); body += p256;
  std::string icns = "icns"; put(icns, 8 + body.size(), 4, true); icns += body;
  std::ofstream(dir + "/icon.icns", std::ios::binary) << icns;
}
