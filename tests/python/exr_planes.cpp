// Prints the R, G and A channels of an EXR as the test of the Python module
// reads them: a line "W H", then W x H x 3 little-endian floats, row 0 the
// top row of the data window, channels interleaved. Read by OpenEXR, as
// FLOAT whatever the file stores.
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <stdio.h>

#include <exception>
#include <vector>

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: exr_planes FILE.exr\n");
    return 2;
  }
  try {
    Imf::InputFile file(argv[1]);
    const Imath::Box2i window = file.header().dataWindow();
    const size_t W = window.max.x - window.min.x + 1, H = window.max.y - window.min.y + 1;
    for (const char *name : {"R", "G", "A"})
      if (!file.header().channels().findChannel(name)) {
        fprintf(stderr, "exr_planes: %s: no channel %s\n", argv[1], name);
        return 1;
      }
    std::vector<float> pixels(W * H * 3);
    // The slices address the whole window from its origin.
    char *base = reinterpret_cast<char *>(pixels.data()) -
                 (window.min.x + window.min.y * static_cast<long>(W)) * 3 * sizeof(float);
    Imf::FrameBuffer frame;
    const char *names[] = {"R", "G", "A"};
    for (int c = 0; c < 3; ++c)
      frame.insert(names[c], Imf::Slice(Imf::FLOAT, base + c * sizeof(float), 3 * sizeof(float),
                                        3 * sizeof(float) * W));
    file.setFrameBuffer(frame);
    file.readPixels(window.min.y, window.max.y);
    printf("%zu %zu\n", W, H);
    fwrite(pixels.data(), sizeof(float), pixels.size(), stdout);
    return fflush(stdout) == 0 ? 0 : 1;
  } catch (const std::exception &e) {
    fprintf(stderr, "exr_planes: %s\n", e.what());
    return 1;
  }
}
