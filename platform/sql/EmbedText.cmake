# Writes a header holding a text file as a raw string literal: cmake -DINPUT=… -DOUTPUT=… -DNAME=…
file(READ "${INPUT}" content)
file(WRITE "${OUTPUT}.tmp"
     "// Generated from ${INPUT}; do not edit.\n#pragma once\n"
     "inline constexpr const char ${NAME}[] = R\"quillon_text(${content})quillon_text\";\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
