// Work on many pixels shared among the machine's cores: the steps whose
// pixels do not depend on each other (colour conversion, gray levels) run
// in bands side by side when there are enough of them to pay for the
// threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

// work(begin, end) over [0, count), in bands on the machine's cores when
// there is enough of it; in this thread alone when threads cannot be had.
template <class Work>
void inParallel(size_t count, Work work) {
  constexpr size_t Grain = size_t{1} << 16;
  size_t threads = std::min<size_t>(
      {std::max(1u, std::thread::hardware_concurrency()), 8, (count + Grain - 1) / Grain});
  if (threads <= 1) {
    work(0, count);
    return;
  }
  size_t band = (count + threads - 1) / threads;
  std::vector<std::thread> pool;
  size_t done = band;  // the first band is this thread's
  for (size_t t = 1; t < threads && done < count; t++) {
    size_t end = std::min(count, done + band);
    try {
      pool.emplace_back(work, done, end);
    } catch (const std::system_error&) {
      break;
    }
    done = end;
  }
  work(0, std::min(band, count));
  if (done < count) work(done, count);
  for (std::thread& t : pool) t.join();
}
