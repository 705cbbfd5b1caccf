#pragma once
// The count of failed log-ins, per user code AND client address: a wrong
// password from one address never locks the user out of another.
//
// begin() reserves one of the attempts left before a password is verified
// (waiting while all of them are being verified), so concurrent attempts never
// verify more passwords than the limit allows and concurrent right ones all pass;
// end() records the outcome. After `maxFailures` failures in a row the pair is
// locked, for `lockSeconds` the first time and twice as long each time again
// (at most a day); a success clears it. Entries are kept at most `maxEntries`,
// the least recently used going first (a locked pair only once no unlocked
// one is left); a pair with no failure for a day is forgotten.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zorsrv {

class LoginGuard {
public:
    using Clock = std::chrono::steady_clock;
    LoginGuard(int maxFailures, int lockSeconds, std::size_t maxEntries = 100000);

    // False when the pair is locked; `retry` then tells how long until it may
    // try again. When the attempts left are all being verified now, waits for
    // one of them to end (a few tens of milliseconds) and looks again.
    bool begin(const std::string& user, const std::string& address, std::chrono::seconds* retry = nullptr);
    void end(const std::string& user, const std::string& address, bool ok);

    std::size_t size();

    // For tests: the clock the guard reads (steady_clock::now() by default).
    void setClock(Clock::time_point (*now)()) { now_ = now; }

private:
    struct Entry {
        int failures = 0, inFlight = 0, lockouts = 0;
        Clock::time_point lockedUntil{}, lastFailure{};
        std::list<std::string>::iterator pos;
        bool listed = false;
    };
    void touch(const std::string& key, Entry& e);
    void evict(Clock::time_point now);

    const int maxFailures_, lockSeconds_;
    const std::size_t maxEntries_;
    Clock::time_point (*now_)() = &Clock::now;
    std::mutex mutex_;
    std::condition_variable ended_;  // an attempt ended
    std::unordered_map<std::string, Entry> entries_;
    std::list<std::string> order_;  // most recent first
};

}  // namespace zorsrv
