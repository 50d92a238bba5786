# Quitting the application with background work in flight. Included here and, for the sanitizer build
# that has no other application tests, from Tests/CMakeLists.txt.
corvane_test(BackgroundWorkAtQuitTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/BackgroundWorkAtQuitTests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AppModelHarness.h LIBS TarvishApp TarvishTestHTTPS)
set_property(TEST BackgroundWorkAtQuitTests APPEND PROPERTY ENVIRONMENT QT_QPA_PLATFORM=offscreen)
