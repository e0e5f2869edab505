/*
 * Turns the text of an OpenCV calibration into checked numbers, then into pairs of distorted and
 * undistorted points. read_opencv_calibration forks; the child runs read_here, which parses and
 * applies the limits, and answers through a pipe with the struct's bytes or a message. The parent
 * turns that answer back into a return value or an exception. opencv_samples later inverts
 * distort_with_jacobian at the pixel centres, its threads writing to separate slots of shared
 * arrays, and relies on the limits read_here has applied to focal lengths and sizes.
 */
#include "fit/opencv_lens.h"

#include <errno.h>
#include <math.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <opencv2/core.hpp>

#include "base/error.h"
#include "base/parallel.h"

#if defined(__SANITIZE_ADDRESS__)
#define QLB_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QLB_SANITIZED 1
#endif
#endif
#if QLB_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace fit {
namespace {

using base::error;

// The normalised distortion with its Jacobian.
void distort_with_jacobian(const double *k, double x, double y, double *xd, double *yd,
                           double j[4]) {
  // The order is the file's: k3 comes fifth, after the tangential pair p1, p2. Coefficients the
  // file did not give are 0, so with 4 or 5 values den is exactly 1 and the radial factor is a
  // plain polynomial.
  const double k1 = k[0], k2 = k[1], p1 = k[2], p2 = k[3], k3 = k[4], k4 = k[5], k5 = k[6],
               k6 = k[7], s1 = k[8], s2 = k[9], s3 = k[10], s4 = k[11];
  const double r2 = x * x + y * y, r4 = r2 * r2, r6 = r4 * r2;
  const double num = 1 + k1 * r2 + k2 * r4 + k3 * r6;
  const double den = 1 + k4 * r2 + k5 * r4 + k6 * r6;
  const double radial = num / den;
  *xd = x * radial + 2 * p1 * x * y + p2 * (r2 + 2 * x * x) + s1 * r2 + s2 * r4;
  *yd = y * radial + p1 * (r2 + 2 * y * y) + 2 * p2 * x * y + s3 * r2 + s4 * r4;
  // opencv_distort passes null here, wanting only the point. Otherwise j is filled row by row:
  // d(xd)/dx, d(xd)/dy, d(yd)/dx, d(yd)/dy.
  if (!j) return;
  // d/d(r2) of the radial factor, then the chain through r2 = x² + y².
  const double dnum = k1 + 2 * k2 * r2 + 3 * k3 * r4;
  const double dden = k4 + 2 * k5 * r2 + 3 * k6 * r4;
  const double dradial = (dnum * den - num * dden) / (den * den);
  const double dprism_x = s1 + 2 * s2 * r2, dprism_y = s3 + 2 * s4 * r2;
  // The factor 2 * x after dradial and dprism_x is d(r2)/dx. The 6 comes from r2 + 2x² = 3x² + y²,
  // whose derivative in x is 6x. A change to the formulas for xd and yd must be repeated in these
  // four lines, or Newton's steps go astray.
  j[0] = radial + x * dradial * 2 * x + 2 * p1 * y + p2 * 6 * x + dprism_x * 2 * x;
  j[1] = x * dradial * 2 * y + 2 * p1 * x + p2 * 2 * y + dprism_x * 2 * y;
  j[2] = y * dradial * 2 * x + p1 * 2 * x + 2 * p2 * y + dprism_y * 2 * x;
  j[3] = radial + y * dradial * 2 * y + p1 * 6 * y + 2 * p2 * x + dprism_y * 2 * y;
}

// A matrix node as OpenCV writes one (rows, cols, dt, data), checked before
// OpenCV reads it: OpenCV allocates rows x cols first, so a file's sizes
// alone must not ask for memory.
void check_matrix_node(const cv::FileNode &m, const std::string &file, const char *name) {
  // The caller has already established that m is a map. A key it lacks gives an empty node, which
  // fails these type tests.
  const cv::FileNode rows = m["rows"], cols = m["cols"], dt = m["dt"], data = m["data"];
  if (!rows.isInt() || !cols.isInt() || !dt.isString() || !data.isSeq())
    throw error(file + ": " + name + " is not a matrix (rows, cols, dt, data)");
  const int r = static_cast<int>(rows), c = static_cast<int>(cols);
  const std::string type = static_cast<std::string>(dt);
  // One type letter means one channel, so the data must hold exactly r x c entries: 9 for a 3x3
  // matrix. A dt such as "2d" is refused, as its data would hold twice that. The length test
  // stands before type[0] so that an empty dt is not indexed.
  if (r < 1 || r > 16 || c < 1 || c > 16 || type.size() != 1 ||
      std::string("ucwsifd").find(type[0]) == std::string::npos ||
      data.size() != static_cast<size_t>(r) * c)
    throw error(file + ": " + name + " is not a matrix of up to 16 x 16 single values");
}

// The reading itself, in this process.
opencv_calibration read_here(const std::string &text, const std::string &file) {
  opencv_calibration c;
  cv::Mat K, D;
  int width = 0, height = 0;
  try {
    // MEMORY makes OpenCV take the string as the contents, not as a path.
    cv::FileStorage fs(text, cv::FileStorage::READ | cv::FileStorage::MEMORY);
    if (!fs.isOpened()) throw error(file + ": not an OpenCV calibration file (YAML or XML)");
    const cv::FileNode k = fs["camera_matrix"], d = fs["distortion_coefficients"],
                       w = fs["image_width"], h = fs["image_height"];
    const char *missing = k.empty()   ? "camera_matrix"
                          : d.empty() ? "distortion_coefficients"
                          : w.empty() ? "image_width"
                          : h.empty() ? "image_height"
                                      : nullptr;
    if (missing) throw error(file + ": no " + missing);
    if (!k.isMap()) throw error(file + ": camera_matrix is not a matrix");
    if (!d.isMap()) throw error(file + ": distortion_coefficients is not a matrix");
    check_matrix_node(k, file, "camera_matrix");
    check_matrix_node(d, file, "distortion_coefficients");
    if (!w.isInt() || !h.isInt())
      throw error(file + ": image_width and image_height must be integers");
    k >> K;
    d >> D;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
  } catch (const error &) {
    // A refusal made above already names the file and the reason, so it leaves as it is, before
    // the handlers below can wrap it again.
    throw;
  } catch (const std::bad_alloc &) {
    throw error(file + ": not enough memory to read it");
  } catch (const cv::Exception &e) {
    std::string what = e.err.empty() ? e.what() : e.err;
    // The answer is meant to be one line, and OpenCV's messages may hold several.
    std::replace(what.begin(), what.end(), '\n', ' ');
    throw error(file + ": OpenCV cannot read it (" + what.substr(0, 160) + ")");
  } catch (const std::exception &e) {
    // OpenCV's parser lets the standard library's own errors through (a
    // length from the file that no string can hold).
    throw error(file + ": OpenCV cannot read it (" + std::string(e.what()).substr(0, 160) + ")");
  }
  if (K.rows != 3 || K.cols != 3 || K.channels() != 1)
    throw error(file + ": camera_matrix must be 3x3, found " + std::to_string(K.rows) + "x" +
                std::to_string(K.cols));
  // These lengths also bound the copy into c.k, which has 14 slots. A row and a column are both
  // accepted; the single-index at() below works for either.
  const size_t n = D.total();
  if (D.channels() != 1 || (D.rows != 1 && D.cols != 1) ||
      !(n == 4 || n == 5 || n == 8 || n == 12 || n == 14))
    throw error(file + ": distortion_coefficients must hold 4, 5, 8, 12 or 14 values, found " +
                std::to_string(n * D.channels()));
  // at<double> reads the stored bytes as doubles without converting them, so both matrices must be
  // CV_64F first, whatever type the file declared.
  K.convertTo(K, CV_64F);
  D.convertTo(D, CV_64F);
  for (int i = 0; i < 9; ++i)
    if (!std::isfinite(K.at<double>(i / 3, i % 3)))
      throw error(file + ": camera_matrix holds a value that is not finite");
  for (size_t i = 0; i < n; ++i) {
    c.k[i] = D.at<double>(static_cast<int>(i));
    if (!std::isfinite(c.k[i]))
      throw error(file + ": distortion_coefficients holds a value that is not finite");
  }
  c.count = static_cast<int>(n);
  c.fx = K.at<double>(0, 0);
  c.fy = K.at<double>(1, 1);
  c.cx = K.at<double>(0, 2);
  c.cy = K.at<double>(1, 2);
  // opencv_samples divides by both.
  if (!(c.fx > 0 && c.fy > 0)) throw error(file + ": camera_matrix: fx and fy must be above 0");
  if (K.at<double>(0, 1) != 0 || K.at<double>(1, 0) != 0 || K.at<double>(2, 0) != 0 ||
      K.at<double>(2, 1) != 0 || K.at<double>(2, 2) != 1)
    throw error(file + ": camera_matrix must be [fx 0 cx; 0 fy cy; 0 0 1] (no skew)");
  // distort_with_jacobian has no tilt terms, so such a file would otherwise give a wrong lens
  // without a word. With fewer than 14 values both are 0 and pass.
  if (c.k[12] != 0 || c.k[13] != 0)
    throw error(file + ": a tilted sensor (distortion coefficients tauX, tauY) is not supported");
  // The limit also bounds what opencv_samples allocates: at most 16384 x 16384 = 268435456
  // samples.
  if (width < 1 || width > 16384 || height < 1 || height > 16384)
    throw error(file + ": image_width and image_height must be 1 to 16384, found " +
                std::to_string(width) + "x" + std::to_string(height));
  c.width = width;
  c.height = height;
  return c;
}

}  // namespace

// The child's answer has two forms: '+' and the struct's bytes, or '-' and a message. An answer of
// neither form, or none at all, becomes an error of its own.
opencv_calibration read_opencv_calibration(const std::string &text, const std::string &file) {
  if (text.find_first_not_of(" \t\r\n") == std::string::npos)
    throw error(file + ": not an OpenCV calibration file (YAML or XML): it is empty");
  // OpenCV's parsers fault on some malformed files (NUL bytes inside the XML
  // declaration are enough): they run in a child process, whose end by a
  // signal is this file's error, not ours. The child hands back the
  // calibration's bytes, or its one-line refusal.
  int fds[2];
  if (pipe(fds) != 0) throw error(file + ": cannot start its reader: " + strerror(errno));
  // Empties stdio's buffers before they are duplicated, so that output still pending in the parent
  // cannot be written a second time by the child.
  fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    throw error(file + ": cannot start its reader: " + strerror(errno));
  }
  if (child == 0) {
    close(fds[0]);
    // A fault ends the child plainly: no handler of the parent's (a
    // sanitizer's report, a fuzzer's crash file) runs for it.
    for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(sig, SIG_DFL);
#if QLB_SANITIZED
    __sanitizer_set_death_callback(nullptr);
#endif
    // A parser that hangs is stopped as one that faults.
    alarm(20);
    std::string reply;
    try {
      const opencv_calibration c = read_here(text, file);
      // Raw bytes are enough because both ends are the same program and the struct holds only
      // numbers. A string or vector member would send the child's pointers, which mean nothing in
      // the parent.
      reply = "+" + std::string(reinterpret_cast<const char *>(&c), sizeof c);
    } catch (const std::exception &e) {
      reply = std::string("-") + e.what();
    }
    // A write may take only part of the reply, so the loop goes on from done. If a write fails, a
    // '+' answer cut short does not pass the parent's length test.
    for (size_t done = 0; done < reply.size();) {
      const ssize_t n = write(fds[1], reply.data() + done, reply.size() - done);
      if (n <= 0) _exit(1);
      done += static_cast<size_t>(n);
    }
    // _exit rather than exit: the exit handlers and static destructors inherited from the parent
    // must not run here.
    _exit(0);
  }
  // Must come before the reading: while the parent holds a writing end itself, read never reports
  // the end of the data and the loop below would not finish.
  close(fds[1]);
  std::string reply;
  char buffer[4096];
  // The pipe is emptied before waitpid. In the other order, a reply larger than the pipe's buffer
  // would block the child in write while the parent waited for it to end.
  for (;;) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n > 0) {
      reply.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Tested before the reply, so a child stopped by a signal is an error even if it had already
  // written something.
  if (WIFSIGNALED(status))
    throw error(file + ": OpenCV cannot read it (its reader stopped on signal " +
                std::to_string(WTERMSIG(status)) + ")");
  // With 8-byte aligned doubles and 4-byte ints, 18 doubles and 3 ints take 156 bytes, padded to
  // 160, so a whole answer is 161 bytes long.
  if (reply.size() == 1 + sizeof(opencv_calibration) && reply[0] == '+') {
    opencv_calibration c;
    memcpy(&c, reply.data() + 1, sizeof c);
    return c;
  }
  if (!reply.empty() && reply[0] == '-') throw error(reply.substr(1));
  throw error(file + ": OpenCV cannot read it (its reader ended without an answer)");
}

void opencv_distort(const opencv_calibration &c, double x, double y, double *xd, double *yd) {
  distort_with_jacobian(c.k, x, y, xd, yd, nullptr);
}

std::vector<sample> opencv_samples(const opencv_calibration &c, int threads) {
  const int W = c.width, H = c.height;
  std::vector<sample> all(static_cast<size_t>(W) * H);
  // char and not bool: vector<bool> packs its flags into shared words, and threads setting
  // neighbouring flags would race.
  std::vector<char> good(all.size());
  auto rows = [&](int begin, int end) {
    for (int j = begin; j < end; ++j) {
      for (int i = 0; i < W; ++i) {
        // OpenCV's pixel coordinates: ours less half a pixel.
        const double tx = (i - c.cx) / c.fx, ty = (j - c.cy) / c.fy;
        // The search starts from the distorted point itself, which is the exact answer when all
        // coefficients are 0.
        double x = tx, y = ty, miss = INFINITY;
        double jac[4];
        for (int step = 0; step < 60; ++step) {
          double xd, yd;
          distort_with_jacobian(c.k, x, y, &xd, &yd, jac);
          const double ex = xd - tx, ey = yd - ty;
          // Multiplying by the focal lengths turns the error into pixels: at fx = 1000, 1e-9 pixel
          // is 1e-12 in normalised units.
          miss = hypot(ex * c.fx, ey * c.fy);
          if (miss <= 1e-9) break;
          const double det = jac[0] * jac[3] - jac[1] * jac[2];
          // Stops on an exact zero only. A NaN determinant passes, makes x and y NaN, and is
          // caught by the test after the step.
          if (!(det != 0)) break;
          // The Newton step: the 2x2 system jac * d = (ex, ey) solved through the inverse, and d
          // taken from the point.
          x -= (jac[3] * ex - jac[1] * ey) / det;
          y -= (jac[0] * ey - jac[2] * ex) / det;
          if (!std::isfinite(x) || !std::isfinite(y)) break;
        }
        // A fold of OpenCV's distortion: the Jacobian's determinant at the
        // solution no longer positive (the solution is another branch's).
        const size_t at = static_cast<size_t>(j) * W + i;
        // The loop leaves on convergence before moving x and y, so jac still belongs to the
        // solution. When it ends otherwise, miss is above 1e-9 or NaN, and both fail this test.
        const bool ok = miss <= 1e-9 && jac[0] * jac[3] - jac[1] * jac[2] > 0;
        good[at] = ok;
        // The half pixel returns on both sides: OpenCV's pixel 100 is stored as 100.5.
        all[at] = sample{static_cast<float>(i + 0.5), static_cast<float>(j + 0.5),
                         c.fx * x + c.cx + 0.5, c.fy * y + c.cy + 0.5};
      }
    }
  };
  base::parallel_rows(threads, H, rows);
  std::vector<sample> out;
  out.reserve(all.size());
  // Gathered on one thread after the parallel part, so the order stays row by row whatever the
  // number of threads.
  for (size_t i = 0; i < all.size(); ++i)
    if (good[i]) out.push_back(all[i]);
  return out;
}

}  // namespace fit
