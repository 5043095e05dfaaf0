# Writes a C++ source that carries message catalogs as byte arrays, so that lookups need no files
# at run time. Run in script mode:
#   cmake -DROOT=<locales dir> -DTAGS=en,fr,... -DOUT=<file.cpp> -P embed_catalogs.cmake
# The catalogs keep the order of TAGS. By default they are the framework's core catalogs
# (<tag>/core.ftl as zun_localization::core_catalogs()); an application embeds its own with
#   -DFILE=editor.ftl -DNAMESPACE=zun_editor -DFUNCTION=editor_catalogs

if(NOT FILE)
  set(FILE core.ftl)
endif()
if(NOT NAMESPACE)
  set(NAMESPACE zun_localization)
endif()
if(NOT FUNCTION)
  set(FUNCTION core_catalogs)
endif()

string(REPLACE "," ";" tags "${TAGS}")
set(arrays "")
set(entries "")
foreach(tag IN LISTS tags)
  file(READ "${ROOT}/${tag}/${FILE}" hex HEX)
  string(LENGTH "${hex}" hex_len)
  math(EXPR size "${hex_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  # Break the initializer into lines of 16 bytes.
  string(REGEX REPLACE "(('[^']+',){16})" "\\1\n    " bytes "${bytes}")
  string(REPLACE "-" "_" name "${tag}")
  string(APPEND arrays "const char kCatalog_${name}[] = {\n    ${bytes}'\\0'};\n\n")
  string(APPEND entries "    zun_localization::Catalog{\"${tag}\", std::string_view(kCatalog_${name}, ${size})},\n")
endforeach()

set(content "// Generated from resources/locales/*/${FILE} by embed_catalogs.cmake; do not edit.

#include <zun_localization/catalog.hpp>

namespace ${NAMESPACE} {

namespace {

${arrays}const zun_localization::Catalog kCatalogs[] = {
${entries}};

}  // namespace

std::span<const zun_localization::Catalog> ${FUNCTION}() { return kCatalogs; }

}  // namespace ${NAMESPACE}
")

# Rewrite only on change, so that an unrelated rebuild does not recompile it.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${content}")
