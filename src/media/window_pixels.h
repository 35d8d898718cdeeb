// The surface the window shows, at the window's size in pixels. SDL 2.26
// makes a window's surface at its size in points, whatever the screen's
// density (SDL_CreateWindowFramebuffer), so where the window system counts
// in points (Wayland at scale 2, Windows at 150 %) the surface is one of
// ours, put on the screen through a streaming texture of the same size.
#pragma once

#include "types.h"

#include <SDL.h>

#include <memory>

class WindowPixels {
  public:
    // The surface for the window as it is now; null while SDL's window
    // surface cannot be had. Throws FatalError if one of ours cannot be made.
    SDL_Surface* fetch(SDL_Window* window);

    // Makes `parts` of `surface` (the last one fetched) visible, or all of
    // it when `whole`. False when that failed: the surface is to be fetched anew.
    bool show(SDL_Window* window, SDL_Surface* surface, const SDL_Rect* parts, int count, bool whole);

  private:
    struct RendererDeleter {
        void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
    };
    struct TextureDeleter {
        void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
    };

    // Made here only where the window had none; otherwise SDL's own, which
    // it made for the window's surface and destroys with the window.
    std::unique_ptr<SDL_Renderer, RendererDeleter> made_renderer_;
    SDL_Renderer* renderer_ = nullptr;
    std::unique_ptr<SDL_Texture, TextureDeleter> texture_; // before the renderer goes
    Image pixels_;
};
