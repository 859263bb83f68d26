// Pictures and sounds as the game holds them: pictures in the window's pixel format, sounds
// decoded whole. The game's screens and the checker load their files through these.
#ifndef MEDIA_H
#define MEDIA_H

#include <SDL.h>
#include <SDL_mixer.h>

#include <string>

// Hands back picture in the window's pixel format (with alpha if it has alpha), freeing the
// original; unchanged when it is a palette picture, when there is no window or when the
// conversion fails. Null stays null.
SDL_Surface* forWindow(SDL_Surface* picture);
// Returns a new surface the caller frees, decodePicture's in the window's format (forWindow);
// null when the file is no regular file, too large, or cannot be read or decoded.
SDL_Surface* loadPicture(const std::string& name);
// Returns a new chunk the caller frees; null when the file is no regular file or cannot be read
// or decoded.
Mix_Chunk* loadSound(const std::string& name);

#endif
