# Writes a C file whose assembly includes two font files as read-only data under the names the
# C++ code declares in fonts/embedded_fonts.h. Called with -DOUTPUT=, -DDROID=, -DTHAI=.
function(qel_embed_block var symbol size_symbol file)
  set(${var} "${${var}}\
    \".globl ${symbol}\\n\"\n\
    \".hidden ${symbol}\\n\"\n\
    \".type ${symbol}, @object\\n\"\n\
    \".balign 16\\n\"\n\
    \"${symbol}:\\n\"\n\
    \".incbin \\\"${file}\\\"\\n\"\n\
    \".L${symbol}_end:\\n\"\n\
    \".byte 0\\n\"\n\
    \".size ${symbol}, .L${symbol}_end - ${symbol}\\n\"\n\
    \".globl ${size_symbol}\\n\"\n\
    \".hidden ${size_symbol}\\n\"\n\
    \".type ${size_symbol}, @object\\n\"\n\
    \".balign 8\\n\"\n\
    \"${size_symbol}:\\n\"\n\
    \".quad .L${symbol}_end - ${symbol}\\n\"\n\
    \".size ${size_symbol}, 8\\n\"\n" PARENT_SCOPE)
endfunction()

set(body "")
qel_embed_block(body _ZN5olvan6common18kDroidSansFallbackE _ZN5olvan6common22kDroidSansFallbackSizeE "${DROID}")
qel_embed_block(body _ZN5olvan6common20kDefaultFontDataThaiE _ZN5olvan6common24kDefaultFontDataThaiSizeE "${THAI}")
set(content "/* Generated at build time; do not edit. */\n__asm__(\n    \".section .rodata\\n\"\n${body}    \".previous\\n\");\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
