# Fails when a header of protocol/ declares a codec table or a rule list that
# protocol/codec/declared_tables.cpp does not include, or a header of domain/ declares rule tables that
# domain/admission/declared_rules.cpp does not include: that table would be missing from its
# registry until something read through it.
#   cmake -DROOT=<source folder> -P cmake/declared_tables_check.cmake
set(folders protocol domain)
set(registering protocol/codec/declared_tables.cpp domain/admission/declared_rules.cpp)
set(macros "VORNAKEL_(RECORD|RECORD_NAMED|UNIT_ENUM|TAGGED|RULES)" "VORNAKEL_COMMAND_RULES")
set(missing "")
foreach(i RANGE 1)
  list(GET folders ${i} folder)
  list(GET registering ${i} file)
  list(GET macros ${i} macro)
  file(GLOB_RECURSE headers RELATIVE ${ROOT} ${ROOT}/${folder}/*.hpp)
  list(FILTER headers EXCLUDE REGEX "/tests/")
  file(READ ${ROOT}/${file} listed)
  foreach(header ${headers})
    file(STRINGS ${ROOT}/${header} tables REGEX "^[ \t]*${macro}\\(")
    string(FIND "${listed}" "#include \"${header}\"" at)
    if(tables AND at EQUAL -1)
      list(APPEND missing "${header} (include it in ${file})")
    endif()
  endforeach()
endforeach()
if(missing)
  list(JOIN missing "\n  " text)
  message(FATAL_ERROR "declare these headers' tables:\n  ${text}")
endif()
