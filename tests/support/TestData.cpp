// Paths of the fixtures and of the corpus, the corpus files of a folder in name order, and reading a file
// whole.
#include "support/TestData.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testdata {

std::string Fixture(const std::string& name) {
  return std::string(NORVEL_FIXTURES_DIR) + "/" + name;
}

std::string CorpusDir() {
  const char* env = std::getenv("NORVEL_CORPUS");
  std::string dir = env && *env ? env : NORVEL_CORPUS_DEFAULT;
  std::error_code ec;
  return fs::is_directory(dir, ec) ? dir : std::string();
}

std::vector<std::string> CorpusFiles(const std::string& subfolder) {
  std::vector<std::string> files;
  const std::string root = CorpusDir();
  if (root.empty()) return files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root + "/" + subfolder, ec))
    if (e.is_regular_file()) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace testdata
