# Writes a C++ source that holds the bytes of a DER file: cmake -DINPUT=file.der
# -DOUTPUT=file.cpp -P EmbedTrustAnchor.cmake. The file is rewritten only when it changes.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexLength)
if(hexLength EQUAL 0)
  message(FATAL_ERROR "The trust anchor ${INPUT} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    " bytes "${bytes}")
set(text "// Generated from ${INPUT}; do not edit.
#include \"Platform/Universe/OpenSSL/VantirCertificate.h\"

namespace {
const unsigned char cTrustAnchorDER[] = {
    ${bytes}
};
}  // namespace

ConstData VantirCertificateDER() { return ConstData(cTrustAnchorDER, sizeof cTrustAnchorDER); }
")
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "${text}" @ONLY)
