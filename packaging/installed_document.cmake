# Copies a document of the source tree for a package: only the sections that
# speak of what the package installs, with each link to another file of the
# tree pointing at where the package puts that file.
#   cmake -DSOURCE=README.md -DOUTPUT=... -DLINKS="from=to;..."
#         [-DSECTIONS="heading;..."] [-DTITLE="# title"] -P installed_document.cmake
# SECTIONS are the "## " headings to keep, in the order given, each with its
# subsections; the title line and the text before the first heading are kept
# too, unless TITLE takes their place. Without SECTIONS the whole document.
# A link whose text is its own target ([docs/records.md](docs/records.md))
# gets the new name as its text too.
file(READ ${SOURCE} text)

if(SECTIONS)
  string(FIND "${text}" "\n## " first)
  if(first EQUAL -1)
    message(FATAL_ERROR "${SOURCE} has no section")
  endif()
  if(TITLE)
    set(kept "${TITLE}\n")
  else()
    string(SUBSTRING "${text}" 0 ${first} kept)
    string(APPEND kept "\n")
  endif()
  foreach(section ${SECTIONS})
    set(heading "\n## ${section}\n")
    string(FIND "${text}" "${heading}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${SOURCE} has no section \"## ${section}\"")
    endif()
    string(LENGTH "${heading}" length)
    math(EXPR at "${at} + ${length}")
    string(SUBSTRING "${text}" ${at} -1 body)
    string(FIND "${body}" "\n## " next)
    if(NOT next EQUAL -1)
      string(SUBSTRING "${body}" 0 ${next} body)
    endif()
    string(STRIP "${body}" body)
    string(APPEND kept "\n## ${section}\n\n${body}\n")
  endforeach()
  set(text "${kept}")
endif()

foreach(link ${LINKS})
  string(REPLACE "=" ";" pair ${link})
  list(GET pair 0 from)
  list(GET pair 1 to)
  get_filename_component(name ${to} NAME)
  string(REPLACE "[${from}](${from})" "[${name}](${to})" text "${text}")
  string(REPLACE "](${from})" "](${to})" text "${text}")
endforeach()
file(WRITE ${OUTPUT} "${text}")
