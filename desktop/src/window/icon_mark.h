// The application's mark: a rounded square in the brand's blue-to-violet with a white "N". Drawn
// by the running shell for its windows and tray (webview_gtk.cpp) and by desktop/tools/draw_icons.cpp
// for the bundle icons, so both show one drawing. Header only: the tool is built on its own.
#pragma once

#include <cairo.h>

#include <cmath>

namespace norvel {

// Paints the mark into the square (0, 0)–(size, size) of `cr`.
inline void draw_mark(cairo_t* cr, double size) {
  const double r = size * 0.22, s = size;
  cairo_new_sub_path(cr);
  cairo_arc(cr, s - r, r, r, -M_PI / 2, 0);
  cairo_arc(cr, s - r, s - r, r, 0, M_PI / 2);
  cairo_arc(cr, r, s - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, s, s);
  cairo_pattern_add_color_stop_rgb(gradient, 0, 0.36, 0.55, 1.0);
  cairo_pattern_add_color_stop_rgb(gradient, 1, 0.47, 0.30, 0.98);
  cairo_set_source(cr, gradient);
  cairo_fill(cr);
  cairo_pattern_destroy(gradient);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, s * 0.11);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_move_to(cr, s * 0.32, s * 0.70);
  cairo_line_to(cr, s * 0.32, s * 0.30);
  cairo_line_to(cr, s * 0.68, s * 0.70);
  cairo_line_to(cr, s * 0.68, s * 0.30);
  cairo_stroke(cr);
}

}  // namespace norvel
