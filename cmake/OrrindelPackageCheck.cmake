# Run by cpack before it packs: a build that carries an upload code (a secret) is never packaged.
if(CPACK_ORN_CARRIES_UPLOAD_CODE)
  message(FATAL_ERROR "This build carries an upload code (ORN_UPLOAD_CODE), a secret that a package must not hold: "
                      "configure the package's build without it.")
endif()
