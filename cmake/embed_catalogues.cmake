# Compiles every po/<language>.po and writes their message catalogues into
# one C++ source as byte arrays, so that the programs speak the user's
# language from wherever they are copied, without share/locale beside them.
# Run with cmake -P: -DMSGFMT=... -DPO_FILES="a.po;b.po" -DOUTPUT=... -DWORK=...
set(arrays "")
set(rows "")
set(index 0)
foreach(po ${PO_FILES})
  get_filename_component(language ${po} NAME_WE)
  set(mo ${WORK}/${language}.mo)
  execute_process(COMMAND ${MSGFMT} --check -o ${mo} ${po} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "msgfmt failed on ${po}")
  endif()
  file(READ ${mo} bytes HEX)
  string(LENGTH "${bytes}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
  string(APPEND arrays "const unsigned char kCatalogue${index}[] = {${bytes}};\n")
  string(APPEND rows "    {\"${language}\", kCatalogue${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.new "// Generated from po/*.po by cmake/embed_catalogues.cmake.
#include \"i18n/embedded_catalogues.h\"

namespace miroha::i18n {
namespace {
${arrays}
const EmbeddedCatalogue kCatalogues[] = {
${rows}};
}  // namespace

std::span<const EmbeddedCatalogue> embeddedCatalogues() { return kCatalogues; }

}  // namespace miroha::i18n
")
file(RENAME ${OUTPUT}.new ${OUTPUT})
