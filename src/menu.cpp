// A full-window menu of text entries over a picture; returns the index chosen with Return.
#include "sdlextend.h"
#include "spellpondervat.h"

// How many rows from y 400 fit above the window's last row when each entry is entryHeight high.
static int visibleRows(int entryHeight) { return (windowHeight - 1 - 400 - entryHeight) / 25 + 1; }

// Keeps the highlighted entry in view when the list is longer than the window.
static int firstShown(int start, int where, int rows) {
  if (where < start) return where;
  if (where >= start + rows) return where - rows + 1;
  return start;
}

// A label as the menu draws it: white, four times as wide and three times as tall as the font.
static SDL_Surface* renderLabel(const std::string& label) {
  SDL_Surface* rendered = forWindow(simpleRender_Solid(&simple8x8, label.c_str(), SpellPondervat::white));
  SDL_Surface* zoomed = rendered ? simpleZoomSurface(rendered, 4, 3) : NULL;
  SDL_FreeSurface(rendered);
  return zoomed;
}

int SpellPondervat::runSelection(SDL_Surface* background, std::vector<std::string> choice) {
  SDL_Surface* arrow[2] = {loadPicture(pointerPictures[0]), loadPicture(pointerPictures[1])};
  const int count = static_cast<int>(choice.size());
  // Every label is drawn 24 high; only the rows in view are rendered, each time they are shown,
  // so a folder of thousands of lists costs no more than one of twelve.
  const int rows = visibleRows(simple8x8.h * 3);
  const int backx = (windowWidth - widthOf(background)) / 2;
  int where = 0;
  int start = 0;
  bool updateScreen = true;

  for (;;) {
    if (updateScreen) {
      start = firstShown(start, where, rows);
      SDL_FillRect(mainScreen, NULL, SDL_MapRGB(mainScreen->format, 0, 0, 0));
      drawPicture(background, mainScreen, backx, 0);
      int top = 400;
      for (int i = start; i < count && i < start + rows; ++i) {
        SDL_Surface* label = renderLabel(choice[i]);
        const int h = heightOf(label);
        const int w = widthOf(label);
        const int x = (windowWidth - w) / 2;
        drawPicture(label, mainScreen, x, top);
        if (i == where) {
          const int arrowy = top + (h - heightOf(arrow[0])) / 2;
          drawPicture(arrow[0], mainScreen, x - widthOf(arrow[0]) - 10, arrowy);
          drawPicture(arrow[1], mainScreen, (w + windowWidth) / 2 + 10, arrowy);
        }
        SDL_FreeSurface(label);
        top += 25;
      }
      update();
      updateScreen = false;
    }

    SDL_Event event;
    SDL_WaitEvent(&event);
    if (event.type == SDL_QUIT) endProgram(0);
    if (event.type != SDL_KEYDOWN) continue;
    const SDLKey sym = event.key.keysym.sym;
    if (sym == SDLK_ESCAPE) endProgram(0);
    if (event.key.keysym.unicode == 13) break;
    if (sym == SDLK_UP || sym == SDLK_KP8) {
      where = where <= 0 ? count - 1 : where - 1;
      updateScreen = true;
    } else if (sym == SDLK_DOWN || sym == SDLK_KP2) {
      where = where < count - 1 ? where + 1 : 0;
      updateScreen = true;
    }
  }

  SDL_FreeSurface(arrow[0]);
  SDL_FreeSurface(arrow[1]);
  return where;
}
