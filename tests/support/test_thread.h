// Threads for the tests, over the simulated hosts' services: the Windows
// compiler's thread model has no std::thread.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "os/sim_os.h"

class TestThread {
  public:
    explicit TestThread(std::function<void()> body) : body_(new std::function<void()>(std::move(body))) {
        thread_ = simOsStartThread(&run, body_.get());
    }
    ~TestThread() { join(); }
    TestThread(const TestThread&) = delete;
    TestThread& operator=(const TestThread&) = delete;

    bool started() const { return thread_.impl != nullptr; }
    void join() {
        simOsJoinThread(thread_);
        thread_.impl = nullptr;
    }

  private:
    static void run(void* body) { (*static_cast<std::function<void()>*>(body))(); }

    std::unique_ptr<std::function<void()>> body_;
    SimThread thread_{nullptr};
};
