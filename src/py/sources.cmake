target_sources(_mervane PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/args.cpp
  ${CMAKE_CURRENT_LIST_DIR}/class.cpp
  ${CMAKE_CURRENT_LIST_DIR}/convert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/errors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/numpy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registration_order.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registry.cpp)
# Python-free, so the C++ tests reach it too.
target_sources(mervane_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/signature.cpp)
