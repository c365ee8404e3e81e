// The entry point of the PNG module (retrace_png.so).
#include "app/output/png/png_image.h"
#include "app/output/png_code.h"

namespace {

constexpr app::PngCode code = {app::WriteMode13hPng, app::WriteRgbPng};

}  // namespace

extern "C" const app::PngCode* retrace_png_code() { return &code; }
