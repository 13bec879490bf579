# The browser board's page: our files from tools/web/page, and the chart
# library's dist files from npm (the versions package-lock.json pins), all
# copied into web/ beside skyref-sim, where it serves them from.
find_program(NPM npm REQUIRED)
set(SKYREF_WEB_NPM ${CMAKE_BINARY_DIR}/web-npm)
set(SKYREF_WEB_DIR ${CMAKE_BINARY_DIR}/web)
set(SKYREF_NODE_MODULES ${SKYREF_WEB_NPM}/node_modules)
file(MAKE_DIRECTORY ${SKYREF_WEB_NPM})
add_custom_command(
  OUTPUT ${SKYREF_WEB_NPM}/node_modules/.package-lock.json
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/tools/web/package.json
          ${CMAKE_SOURCE_DIR}/tools/web/package-lock.json ${SKYREF_WEB_NPM}
  COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error
  WORKING_DIRECTORY ${SKYREF_WEB_NPM}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/web/package.json ${CMAKE_SOURCE_DIR}/tools/web/package-lock.json
  COMMENT "npm ci: the browser board's chart library")
file(GLOB SKYREF_PAGE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/web/page/*)
add_custom_command(
  OUTPUT ${SKYREF_WEB_DIR}/.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${SKYREF_WEB_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/tools/web/page ${SKYREF_WEB_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${SKYREF_NODE_MODULES}/uplot/dist/uPlot.iife.min.js
          ${SKYREF_NODE_MODULES}/uplot/dist/uPlot.min.css ${SKYREF_WEB_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${SKYREF_WEB_DIR}/.stamp
  DEPENDS ${SKYREF_PAGE_FILES} ${SKYREF_WEB_NPM}/node_modules/.package-lock.json
  COMMENT "The browser board's page")
add_custom_target(skyref_web_page ALL DEPENDS ${SKYREF_WEB_DIR}/.stamp)
