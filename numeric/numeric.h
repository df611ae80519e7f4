// Numeric helpers: integer distances, a dense f64 matrix with Gaussian
// elimination, the bilinear map between two quadrilaterals, greatest common
// divisors and a Diophantine solver, statistics and a circular Gaussian
// weight. Pure functions; matrices and vectors are heap blocks the caller frees.
#pragma once

#include <cstdint>

struct Fmat {
  double** rows;  // rows[i][j]: row i, column j
  int nrows;
  int ncols;
};

// A polyline vertex: x, y and a third value not used here.
struct NumVertex {
  int x, y, z;
};

// Distances.
int dist(int x1, int y1, int x2, int y2);
int ddist(int x1, int y1, int x2, int y2);
int dist_fm_segment(int ax, int ay, int bx, int by, int px, int py);
int dist_fm_polygon(const NumVertex* vertices, int n, int px, int py);
float sqrt_dist_fm_segment(int ax, int ay, int bx, int by, int px, int py);
int sqrerr(int a1, int a2, int a3, int b1, int b2, int b3);
int linerr(int a1, int a2, int a3, int b1, int b2, int b3);
void _normal_to_segment(int dx, int dy, int* x, int* y, int length);

// Matrices.
Fmat* fmat_alloc(int rows, int columns);
void fmat_free(Fmat* m);
double* fvect_alloc(int n);
void fvect_free(double* v);
Fmat* fmat_identity(int rows, int columns);
Fmat* fmat_dup(const Fmat* m);
Fmat* fmat_mult(const Fmat* a, const Fmat* b);
// Solves a·x = b (a square, n = a->nrows); a new vector, or null when singular.
double* gauss(const Fmat* a, const double* b);
// Inverse as a new matrix (a is overwritten), or null when singular.
Fmat* fmat_inverse(Fmat* a);
double fmat_det(const Fmat* a);
void fmat_show(const Fmat* a);
// Fits xd = a·xs + b·ys + c·xs·ys + d, yd = e·xs + f·ys + g·xs·ys + h to four
// point pairs; coefficients a..h into out[8], left unchanged when singular.
void compute_geom_tranls(const int xd[4], const int yd[4], const int xs[4], const int ys[4],
                         double coefficients[8]);

// Integers.
int mcd(int a, int b);
int mcm(int a, int b);
int diof(int a, int b, int c, int* x, int* y);

// Statistics.
double E(const int* values, const double* weights, int n);
double Var(const int* values, const double* weights, int n);
double sdev(const int* values, const double* weights, int n);
int fact(int n);
int coeff_bin(int n, int k);

double smooth_filter(double a, double b, double sigma);
