#include "lens/fold.h"

#include <math.h>

namespace lens {
namespace {

// A polynomial in (U, V), degree up to 4 in each, as coefficients p[i][j] of
// U^i V^j.
struct poly2 {
  double p[5][5] = {};
};

poly2 product(const poly2 &a, const poly2 &b) {
  poly2 r;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j)
      for (int k = 0; i + k < 5; ++k)
        for (int l = 0; j + l < 5; ++l) r.p[i + k][j + l] += a.p[i][j] * b.p[k][l];
  return r;
}

const double binomial[5][5] = {
    {1, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, {1, 2, 1, 0, 0}, {1, 3, 3, 1, 0}, {1, 4, 6, 4, 1}};

// Power basis on [0, 1] to Bernstein basis, degree 4.
void bernstein_from_power(const double a[5], double b[5]) {
  for (int i = 0; i < 5; ++i) {
    b[i] = 0;
    for (int j = 0; j <= i; ++j) b[i] += binomial[i][j] / binomial[4][j] * a[j];
  }
}

bool all_positive(const double b[5]) {
  for (int i = 0; i < 5; ++i)
    if (!(b[i] > 0)) return false;
  return true;
}

// de Casteljau at the middle: the halves' Bernstein coefficients.
void halve(const double b[5], double left[5], double right[5]) {
  double w[5];
  for (int i = 0; i < 5; ++i) w[i] = b[i];
  for (int level = 0; level < 5; ++level) {
    left[level] = w[0];
    right[4 - level] = w[4 - level];
    for (int i = 0; i < 4 - level; ++i) w[i] = 0.5 * (w[i] + w[i + 1]);
  }
}

bool positive(const double b[5], int depth) {
  if (all_positive(b)) return true;
  if (!(b[0] > 0) || !(b[4] > 0) || depth == 0) return false;
  double left[5], right[5];
  halve(b, left, right);
  return positive(left, depth - 1) && positive(right, depth - 1);
}

// The leftmost point of [lo, hi] at which the polynomial is not proven
// positive, or -1 when it is positive on the whole interval.
double leftmost_nonpositive(const double b[5], double lo, double hi, int depth) {
  if (all_positive(b)) return -1;
  if (!(b[0] > 0) || depth == 0) return lo;
  double left[5], right[5];
  halve(b, left, right);
  const double mid = 0.5 * (lo + hi);
  const double l = leftmost_nonpositive(left, lo, mid, depth - 1);
  if (l >= 0) return l;
  return leftmost_nonpositive(right, mid, hi, depth - 1);
}

}  // namespace

fold_polynomial::fold_polynomial(const model::bend_coefficients &c) {
  const double a1 = c.cx_xx, a2 = c.cx_yy, a3 = c.cx_xxxx, a4 = c.cx_xxyy, a5 = c.cx_yyyy;
  const double b1 = c.cy_xx, b2 = c.cy_yy, b3 = c.cy_xxxx, b4 = c.cy_xxyy, b5 = c.cy_yyyy;
  // (px u)_u, (py v)_v and the product of the cross terms over u²v², with
  // px = 1 + a1 U + a2 V + a3 U² + a4 UV + a5 V² (py with b).
  poly2 j11, j22, l1, l2, uv;
  j11.p[0][0] = 1, j11.p[1][0] = 3 * a1, j11.p[0][1] = a2;
  j11.p[2][0] = 5 * a3, j11.p[1][1] = 3 * a4, j11.p[0][2] = a5;
  j22.p[0][0] = 1, j22.p[1][0] = b1, j22.p[0][1] = 3 * b2;
  j22.p[2][0] = b3, j22.p[1][1] = 3 * b4, j22.p[0][2] = 5 * b5;
  l1.p[0][0] = 2 * a2, l1.p[1][0] = 2 * a4, l1.p[0][1] = 4 * a5;
  l2.p[0][0] = 2 * b1, l2.p[1][0] = 4 * b3, l2.p[0][1] = 2 * b4;
  uv.p[1][1] = 1;
  const poly2 diagonal = product(j11, j22);
  const poly2 cross = product(uv, product(l1, l2));
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) d_[i][j] = diagonal.p[i][j] - cross.p[i][j];
}

double fold_polynomial::determinant(double U, double V) const {
  double sum = 0, Ui = 1;
  for (int i = 0; i < 5; ++i, Ui *= U) {
    double Vj = 1;
    for (int j = 0; i + j < 5; ++j, Vj *= V) sum += d_[i][j] * Ui * Vj;
  }
  return sum;
}

void fold_polynomial::along(double U0, double V0, double a[5]) const {
  for (int k = 0; k < 5; ++k) a[k] = 0;
  double Ui = 1;
  for (int i = 0; i < 5; ++i, Ui *= U0) {
    double Vj = 1;
    for (int j = 0; i + j < 5; ++j, Vj *= V0) a[i + j] += d_[i][j] * Ui * Vj;
  }
}

bool fold_polynomial::positive_on_segment(double U0, double V0) const {
  double a[5], b[5];
  along(U0, V0, a);
  bernstein_from_power(a, b);
  return positive(b, 40);
}

double fold_polynomial::first_fold(double U0, double V0) const {
  double a[5];
  along(U0, V0, a);
  for (double x : a)
    if (!isfinite(x)) return 0;
  // Every root lies within Fujiwara's bound of the highest non-zero term;
  // beyond it the sign is that term's. (Cauchy's bound, 1 + max |a_k / a_n|,
  // grows as 1 / a_n where Fujiwara's grows as its n-th root: along a
  // direction given in pixels, a_n is of the order of a pixel's film size to
  // the eighth, and Cauchy's bound put the whole search below the bisection's
  // resolution.)
  int n = 4;
  while (n > 0 && a[n] == 0) --n;
  bool rises = true;
  for (int k = 1; k <= n; ++k) rises = rises && a[k] >= 0;
  if (n == 0 || rises) return INFINITY;
  double bound = 0;
  for (int k = 1; k <= n; ++k)
    bound = fmax(bound, pow(fabs(a[n - k] / a[n]) / (k == n ? 2 : 1), 1.0 / k));
  const double T = 2 * bound;
  if (!(T > 0) || !isfinite(T)) return 0;
  // Scale to [0, 1] and find the leftmost zero.
  double scaled[5], b[5], Tk = 1;
  for (int k = 0; k < 5; ++k, Tk *= T) scaled[k] = a[k] * Tk;
  bernstein_from_power(scaled, b);
  const double at = leftmost_nonpositive(b, 0, 1, 45);
  return at < 0 ? INFINITY : at * T;
}

bool fold_polynomial::positive_on_box(double Um, double Vm) const {
  // Bernstein coefficients of degree (4, 4) on the box.
  double s[5][5];
  double Ui = 1;
  for (int i = 0; i < 5; ++i, Ui *= Um) {
    double Vj = 1;
    for (int j = 0; j < 5; ++j, Vj *= Vm) s[i][j] = d_[i][j] * Ui * Vj;
  }
  for (int k = 0; k < 5; ++k)
    for (int l = 0; l < 5; ++l) {
      double b = 0;
      for (int i = 0; i <= k; ++i)
        for (int j = 0; j <= l; ++j)
          b += binomial[k][i] / binomial[4][i] * binomial[l][j] / binomial[4][j] * s[i][j];
      if (!(b > 0)) return false;
    }
  return true;
}

}  // namespace lens
