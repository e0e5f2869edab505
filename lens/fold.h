// Where the forward mapping folds. Its Jacobian determinant, as a function of
// the distorted film point (u, v) relative to the distortion centre, is a
// polynomial in U = u² and V = v² of total degree four (the model's
// polynomials are even in u and v). Along a segment from the centre,
// (U, V) = τ (U0, V0) with τ in [0, 1], so the determinant is a quartic in τ
// that is 1 at the centre. Its sign is decided in the Bernstein basis: all
// coefficients positive proves it positive; a non-positive end coefficient is
// a value at or below zero; otherwise the interval is halved.
#pragma once

#include "model/bend_coefficients.h"

namespace lens {

class fold_polynomial {
 public:
  fold_polynomial() = default;
  explicit fold_polynomial(const model::bend_coefficients &c);

  // The determinant at (U, V). [pure]
  double determinant(double U, double V) const;
  // True when the determinant is proven positive on the whole segment from
  // the centre to (U0, V0); false when it reaches zero there or cannot be
  // proven positive (a tangency within 2^-40 of the segment). [pure]
  bool positive_on_segment(double U0, double V0) const;
  // The smallest τ > 0 at which the determinant at τ (U0, V0) reaches zero,
  // to a relative 2^-45, or INFINITY when it never does. [pure]
  double first_fold(double U0, double V0) const;
  // True when the determinant is proven positive on the box
  // [0, Um] x [0, Vm]: no fold anywhere in it. A sufficient test only.
  bool positive_on_box(double Um, double Vm) const;

 private:
  // d_[i][j]: coefficient of U^i V^j (i + j <= 4).
  double d_[5][5] = {};
  // The quartic in τ along (U0, V0), power basis.
  void along(double U0, double V0, double a[5]) const;
};

}  // namespace lens
