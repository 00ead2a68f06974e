# moc as AUTOMOC runs it reads every header its input includes, found
# through every include folder of the target, the compiler's own folders
# too. The C++ standard library's headers are most of what it reads then:
# a test program's moc took about 5.5 s of processor time, 0.9 s without
# them. Its output does not depend on them: moc needs the classes of the
# file itself and the macros of Qt and of our own headers, not those of the
# C and C++ libraries. So AUTOMOC runs moc through a small script that
# leaves the compiler's own include folders (CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
# out of its arguments. The compiler's predefined macros still reach moc
# (moc_predefs.h). A class whose declaration depends on a macro of a system
# library's header (not Qt's) would not see it.
#
# tw_moc_without_system_headers(DIR) sets the script for every target with
# AUTOMOC in DIR and the folders below it; the top-level CMakeLists.txt
# calls it once all targets exist.
get_target_property(_tw_real_moc Qt6::moc IMPORTED_LOCATION)
if(NOT _tw_real_moc)
  get_target_property(_tw_real_moc Qt6::moc LOCATION)
endif()
set(TW_MOC_SKIPPED "")
foreach(_dir ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES})
  if(TW_MOC_SKIPPED)
    string(APPEND TW_MOC_SKIPPED "|")
  endif()
  string(APPEND TW_MOC_SKIPPED "\"-I${_dir}\"")
endforeach()
set(TW_REAL_MOC ${_tw_real_moc})
set(TW_MOC ${CMAKE_BINARY_DIR}/tools/moc)
if(TW_MOC_SKIPPED)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/moc.sh.in ${TW_MOC}
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE
                 @ONLY)
endif()

function(tw_moc_without_system_headers dir)
  if(NOT TW_MOC_SKIPPED)
    return()
  endif()
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(_target ${_targets})
    get_target_property(_automoc ${_target} AUTOMOC)
    if(_automoc)
      set_target_properties(${_target} PROPERTIES AUTOMOC_EXECUTABLE ${TW_MOC})
    endif()
  endforeach()
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_subdir ${_subdirs})
    tw_moc_without_system_headers(${_subdir})
  endforeach()
endfunction()
