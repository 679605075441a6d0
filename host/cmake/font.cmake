# The shipped MICR font must be what its generator makes, with E-13B geometry.
# Debian's python3-fonttools belongs to the system interpreter, which a python3
# earlier on PATH (pyenv and the like) may lack.
find_program(QUILLORY_FONT_PYTHON python3 HINTS /usr/bin REQUIRED)
add_test(NAME micr_font_check
  COMMAND ${QUILLORY_FONT_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/resources/fonts/check_micr.py)
set_tests_properties(micr_font_check PROPERTIES LABELS unit)
add_test(NAME micr_font_generator
  COMMAND ${QUILLORY_FONT_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/resources/fonts/test_micr_font.py)
set_tests_properties(micr_font_generator PROPERTIES LABELS unit)
