# Copies a document of the source tree for the package, with each link to
# another file of the tree pointing at where the package puts that file.
#   cmake -DSOURCE=README.md -DOUTPUT=... -DLINKS="from=to;..." -P installed_document.cmake
# A link whose text is its own target ([docs/records.md](docs/records.md))
# gets the new name as its text too.
file(READ ${SOURCE} text)
foreach(link ${LINKS})
  string(REPLACE "=" ";" pair ${link})
  list(GET pair 0 from)
  list(GET pair 1 to)
  get_filename_component(name ${to} NAME)
  string(REPLACE "[${from}](${from})" "[${name}](${to})" text "${text}")
  string(REPLACE "](${from})" "](${to})" text "${text}")
endforeach()
file(WRITE ${OUTPUT} "${text}")
