// Feeds arbitrary bytes to the license-file converter as one or two license files (split
// at the first pair of NUL bytes) and consolidates the result, as a source's loader does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "license/flex_lic_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view files[2] = {input, {}};
  int count = 1;
  if (size_t cut = input.find(std::string_view("\0\0", 2)); cut != std::string_view::npos) {
    files[0] = input.substr(0, cut);
    files[1] = input.substr(cut + 2);
    count = 2;
  }
  Quorin::FlexLicConverter converter;
  for (int i = 0; i < count; ++i) {
    // The converter only needs the name of a file that exists; the text is the input.
    converter.setFileName("/dev/null");
    converter.setFileText(std::string(files[i]));
    converter.parse();
  }
  converter.consolidate(1577836800);
  return 0;
}
