/*
 * Fits the chosen values of a lens to samples by minimising their residuals with Ceres. solve
 * copies the start's values into an array, adds a thinned set of samples as residual blocks on it,
 * holds the unchosen values constant, and lets Ceres change the array in place. The result is
 * built from the start and that array only after convergence and range checks. parse_solved and
 * solved_names translate between the text of names and the flags that choose the values.
 */
#include "fit/solve.h"

#include <ceres/ceres.h>

#include <algorithm>
#include <memory>

#include "base/error.h"
#include "base/parallel.h"

namespace fit {
namespace {

// One observation's residual, as fit/residual.h defines it.
struct sample_cost {
  sample_cost(const frame &f, const sample &s) : f_(f), s_(s) {}
  // A template because Ceres calls it with plain doubles for the residual and with its dual
  // numbers for the derivatives.
  template <typename T>
  bool operator()(const T *v, T *r) const {
    residual_of(f_, v, s_, r);
    return true;
  }
  // Held by value, so the cost does not depend on the caller's objects staying alive.
  frame f_;
  sample s_;
};

}  // namespace

// The flags are cleared first and set as names are read, so after a throw they may be partly
// filled.
void parse_solved(const std::string &names, bool solved[value_count], const std::string &what) {
  for (int i = 0; i < value_count; ++i) solved[i] = false;
  size_t start = 0;
  for (;;) {
    const size_t comma = names.find(',', start);
    // At the last name comma is npos, and comma - start is still at least the length left, so
    // substr takes the rest. In "distortion,quartic" the comma is at 10 and the second name starts
    // at 11.
    const std::string name = names.substr(start, comma - start);
    int which = -1;
    for (int i = 0; i < value_count; ++i)
      if (name == value_names[i]) which = i;
    if (which < 0) {
      std::string known;
      for (const char *n : value_names) known += std::string(known.empty() ? "" : ", ") + n;
      throw base::error(what + ": unknown value '" + name + "' (expected names from " + known +
                        ")");
    }
    if (solved[which]) throw base::error(what + ": " + name + " named twice");
    solved[which] = true;
    if (comma == std::string::npos) return;
    start = comma + 1;
  }
}

// Names come out in the order of value_names, not in the order they were given to parse_solved.
std::string solved_names(const bool solved[value_count]) {
  std::string text;
  for (int i = 0; i < value_count; ++i)
    if (solved[i]) text += std::string(text.empty() ? "" : ",") + value_names[i];
  return text;
}

solve_outcome solve(const lens::description &start, const std::vector<sample> &samples,
                    const solve_options &o, const region *inside) {
  std::vector<int> constant;
  int named = 0;
  for (int i = 0; i < value_count; ++i) {
    if (o.solved[i])
      ++named;
    else
      constant.push_back(i);
  }
  if (named == 0) throw base::error("nothing to solve");

  size_t used = 0;
  for (const sample &s : samples) used += !inside || inside->contains(s);
  // Each sample gives two equations; ask for a margin over the unknowns.
  if (used < static_cast<size_t>(named) + 2)
    throw base::error("too few samples to solve " + std::to_string(named) + " value" +
                      (named > 1 ? "s" : "") + ": " + std::to_string(used) +
                      (inside ? " inside the region" : ""));

  const frame f = frame_of(start);
  double v[value_count];
  values_of(start, v);
  ceres::Problem::Options po;
  // One loss object is shared by the residual blocks and belongs to the unique_ptr below; the
  // problem must not delete it too.
  po.loss_function_ownership = ceres::DO_NOT_TAKE_OWNERSHIP;
  ceres::Problem problem(po);
  std::unique_ptr<ceres::LossFunction> loss;
  // Left null otherwise, which Ceres takes as plain squared residuals.
  if (o.robust_scale_px > 0) loss = std::make_unique<ceres::CauchyLoss>(o.robust_scale_px);
  // Every step-th of the samples used.
  const size_t step = (used + o.max_samples - 1) / o.max_samples;
  size_t k = 0;
  for (const sample &s : samples) {
    if (inside && !inside->contains(s)) continue;
    // k counts only samples that passed the region test, so the thinning is even over those used.
    if (k++ % step != 0) continue;
    // The problem owns the cost function, which in turn owns the sample_cost. The blocks share v
    // as their one parameter block, so v must outlive the solve.
    problem.AddResidualBlock(
        new ceres::AutoDiffCostFunction<sample_cost, 2, value_count>(new sample_cost(f, s)),
        loss.get(), v);
  }
  // The constant values stay in v, since the residual needs all of them, but the solver's steps
  // cannot move them.
  if (!constant.empty()) problem.SetManifold(v, new ceres::SubsetManifold(value_count, constant));
  // A squeeze stays positive: the shader makes no lens of 0.
  if (o.solved[squeeze]) problem.SetParameterLowerBound(v, squeeze, 1e-3);

  ceres::Solver::Options so;
  so.linear_solver_type = ceres::DENSE_QR;
  so.max_num_iterations = 200;
  // To double precision: the result is rounded to float afterwards, and
  // must be the float nearest the optimum.
  so.function_tolerance = 1e-15;
  so.gradient_tolerance = 1e-15;
  so.parameter_tolerance = 1e-13;
  so.num_threads = base::thread_count(o.threads);
  so.logging_type = ceres::SILENT;
  ceres::Solver::Summary summary;
  ceres::Solve(so, &problem, &summary);
  if (summary.termination_type == ceres::NO_CONVERGENCE)
    throw base::error("the solve did not converge in " + std::to_string(summary.iterations.size()) +
                      " iterations (try fewer values in --solve, or a region)");
  if (summary.termination_type != ceres::CONVERGENCE &&
      summary.termination_type != ceres::USER_SUCCESS)
    throw base::error("the solve failed: " + summary.message);
  // v now holds the solution. The cast is tested too, because a finite double such as 1e39 is
  // beyond what a float can hold.
  for (double x : v)
    if (!std::isfinite(x) || !std::isfinite(static_cast<float>(x)))
      throw base::error("the solve failed: a value left the range of single precision");

  solve_outcome out;
  out.lens = with_values(start, v);
  out.iterations = static_cast<int>(summary.iterations.size());
  out.report = summary.BriefReport();
  return out;
}

}  // namespace fit
