# npm_packages(NAME WHAT TEST): the npm packages pinned in this folder's
# package-lock.json, for the test TEST, installed with `npm ci` into
# <build folder>/packages by the target NAME (again only when the lock file
# changes, or after a failed attempt), with npm's cache in the build folder
# too, not in HOME. Without the registry the build says so in one line and
# goes on, and the test, run through npm_packages_test_command, fails with
# that line. Sets NAME_DIR to the packages' folder.
find_program(NPM npm REQUIRED)

function(npm_packages name what test)
  set(packages ${CMAKE_CURRENT_BINARY_DIR}/packages)
  set(fetch ${PROJECT_SOURCE_DIR}/cmake/npm-ci.sh)
  add_custom_command(OUTPUT ${packages}/installed
    COMMAND ${fetch} ${NPM} ${CMAKE_CURRENT_SOURCE_DIR} ${packages}
            ${CMAKE_CURRENT_BINARY_DIR}/npm-cache ${CMAKE_CURRENT_BINARY_DIR}/npm-ci.log
            ${CMAKE_CURRENT_BINARY_DIR}/npm-ci-failed.txt ${what} ${test}
    DEPENDS package.json package-lock.json ${fetch}
    COMMENT "npm ci: ${what}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${packages}/installed)
  set(${name}_DIR ${packages} PARENT_SCOPE)
endfunction()

# The command line of a test that needs the packages of this folder:
# COMMAND... unless their fetch failed.
function(npm_packages_test_command out)
  set(${out} ${PROJECT_SOURCE_DIR}/cmake/unless-npm-failed.sh
      ${CMAKE_CURRENT_BINARY_DIR}/npm-ci-failed.txt ${ARGN} PARENT_SCOPE)
endfunction()
