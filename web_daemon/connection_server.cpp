#include "connection_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dispatch/page_controller.h"
#include "http_request.h"
#include "https_connection.h"
#include "listen_socket.h"
#include "settings.h"
#include "tls_context.h"

namespace {

using Clock = HttpsConnection::Clock;

// How long the answers already made may still be written after a
// termination signal.
constexpr std::chrono::milliseconds kFinalWriteTime{2000};

void makeNonBlocking(int descriptor) {
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags >= 0) ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
}

struct Job {
  uint64_t id;
  std::unique_ptr<HttpRequest> request;
  std::string clientAddress;
};

struct Finished {
  uint64_t id;
  DispatchedAnswer answer;
};

}  // namespace

struct ConnectionServer::State {
  PageController& controller;
  Settings& settings;
  std::unique_ptr<TlsContext>& tls;
  std::unique_ptr<ListenSocket>& listen;
  std::size_t maxConnections;

  std::map<uint64_t, std::unique_ptr<HttpsConnection>> connections;
  uint64_t nextId = 1;
  int wake = -1;  // eventfd: the dispatch thread has finished a request

  // Between the loop and the dispatch thread.
  std::mutex mutex;
  std::condition_variable jobsChanged;
  std::deque<Job> jobs;
  std::deque<Finished> finished;
  bool stopping = false;
  // Made ready on the dispatch thread by a port change.
  std::unique_ptr<TlsContext> pendingTls;
  std::unique_ptr<ListenSocket> pendingListen;
  std::thread dispatcher;

  State(PageController& c, Settings& s, std::unique_ptr<TlsContext>& t, std::unique_ptr<ListenSocket>& l,
        std::size_t m)
      : controller(c), settings(s), tls(t), listen(l), maxConnections(m) {}

  void dispatchLoop() {
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex);
        jobsChanged.wait(lock, [this] { return stopping || !jobs.empty(); });
        if (stopping) return;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      DispatchedAnswer answer = dispatch_request(controller, &settings, *job.request, job.clientAddress.c_str());
      job.request.reset();
      {
        std::lock_guard<std::mutex> lock(mutex);
        finished.push_back({job.id, std::move(answer)});
      }
      const uint64_t one = 1;
      [[maybe_unused]] const ssize_t w = ::write(wake, &one, sizeof one);
    }
  }

  // The finished answers go to their connections; a port change moves the
  // listener to the socket made ready for it.
  void takeFinished(Clock::time_point now, bool serving) {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t r = ::read(wake, &count, sizeof count);
    std::deque<Finished> done;
    std::unique_ptr<TlsContext> newTls;
    std::unique_ptr<ListenSocket> newListen;
    {
      std::lock_guard<std::mutex> lock(mutex);
      done.swap(finished);
      for (const Finished& f : done) {
        if (f.answer.result == 100 && serving && pendingTls && pendingListen) {
          newTls = std::move(pendingTls);
          newListen = std::move(pendingListen);
        }
      }
    }
    for (Finished& f : done) {
      const auto it = connections.find(f.id);
      if (it == connections.end()) continue;
      it->second->respond(std::move(f.answer.bytes), now + (serving ? f.answer.delay : std::chrono::milliseconds(0)),
                          now);
      it->second->advance(now);
    }
    if (newTls && newListen) {
      // Connections already made keep their own reference to the old context.
      tls = std::move(newTls);
      listen = std::move(newListen);
      makeNonBlocking(listen->descriptor());
    }
  }

  // Closes the connection that has waited longest for its client; false when
  // every connection is busy with dispatch or its answer.
  bool closeOldestIdle() {
    auto oldest = connections.end();
    for (auto it = connections.begin(); it != connections.end(); ++it) {
      if (!it->second->idle()) continue;
      if (oldest == connections.end() || it->second->lastActivity() < oldest->second->lastActivity()) oldest = it;
    }
    if (oldest == connections.end()) return false;
    connections.erase(oldest);
    return true;
  }

  bool canAccept() const {
    if (connections.size() < maxConnections) return true;
    return std::any_of(connections.begin(), connections.end(), [](const auto& c) { return c.second->idle(); });
  }

  void acceptClients(Clock::time_point now) {
    // A few at a time, so that a flood of connects does not starve the others.
    for (int i = 0; i < 16; ++i) {
      if (connections.size() >= maxConnections && !closeOldestIdle()) return;
      char clientAddress[16] = {};
      const int descriptor = listen->accept(clientAddress);
      if (descriptor < 0) return;
      const uint64_t id = nextId++;
      auto connection = std::make_unique<HttpsConnection>(descriptor, clientAddress, tls->context(), now);
      connection->advance(now);
      connections.emplace(id, std::move(connection));
    }
  }

  // Takes a request that waits for dispatch out of the queue; false when
  // dispatch has already taken it.
  bool withdraw(uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = std::find_if(jobs.begin(), jobs.end(), [id](const Job& j) { return j.id == id; });
    if (it == jobs.end()) return false;
    jobs.erase(it);
    return true;
  }

  // Requests that are read go to dispatch in the order they became ready;
  // finished connections are closed.
  void settle() {
    for (auto it = connections.begin(); it != connections.end();) {
      HttpsConnection& c = *it->second;
      if (c.stage() == HttpsConnection::Stage::Ready) {
        Job job{it->first, c.takeRequest(), c.clientAddress()};
        {
          std::lock_guard<std::mutex> lock(mutex);
          jobs.push_back(std::move(job));
        }
        jobsChanged.notify_one();
      }
      if (c.stage() == HttpsConnection::Stage::Done)
        it = connections.erase(it);
      else
        ++it;
    }
  }

  // One wait of the loop and the work it brings. The signal mask while
  // waiting lets the termination signals in.
  void turn(bool serving, Clock::time_point until) {
    std::vector<pollfd> fds;
    std::vector<uint64_t> ids;
    fds.push_back({wake, POLLIN, 0});
    const bool listening = serving && listen && listen->descriptor() >= 0 && canAccept();
    if (listening) fds.push_back({listen->descriptor(), POLLIN, 0});
    const std::size_t first = fds.size();
    // A request still waiting for dispatch is watched for its client's
    // hang-up (only that: its unread data stays for later), so an abandoned
    // request is never answered and frees its slot at once.
    std::vector<uint64_t> waiting;
    {
      std::lock_guard<std::mutex> lock(mutex);
      for (const Job& job : jobs) waiting.push_back(job.id);
    }
    Clock::time_point next = until;
    for (const auto& [id, c] : connections) {
      next = std::min(next, c->wakeTime());
      short events = c->pollEvents();
      if (events == 0 && c->stage() == HttpsConnection::Stage::Dispatch &&
          std::find(waiting.begin(), waiting.end(), id) != waiting.end())
        events = POLLRDHUP;
      if (events == 0) continue;
      fds.push_back({c->descriptor(), events, 0});
      ids.push_back(id);
    }
    const Clock::time_point now = Clock::now();
    timespec timeout{};
    const timespec* wait = nullptr;
    if (next != Clock::time_point::max()) {
      const auto left = next > now ? std::chrono::duration_cast<std::chrono::nanoseconds>(next - now)
                                   : std::chrono::nanoseconds(0);
      // A millisecond more, so that a deadline has passed when the wait ends.
      const auto ns = left.count() + 1000000;
      timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
      timeout.tv_nsec = static_cast<long>(ns % 1000000000);
      wait = &timeout;
    }
    sigset_t open;
    sigemptyset(&open);
    const int ready = ::ppoll(fds.data(), fds.size(), wait, &open);
    const Clock::time_point after = Clock::now();
    if (ready > 0 && (fds[0].revents & POLLIN) != 0) takeFinished(after, serving);
    if (ready > 0 && listening && (fds[1].revents & POLLIN) != 0) acceptClients(after);
    for (std::size_t i = first; ready > 0 && i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      const auto it = connections.find(ids[i - first]);
      if (it == connections.end()) continue;
      if (it->second->stage() == HttpsConnection::Stage::Dispatch) {
        if ((fds[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0 && withdraw(it->first)) connections.erase(it);
        continue;
      }
      it->second->advance(after);
    }
    // Deadlines and released answers.
    for (auto& [id, c] : connections)
      if (after >= c->wakeTime()) c->advance(after);
    settle();
  }
};

ConnectionServer::ConnectionServer(PageController& controller, Settings& settings, std::unique_ptr<TlsContext>& tls,
                                   std::unique_ptr<ListenSocket>& listen, std::size_t maxConnections)
    : state_(std::make_unique<State>(controller, settings, tls, listen, maxConnections)) {
  state_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

ConnectionServer::~ConnectionServer() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
  }
  state_->jobsChanged.notify_all();
  if (state_->dispatcher.joinable()) state_->dispatcher.join();
  state_->connections.clear();
  if (state_->wake >= 0) ::close(state_->wake);
}

int ConnectionServer::prepareListener(int32_t port) {
  auto tls = std::make_unique<TlsContext>(&state_->settings);
  if (tls->context() == nullptr) return 1;
  auto listen = std::make_unique<ListenSocket>();
  if (listen->open(port) != 0) return 2;
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->pendingTls = std::move(tls);
  state_->pendingListen = std::move(listen);
  return 0;
}

void ConnectionServer::run(volatile std::sig_atomic_t* terminate) {
  State& s = *state_;
  if (s.wake < 0 || !s.listen) return;
  makeNonBlocking(s.listen->descriptor());
  // The dispatch thread takes the signal mask of this thread, in which the
  // termination signals are blocked: only the loop's wait lets them in.
  if (!s.dispatcher.joinable()) s.dispatcher = std::thread([&s] { s.dispatchLoop(); });

  while (*terminate == 0) s.turn(true, Clock::time_point::max());

  // Ending: no new clients and no new requests; the request in dispatch is
  // finished, then the answers that are made get a short while to be written.
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stopping = true;
    s.jobs.clear();
  }
  s.jobsChanged.notify_all();
  s.dispatcher.join();
  s.takeFinished(Clock::now(), false);
  const Clock::time_point until = Clock::now() + kFinalWriteTime;
  for (auto it = s.connections.begin(); it != s.connections.end();) {
    const auto stage = it->second->stage();
    if (stage == HttpsConnection::Stage::Writing || stage == HttpsConnection::Stage::Held ||
        stage == HttpsConnection::Stage::Closing)
      ++it;
    else
      it = s.connections.erase(it);
  }
  while (!s.connections.empty() && Clock::now() < until) s.turn(false, until);
  s.connections.clear();
}
