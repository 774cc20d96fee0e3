# Writes a C++ source that holds a text file as one character array.
file(READ "${IN}" content)
string(FIND "${content}" ")EMBED\"" clash)
if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${IN} holds the raw string delimiter")
endif()
file(WRITE "${OUT}.tmp" "namespace lumora::server {\nextern const char ${NAME}[];\nconst char ${NAME}[] = R\"EMBED(${content})EMBED\";\n}\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
