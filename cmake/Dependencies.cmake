# Every outside library the project uses, found once here as imported targets.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(ZLIB REQUIRED)

pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(CEGUI REQUIRED IMPORTED_TARGET CEGUI-0)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libavutil libswresample)

pkg_get_variable(CEGUI_MODULE_DIR CEGUI-0 moduledir)
find_library(CEGUI_TINYXML_PARSER CEGUITinyXMLParser PATHS ${CEGUI_MODULE_DIR} NO_DEFAULT_PATH REQUIRED)
find_library(CEGUI_CORE_WR_SET CEGUICoreWindowRendererSet PATHS ${CEGUI_MODULE_DIR} NO_DEFAULT_PATH REQUIRED)
