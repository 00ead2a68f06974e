# A unity build (TW_UNITY_BUILD, off by default; CI's sanitizer builds turn
# it on): each library compiles its sources in batches of up to eight, each
# batch as one translation unit, so that the Qt and C++ library headers that
# nearly every source includes are read once per batch instead of once per
# source. A cold build of the library takes about a third of the processor
# time then.
# The sources stay what they are; a change in one recompiles its whole
# batch, which is why developers' builds keep one translation unit per
# source.
#
# In one translation unit, names that each source keeps to itself (members
# of an anonymous namespace, static functions and variables) meet: two alike
# would not compile, and two functions of one name with different
# parameters would be overloads that a call could choose between otherwise
# than in its own source. cmake/unity_groups.py lists those names in every
# source and puts sources that share one into different batches; the
# batches are worked out again whenever a source changes.
option(TW_UNITY_BUILD "Compile each library's sources in batches (unity build)" OFF)
set(TW_UNITY_BATCH_SIZE 8)

# Makes TARGET a unity build of its .cpp sources, when TW_UNITY_BUILD is on.
# Called from the folder that made TARGET (source properties are the
# folder's own).
function(tw_unity_build target)
  if(NOT TW_UNITY_BUILD)
    return()
  endif()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  get_target_property(_sources ${target} SOURCES)
  get_target_property(_source_dir ${target} SOURCE_DIR)
  set(_cpp)
  foreach(_source ${_sources})
    if(_source MATCHES "\\.cpp$")
      get_filename_component(_path ${_source} ABSOLUTE BASE_DIR ${_source_dir})
      list(APPEND _cpp ${_path})
    endif()
  endforeach()
  if(NOT _cpp)
    return()
  endif()
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${TW_UNITY_SCRIPT} --batch ${TW_UNITY_BATCH_SIZE} ${_cpp}
    OUTPUT_VARIABLE _batches
    RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "Grouping the sources of ${target} into unity batches failed")
  endif()
  string(REPLACE "\n" ";" _batches "${_batches}")
  foreach(_line ${_batches})
    if(_line MATCHES "^([0-9]+) (.+)$")
      set_source_files_properties(${CMAKE_MATCH_2} PROPERTIES UNITY_GROUP ${target}_${CMAKE_MATCH_1})
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # GCC warns of a class with a member of an anonymous namespace's type when
  # the class is defined outside the main file, as a header's class could be
  # defined alike in several translation units. A batch includes its
  # sources, so their own classes look like a header's to it; each is still
  # defined in one translation unit, and the sources' own builds keep the
  # warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_cpp} ${TW_UNITY_SCRIPT})
endfunction()
set(TW_UNITY_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/unity_groups.py)
