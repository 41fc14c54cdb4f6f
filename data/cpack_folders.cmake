# Run by cpack between staging the files and packing them: the folders it
# made carry the umask of the one packaging (0700 under umask 077), and dpkg
# would create them so on the user's machine. Debian wants 0755.
set(stage "${CPACK_TEMPORARY_DIRECTORY}")
# Only ever cpack's own staging tree: an empty name would mean the root.
if(NOT stage MATCHES "/_CPack_Packages/" OR NOT IS_DIRECTORY "${stage}")
  message(FATAL_ERROR "cpack_folders.cmake: no staging tree (\"${stage}\")")
endif()
file(GLOB_RECURSE folders LIST_DIRECTORIES true "${stage}/*")
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
    file(CHMOD "${folder}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                       WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
