# Every layer but the entry goes into one library that the application, the tools and the tests link.
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(CANBERRA REQUIRED IMPORTED_TARGET libcanberra)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-keysyms xcb-ewmh xcb-randr xcb-xfixes)
# Key injection for the tests.
pkg_check_modules(XCB_XTEST REQUIRED IMPORTED_TARGET GLOBAL xcb-xtest)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(ICAL REQUIRED IMPORTED_TARGET libical)
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract lept)
pkg_check_modules(SNDFILE REQUIRED sndfile)
pkg_check_modules(SAMPLERATE REQUIRED IMPORTED_TARGET samplerate)
pkg_check_modules(POCKETSPHINX REQUIRED pocketsphinx)
# Debian's pkg-config file names header folders that do not exist, and the multiarch one, which
# must stay a default folder.
set(POCKETSPHINX_HEADERS)
foreach(dir ${POCKETSPHINX_INCLUDE_DIRS})
    if(EXISTS ${dir} AND dir MATCHES "sphinx")
        list(APPEND POCKETSPHINX_HEADERS ${dir})
    endif()
endforeach()
pkg_get_variable(POCKETSPHINX_MODELDIR pocketsphinx modeldir)
# Device batteries: hidraw nodes and paired phones. Only their headers are built against; the
# libraries are opened by the first scan, never at start-up.
pkg_check_modules(UDEV REQUIRED libudev)
pkg_check_modules(IMOBILEDEVICE REQUIRED libimobiledevice-1.0 libusbmuxd-2.0 libplist-2.0)
find_package(ZXing 1.4 REQUIRED)
# Only its run-time library, to keep recognition on one thread.
find_package(OpenMP REQUIRED)

# core uses no other project folder and the helper links it too, so it is a library of its own.
file(GLOB QUINBLE_CORE_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/core/*.cpp ${PROJECT_SOURCE_DIR}/core/*.h)
add_library(quinble_core STATIC ${QUINBLE_CORE_SOURCES})
target_include_directories(quinble_core PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(quinble_core PUBLIC
    QUINBLE_VERSION="${PROJECT_VERSION}"
    QUINBLE_BUILD="1")
target_link_libraries(quinble_core PUBLIC Qt6::Core PkgConfig::SYSTEMD)
quinble_warnings(quinble_core)

set(QUINBLE_LAYERS ml platform ui tools app shell)
list(TRANSFORM QUINBLE_LAYERS PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE layer_dirs)
list(TRANSFORM layer_dirs APPEND /*.cpp OUTPUT_VARIABLE source_globs)
list(TRANSFORM layer_dirs APPEND /*.h OUTPUT_VARIABLE header_globs)
file(GLOB_RECURSE QUINBLE_SOURCES CONFIGURE_DEPENDS ${source_globs})
file(GLOB_RECURSE QUINBLE_HEADERS CONFIGURE_DEPENDS ${header_globs})
list(REMOVE_ITEM QUINBLE_SOURCES ${PROJECT_SOURCE_DIR}/app/main.cpp)

# Moves the project files matching `filter` out of the application's library into a library of their own,
# `name`, of `type` (OBJECT or STATIC). With MODULE, the library becomes a module that the application
# loads on first use from ../lib/quinble/modules beside its program folder, in the build tree as when
# installed; the engine's own tests and benchmarks build on the library's objects. The caller adds what it
# links.
function(quinble_engine_library name type filter)
    cmake_parse_arguments(PARSE_ARGV 3 arg "" "MODULE" "")
    set(files ${QUINBLE_SOURCES} ${QUINBLE_HEADERS})
    list(FILTER files INCLUDE REGEX ${filter})
    list(FILTER QUINBLE_SOURCES EXCLUDE REGEX ${filter})
    list(FILTER QUINBLE_HEADERS EXCLUDE REGEX ${filter})
    set(QUINBLE_SOURCES ${QUINBLE_SOURCES} PARENT_SCOPE)
    set(QUINBLE_HEADERS ${QUINBLE_HEADERS} PARENT_SCOPE)
    add_library(${name} ${type} ${files})
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    quinble_warnings(${name})
    if(arg_MODULE)
        add_library(${arg_MODULE} MODULE)
        set_target_properties(${arg_MODULE} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib/quinble/modules)
        target_link_libraries(${arg_MODULE} PRIVATE ${name})
        # A module that calls no C function itself would lose libc from its needed libraries when linked
        # as needed, which a shared library of a package must not.
        target_link_options(${arg_MODULE} PRIVATE "LINKER:--push-state,--no-as-needed,-lc,--pop-state")
        quinble_warnings(${arg_MODULE})
        # A private folder, not a library folder: no other program links a module, so the package needs
        # no ldconfig call.
        install(TARGETS ${arg_MODULE} LIBRARY DESTINATION lib/quinble/modules)
    endif()
endfunction()

# The text recogniser and code reader map dozens of image, network and archive libraries: they live in a
# module of their own.
quinble_engine_library(quinble_capture_engine OBJECT "^${PROJECT_SOURCE_DIR}/platform/recognition/engine/"
                       MODULE quinble-capture)
target_link_libraries(quinble_capture_engine PUBLIC
    Qt6::Core Qt6::Gui PkgConfig::TESSERACT ZXing::ZXing $<LINK_ONLY:OpenMP::OpenMP_CXX>)
# ZXing's text() in UTF-8.
target_compile_definitions(quinble_capture_engine PUBLIC ZX_USE_UTF8)

# Recordings are read as 16-kHz mono by one reader (libsndfile, libsamplerate), a library of its own
# that the speech and models modules link (the application itself reads no recording).
quinble_engine_library(quinble_audio_reader STATIC "^${PROJECT_SOURCE_DIR}/ml/audio/")
target_link_libraries(quinble_audio_reader PUBLIC ${SNDFILE_LINK_LIBRARIES} PkgConfig::SAMPLERATE)

# The system speech recogniser (PocketSphinx) maps megabytes of tables: it lives in a second module,
# loaded when the first meeting is transcribed.
quinble_engine_library(quinble_speech_engine OBJECT "^${PROJECT_SOURCE_DIR}/platform/speech/engine/"
                       MODULE quinble-speech)
# Only the recogniser sees the decoder's headers and where its packaged English model lies.
target_include_directories(quinble_speech_engine SYSTEM PRIVATE ${POCKETSPHINX_HEADERS})
target_compile_definitions(quinble_speech_engine PRIVATE
    QUINBLE_POCKETSPHINX_MODELDIR="${POCKETSPHINX_MODELDIR}")
target_link_libraries(quinble_speech_engine PUBLIC
    Qt6::Core quinble_audio_reader ${POCKETSPHINX_LINK_LIBRARIES})

# FFmpeg and libvips map scores of codec libraries: the media engine is a module of its own as well,
# loaded on the first conversion. Its tests, the media fixtures and the benchmark build on its objects.
pkg_check_modules(LIBAV REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale libswresample)
pkg_check_modules(VIPS REQUIRED IMPORTED_TARGET vips)
quinble_engine_library(quinble_media_engine OBJECT "^${PROJECT_SOURCE_DIR}/platform/media/engine/"
                       MODULE quinble-media)
target_link_libraries(quinble_media_engine PUBLIC Qt6::Core PkgConfig::LIBAV PkgConfig::VIPS)
# GLib's headers under libvips name fields "signals", which Qt's keywords would replace.
target_compile_definitions(quinble_media_engine PUBLIC QT_NO_KEYWORDS)
# Sample media made on the fly, for the tests and the benchmark alike.
add_library(quinble_media_fixtures STATIC ${PROJECT_SOURCE_DIR}/tests/support/MediaFixtures.cpp
                                          ${PROJECT_SOURCE_DIR}/tests/support/MediaFixtures.h)
target_include_directories(quinble_media_fixtures PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(quinble_media_fixtures PRIVATE Qt6::Core PkgConfig::LIBAV PkgConfig::VIPS)
target_compile_definitions(quinble_media_fixtures PRIVATE QT_NO_KEYWORDS)
quinble_warnings(quinble_media_fixtures)

# The local speech and chat models' engine (our CPU model code and the audio reader) is a module as well,
# loaded when a model is first fetched or loaded; the hub client stays in the application.
quinble_engine_library(quinble_models_engine OBJECT
    "^${PROJECT_SOURCE_DIR}/(ml/(chat|config|kernels|safetensors|speech|tokenizer)|platform/models/engine)/"
    MODULE quinble-models)
target_link_libraries(quinble_models_engine PUBLIC Qt6::Core quinble_audio_reader)

# GIO (with libmount, libblkid, libselinux), libical and libcanberra are mapped only when the
# GSettings desktop switch, the calendars or the first feedback sound are used: each is a small module.
quinble_engine_library(quinble_desktop_engine OBJECT "^${PROJECT_SOURCE_DIR}/platform/desktop/engine/"
                       MODULE quinble-desktop)
target_link_libraries(quinble_desktop_engine PUBLIC Qt6::Core PkgConfig::GIO)
quinble_engine_library(quinble_calendar_engine OBJECT "^${PROJECT_SOURCE_DIR}/platform/calendar/engine/"
                       MODULE quinble-calendar)
target_link_libraries(quinble_calendar_engine PUBLIC Qt6::Core Qt6::Gui PkgConfig::ICAL)
quinble_engine_library(quinble_sounds_engine OBJECT "^${PROJECT_SOURCE_DIR}/platform/audio/engine/"
                       MODULE quinble-sounds)
target_link_libraries(quinble_sounds_engine PUBLIC Qt6::Core PkgConfig::CANBERRA)

# The xdg-activation protocol's client code, generated from the system's protocol description: a Wayland
# window is brought to the front with the token its launcher handed on.
enable_language(C)
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)
set(activation_xml ${WAYLAND_PROTOCOLS_DIR}/staging/xdg-activation/xdg-activation-v1.xml)
set(protocol_dir ${PROJECT_BINARY_DIR}/wayland-protocols)
file(MAKE_DIRECTORY ${protocol_dir})
add_custom_command(OUTPUT ${protocol_dir}/xdg-activation-v1-client-protocol.h
    COMMAND ${WAYLAND_SCANNER} client-header ${activation_xml} ${protocol_dir}/xdg-activation-v1-client-protocol.h
    DEPENDS ${activation_xml})
add_custom_command(OUTPUT ${protocol_dir}/xdg-activation-v1-protocol.c
    COMMAND ${WAYLAND_SCANNER} private-code ${activation_xml} ${protocol_dir}/xdg-activation-v1-protocol.c
    DEPENDS ${activation_xml})
add_library(quinble_wayland_protocols STATIC ${protocol_dir}/xdg-activation-v1-protocol.c
                                             ${protocol_dir}/xdg-activation-v1-client-protocol.h)
target_include_directories(quinble_wayland_protocols SYSTEM PUBLIC ${protocol_dir})
target_link_libraries(quinble_wayland_protocols PUBLIC PkgConfig::WAYLAND_CLIENT)

add_library(quinble_lib STATIC ${QUINBLE_SOURCES} ${QUINBLE_HEADERS} ${PROJECT_SOURCE_DIR}/shell/resources/quinble.qrc)
target_include_directories(quinble_lib PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(quinble_lib PUBLIC
    quinble_core
    quinble_shared
    Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::DBus Qt6::Svg
    PkgConfig::SYSTEMD PkgConfig::PULSE PkgConfig::XCB PkgConfig::ICU
    ${SNDFILE_LINK_LIBRARIES} quinble_wayland_protocols Qt6::GuiPrivate)
quinble_warnings(quinble_lib)
target_precompile_headers(quinble_lib PRIVATE ${QUINBLE_PRECOMPILED_HEADERS})
# Whatever links the library finds the capture, speech, media and models modules built beside it.
add_dependencies(quinble_lib quinble-capture quinble-speech quinble-media quinble-models)
add_dependencies(quinble_lib quinble-desktop quinble-calendar quinble-sounds)
