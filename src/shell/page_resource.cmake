# Writes the GResource description of the built page (every file under PAGE_DIR, compressed)
# plus the tray pictures and the application icon, then compiles it to C. Run at build time because
# the page's file names carry content hashes.
file(GLOB_RECURSE page_files RELATIVE ${PAGE_DIR} ${PAGE_DIR}/*)
list(SORT page_files)
set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n")
string(APPEND xml "  <gresource prefix=\"/io/kovalix/desktop/page\">\n")
foreach(f IN LISTS page_files)
  string(APPEND xml "    <file compressed=\"true\">${f}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n")
# The tray pictures, all from one directory (ICONS is a |-separated list).
string(REPLACE "|" ";" icon_files "${ICONS}")
string(APPEND xml "  <gresource prefix=\"/io/kovalix/desktop/icons\">\n")
foreach(f IN LISTS icon_files)
  if(NOT EXISTS ${ICON_DIR}/${f})
    message(FATAL_ERROR "missing picture ${ICON_DIR}/${f}")
  endif()
  string(APPEND xml "    <file>${f}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n")
# The application icon rendered at every size, in the hicolor theme's size directories
# (APP_ICON_DIR), which the program offers to the icon theme.
file(GLOB_RECURSE app_icon_files RELATIVE ${APP_ICON_DIR} ${APP_ICON_DIR}/*.png)
list(SORT app_icon_files)
string(APPEND xml "  <gresource prefix=\"/io/kovalix/desktop/icons/hicolor\">\n")
foreach(f IN LISTS app_icon_files)
  string(APPEND xml "    <file>${f}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n")
string(APPEND xml "</gresources>\n")
file(WRITE ${OUT_XML} "${xml}")
execute_process(
  COMMAND ${COMPILER} --target=${OUT_C} --generate-source --c-name=kova_page
          --sourcedir=${PAGE_DIR} --sourcedir=${ICON_DIR}
          --sourcedir=${APP_ICON_DIR} ${OUT_XML}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "glib-compile-resources failed for ${OUT_XML}")
endif()
