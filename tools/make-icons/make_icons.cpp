// Draws the tray pictures with cairo and writes them as PNG files into icons/, from where the
// build compiles them into the program's resource bundle. Run through tools/make-icons/run.
// (The application icon is drawn as SVG in icons/io.kovalix.desktop.svg.)
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

namespace {

// The product mark on a 22-unit grid: a half ring open at the bottom whose ends run straight
// down as the outer bars, and a centre bar rising from the bottom to half the arc's height.
// icons/io.kovalix.desktop-tray-*-symbolic.svg draw the same mark as filled outlines, for panels
// that paint it in their own colour: a change here is made there too (a unit test compares them).
struct Mark {
  double cx = 11;
  double arc_y = 11;    // centre of the ring
  double radius = 7.5;  // to the middle of the stroke; 18 units across outside
  double stroke = 3;
  double bottom = 20;
  double centre_top = 7;
};

void outer_path(cairo_t* cr, const Mark& m) {
  cairo_move_to(cr, m.cx - m.radius, m.bottom);
  cairo_line_to(cr, m.cx - m.radius, m.arc_y);
  cairo_arc(cr, m.cx, m.arc_y, m.radius, std::numbers::pi, 2 * std::numbers::pi);
  cairo_line_to(cr, m.cx + m.radius, m.bottom);
}

enum class Kind { Connected, Disconnected, Attention };

void draw_mark(cairo_t* cr, Kind kind) {
  const Mark m;
  cairo_set_line_width(cr, m.stroke);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  const double faint = 0.45;

  // Outer bars and arc.
  cairo_set_source_rgba(cr, 0, 0, 0, kind == Kind::Connected ? 1.0 : faint);
  if (kind == Kind::Disconnected) {
    // The arc broken into dashes: draw the bars whole, the arc as four separate pieces.
    cairo_move_to(cr, m.cx - m.radius, m.bottom);
    cairo_line_to(cr, m.cx - m.radius, m.arc_y);
    cairo_move_to(cr, m.cx + m.radius, m.arc_y);
    cairo_line_to(cr, m.cx + m.radius, m.bottom);
    cairo_stroke(cr);
    const int pieces = 4;
    const double gap = 0.34;  // radians
    const double span = (std::numbers::pi - (pieces - 1) * gap) / pieces;
    for (int i = 0; i < pieces; ++i) {
      const double a0 = std::numbers::pi + i * (span + gap);
      cairo_new_sub_path(cr);
      cairo_arc(cr, m.cx, m.arc_y, m.radius, a0, a0 + span);
      cairo_stroke(cr);
    }
  } else {
    outer_path(cr, m);
    cairo_stroke(cr);
  }

  // Centre bar: 2 units wide, 4 with rounded ends for Attention.
  if (kind == Kind::Attention) {
    cairo_set_source_rgba(cr, 0, 0, 0, 1.0);
    cairo_set_line_width(cr, 4);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, m.cx, m.bottom - 2);
    cairo_line_to(cr, m.cx, m.centre_top + 1);
  } else {
    cairo_set_source_rgba(cr, 0, 0, 0, kind == Kind::Connected ? 1.0 : faint);
    cairo_set_line_width(cr, 2);
    cairo_move_to(cr, m.cx, m.bottom);
    cairo_line_to(cr, m.cx, m.centre_top);
  }
  cairo_stroke(cr);
}

template <class Draw>
bool write_png(const std::string& path, int size, double scale, Draw draw) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  draw(cr);
  cairo_destroy(cr);
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  if (!ok) std::fprintf(stderr, "make-icons: cannot write %s\n", path.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-icons ICON_DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const struct {
    const char* file;
    Kind kind;
    int size;
  } trays[] = {
      {"tray-connected.png", Kind::Connected, 22},
      {"tray-disconnected.png", Kind::Disconnected, 22},
      {"tray-attention.png", Kind::Attention, 22},
      {"tray-disconnected@2x.png", Kind::Disconnected, 44},
  };
  for (const auto& t : trays) {
    if (!write_png(dir + "/" + t.file, t.size, t.size / 22.0,
                   [&](cairo_t* cr) { draw_mark(cr, t.kind); }))
      return 1;
  }

  return 0;
}
