// Build tool: turns the interface's build folder into a C++ source holding
// every file Brotli-compressed under its absolute request path, sorted by
// path. Usage: corvane-embed-assets <dist folder> <output .cpp>
// The output is rewritten only when its content changes.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>

namespace fs = std::filesystem;

namespace {

// Binary mode and stream buffer iterators deliver the bytes unchanged, with no line end
// translation and no skipped white space.
std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& input) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(input.size()) + 64);
  // size goes in as the buffer's capacity and comes back as the number of bytes written, which is
  // why the vector is cut to it afterwards.
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             input.size(), input.data(), &size, out.data())) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

// Makes a C++ string literal, quotes included: a"b becomes "a\"b".
std::string cpp_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  // Exit codes: 2 for wrong usage, 1 for a failure, 0 both when the output was written and when it
  // was already up to date.
  if (argc != 3) {
    std::cerr << "usage: corvane-embed-assets <dist folder> <output .cpp>\n";
    return 2;
  }
  try {
    const fs::path root = fs::canonical(argv[1]);
    // size is the length before compression; the compiled table takes the compressed length from
    // sizeof.
    struct File {
      std::string path;
      std::size_t size;
      std::vector<std::uint8_t> compressed;
    };
    std::vector<File> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      // The .br and .gz twins the build writes for the web server: the table
      // compresses every file itself.
      const auto ext = entry.path().extension();
      if (ext == ".br" || ext == ".gz") continue;
      // generic_string uses forward slashes on every system, so js\app.js on Windows also ends up
      // as /js/app.js.
      const auto relative = fs::relative(entry.path(), root).generic_string();
      const auto bytes = read_file(entry.path());
      files.push_back({"/" + relative, bytes.size(), compress(bytes)});
    }
    // This check comes before any writing, so a folder without a start page leaves an earlier
    // output as it was.
    if (std::none_of(files.begin(), files.end(),
                     [](const File& f) { return f.path == "/index.html"; })) {
      throw std::runtime_error(root.string() + " holds no index.html");
    }
    // Directory iteration has no defined order. Without the sort, the same files could give a
    // different text and defeat the comparison with the current output.
    std::sort(files.begin(), files.end(),
              [](const File& a, const File& b) { return a.path < b.path; });

    std::ostringstream out;
    out << "// Generated from the interface's build folder by corvane-embed-assets.\n"
        << "#include \"assets/asset_table.h\"\n\nnamespace corvane::assets {\nnamespace {\n";
    // The index names the array, and the entry loop below uses it again, so files must not be
    // reordered between the two loops. Even an empty file gives a valid array, as its Brotli
    // stream is not empty.
    for (std::size_t i = 0; i < files.size(); ++i) {
      out << "const std::uint8_t kData" << i << "[] = {";
      const auto& data = files[i].compressed;
      for (std::size_t j = 0; j < data.size(); ++j) {
        if (j % 24 == 0) out << "\n";
        // Without the cast the stream would print the byte as a character instead of a number.
        out << static_cast<unsigned>(data[j]) << ",";
      }
      out << "\n};\n";
    }
    out << "const AssetEntry kEntries[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
      out << "    {" << cpp_string(files[i].path) << ", kData" << i << ", sizeof(kData" << i
          << "), " << files[i].size << "},\n";
    }
    out << "};\n}  // namespace\n\nstd::span<const AssetEntry> embedded_assets() { return "
           "kEntries; }\n\n"
        << "}  // namespace corvane::assets\n";

    const std::string text = out.str();
    const fs::path output = argv[2];
    if (fs::exists(output)) {
      const auto current = read_file(output);
      // Returning here leaves the file's modification time alone, so a build that goes by
      // timestamps does not compile it again.
      if (std::string(current.begin(), current.end()) == text) return 0;
    }
    fs::create_directories(output.parent_path());
    // The temporary stream is closed at the end of this statement, before the summary is printed.
    std::ofstream(output, std::ios::binary) << text;
    std::size_t total = 0;
    for (const auto& f : files) total += f.compressed.size();
    std::cout << "embedded " << files.size() << " files, " << total << " bytes compressed\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "corvane-embed-assets: " << e.what() << "\n";
    return 1;
  }
}
