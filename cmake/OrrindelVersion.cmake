# ORN_VERSION: the project's version, followed where the sources are a git checkout by the time and
# abbreviated hash of the commit built ("0.1.8+git20261214145450.0b7dc32"), so that packages built
# from later commits sort as newer ones. ORN_VERSION_DATE: that commit's time (now, outside a
# checkout), as RFC 2822 dates are written. A new commit or checkout reconfigures.
set(ORN_VERSION ${PROJECT_VERSION})
string(TIMESTAMP ORN_VERSION_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(
    COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE orn_git_dir
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE orn_not_a_checkout
    ERROR_QUIET)
  if(NOT orn_not_a_checkout)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env TZ=UTC LC_ALL=C ${GIT_EXECUTABLE} log -1 --date=format-local:%Y%m%d%H%M%S
              "--format=%cd.%h%n%cD"
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE orn_commit
      OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE orn_no_commit
      ERROR_QUIET)
    if(NOT orn_no_commit AND orn_commit MATCHES "^([0-9]+\\.[0-9a-f]+)\n(.+)$")
      set(ORN_VERSION ${PROJECT_VERSION}+git${CMAKE_MATCH_1})
      set(ORN_VERSION_DATE ${CMAKE_MATCH_2})
    endif()
    foreach(moved HEAD logs/HEAD)
      if(EXISTS ${orn_git_dir}/${moved})
        set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${orn_git_dir}/${moved})
      endif()
    endforeach()
  endif()
endif()
