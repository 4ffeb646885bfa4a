# cmake --install of a build into a fresh prefix puts both programs, the
# manual pages and the bash completion where GNUInstallDirs says.
# -DBUILD=<build dir> -DPREFIX=<scratch prefix> -DVERSION=<the project's version>
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(path bin/vortan bin/vortan-tool share/man/man1/vortan.1 share/man/man1/vortan-tool.1
             share/man/man5/q7fnames.cfg.5 share/man/man5/vortan-config.5 share/bash-completion/completions/vortan-tool
             share/zsh/site-functions/_vortan-tool share/fish/vendor_completions.d/vortan-tool.fish)
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
execute_process(COMMAND ${PREFIX}/bin/vortan-tool --version OUTPUT_VARIABLE version RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT version MATCHES "^vortan-tool ${VERSION}\n$")
  message(FATAL_ERROR "the installed vortan-tool does not run: ${result} ${version}")
endif()
file(REMOVE_RECURSE ${PREFIX})
