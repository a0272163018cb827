# Writes the linker's dynamic list of the symbols the platform modules import from the executable
# that loads them, so that it exports only those instead of every symbol it has. What the modules'
# own libraries define (Qt, the C++ runtime) is left out.
#   cmake -DNM=<nm> -DOUT=<file> -DMODULES="<a.so>;<b.so>" -P module-imports.cmake
set(script [=[
nm=$1; shift
for m in "$@"; do "$nm" -D -u "$m"; done | awk '$1 == "U" { sub(/@.*/, "", $2); print $2 }' | sort -u > "$TMPDIR_LIST.undefined"
for m in "$@"; do ldd "$m"; done | awk '$2 == "=>" && $3 ~ /^\// { print $3 }' | sort -u |
  while read -r lib; do "$nm" -D --defined-only "$lib"; done |
  awk '{ sub(/@.*/, "", $3); print $3 }' | sort -u > "$TMPDIR_LIST.defined"
comm -23 "$TMPDIR_LIST.undefined" "$TMPDIR_LIST.defined"
rm -f "$TMPDIR_LIST.undefined" "$TMPDIR_LIST.defined"
]=])
execute_process(COMMAND sh -c "TMPDIR_LIST='${OUT}'\n${script}" sh "${NM}" ${MODULES}
  OUTPUT_VARIABLE names RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not list what ${MODULES} import")
endif()
string(REGEX MATCHALL "[^\n]+" symbols "${names}")
set(text "{\n")
foreach(name IN LISTS symbols)
  string(APPEND text "  ${name};\n")
endforeach()
string(APPEND text "};\n")
# An unchanged list keeps its time, so the executables are not linked again for nothing.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
