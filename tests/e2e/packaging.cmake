# The installed layout: `cmake --install` into a temporary DESTDIR, checked with the desktop's own
# validators, and the installed programs' --help and --version.
mirrowby_add_test(test_install e2e/InstallTest.cpp LABELS e2e TIMEOUT 600)
target_compile_definitions(test_install PRIVATE
    MIRROWBY_BUILD_DIR="${CMAKE_BINARY_DIR}"
    MIRROWBY_CMAKE_COMMAND="${CMAKE_COMMAND}"
    MIRROWBY_PROJECT_VERSION="${PROJECT_VERSION}"
    MIRROWBY_APP_ID="${MIRROWBY_APP_ID}")
add_dependencies(test_install mirrowby mirrowby-updater mirrowby-lists dovetrail-server)
