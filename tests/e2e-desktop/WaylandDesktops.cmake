# GNOME Shell (headless, AppIndicator extension) and sway with waybar, under their own headless
# compositors. One CTest entry per test function and style, so they run in parallel.
enable_language(C)
find_package(Qt6 REQUIRED COMPONENTS DBus Gui)
find_package(PkgConfig REQUIRED)
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
pkg_check_modules(XKBCOMMON REQUIRED IMPORTED_TARGET xkbcommon)

# A headless wlroots compositor has no pointer or keyboard until a client offers them.
add_executable(corvane-e2e-wlr-seat wlr_seat_driver.c)
target_link_libraries(corvane-e2e-wlr-seat PRIVATE PkgConfig::WAYLAND_CLIENT PkgConfig::XKBCOMMON)

# ROWS: the data tags every test function runs with; each function:row is its own entry.
function(corvane_add_desktop_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT;PROCESSORS" "SOURCES;ROWS;DEPENDS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE corvane-core Qt6::Test Qt6::Gui Qt6::DBus)
    target_include_directories(${name} PRIVATE ${CORVANE_TESTS_DIR}/support
        ${CMAKE_CURRENT_SOURCE_DIR}/support)
    target_compile_definitions(${name} PRIVATE
        CORVANE_TEST_BIN="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
        CORVANE_E2E_ARTIFACTS="${CMAKE_CURRENT_BINARY_DIR}/artifacts"
        CORVANE_GNOME_PROBE="${CMAKE_CURRENT_SOURCE_DIR}/gnome-probe")
    add_dependencies(${name} corvane-network corvane-sim-daemon corvane-sim-client ${ARG_DEPENDS})
    list(GET ARG_SOURCES 0 first)
    corvane_test_functions(${CMAKE_CURRENT_SOURCE_DIR}/${first} functions)
    foreach(function ${functions})
        foreach(row ${ARG_ROWS})
            add_test(NAME ${name}:${function}:${row} COMMAND ${name} ${function}:${row})
            set_tests_properties(${name}:${function}:${row} PROPERTIES
                LABELS e2e-desktop TIMEOUT ${ARG_TIMEOUT} PROCESSORS ${ARG_PROCESSORS} COST 30)
        endforeach()
    endforeach()
endfunction()

corvane_add_desktop_test(tst_desktop_gnome TIMEOUT 150 PROCESSORS 2
    SOURCES tst_desktop_gnome.cpp GnomeSession.h WaylandSession.h support/BarPixels.h
    ROWS light dark)
corvane_add_desktop_test(tst_desktop_sway TIMEOUT 150 PROCESSORS 1
    SOURCES tst_desktop_sway.cpp SwaySession.h WaylandSession.h support/BarPixels.h
    ROWS native-dark native-light xwayland-dark xwayland-light
    DEPENDS corvane-e2e-wlr-seat)
