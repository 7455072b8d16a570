// What a file manager waits for: norvelmap-cli thumbnail as a whole process (start, toolkit, read,
// draw, PNG, exit), spawned the way a thumbnailer runs it, on corpus drawings of each format. The
// 1.3 MB DWG of 24127 circles and 128 lines is the one to keep under 60 ms. Time is the wall clock
// per process; cpu_ms the processor time the process itself used, which other load on the machine
// does not inflate.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/TestData.h"

extern char** environ;

namespace {

// Runs the command with its output thrown away; the exit code, or -1 when it did not run. Adds the
// processor time it used to CpuSeconds.
int Spawn(const std::vector<std::string>& Args, double& CpuSeconds) {
  std::vector<char*> Argv;
  for (const std::string& A : Args) Argv.push_back(const_cast<char*>(A.c_str()));
  Argv.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t Pid = 0;
  const int Rc = posix_spawn(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  if (Rc != 0) return -1;
  int Status = 0;
  rusage Usage{};
  if (wait4(Pid, &Status, 0, &Usage) != Pid || !WIFEXITED(Status)) return -1;
  CpuSeconds +=
      Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec + (Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e6;
  return WEXITSTATUS(Status);
}

void Thumbnail(benchmark::State& State, const std::string& Relative) {
  const std::string Corpus = testdata::CorpusDir();
  if (Corpus.empty()) {
    State.SkipWithError("corpus not found; set NORVEL_CORPUS");
    return;
  }
  char Folder[] = "/tmp/norvel-bench-XXXXXX";
  if (!mkdtemp(Folder)) {
    State.SkipWithError("no temporary folder");
    return;
  }
  const std::string Out = std::string(Folder) + "/thumb.png";
  const std::vector<std::string> Args = {NORVEL_CLI, "thumbnail", Corpus + "/" + Relative, Out, "256"};
  double CpuSeconds = 0;
  for (auto _ : State) {
    if (Spawn(Args, CpuSeconds) != 0) {
      State.SkipWithError("norvelmap-cli thumbnail failed");
      break;
    }
  }
  State.counters["cpu_ms"] = benchmark::Counter(CpuSeconds * 1000, benchmark::Counter::kAvgIterations);
  std::remove(Out.c_str());
  rmdir(Folder);
}

}  // namespace

int main(int argc, char** argv) {
  // A thumbnailer runs without a display.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  for (const char* File :
       {"dwg/libopencad-24127_circles_128_lines.dwg", "dwg/libredwg-example_2000.dwg",
        "dxf/comanda-ex3-topo-ru.dxf", "hpgl/chiplotle-bird_by_brian_whitman_and_kelly_dobson.hgl"})
    benchmark::RegisterBenchmark((std::string("Thumbnail/") + File).c_str(),
                                 [File](benchmark::State& S) { Thumbnail(S, File); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(2.0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
