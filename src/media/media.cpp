#include "media/media.h"

#include <SDL_image.h>
#include <SDL_ttf.h>

#include <string>

MediaLibrary::MediaLibrary()
{
    start_video();
    const int image_formats = IMG_INIT_JPG | IMG_INIT_PNG;
    if ((IMG_Init(image_formats) & image_formats) != image_formats) {
        const std::string why = IMG_GetError();
        SDL_Quit();
        throw FatalError("cannot start the picture decoders: " + why);
    }
    if (TTF_Init() != 0) {
        const std::string why = TTF_GetError();
        IMG_Quit();
        SDL_Quit();
        throw FatalError("cannot start the font renderer: " + why);
    }
}

void MediaLibrary::shut_down()
{
    TTF_Quit();
    IMG_Quit();
    SDL_Quit();
}
