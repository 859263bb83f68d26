# The game's sources by part, one list each; the desktop build (../CMakeLists.txt) makes a library
# of each, and the browser build takes the same lists.
#   content    the content model: content file, word lists, planning; tests without a window
#   sdlextend  drawing on SDL that knows nothing of the game
#   media      pictures and sounds as the game holds them
#   record     the learning record, on SQLite (record_off.cpp: a build without it)
#   report     the report on the record and its misspelling classifier, and the CSV cell and HTML
#              text it shares with the class server; no SDL
#   game       the window, the shell and one file per screen
#   checker    the content checker and its listener
set(spv_dir ${CMAKE_CURRENT_LIST_DIR})
set(SPV_CONTENT_SOURCES ${spv_dir}/content.cpp ${spv_dir}/contentfile.cpp ${spv_dir}/planning.cpp
                        ${spv_dir}/wordlist.cpp)
set(SPV_SDLEXTEND_SOURCES ${spv_dir}/sdlextend.cpp)
set(SPV_MEDIA_SOURCES ${spv_dir}/media.cpp)
set(SPV_RECORD_SOURCES ${spv_dir}/record.cpp)
set(SPV_RECORD_OFF_SOURCES ${spv_dir}/record_off.cpp)
set(SPV_REPORT_SOURCES ${spv_dir}/report.cpp ${spv_dir}/misspelling.cpp ${spv_dir}/textout.cpp)
# The window of the desktop; the browser has a platform file of its own in its place.
set(SPV_DESKTOP_SOURCES ${spv_dir}/desktop.cpp)
set(SPV_GAME_SOURCES ${spv_dir}/shell.cpp ${spv_dir}/typingrow.cpp ${spv_dir}/menu.cpp ${spv_dir}/title.cpp
                     ${spv_dir}/prisoner.cpp ${spv_dir}/boss.cpp ${spv_dir}/intro.cpp)
set(SPV_CHECKER_SOURCES ${spv_dir}/checker.cpp ${spv_dir}/listen.cpp)
unset(spv_dir)
