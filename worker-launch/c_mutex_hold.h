#pragma once
// Holds a plain C mutex for a scope. The locks that the fork handlers take
// are such mutexes, with static initialisers: nothing to construct on first
// use, and nothing that an exit() destroys under running threads.

#include <pthread.h>

namespace svg {

class CMutexHold {
 public:
  explicit CMutexHold(pthread_mutex_t& mutex) noexcept : mutex_(mutex) {
    ::pthread_mutex_lock(&mutex_);
  }
  ~CMutexHold() { ::pthread_mutex_unlock(&mutex_); }
  CMutexHold(const CMutexHold&) = delete;
  CMutexHold& operator=(const CMutexHold&) = delete;

 private:
  pthread_mutex_t& mutex_;
};

}  // namespace svg
