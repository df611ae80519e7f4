// Gradient shading of closed shapes, inside the drawing folder: the control
// objects and their tones, the five gradient types (linear, radial, points,
// curves, outline), the slope exponent and noise, the eight pixel functions,
// the span writer that shades the image through the polygon fill, and the
// shading tool's rules as a state record (the toolkit layer runs its loop).
#pragma once

#include <cstdint>
#include <vector>

#include "design/drawing/drawing_internal.h"

inline constexpr int SHD_OBJECTS = 63;        // control objects at most
inline constexpr int SHD_CURVE_VERTICES = 4000;  // vertices of one drawn curve
inline constexpr int SHD_NOISE_SETTINGS = 10;
inline constexpr int SHD_SLOPES = 17;         // 5 .. 85 degrees in 5-degree steps

enum : int { SHD_LINEAR = 0, SHD_RADIAL = 1, SHD_POINTS = 2, SHD_CURVES = 3, SHD_OUTLINE = 4 };
enum : int { SHD_ABS = 0, SHD_RES, SHD_MIN, SHD_MAX, SHD_ADD, SHD_SUB, SHD_MUL, SHD_DIV };

// Results of the tool's rules.
enum : int { SHD_OK = 0, SHD_REFUSED = 1, SHD_IGNORED = 2 };

// A control object (a point, or a polyline in the curves type) with its
// stored tone 0..255 (0 the full colour).
struct ShadeObject {
  std::vector<VertexRec> v;
  float tone = 0;
};

// What one shade value needs: the objects, the outline and the values
// prepared from them, in image or display coordinates.
struct ShadeGeometry {
  std::vector<ShadeObject> objects;
  std::vector<VertexRec> outline;  // closed: the first vertex again at the end
  double ax = 0, ay = 0, dABx = 0, dABy = 0, dAB2 = 0;
  int l_max_dist = 0;
  std::vector<int32_t> l_ypf;  // the linear tone curve, tone x 100000 per pixel of distance
  double max_dist = 0;         // the outline type's squared distance between objects 0 and 1
  float tone0 = 0, tone1 = 0;  // the tones at A and B (outline: at the outline first)
  // Per-column and per-row factors of the linear and radial types over the
  // box from (box_x, box_y); pixels outside it are computed directly.
  int box_x = 0, box_y = 0;
  std::vector<float> fx, fy;
};

// The shading state (statics of the tool; the choices stay between uses).
struct ShadeState {
  int type = SHD_LINEAR;
  int func = SHD_ABS;
  int noise = 1;
  int spray_size = 1;
  int slope = 8;          // index of the slope list (45 degrees)
  double dist = 1.0;      // the slope exponent, tan of the slope angle
  int tone = 50;          // the tone percentage of the toolbar
  int preview = 1;
  int selected = -1;
  int active = 0;         // between ShadingSetup's start and end
  std::vector<VertexRec> shape;  // the shape being shaded
  int shape_flags = 0;
  ShadeGeometry g;        // image coordinates
  std::vector<int> xerr;  // the noise amplitude table
};
extern ShadeState Shd;

// The pixel functions in menu order: f(shaded tone, old tone).
int SHD_f_ABS(int a, int b);
int SHD_f_RES(int a, int b);
int SHD_f_MIN(int a, int b);
int SHD_f_MAX(int a, int b);
int SHD_f_ADD(int a, int b);
int SHD_f_SUB(int a, int b);
int SHD_f_MUL(int a, int b);
int SHD_f_DIV(int a, int b);
extern int (*const SHD_op_array[8])(int, int);

void store_bound(const VertexRec* v, int n);
void setup_noise(int n);
// Prepares the linear and radial types of g over the bounding box of v.
void setup_linear_shade(ShadeGeometry& g, const VertexRec* v, int n, int type);
// The outline type: the squared distance of objects 0 and 1 and the tone at the outline first.
void setup_outline_shade(ShadeGeometry& g);
// The shade value 0..255 (as a real number) of point (x, y).
double SHD_Value(const ShadeGeometry& g, int type, double slope, int x, int y);
int shade_noise(double v);
// New value (no mask bit) of a pixel of old value (no mask bit) shaded by s;
// column addresses the spray rows.
uint32_t compute_shade(uint32_t old, int s, int column);
// The display colour word the preview shows for that pixel.
uint32_t preview_compute_shade(uint32_t old, int s, int column);
// The line writer of the applied shading.
void SHD_SetLine(int y, int x1, int x2);
// Draws the live preview of the gradient into the current overlay level and
// shows it; 0 (nothing drawn) with fewer than two objects or the preview off.
int SHD_PreviewDraw();
// The slope exponent of a slope list entry (0 .. 16: 5 .. 85 degrees).
double SHD_SlopeExponent(int index);
// The toolbar's tone slider value 0..255 of the tone percentage, and back.
int SHD_ToneToSlider(int percent);

// The tool's rules. Begin keeps the shape (flags with the filled flag) and
// prepares the buffers; End frees what one use holds.
void SHD_Begin(const VertexRec* v, int n, int flags);
void SHD_End();
void SHD_SetType(int type);  // deletes every control object
// A new point object at (x, y) with the toolbar's tone; refused beyond 63 objects.
int SHD_AddPoint(int x, int y);
// A new curve object from a drawn polyline (vertices more than 16 pixels apart
// kept); refused when empty, beyond 63 objects or beyond 4000 vertices.
int SHD_AddCurve(const VertexRec* v, int n);
void SHD_DeleteObject(int k);
void SHD_ClearObjects();
// The object whose first vertex lies within radius (image pixels) of (x, y), or -1.
int SHD_Hit(int x, int y, double radius);
// Moves object k: a point to (x, y), a curve by (x, y) minus its first vertex.
void SHD_MoveObject(int k, int x, int y);
// The slider's value v 0..255: the toolbar tone and the selected object's tone.
void SHD_SetSlider(int v);
// Whether the preview follows a slider value: with a selected object, once
// the thumb is no longer held (dragging 0).
int SHD_SliderPreview(int dragging);
// Return: a point typed in the coordinates box (relative coordinates count
// from the last object's first vertex) becomes a new point object with the
// toolbar's tone. Ignored in the curves and outline types and when the box
// is cancelled; refused beyond 63 objects.
int SHD_TypedPoint();
// Tab: the next object becomes selected (with two objects or more).
void SHD_SelectNext();
// Fills the shape with the gradient as one undo step; refused with fewer than two objects.
int SHD_Apply();
// The tool's toolkit loop (installed by the interface; without it the
// shading ends at once).
extern void (*DW_ShadingTool)();
