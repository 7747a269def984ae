#include "daemon_process.h"

#include <signal.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "dispatch/page_controller.h"
#include "connection_server.h"
#include "kvapi/kvapi.h"
#include "listen_socket.h"
#include "messages/api_messages.h"
#include "monitor/event_monitor.h"
#include "settings.h"
#include "tls_context.h"

namespace {

std::unique_ptr<kv::ApiMessages> catalogue;
std::unique_ptr<Settings> settings;
std::unique_ptr<EventMonitor> eventMonitor;
std::unique_ptr<TlsContext> tlsContext;
std::unique_ptr<ListenSocket> listenSocket;
std::unique_ptr<PageController> pageController;

volatile sig_atomic_t terminateSignal = 0;

template <typename T, typename... Args>
std::unique_ptr<T> create(Args&&... args) {
  try {
    return std::make_unique<T>(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int fail(uint32_t message, int status) {
  const char* text = catalogue ? catalogue->getText(12, message, "", 0) : "";
  std::printf("%s\n", text);
  std::fflush(stdout);
  shutdown_daemon();
  return status;
}

// Termination signals stay blocked in every thread except while the serve
// loop waits, so a signal never lands in the middle of a request.
sigset_t terminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGQUIT);
  return set;
}

int endOnSignal() {
  const int signal = terminateSignal;
  shutdown_daemon();
  return signal;
}

}  // namespace

void on_terminate_signal(int signal) { terminateSignal = signal; }

int shutdown_daemon() {
  // The event monitor goes first (its thread is cancelled and joined, so it
  // never works on deleted settings); the catalogue, the settings, the TLS
  // context, the listening socket and the controller follow.
  if (eventMonitor) eventMonitor->stop();
  eventMonitor.reset();
  catalogue.reset();
  settings.reset();
  tlsContext.reset();
  listenSocket.reset();
  pageController.reset();
  return 0;
}

int apply_startup_settings() {
  settings->load();
  settings->save();
  ObjectIdList16 list{};
  list.count = 0;
  kv_get_controller_list(&list);
  const uint32_t count = list.count <= 16 ? list.count : 0;
  const std::string rates = settings->getBGRate();
  for (uint32_t i = 0; i < count; ++i) {
    int32_t family = -1;
    kv_get_controller_family(list.ids[i], &family);
    uint8_t number = 0xFF;
    // A controller without a digit of its own keeps its rate.
    if (family == KV_FAMILY_TOLVA && kv_get_controller_number(list.ids[i], &number) == 0 && number < rates.size()) {
      const int32_t rate = rates[number] - '0';
      kv_set_rebuild_rate(list.ids[i], &rate);
    }
    ObjectIdList128 units{}, drives{};
    kv_rescan_controller(list.ids[i], 1, &units, &drives);
  }
  return 0;
}

int run_daemon() {
  catalogue = create<kv::ApiMessages>();
  settings = create<Settings>();
  if (!settings) return fail(1, 1);
  settings->setCatalogue(catalogue.get());

  const sigset_t blocked = terminationSignals();
  ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
  struct sigaction action {};
  action.sa_handler = on_terminate_signal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGQUIT, &action, nullptr);

  apply_startup_settings();

  if (settings->getLogger() != 0) {
    // Monitoring only, in this thread: no page is served. A termination
    // signal ends the loop at its pause.
    run_monitor_in_main_thread(settings.get(), &terminateSignal);
    return endOnSignal();
  }

  // A monitor thread that cannot be created does not stop the daemon: pages
  // are still served, only no events are collected.
  eventMonitor = create<EventMonitor>();
  if (eventMonitor) {
    eventMonitor->setSettings(settings.get());
    eventMonitor->start();
  }

  tlsContext = create<TlsContext>(settings.get());
  if (!tlsContext) return fail(2, 7);
  if (tlsContext->context() == nullptr) return fail(3, 7);
  listenSocket = create<ListenSocket>();
  if (!listenSocket) return fail(4, 2);
  if (listenSocket->open(settings->getPort()) != 0) return fail(5, 3);
  pageController = create<PageController>(settings.get(), catalogue.get());
  if (!pageController) return fail(6, 4);

  // The serve loop: connections are driven concurrently by the loop in this
  // thread, requests are answered one at a time by its dispatch thread. A
  // port change opens the new port before it is stored, so a port that
  // cannot be opened leaves the daemon serving on the old one.
  {
    ConnectionServer server(*pageController, *settings, tlsContext, listenSocket);
    pageController->setListenerPreparer([&server](int32_t port) { return server.prepareListener(port); });
    server.run(&terminateSignal);
    pageController->setListenerPreparer(nullptr);
  }
  return endOnSignal();
}
