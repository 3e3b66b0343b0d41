# Fails when a header of protocol/ declares a codec table that protocol/codec/declared_tables.cpp
# does not include: that table would be missing from the registry until something described it.
#   cmake -DROOT=<source folder> -P cmake/declared_tables_check.cmake
file(GLOB_RECURSE headers RELATIVE ${ROOT} ${ROOT}/protocol/*.hpp)
list(FILTER headers EXCLUDE REGEX "/tests/")
file(READ ${ROOT}/protocol/codec/declared_tables.cpp listed)
set(missing "")
foreach(header ${headers})
  file(STRINGS ${ROOT}/${header} tables REGEX "^[ \t]*VORNAKEL_(RECORD|RECORD_NAMED|UNIT_ENUM|TAGGED)\\(")
  string(FIND "${listed}" "#include \"${header}\"" at)
  if(tables AND at EQUAL -1)
    list(APPEND missing ${header})
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " text)
  message(FATAL_ERROR "declare these headers' tables in protocol/codec/declared_tables.cpp:\n  ${text}")
endif()
