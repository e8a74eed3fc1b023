# The add-on's client of the renderer worker. It shares the wire format and
# limits in worker/ (headers only) and links nothing of the SVG library.
set(RENDERER_CLIENT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/svg_document.cpp
  ${CMAKE_CURRENT_LIST_DIR}/renderer_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/deadline_io.cpp
  ${CMAKE_CURRENT_LIST_DIR}/canvas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/worker_pool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/worker_process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/worker_location.cpp)
