#pragma once
// Where tests find their data: our own fixtures, and the third-party corpus.
#include <cstdlib>
#include <string>
#include <vector>

namespace testdata {

// tests/fixtures/<name>
std::string Fixture(const std::string& name);

// Root of the third-party corpus: $NORVEL_CORPUS, else ../shared/corpus beside the project.
// Empty when it is absent.
std::string CorpusDir();

// Every file of a corpus subfolder ("dwg", "dxf", ...) in name order; empty when the corpus is absent.
std::vector<std::string> CorpusFiles(const std::string& subfolder);

// Reads a whole file; throws std::runtime_error when it cannot.
std::string ReadFile(const std::string& path);

}  // namespace testdata

// Skips the test when the corpus is missing, but fails under CI=true, where it must be there.
#define REQUIRE_CORPUS()                                                        \
  do {                                                                          \
    if (testdata::CorpusDir().empty()) {                                        \
      const char* ci = std::getenv("CI");                                       \
      if (ci && std::string(ci) == "true") FAIL() << "corpus missing under CI"; \
      GTEST_SKIP() << "corpus not found; set NORVEL_CORPUS";                    \
    }                                                                           \
  } while (0)
