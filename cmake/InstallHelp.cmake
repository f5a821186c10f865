# The help file lives beside the installed executable, where the help command
# looks for it first.
install(FILES ${PROJECT_SOURCE_DIR}/resources/Help.html DESTINATION bin)
