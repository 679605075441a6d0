# The credential store against a real Secret Service: a private D-Bus session
# with an unlocked GNOME Keyring (packages dbus and gnome-keyring).
add_test(NAME secret_service
  COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/tests/secret_service/run.sh" "$<TARGET_FILE:quillory_tests>")
set_tests_properties(secret_service PROPERTIES LABELS integration TIMEOUT 600)
