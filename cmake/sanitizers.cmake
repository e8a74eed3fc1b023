# SVG_SANITIZE builds the add-on, the tools, the tests and the benchmark with
# a sanitizer: `address` (ASan with UBSan) or `thread` (TSan), with clang, in
# a build directory of its own (`make test-sanitizers` makes both).
#
# The worker program stays plain: it limits its address space, which the
# sanitizers' shadow memory cannot live with, and its crashes are something
# the add-on must survive, not findings. The libraries it shares with the
# tests (the wire, the sandbox, the renderer module) are built twice: plain
# for the worker, sanitized for everything else.
set(SVG_SANITIZE "" CACHE STRING "Sanitizer build: address (with undefined) or thread")
set_property(CACHE SVG_SANITIZE PROPERTY STRINGS "" address thread)

set(SVG_SANITIZER_FLAGS "")
if(SVG_SANITIZE STREQUAL "address")
  # A finding stops the process, so that the test that met it fails. Not
  # the check of a called function's C++ type: the host and the add-on are
  # separate programs that meet through C function tables, each declaring
  # the entries with types of its own, as a host written apart from the
  # add-on does; the check takes those for different functions.
  set(SVG_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize=function
                          -fno-sanitize-recover=all)
elseif(SVG_SANITIZE STREQUAL "thread")
  set(SVG_SANITIZER_FLAGS -fsanitize=thread)
elseif(NOT SVG_SANITIZE STREQUAL "")
  message(FATAL_ERROR "SVG_SANITIZE is address or thread, not '${SVG_SANITIZE}'")
endif()
if(SVG_SANITIZE AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "SVG_SANITIZE needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
endif()
if(SVG_SANITIZE AND SVG_FUZZ)
  message(FATAL_ERROR "SVG_SANITIZE and SVG_FUZZ each want a build directory of their own")
endif()

# Before the targets are made: every one is sanitized unless it opts out.
macro(svg_sanitize_everything)
  if(SVG_SANITIZE)
    add_compile_options(${SVG_SANITIZER_FLAGS} -fno-omit-frame-pointer)
    add_link_options(${SVG_SANITIZER_FLAGS})
  endif()
endmacro()

# A plain twin of static library `target` (its sources, include folders,
# definitions and libraries, with the libraries' own twins where they have
# one), named `target`-plain.
function(svg_plain_twin target)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  set(absolute "")
  foreach(source IN LISTS sources)
    if(NOT IS_ABSOLUTE "${source}")
      set(source "${source_dir}/${source}")
    endif()
    list(APPEND absolute "${source}")
  endforeach()
  add_library(${target}-plain STATIC ${absolute})
  foreach(property INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES COMPILE_DEFINITIONS
                   CXX_VISIBILITY_PRESET VISIBILITY_INLINES_HIDDEN)
    get_target_property(value ${target} ${property})
    if(value)
      set_target_properties(${target}-plain PROPERTIES ${property} "${value}")
    endif()
  endforeach()
  get_target_property(libraries ${target} LINK_LIBRARIES)
  if(NOT libraries)
    set(libraries "")
  endif()
  foreach(library IN LISTS libraries)
    if(TARGET ${library}-plain)
      set(library ${library}-plain)
    endif()
    target_link_libraries(${target}-plain PUBLIC ${library})
  endforeach()
  target_compile_options(${target}-plain PRIVATE -fno-sanitize=all)
endfunction()

# After the targets are made: the worker program and what it links stay
# plain; the add-on leaves the run-time's symbols to the sanitized process
# that loads it; TSan gets workers from a fork-like child (its clone
# interceptor would run its fork hooks in a child that shares the host's
# memory, on the host's own state).
function(svg_sanitize_finish)
  if(NOT SVG_SANITIZE)
    return()
  endif()
  if(TARGET svg-decoder-worker)
    foreach(library svg-wire svg-sandbox svg-renderer)
      svg_plain_twin(${library})
    endforeach()
    set_property(TARGET svg-decoder-worker PROPERTY LINK_LIBRARIES svg-renderer-plain)
    target_compile_options(svg-decoder-worker PRIVATE -fno-sanitize=all)
    target_link_options(svg-decoder-worker PRIVATE -fno-sanitize=all)
  endif()
  foreach(program unit-tests host-tests allocation-tests worker-tests tool-tests orvo-host
                  svg-fidelity svg-decoder-bench)
    if(TARGET ${program})
      target_sources(${program} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/sanitizer_options.cpp)
    endif()
  endforeach()
  # --no-undefined would reject the references to the run-time, which
  # resolve only once the library is loaded.
  target_link_options(svg-decoder PRIVATE -Wl,-z,undefs)
  if(SVG_SANITIZE STREQUAL "thread")
    target_compile_definitions(svg-worker-launch PRIVATE SVG_CHILD_COPIES_MEMORY)
  endif()
endfunction()
