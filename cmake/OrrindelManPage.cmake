# Writes one gzip-compressed manual page from the orrindel command's own --help, with help2man.
# cmake -DHELP2MAN=... -DCOMMAND=<orrindel> -DSUBCOMMAND=<drive|...|empty> -DVERSION=... \
#       -DSUMMARY=... -DINCLUDE=<extra sections> -DOUTPUT=<page.1.gz> -P OrrindelManPage.cmake
if(SUBCOMMAND)
  set(page orrindel-${SUBCOMMAND})
  set(help_option "${SUBCOMMAND} --help")
else()
  set(page orrindel)
  set(help_option "--help")
endif()
get_filename_component(folder ${OUTPUT} DIRECTORY)
set(unpacked ${folder}/${page}.1)
execute_process(
  COMMAND ${HELP2MAN} --no-info --locale=C.UTF-8 --section=1 --source=Orrindel --manual=Orrindel "--name=${SUMMARY}"
          "--help-option=${help_option}" "--version-string=${page} ${VERSION}" --include=${INCLUDE}
          --output=${unpacked} ${COMMAND}
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "help2man could not write the manual page ${page}")
endif()
# gzip -n: no name or time stamp inside, so the same page compresses to the same bytes.
execute_process(COMMAND gzip -9nf ${unpacked} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip could not compress ${unpacked}")
endif()
