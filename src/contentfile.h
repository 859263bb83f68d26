// Opening the content's files: only regular files, so that a named pipe cannot block the game
// and a device cannot feed it without end; pictures only within the size limits.
#ifndef CONTENTFILE_H
#define CONTENTFILE_H

#include <SDL.h>

#include <cstddef>
#include <string>

// What stands at path (links followed): "" for a regular file; "missing" when nothing can be
// found there; otherwise "a folder", "a named pipe", "a device", "a socket" or "not a file".
std::string whatIsAt(const std::string& path);

// Why path is refused, for a message after "name: ": "is a named pipe, not a regular file";
// "" when it is a regular file or missing.
std::string notRegularReason(const std::string& path);

// SDL_RWFromFile(path, "rb") when path is a regular file; null otherwise, SDL's error saying why.
SDL_RWops* openRegularFile(const std::string& path);

// The whole of the regular file at path when it holds at most maxBytes; otherwise false, with
// why: "cannot open file", "is a named pipe, not a regular file", "is larger than 64 MB".
bool readRegularFile(const std::string& path, size_t maxBytes, std::string& bytes, std::string& why);

// The size in a PNG file's header; false when path is no regular file or no PNG.
bool pngSize(const std::string& path, long& width, long& height);
// Whether a picture of this size is within the picture limits.
bool pictureFits(long width, long height);
// "16383 by 30000 pixels; a picture may have at most 2200 by 2800", for a refused picture.
std::string pictureTooLarge(long width, long height);

// A new surface decoded from the picture at path, which the caller frees; null, with SDL_image's
// error saying why, when it is no regular file, when it is larger than the limits (a PNG's size
// is read from its header, before any decoding) or when it does not decode.
SDL_Surface* decodePicture(const std::string& path);

#endif
