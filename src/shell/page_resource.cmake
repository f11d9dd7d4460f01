# Writes the GResource description of the built page (every file under PAGE_DIR, compressed)
# plus the window icon, then compiles it to C. Run at build time because the page's file names
# carry content hashes.
file(GLOB_RECURSE page_files RELATIVE ${PAGE_DIR} ${PAGE_DIR}/*)
list(SORT page_files)
set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n")
string(APPEND xml "  <gresource prefix=\"/io/kovalix/desktop/page\">\n")
foreach(f IN LISTS page_files)
  string(APPEND xml "    <file compressed=\"true\">${f}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n")
if(EXISTS ${ICON})
  get_filename_component(icon_name ${ICON} NAME)
  get_filename_component(icon_dir ${ICON} DIRECTORY)
  string(APPEND xml "  <gresource prefix=\"/io/kovalix/desktop/icons\">\n")
  string(APPEND xml "    <file>${icon_name}</file>\n  </gresource>\n")
else()
  set(icon_dir ${PAGE_DIR})
endif()
string(APPEND xml "</gresources>\n")
file(WRITE ${OUT_XML} "${xml}")
execute_process(
  COMMAND ${COMPILER} --target=${OUT_C} --generate-source --c-name=kova_page
          --sourcedir=${PAGE_DIR} --sourcedir=${icon_dir} ${OUT_XML}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "glib-compile-resources failed for ${OUT_XML}")
endif()
