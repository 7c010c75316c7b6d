// The floor under any format's read phase on this machine: by THREADS
// workers, (1) first writes to a position store of BEADS x FRAMES x 3
// doubles (what every run's read phase fills, whatever the format), and
// (2) the frame files read whole into a reused buffer per worker (pread,
// as msd loads them). Prints each in seconds, the median of five rounds,
// after one round that brings the files into the page cache.
//
//   read_floor THREADS BEADS FRAMES FILE...
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

template <class Work>
double timed(int threads, Work work) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(work, t);
  for (std::thread& worker : pool) worker.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: read_floor THREADS BEADS FRAMES FILE...\n");
    return 2;
  }
  const int threads = std::atoi(argv[1]);
  const std::size_t cells = std::strtoull(argv[2], nullptr, 10) * std::strtoull(argv[3], nullptr, 10);
  const std::vector<std::string> files(argv + 4, argv + argc);
  std::vector<double> touch, read;
  unsigned long long bytes = 0;
  for (int round = 0; round < 6; ++round) {
    // Fresh pages each round, as a run's store gets them.
    const std::unique_ptr<double[]> axes[3] = {std::make_unique_for_overwrite<double[]>(cells),
                                               std::make_unique_for_overwrite<double[]>(cells),
                                               std::make_unique_for_overwrite<double[]>(cells)};
    const double touched = timed(threads, [&](int t) {
      const std::size_t from = cells * static_cast<std::size_t>(t) / static_cast<std::size_t>(threads);
      const std::size_t to = cells * static_cast<std::size_t>(t + 1) / static_cast<std::size_t>(threads);
      for (const auto& axis : axes) std::fill(axis.get() + from, axis.get() + to, 1.0);
    });
    std::atomic<std::size_t> next{0};
    std::atomic<unsigned long long> total{0};
    const double got = timed(threads, [&](int) {
      std::string buffer;
      for (std::size_t i; (i = next++) < files.size();) {
        const int fd = ::open(files[i].c_str(), O_RDONLY);
        struct stat status {};
        if (fd < 0 || ::fstat(fd, &status) != 0) std::abort();
        buffer.resize(static_cast<std::size_t>(status.st_size));
        for (std::size_t done = 0; done < buffer.size();) {
          const ssize_t part = ::pread(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(done));
          if (part <= 0) std::abort();
          done += static_cast<std::size_t>(part);
        }
        ::close(fd);
        total += buffer.size();
      }
    });
    bytes = total;
    if (round == 0) continue;
    touch.push_back(touched);
    read.push_back(got);
  }
  std::printf("store first writes: %.4f s (%zu cells x 24 bytes)\n", median(touch), cells);
  std::printf("files read whole:   %.4f s (%llu bytes)\n", median(read), bytes);
}
