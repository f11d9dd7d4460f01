# Writes the GResource description of the built page (every file under PAGE_DIR, compressed)
# plus the window icon and the tray pictures, then compiles it to C. Run at build time because
# the page's file names carry content hashes.
file(GLOB_RECURSE page_files RELATIVE ${PAGE_DIR} ${PAGE_DIR}/*)
list(SORT page_files)
set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n")
string(APPEND xml "  <gresource prefix=\"/io/kovalix/desktop/page\">\n")
foreach(f IN LISTS page_files)
  string(APPEND xml "    <file compressed=\"true\">${f}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n")
# The window icon and the tray pictures, all from one directory (ICONS is a |-separated list).
string(REPLACE "|" ";" icon_files "${ICONS}")
string(APPEND xml "  <gresource prefix=\"/io/kovalix/desktop/icons\">\n")
foreach(f IN LISTS icon_files)
  if(NOT EXISTS ${ICON_DIR}/${f})
    message(FATAL_ERROR "missing picture ${ICON_DIR}/${f}")
  endif()
  string(APPEND xml "    <file>${f}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n")
string(APPEND xml "</gresources>\n")
file(WRITE ${OUT_XML} "${xml}")
execute_process(
  COMMAND ${COMPILER} --target=${OUT_C} --generate-source --c-name=kova_page
          --sourcedir=${PAGE_DIR} --sourcedir=${ICON_DIR} ${OUT_XML}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "glib-compile-resources failed for ${OUT_XML}")
endif()
