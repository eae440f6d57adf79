# Dependencies come from Debian's packages (deps/debian-packages.txt) and, for what Debian lacks, from npm
# (package.json); scripts/setup.sh installs both and links ONNX Runtime into .deps/onnxruntime.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

if(QV_TESTS OR QV_BENCH)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(QV_BENCH)
  find_package(benchmark REQUIRED)
  # the JSON readers our own is measured against
  find_package(nlohmann_json 3.11 REQUIRED)
  find_package(simdjson REQUIRED)
endif()

# ONNX Runtime: shared library from the onnxruntime-node package, C API headers from the ONNX Runtime package of npm.
set(QV_ORT_ROOT "${CMAKE_SOURCE_DIR}/.deps/onnxruntime" CACHE PATH "ONNX Runtime folder with include/ and lib/")
if(EXISTS "${QV_ORT_ROOT}/include/onnxruntime_c_api.h" AND EXISTS "${QV_ORT_ROOT}/lib/libonnxruntime.so")
  add_library(onnxruntime SHARED IMPORTED GLOBAL)
  set_target_properties(onnxruntime PROPERTIES
    IMPORTED_LOCATION "${QV_ORT_ROOT}/lib/libonnxruntime.so"
    IMPORTED_NO_SONAME OFF
    INTERFACE_INCLUDE_DIRECTORIES "${QV_ORT_ROOT}/include")
  set(QV_HAVE_ORT ON)
else()
  message(WARNING "ONNX Runtime not found in ${QV_ORT_ROOT}: run scripts/setup.sh")
  set(QV_HAVE_ORT OFF)
endif()

# Libraries from Debian's packages, found once for every module (names as the modules link them).
pkg_check_modules(QV_LIBPNG REQUIRED IMPORTED_TARGET GLOBAL libpng)
pkg_check_modules(QV_TURBOJPEG REQUIRED IMPORTED_TARGET GLOBAL libturbojpeg)
pkg_check_modules(QV_TESSERACT REQUIRED IMPORTED_TARGET GLOBAL tesseract lept)
pkg_check_modules(QV_XCB REQUIRED IMPORTED_TARGET GLOBAL xcb xcb-shm xcb-composite xcb-damage xcb-randr)
pkg_check_modules(QV_XLIB REQUIRED IMPORTED_TARGET GLOBAL x11)
pkg_check_modules(POLYCLIPPING REQUIRED IMPORTED_TARGET GLOBAL polyclipping)
# SDL2 for the client's game controllers and the card sound's output; PulseAudio for the card sound's inputs.
pkg_check_modules(QV_SDL2 REQUIRED IMPORTED_TARGET GLOBAL sdl2)
pkg_check_modules(QV_PULSE REQUIRED IMPORTED_TARGET GLOBAL libpulse)
# Opus for the sound of the main program's PS5 stream
pkg_check_modules(QV_OPUS REQUIRED IMPORTED_TARGET GLOBAL opus)
# the installed fonts' families and character coverage
pkg_check_modules(QV_FONTCONFIG REQUIRED IMPORTED_TARGET GLOBAL fontconfig)
# the client's microphone: echo cancellation and noise suppression
pkg_check_modules(QV_SPEEXDSP REQUIRED IMPORTED_TARGET GLOBAL speexdsp)
find_package(ICU REQUIRED COMPONENTS uc)
find_package(Freetype REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)

# OpenCV: only the core and image-processing modules are used.
find_path(QV_OPENCV_INCLUDE opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
find_library(QV_OPENCV_CORE opencv_core REQUIRED)
find_library(QV_OPENCV_IMGPROC opencv_imgproc REQUIRED)
add_library(qv_opencv INTERFACE)
target_include_directories(qv_opencv SYSTEM INTERFACE "${QV_OPENCV_INCLUDE}")
target_link_libraries(qv_opencv INTERFACE "${QV_OPENCV_IMGPROC}" "${QV_OPENCV_CORE}")

# Qt 6 for the client program: Core (settings stores, objects and signals) and Gui (key sequences of the keyboard
# map). The client modules switch on moc themselves (AUTOMOC on their own targets).
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui)
# The client window: Qt Quick drawn off screen through a render control (Quick, Qml, OpenGL) and libplacebo on Vulkan
# (the Khronos loader) or OpenGL.
find_package(Qt6 6.4 REQUIRED COMPONENTS Quick Qml OpenGL)
pkg_check_modules(QV_PLACEBO REQUIRED IMPORTED_TARGET GLOBAL libplacebo vulkan)
# QSignalSpy for the client's tests
find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
# The client's settings pages: Qt's own file dialogs (Widgets), the audio device enumeration on the global pool
# (Concurrent), and Qt Quick Test for the pages' tests.
find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets Concurrent QuickTest)
# The client's sleep hook: systemd-logind on the system bus.
find_package(Qt6 6.4 REQUIRED COMPONENTS DBus)
# The client's console and button pictures: single elements of SVG files drawn at any size.
find_package(Qt6 6.4 REQUIRED COMPONENTS Svg)
