// The ray path allocates nothing: every heap allocation in the process is
// counted while many threads render, and after instance initialisation the
// count must stay at zero.
//
// Counting: in a plain build this executable defines malloc, calloc, realloc,
// free and the aligned allocators itself and forwards them to glibc's
// __libc_* functions; dynamic linking binds the module's (and libstdc++'s
// operator new's) calls to these. Under a sanitizer, which owns the
// allocator, the sanitizer's allocation hooks count instead.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>

#include "tests/reliability/render_threads.h"

using namespace rel;
using namespace test_support;

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
inline void note_allocation() {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
}
}  // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define REL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define REL_SANITIZED 1
#endif
#endif

#ifdef REL_SANITIZED
// From the sanitizer runtime's allocator interface (gcc ships no header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void *, size_t),
                                                         void (*)(const volatile void *));
namespace {
void on_malloc(const volatile void *, size_t) { note_allocation(); }
void on_free(const volatile void *) {}
struct install_hooks {
  install_hooks() { __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free); }
} installed;
}  // namespace
#else
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);

void *malloc(size_t size) {
  note_allocation();
  return __libc_malloc(size);
}
void *calloc(size_t n, size_t size) {
  note_allocation();
  return __libc_calloc(n, size);
}
void *realloc(void *p, size_t size) {
  note_allocation();
  return __libc_realloc(p, size);
}
void free(void *p) { __libc_free(p); }
void *memalign(size_t alignment, size_t size) {
  note_allocation();
  return __libc_memalign(alignment, size);
}
void *aligned_alloc(size_t alignment, size_t size) {
  note_allocation();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void **out, size_t alignment, size_t size) {
  note_allocation();
  void *p = __libc_memalign(alignment, size);
  if (!p) return 12;  // ENOMEM
  *out = p;
  return 0;
}
}
#endif

namespace {

// Counts the allocations fn makes on this thread and any other.
template <typename Fn>
long allocations_during(Fn fn) {
  allocations = 0;
  counting = true;
  fn();
  counting = false;
  return allocations.load();
}

void *(*volatile allocate)(size_t) = malloc;

TEST(Allocation, TheCounterSeesAllocationsInTheModuleAndHere) {
  // Without this the zero below could be a counter that sees nothing.
  loaded_module module;
  ASSERT_TRUE(module.open(QLB_MODULE_PATH)) << module.error();
  EXPECT_EQ(allocations_during([] { free(allocate(24)); }), 1);
  lens_block block = make_block({0.1f, 1.0f, 0.0f, 0.0f, 0.0f});
  const miCamera camera = make_camera(35.0f, 36.0f, 1.5f);
  EXPECT_GE(allocations_during([&] { module.init_instance(block, camera); }), 1)
      << "the module stores each instance's set on the heap";
  module.end_run();
}

TEST(Allocation, AMultiThreadedRenderAllocatesNothingAfterInitialisation) {
  loaded_module module;
  ASSERT_TRUE(module.open(QLB_MODULE_PATH)) << module.error();
  const miCamera left = make_camera(35.0f, 36.0f, 1.5f, 0.2f, 0.0f);
  const miCamera right = make_camera(50.0f, 24.0f, 1.0f, -0.2f, 0.1f);
  lens_block a = make_block({-0.2f, 1.3f, 0.05f, 0.0f, 0.03f});
  lens_block b = make_block({0.15f, 0.8f, 0.0f, -0.04f, -0.01f});
  lens_block off = make_block({0.3f, 1.0f, 0.0f, 0.0f, 0.0f}, miFALSE);
  lens_block attached = make_block({0.0f, 1.0f, 0.0f, 0.0f, 0.0f});
  attached.tags[0] = 7;  // distortion read through mi_phen_eval
  attached.tags[5] = 8;  // and enable
  ASSERT_TRUE(module.init_instance(a, left));
  ASSERT_TRUE(module.init_instance(b, right));
  ASSERT_TRUE(module.init_instance(off, left));

  const unsigned threads = render_thread_count();
  std::atomic<unsigned> ready{0};
  std::atomic<bool> go{false};
  std::atomic<long> traced{0};
  std::vector<std::thread> workers;
  // The threads exist before counting starts: creating a thread allocates,
  // and the renderer's pool is made before the render.
  for (unsigned t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      eye_ray ray_a(left), ray_b(right), ray_off(left), ray_attached(left);
      ray_attached.host.attached[0] = bits(-0.1f);
      ray_attached.host.attached[5] = 1;
      long mine = 0;
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::yield();
      for (int i = int(t); i < 640 * 480; i += int(threads)) {
        mine += module.shoot(ray_a, a, pixel_dir(left, i, 640, 480));
        mine += module.shoot(ray_b, b, pixel_dir(right, i, 640, 480));
        if (i % 16 == 0) {
          mine += module.shoot(ray_off, off, pixel_dir(left, i, 640, 480));
          mine += module.shoot(ray_attached, attached, pixel_dir(left, i, 640, 480));
          mine += module.shoot(ray_a, a, miVector{0.0f, 0.0f, 0.0f});  // traced as received
        }
      }
      traced.fetch_add(mine);
      ready.fetch_sub(1);
    });
  while (ready.load() != threads) std::this_thread::yield();

  const long during_render = allocations_during([&] {
    go = true;
    while (ready.load() != 0) std::this_thread::yield();
  });
  for (std::thread &w : workers) w.join();
  module.end_run();

  EXPECT_EQ(during_render, 0);
  EXPECT_GT(traced.load(), 2L * 640 * 480);
}

}  // namespace
