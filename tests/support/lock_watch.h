// Watches that the loaded module holds none of its locks while it calls into
// a host (_LogX, parvexExtendSlots) and not the model path's lock while it
// opens a file: a host that holds its own lock while calling back could
// otherwise deadlock the game.
#pragma once

#include <string>
#include <vector>

#include "serving/generated_file_cache.h"
#include "support/module_run.h"

class LockWatch {
  public:
    // Starts watching the loaded module.
    LockWatch() {
        locks_[0] = {"the model path's lock", static_cast<const PlatformLock*>(moduleSymbol("BallModelPathLock"))};
        const GeneratedFileCache* list = static_cast<const GeneratedFileCache*>(moduleSymbol("BallListCache"));
        const GeneratedFileCache* preview = static_cast<const GeneratedFileCache*>(moduleSymbol("PreviewCache"));
        locks_[1] = {"the ball list cache's lock", list ? &list->lock : nullptr};
        locks_[2] = {"the preview cache's lock", preview ? &preview->lock : nullptr};
        tremixObserveCalls(&LockWatch::onHostCall, this);
        parvexObserveCalls(&LockWatch::onHostCall, this);
        const PlatformTestObserver observer = {this, nullptr, &LockWatch::onOpening};
        watchingOpens_ = moduleObservePlatform(&observer);
    }
    ~LockWatch() {
        tremixObserveCalls(nullptr, nullptr);
        parvexObserveCalls(nullptr, nullptr);
        moduleObservePlatform(nullptr);
    }
    LockWatch(const LockWatch&) = delete;
    LockWatch& operator=(const LockWatch&) = delete;

    bool ready() const { return locks_[0].lock && locks_[1].lock && locks_[2].lock && watchingOpens_; }
    // "<lock> held during <call>", one per offence.
    const std::vector<std::string>& offences() const { return offences_; }
    // How many host calls and opens were checked.
    int checked() const { return checked_; }

  private:
    struct Watched {
        const char* name;
        const PlatformLock* lock;
    };

    static bool held(const PlatformLock* lock) {
        return lock && __atomic_load_n(&lock->word, __ATOMIC_RELAXED) != nullptr;
    }

    static void onHostCall(void* context, const std::string& call) {
        LockWatch* watch = static_cast<LockWatch*>(context);
        ++watch->checked_;
        for (const Watched& w : watch->locks_) {
            if (held(w.lock))
                watch->offences_.push_back(std::string(w.name) + " held during " + call);
        }
    }

    static void onOpening(void* context, const char16_t* path) {
        LockWatch* watch = static_cast<LockWatch*>(context);
        ++watch->checked_;
        if (held(watch->locks_[0].lock))
            watch->offences_.push_back(std::string(watch->locks_[0].name) + " held while opening " +
                                       tremixUtf16ToUtf8(path));
    }

    Watched locks_[3] = {};
    bool watchingOpens_ = false;
    std::vector<std::string> offences_;
    int checked_ = 0;
};
