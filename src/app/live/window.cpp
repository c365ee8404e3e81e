#include "app/live/window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/front_end_error.h"

#include "machine/vga.h"

namespace app {

namespace {

constexpr int initialWidth = 960;  // 320×200 three times, at 4:3
constexpr int initialHeight = 720;
constexpr int smallWidth = 640;
constexpr int smallHeight = 480;
constexpr int minimumWidth = 320;
constexpr int minimumHeight = 240;

FrontEndError SdlError(const char* what) { return FrontEndError(std::string(what) + ": " + SDL_GetError()); }

// The names Mesa gives its GL drawn by the processor.
constexpr const char* softwareRasterisers[] = {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"};

}  // namespace

// Whether the renderer draws with GL (or GLES) that a software rasteriser
// provides, as on a machine without a GPU or under Xvfb.
bool LiveWindow::SoftwareRasteriser() const {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer_, &info) != 0 || !info.name) return false;
    if (std::strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
    constexpr unsigned glRenderer = 0x1F01;
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!getString) return false;
    const char* name = reinterpret_cast<const char*>(getString(glRenderer));
    if (!name) return false;
    for (const char* software : softwareRasterisers) {
        if (std::strstr(name, software)) return true;
    }
    return false;
}

namespace {

}  // namespace

LiveWindow::LiveWindow(const std::string& title) {
    int width = initialWidth;
    int height = initialHeight;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && (usable.w < initialWidth || usable.h < initialHeight)) {
        width = smallWidth;
        height = smallHeight;
    }
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) throw SdlError("cannot open a window");
    SDL_SetWindowMinimumSize(window_, minimumWidth, minimumHeight);
    // No vsync: presenting must not hold up the emulated PC's pacing.
    bool chosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
    // Should GL turn out to be Mesa's llvmpipe, it is left at once below:
    // no pool of drawing threads for it (a user's own setting stands).
    if (!chosen) setenv("LP_NUM_THREADS", "0", 0);
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ && !chosen && SoftwareRasteriser()) {
        // Without a GPU, GL is drawn by the processor with a pool of threads:
        // SDL's own software renderer onto the window's pixels is cheaper.
        SDL_DestroyRenderer(renderer_);
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        software_ = true;
    }
    if (!renderer_) {
        SDL_DestroyWindow(window_);
        throw SdlError("cannot draw in the window");
    }
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer_, &info) == 0) {
        maxTextureWidth_ = info.max_texture_width;
        maxTextureHeight_ = info.max_texture_height;
    }
    auto make = [this](Picture& picture, int w, int h) {
        picture.texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
        if (!picture.texture) throw SdlError("cannot make a texture");
        SDL_SetTextureScaleMode(picture.texture, SDL_ScaleModeNearest);
        picture.width = w;
        picture.height = h;
    };
    try {
        machine::PictureSize graphics = machine::ScreenSize(machine::mode13h);
        machine::PictureSize text = machine::ScreenSize(machine::mode3);
        make(graphics_, graphics.width, graphics.height);
        make(text_, text.width, text.height);
    } catch (...) {
        if (graphics_.texture) SDL_DestroyTexture(graphics_.texture);
        SDL_DestroyRenderer(renderer_);
        SDL_DestroyWindow(window_);
        throw;
    }
    pixels_.resize(machine::maxScreenPixels);
    Redraw();
}

LiveWindow::~LiveWindow() {
    if (prescaled_) SDL_DestroyTexture(prescaled_);
    SDL_DestroyTexture(text_.texture);
    SDL_DestroyTexture(graphics_.texture);
    SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
}

void LiveWindow::Show(uint8_t mode, const uint8_t* memory, size_t size) {
    size_t expected = mode == machine::mode13h ? machine::graphicsBytes : machine::textBytes;
    if (size < expected) return;
    if (!shown_.Update(mode, memory, expected)) return;
    Picture& picture = mode == machine::mode13h ? graphics_ : text_;
    machine::RenderScreen(mode, memory, pixels_.data());
    SDL_UpdateTexture(picture.texture, nullptr, pixels_.data(), picture.width * static_cast<int>(sizeof(machine::Rgb)));
    Draw(picture);
}

bool LiveWindow::Visible() const {
    const char* driver = SDL_GetCurrentVideoDriver();
    bool shows = driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
    return shows && !(SDL_GetWindowFlags(window_) & SDL_WINDOW_HIDDEN);
}

void LiveWindow::Redraw() {
    if (shown_.Mode() == 0) {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderPresent(renderer_);
        return;
    }
    Draw(shown_.Mode() == machine::mode13h ? graphics_ : text_);
}

SDL_Texture* LiveWindow::Prescaled(int width, int height) {
    if (maxTextureWidth_ > 0 && width > maxTextureWidth_) return nullptr;
    if (maxTextureHeight_ > 0 && height > maxTextureHeight_) return nullptr;
    if (prescaled_ && prescaledWidth_ == width && prescaledHeight_ == height) return prescaled_;
    if (prescaled_) SDL_DestroyTexture(prescaled_);
    prescaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, width, height);
    prescaledWidth_ = prescaled_ ? width : 0;
    prescaledHeight_ = prescaled_ ? height : 0;
    if (prescaled_) SDL_SetTextureScaleMode(prescaled_, SDL_ScaleModeLinear);
    return prescaled_;
}

void LiveWindow::Draw(const Picture& picture) {
    int outputWidth = 0;
    int outputHeight = 0;
    SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight);
    Rect view = Letterbox(outputWidth, outputHeight);
    SDL_Rect target{view.x, view.y, view.w, view.h};

    bool exact = software_ || (view.w % picture.width == 0 && view.h % picture.height == 0);
    SDL_Texture* source = picture.texture;
    if (!exact) {
        // Enlarge by whole pixels, then scale smoothly the last bit: every
        // pixel keeps its size and only its edges are blended.
        SDL_Texture* between = Prescaled(picture.width * PrescaleFactor(picture.width, view.w),
                                         picture.height * PrescaleFactor(picture.height, view.h));
        if (between && SDL_SetRenderTarget(renderer_, between) == 0) {
            SDL_RenderCopy(renderer_, picture.texture, nullptr, nullptr);
            SDL_SetRenderTarget(renderer_, nullptr);
            source = between;
        }
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, source, nullptr, &target);
    SDL_RenderPresent(renderer_);
}

}  // namespace app
