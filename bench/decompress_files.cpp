// The bare cost of decompressing frame files with zlib, as msd's read phase
// would pay it: every file read whole and inflated into a reused buffer, by
// THREADS workers taking the next file as they get free. Prints the wall
// time in seconds and the bytes out.
//
//   decompress_files THREADS FILE...
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: decompress_files THREADS FILE...\n");
    return 2;
  }
  const int threads = std::atoi(argv[1]);
  const std::vector<std::string> files(argv + 2, argv + argc);
  std::atomic<std::size_t> next{0};
  std::atomic<unsigned long long> total{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      std::string in, out(1 << 20, '\0');
      for (std::size_t i; (i = next++) < files.size();) {
        std::ifstream file(files[i], std::ios::binary);
        in.assign(std::istreambuf_iterator<char>(file), {});
        z_stream z{};
        inflateInit2(&z, 16 + MAX_WBITS);
        z.next_in = reinterpret_cast<Bytef*>(in.data());
        z.avail_in = static_cast<uInt>(in.size());
        int status = Z_OK;
        while (status == Z_OK) {
          if (z.total_out == out.size()) out.resize(out.size() * 2);
          z.next_out = reinterpret_cast<Bytef*>(out.data() + z.total_out);
          z.avail_out = static_cast<uInt>(out.size() - z.total_out);
          status = inflate(&z, Z_NO_FLUSH);
        }
        if (status != Z_STREAM_END) {
          std::fprintf(stderr, "decompress_files: %s: bad gzip data\n", files[i].c_str());
          std::exit(1);
        }
        total += z.total_out;
        inflateEnd(&z);
      }
    });
  }
  for (auto& thread : pool) thread.join();
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  std::printf("%.3f %llu\n", wall.count(), total.load());
  return 0;
}
