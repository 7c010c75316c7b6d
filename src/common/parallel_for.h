#pragma once

#include <cstddef>
#include <functional>

namespace msd {

// Calls work(index, worker) once for every index in [0, count), spread over
// at most `threads` workers that take the next index as they get free.
// worker is in [0, workers) and no two concurrent calls share it, so it can
// pick per-worker scratch space. With one thread (or one index) everything
// runs on the calling thread in increasing index order and no thread starts.
// If calls throw, the remaining indices are skipped and the exception of the
// lowest failed index is rethrown after all workers are done.
void parallelFor(std::size_t count, unsigned threads,
                 const std::function<void(std::size_t index, unsigned worker)>& work);

// How many workers parallelFor uses for count indices.
unsigned workersFor(std::size_t count, unsigned threads);

}  // namespace msd
