// The live window: the VGA's picture at 4:3, scaled with sharp pixels and
// letterboxed in a resizable SDL2 window.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/live/screen.h"
#include "machine/screen_changes.h"
#include "machine/screen.h"

namespace app {

class LiveWindow {
public:
    // Opens the window; FrontEndError when SDL cannot.
    explicit LiveWindow(const std::string& title);
    ~LiveWindow();
    LiveWindow(const LiveWindow&) = delete;
    LiveWindow& operator=(const LiveWindow&) = delete;

    // Shows a picture of mode 13h (64000 bytes) or text mode 3 (4000 bytes of
    // cells); nothing happens when it is the picture already shown.
    void Show(uint8_t mode, const uint8_t* memory, size_t size);
    // Draws the current picture again (after a resize or an expose).
    void Redraw();
    uint32_t Id() const { return SDL_GetWindowID(window_); }
    // On a screen: a real video driver (not offscreen or dummy), not hidden.
    bool Visible() const;

private:
    struct Picture {
        SDL_Texture* texture = nullptr;
        int width = 0;
        int height = 0;
    };
    bool SoftwareRasteriser() const;
    void Draw(const Picture& picture);
    SDL_Texture* Prescaled(int width, int height);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    Picture graphics_;
    Picture text_;
    SDL_Texture* prescaled_ = nullptr;
    int prescaledWidth_ = 0;
    int prescaledHeight_ = 0;
    bool software_ = false;  // SDL's software renderer: plain nearest scaling
    int maxTextureWidth_ = 0;
    int maxTextureHeight_ = 0;

    machine::ScreenChanges shown_;  // mode 0: nothing shown yet
    std::vector<machine::Rgb> pixels_;
};

}  // namespace app
