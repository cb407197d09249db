# Writes a C++ source holding the bytes of the window icon.
# Usage: cmake -DINPUT=icons/32x32.png -DOUTPUT=window_icon_data.cpp -P window_icon.cmake
file(READ "${INPUT}" bytes HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
file(WRITE "${OUTPUT}"
  "#include \"assets/window_icon.h\"\n"
  "namespace corvane::assets {\n"
  "namespace {\nconst unsigned char kIcon[] = {${bytes}};\n}\n"
  "std::span<const unsigned char> window_icon_png() { return {kIcon, sizeof kIcon}; }\n"
  "}  // namespace corvane::assets\n")
